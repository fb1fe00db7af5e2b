#!/bin/sh
# Builds the Debian package from the build folder and uses it without installing it: unpacked with
# dpkg -x into a temporary root, its host runs the demo, its Python module imports, a C++ program
# builds against it through find_package(marlix) and through pkg-config, its man page renders, and
# lintian finds no error in it. Nothing is installed on the machine.
#   package_check.sh BUILD_DIR CONSUMER_SOURCE PYTHON VERSION
set -eu
build=$1
consumer=$2
python=$3
version=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/marlix-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

# The package, as `cmake --build build --target package` makes it, into a folder of its own.
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.txt" 2>&1 || { cat "$work/cpack.txt"; exit 1; }
arch=$(dpkg --print-architecture)
deb=$work/out/marlix_${version}_$arch.deb
[ -f "$deb" ] || fail "no package marlix_${version}_$arch.deb: $(ls "$work/out")"

# Where Debian's Python reads the modules of the system.
python_dir=$("$python" -c "import sysconfig; print(sysconfig.get_path('purelib', 'deb_system', {'base': '/usr'}), end='')")
python_dir=${python_dir#/usr/}

# Its relations: what the binaries link (dpkg-shlibdeps), the libraries loaded by name, the
# SQLite3 driver as a recommendation; the soname registered by a trigger.
field() { dpkg-deb -f "$deb" "$1"; }
for relation in "libc6 (" "libstdc++6 (" "libodbc2" "libodbcinst2" "odbcinst" "libreadline8"; do
  field Depends | grep -qF "$relation" || fail "Depends lacks $relation: $(field Depends)"
done
field Recommends | grep -qF libsqliteodbc || fail "Recommends lacks libsqliteodbc: $(field Recommends)"
dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./triggers | grep -qx "activate-noawait ldconfig" || fail "no ldconfig trigger"
dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./prerm | grep -qx "rm -rf /usr/$python_dir/marlix/__pycache__" ||
  fail "prerm does not remove the Python module's compiled files"
dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./shlibs | grep -q "^libZadorizadEDAZ 1 marlix" || fail "no shlibs entry"

root=$work/root
dpkg -x "$deb" "$root"
usr=$root/usr
for file in bin/marlix bin/marlix-register-setup include/marlix/odbc.h include/marlix/automation.h \
  include/marlix/com.h include/marlix/date.h include/marlix/text.h share/man/man1/marlix.1.gz share/man/man1/marlix-register-setup.1.gz \
  share/doc/marlix/copyright share/doc/marlix/changelog.gz \
  "$python_dir/marlix/__init__.py" "$python_dir/marlix/_marlix.pyi" "$python_dir/marlix/py.typed"; do
  [ -e "$usr/$file" ] || fail "not in the package: /usr/$file"
done
lib=$(dirname "$(find "$usr/lib" -name libZadorizadEDAZ.so.1)")
for file in libZadorizadEDAZ.so marlix/libmarlixsetup.so pkgconfig/marlix.pc cmake/marlix/marlixConfig.cmake; do
  [ -e "$lib/$file" ] || fail "not in the package: $lib/$file"
done
[ "$(readlink "$lib/libZadorizadEDAZ.so")" = libZadorizadEDAZ.so.1 ] || fail "the soname link points at $(readlink "$lib/libZadorizadEDAZ.so")"
# Debian's Python reads the module's folder; no text file of the package names the build folder.
"$python" -c "import sys; assert '/usr/$python_dir' in sys.path, sys.path"
! grep -rIl "$(realpath "$build")" "$root" || fail "files of the package name the build folder"

unset LD_LIBRARY_PATH PYTHONPATH
export XDG_CONFIG_HOME="$work/config" ODBCSYSINI="$work" ODBCINI="$work/odbc.ini"

# The host from the package runs the demo with the package's setup library.
"$usr/bin/marlix" --version | grep -q "marlix script host $version" || fail "the host does not say its version"
(cd "$work" && "$usr/bin/marlix" demo "$work/demo" >"$work/demo.txt") || { cat "$work/demo.txt"; exit 1; }
grep -q "^ *$lib/marlix/libmarlixsetup.so\$" "$work/demo.txt" || fail "the packaged demo does not name $lib/marlix/libmarlixsetup.so"

# The Python module from the package, with the package's library.
PYTHONPATH="$usr/$python_dir" "$python" -c "
import marlix, os
assert marlix.__file__.startswith('$usr/'), marlix.__file__
assert marlix.ODBC().SeeSQL(0) == 0
maps = open('/proc/self/maps').read()
assert '$lib/libZadorizadEDAZ.so.1' in maps, 'the module did not load the packaged library'
"

# C++ through the CMake package and through pkg-config.
cmake -S "$consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$usr" >/dev/null
cmake --build "$work/consumer" >/dev/null
[ "$(LD_LIBRARY_PATH=$lib "$work/consumer/consumer")" = "0 0 1.00" ] || fail "the CMake consumer"
flags=$(PKG_CONFIG_PATH=$lib/pkgconfig pkg-config --cflags --libs marlix)
# shellcheck disable=SC2086
c++ -std=c++20 -o "$work/consumer-pc" "$consumer/consumer.cpp" $flags
[ "$(LD_LIBRARY_PATH=$lib "$work/consumer-pc")" = "0 0 1.00" ] || fail "the pkg-config consumer"

# The man page renders and tells every option of --help and every member of .help.
LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -l "$usr/share/man/man1/marlix.1.gz" >"$work/man.txt" 2>"$work/man-errors.txt" || { cat "$work/man-errors.txt"; exit 1; }
LC_ALL=C.UTF-8 man --warnings -l "$usr/share/man/man1/marlix-register-setup.1.gz" 2>>"$work/man-errors.txt" |
  grep -q "marlix-register-setup \[--from-system\] DRIVER LIBRARY" || fail "the man page of marlix-register-setup lacks its usage"
[ ! -s "$work/man-errors.txt" ] || { cat "$work/man-errors.txt"; fail "man reported errors"; }
section() { sed -n "/^$1\$/,/^[A-Z]/p" "$work/man.txt"; }
"$usr/bin/marlix" --help | sed -n '/^Options:/,/^[^ ]/{/^  -/p}' | cut -c1-12 | grep -oE -- '-{1,2}[a-z]+' >"$work/options.txt"
grep -qx -- --strict "$work/options.txt" || fail "the options of --help were not found: $(cat "$work/options.txt")"
while read -r option; do
  section OPTIONS | grep -qE -- "^ +(-[a-z], )?$option( |,|\$)" || fail "the man page lacks the option $option"
done <"$work/options.txt"
"$usr/bin/marlix" -c .help | sed -n 's/^  \(? \)*\([A-Za-z][A-Za-z]*\).*/\2/p' | sort -u >"$work/members.txt"
grep -qx Connect "$work/members.txt" || fail "the members of .help were not found: $(cat "$work/members.txt")"
while read -r member; do
  section MEMBERS | grep -qE "^ +(\? )?$member( |\$)" || fail "the man page lacks the member $member"
done <"$work/members.txt"

# lintian: no error (its warnings are listed in the README).
lintian --fail-on error --no-tag-display-limit "$deb" >"$work/lintian.txt" 2>&1 || { cat "$work/lintian.txt"; fail "lintian reports errors"; }
cat "$work/lintian.txt"
echo "packaged, unpacked and used from $root"
