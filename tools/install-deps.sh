#!/bin/sh
# Installs the Debian packages that building, running and testing the component need, when any is
# missing. Run as root (or with sudo available). clang and its runtime (libclang-rt-dev: libFuzzer
# and the sanitizers) build the fuzz targets that the test suite runs briefly.
# MinGW-w64 and Wine build the Windows DLL and run its tests (cmake --preset windows-x64).
set -eu
packages="build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
  unixodbc unixodbc-dev odbcinst libsqliteodbc odbc-postgresql postgresql
  odbc-mariadb mariadb-server
  pybind11-dev python3-dev python3-pytest libreadline-dev valgrind
  libbenchmark-dev python3-pyodbc clang libclang-rt-dev
  g++-mingw-w64-x86-64-posix
  mingw-w64-tools
  wine64"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing
