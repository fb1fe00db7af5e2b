#!/bin/sh
# Names the Marlix data source setup library as the Setup= library of an installed ODBC driver, so
# that adding and removing data sources of that driver through the installer works.
#   register-setup.sh DRIVER LIBRARY
# DRIVER is the driver's name in odbcinst.ini (e.g. "SQLite3"), LIBRARY the path of
# libmarlixsetup.so. Every other key of the driver's section stays as it is, and so does its usage
# count; a Setup64= entry (which unixODBC prefers on 64-bit) is replaced as well. Works on the
# odbcinst.ini that `odbcinst -j` names (ODBCSYSINI chooses another folder).
set -eu

if [ $# -ne 2 ]; then
  echo "usage: $0 DRIVER LIBRARY" >&2
  exit 2
fi
driver=$1
if [ ! -f "$2" ]; then
  echo "$0: no such library: $2" >&2
  exit 1
fi
library=$(realpath "$2")

# The driver's section as unixODBC reads it: "[DRIVER]" and one key=value line per key.
if ! section=$(odbcinst -q -d -n "$driver" 2>/dev/null); then
  echo "$0: no installed ODBC driver named \"$driver\"" >&2
  exit 1
fi

workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
printf '%s\n' "$section" | sed '/^[[:space:]]*$/d' > "$workdir/original.ini"
{
  printf '[%s]\n' "$driver"
  sed -e '1d' -e '/^[[:space:]]*\(Setup\|Setup64\|UsageCount\)[[:space:]]*=/Id' "$workdir/original.ini"
  printf 'Setup=%s\n' "$library"
} > "$workdir/driver.ini"
sed -i -e '/^[[:space:]]*UsageCount[[:space:]]*=/Id' "$workdir/original.ini"

# "odbcinst -i" replaces the section's keys and counts one more use; "odbcinst -u" before it takes
# that use back (it removes a section whose count reaches 0, and -i then writes it anew).
odbcinst -u -d -n "$driver" >/dev/null
if ! odbcinst -i -d -f "$workdir/driver.ini" >/dev/null; then
  odbcinst -i -d -f "$workdir/original.ini" >/dev/null || true
  echo "$0: could not update the driver \"$driver\"" >&2
  exit 1
fi
echo "Setup=$library is now the setup library of the ODBC driver \"$driver\""
