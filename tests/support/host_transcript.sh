#!/bin/sh
# Runs a script through the command-line host and compares what it prints with the expected
# transcript:
#   host_transcript.sh HOST SCRIPT EXPECTED SQLITE_DRIVER SETUP_LIBRARY [HOST-OPTION...]
# The script runs with --echo in a private unixODBC configuration: a temporary folder naming the
# SQLite3 driver with the setup library, and the data source marlix_sqlite on a database file there.
# @FOLDER@ in the script and in the transcript stands for that folder, @SOURCE@ in the script for
# the script's own folder (where files it reads lie). Standard error is part of the
# transcript, and its last line is the host's exit status.
# With MARLIX_UPDATE_TRANSCRIPTS=1 the transcript is rewritten from the run instead.
set -eu
host=$1
script=$2
expected=$3
driver=$4
setup=$5
shift 5

folder=$(mktemp -d "${TMPDIR:-/tmp}/marlix-host-XXXXXX")
trap 'rm -rf "$folder"' EXIT
printf '[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=%s\nSetup=%s\n' "$driver" "$setup" >"$folder/odbcinst.ini"
printf '[marlix_sqlite]\nDriver=SQLite3\nDatabase=%s/test.db\n' "$folder" >"$folder/odbc.ini"
source=$(cd "$(dirname "$script")" && pwd)
sed -e "s|@FOLDER@|$folder|g" -e "s|@SOURCE@|$source|g" "$script" >"$folder/script.txt"

status=0
env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 ODBCSYSINI="$folder" ODBCINI="$folder/odbc.ini" \
  "$host" --echo "$@" -f "$folder/script.txt" >"$folder/output.txt" 2>&1 || status=$?
echo "[exit status $status]" >>"$folder/output.txt"
sed -e "s|$folder|@FOLDER@|g" -e "s|$source|@SOURCE@|g" "$folder/output.txt" >"$folder/actual.txt"

if [ "${MARLIX_UPDATE_TRANSCRIPTS:-}" = 1 ]; then
  cp "$folder/actual.txt" "$expected"
  echo "rewrote $expected"
fi
diff -u "$expected" "$folder/actual.txt"
