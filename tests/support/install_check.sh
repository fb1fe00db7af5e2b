#!/bin/sh
# Installs the build into a temporary prefix and uses what it put there: the host and its man
# page, the Python module, the setup library, a C++ program built through find_package(marlix) and
# one built through pkg-config. Nothing from the build folder may be needed any more.
#   install_check.sh BUILD_DIR CONSUMER_SOURCE PYTHON PYTHON_DIR
set -eu
build=$1
consumer=$2
python=$3
python_dir=$4

prefix=$(mktemp -d "${TMPDIR:-/tmp}/marlix-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null
root=$prefix/usr
unset LD_LIBRARY_PATH PYTHONPATH
export XDG_CONFIG_HOME="$prefix/config" ODBCSYSINI="$prefix" ODBCINI="$prefix/odbc.ini"

for file in lib/libZadorizadEDAZ.so.1 lib/libZadorizadEDAZ.so lib/marlix/libmarlixsetup.so include/marlix/odbc.h \
  include/marlix/automation.h include/marlix/com.h include/marlix/date.h bin/marlix bin/marlix-register-setup \
  share/man/man1/marlix.1.gz share/man/man1/marlix-register-setup.1.gz lib/pkgconfig/marlix.pc lib/cmake/marlix/marlixConfig.cmake \
  "$python_dir/marlix/__init__.py" "$python_dir/marlix/_marlix.pyi" "$python_dir/marlix/py.typed"; do
  [ -e "$root/$file" ] || { echo "not installed: $file"; exit 1; }
done

# The host and the module find the library where they were installed.
"$root/bin/marlix" --version | grep -q "file version:       1.0.0.0 (1.00)"
resolved=$(ldd "$root/bin/marlix" | sed -n 's/.*libZadorizadEDAZ\.so\.1 => \(.*\) (.*/\1/p')
[ "$(realpath "$resolved")" = "$(realpath "$root/lib/libZadorizadEDAZ.so.1")" ] || { echo "the host loads $resolved"; exit 1; }
PYTHONPATH="$root/$python_dir" "$python" -c "
import marlix
assert marlix.__file__.startswith('$root/'), marlix.__file__
assert marlix.ODBC().SeeSQL(0) == 0
"
# The installed demo names the installed setup library.
(cd "$prefix" && "$root/bin/marlix" demo "$prefix/demo" >"$prefix/demo.txt") || { cat "$prefix/demo.txt"; exit 1; }
grep -q "^ *$root/lib/marlix/libmarlixsetup.so\$" "$prefix/demo.txt" || { echo "the installed demo does not name $root/lib/marlix/libmarlixsetup.so"; exit 1; }

# C++ through the CMake package and through pkg-config.
cmake -S "$consumer" -B "$prefix/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$root" >/dev/null
cmake --build "$prefix/consumer" >/dev/null
[ "$(LD_LIBRARY_PATH=$root/lib "$prefix/consumer/consumer")" = "0 0 1.00" ]
flags=$(PKG_CONFIG_PATH=$root/lib/pkgconfig pkg-config --cflags --libs marlix)
# shellcheck disable=SC2086
c++ -std=c++20 -o "$prefix/consumer-pc" "$consumer/consumer.cpp" $flags
[ "$(LD_LIBRARY_PATH=$root/lib "$prefix/consumer-pc")" = "0 0 1.00" ]
echo "installed and used from $root"
