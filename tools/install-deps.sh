#!/bin/sh
# Installs the Debian packages that the component needs, when any is missing. Run as root (or with
# sudo available).
#   sh tools/install-deps.sh           building the component, its Python module, the script host and
#                                      the Debian package, and running the demo (SQLite: no server)
#   sh tools/install-deps.sh --tests   all that, and what the test suite needs besides: the
#                                      PostgreSQL and MariaDB servers with their drivers, GoogleTest,
#                                      valgrind, clang (the fuzz targets' short runs), the benchmark's
#                                      libraries, the package checks, and MinGW-w64 with Wine
#                                      (the Windows DLL and its tests: cmake --preset windows-x64)
#   sh tools/install-deps.sh --tests --windows-x86
#                                      and the 32-bit Windows DLL's: MinGW-w64 for i686, 32-bit Wine
#                                      and the host's 32-bit ODBC stack (adds the i386 architecture)
# On a machine whose services start (not a container), installing postgresql and mariadb-server
# starts their services; the tests start throwaway servers of their own and need neither running.
set -eu
tests=false
x86=false
for arg in "$@"; do
  case $arg in
    --tests) tests=true ;;
    --windows-x86) x86=true ;;
    *) echo "usage: sh tools/install-deps.sh [--tests] [--windows-x86]" >&2; exit 2 ;;
  esac
done

# One concern a line.
packages="build-essential cmake ninja-build pkg-config"   # compiler and build tools
packages="$packages unixodbc unixodbc-dev odbcinst"       # the driver manager and its installer
packages="$packages libsqliteodbc"                        # the SQLite3 driver: the demo's database
packages="$packages pybind11-dev python3-dev"             # the Python module
packages="$packages libreadline-dev"                      # the script host's line editing
packages="$packages dpkg-dev file"                        # the Debian package (dpkg-shlibdeps)
if $tests; then
  packages="$packages libgtest-dev libgmock-dev python3-pytest"   # the test programs
  packages="$packages postgresql odbc-postgresql"                 # PostgreSQL and psqlODBC
  packages="$packages mariadb-server odbc-mariadb"                # MariaDB and its connector
  packages="$packages valgrind"                                   # the heavy memcheck run
  packages="$packages clang libclang-rt-dev"                      # the fuzz targets (libFuzzer)
  packages="$packages libbenchmark-dev python3-pyodbc"            # the benchmark; pyodbc, its and the row tests' reference
  packages="$packages lintian man-db"                             # the package checks
  packages="$packages g++-mingw-w64-x86-64-posix"                 # the Windows DLL (posix threads)
  packages="$packages mingw-w64-tools"                            # widl: its type library
  packages="$packages wine64"                                     # its tests under Wine
fi
if $x86; then
  packages="$packages g++-mingw-w64-i686-posix wine32:i386"         # the 32-bit DLL, 32-bit Wine
  packages="$packages libodbc2:i386 odbcinst1debian2:i386 libsqliteodbc:i386"  # what 32-bit Wine's odbc32 loads
fi

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
if $x86 && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing
