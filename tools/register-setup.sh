#!/bin/sh
# Names the Marlix data source setup library as the Setup= library of an installed ODBC driver, so
# that adding and removing data sources of that driver through the installer works.
#   register-setup.sh [--from-system] DRIVER LIBRARY
# DRIVER is the driver's name in odbcinst.ini (e.g. "SQLite3"), LIBRARY the path of
# libmarlixsetup.so. Every other key of the driver's section stays as it is, and so does its usage
# count; a Setup64= entry (which unixODBC prefers on 64-bit) is replaced as well. Works on the
# odbcinst.ini that `odbcinst -j` names (ODBCSYSINI chooses another folder).
# --from-system: when that odbcinst.ini has no such driver (a private ODBCSYSINI, perhaps without
# any odbcinst.ini yet), the driver's section is first copied from the machine's odbcinst.ini (the
# one `odbcinst -j` names without ODBCSYSINI), with a usage count of 1.
set -eu

usage() {
  echo "usage: $0 [--from-system] DRIVER LIBRARY" >&2
  exit 2
}
from_system=no
if [ "${1-}" = --from-system ]; then
  from_system=yes
  shift
fi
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
