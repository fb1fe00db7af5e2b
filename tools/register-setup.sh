#!/bin/sh
# Names the Marlix data source setup library as the Setup= library of an installed ODBC driver, so
# that adding and removing data sources of that driver through the installer works.
# Usage and options: help() below (--help).
set -eu

usage() {
  echo "usage: $0 [--from-system] DRIVER LIBRARY" >&2
  exit 2
}
help() {
  cat <<EOF
usage: $0 [--from-system] DRIVER LIBRARY
Names LIBRARY (libmarlixsetup.so) as the Setup= library of the ODBC driver DRIVER (its name in
odbcinst.ini), in the odbcinst.ini that "odbcinst -j" shows (ODBCSYSINI chooses another folder).
The driver's other keys and usage count stay; a Setup64= is replaced.
  --from-system  when that odbcinst.ini has no driver DRIVER (a private ODBCSYSINI), first copy
                 its section from the machine's odbcinst.ini (the one "odbcinst -j" shows
                 without ODBCSYSINI), with a usage count of 1
EOF
  exit 0
}
from_system=no
case "${1-}" in
  -h | --help) help ;;
  --from-system) from_system=yes; shift ;;
esac
[ $# -eq 2 ] || usage
driver=$1
if [ ! -f "$2" ]; then
  echo "$0: no such library: $2" >&2
  exit 1
fi
library=$(realpath "$2")

# The driver's section as unixODBC reads it: "[DRIVER]" and one key=value line per key.
copied=no
if ! section=$(odbcinst -q -d -n "$driver" 2>/dev/null); then
  if [ $from_system = no ]; then
    echo "$0: no installed ODBC driver named \"$driver\" in $(odbcinst -j | sed -n 's/^DRIVERS\.*: //p')" \
      "(--from-system copies it from the machine's odbcinst.ini)" >&2
    exit 1
  fi
  if ! section=$(unset ODBCSYSINI ODBCINSTINI && odbcinst -q -d -n "$driver" 2>/dev/null); then
    echo "$0: no installed ODBC driver named \"$driver\", here or in the machine's odbcinst.ini" >&2
    exit 1
  fi
  copied=yes
fi

workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
printf '%s\n' "$section" | sed '/^[[:space:]]*$/d' > "$workdir/original.ini"
{
  printf '[%s]\n' "$driver"
  sed -e '1d' -e '/^[[:space:]]*\(Setup\|Setup64\|UsageCount\)[[:space:]]*=/Id' "$workdir/original.ini"
  printf 'Setup=%s\n' "$library"
} > "$workdir/driver.ini"

if [ $copied = yes ]; then
  # "odbcinst -i" writes the new section (and the odbcinst.ini when there is none) with a usage
  # count of 1.
  if ! odbcinst -i -d -f "$workdir/driver.ini" >/dev/null; then
    echo "$0: could not add the driver \"$driver\"" >&2
    exit 1
  fi
  echo "Setup=$library is now the setup library of the ODBC driver \"$driver\", copied from the machine's odbcinst.ini"
  exit 0
fi

# "odbcinst -i" replaces the section's keys and counts one more use; "odbcinst -u" before it takes
# that use back (it removes a section whose count reaches 0, and -i then writes it anew).
sed -i -e '/^[[:space:]]*UsageCount[[:space:]]*=/Id' "$workdir/original.ini"
odbcinst -u -d -n "$driver" >/dev/null
if ! odbcinst -i -d -f "$workdir/driver.ini" >/dev/null; then
  odbcinst -i -d -f "$workdir/original.ini" >/dev/null || true
  echo "$0: could not update the driver \"$driver\"" >&2
  exit 1
fi
echo "Setup=$library is now the setup library of the ODBC driver \"$driver\""
