#!/bin/sh
# The host's command line beyond transcripts: -c, standard input, exit statuses, --strict,
# --version, --help, register / unregister, the demo (in a folder given and in a new one), whose
# saved script must repeat it, and, when the test cluster runs, a PostgreSQL message printed on one
# line and .import into a PostgreSQL table.
#   host_commands.sh HOST [PG_DRIVER PG_DIR]
set -u
host_binary=$(realpath "$1")
pg_driver=${2:-}
pg_dir=${3:-}
host() { "$host_binary" "$@"; }
work=$(mktemp -d "${TMPDIR:-/tmp}/marlix-commands-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Nothing here may reach the user's own registration or data sources.
export LANG=C.UTF-8 XDG_CONFIG_HOME="$work/config" ODBCSYSINI="$work" ODBCINI="$work/odbc.ini"
unset LC_ALL LC_CTYPE
failed=0

# check NAME EXPECTED-STATUS EXPECTED-TEXT COMMAND...: the command's exit status, and its output
# (standard error included) containing the text.
check() {
  name=$1 status=$2 text=$3
  shift 3
  "$@" >"$work/out" 2>&1
  got=$?
  if [ "$got" != "$status" ] || ! grep -qF -- "$text" "$work/out"; then
    echo "FAILED: $name: exit status $got (expected $status), output:"
    sed 's/^/  | /' "$work/out"
    failed=1
  fi
}

check "calls given with -c" 0 "Integer -1" host -c 'SeeSQL 0: SeeSQL 9'
check "-c stops at .quit" 0 "Integer 0" host -c 'SeeSQL 0
.quit
NoSuchMember'
check "a dispatch error fails the run" 1 "DISP_E_UNKNOWNNAME" host -c 'NoSuchMember'
from_stdin() { printf 'SeeSQL 0\nSetSQL 1\n' | host; }
check "calls on standard input" 1 "DISP_E_BADPARAMCOUNT" from_stdin
check "a missing script" 2 "cannot read" host -f "$work/missing.txt"
printf 'SeeSQL 0\nSetSQL 1\nSeeSQL 0, 3\n' >"$work/script.txt"
check "an error names the script and the line" 1 "$work/script.txt:2: DISP_E_BADPARAMCOUNT" host -f "$work/script.txt"
check "--strict ends at a dispatch error" 1 "DISP_E_BADPARAMCOUNT" host --strict -f "$work/script.txt"
grep -q '^String' "$work/out" && { echo "FAILED: --strict ran the line after a dispatch error"; failed=1; }
check "--strict ends at AddDSN's 0" 2 "stopped at a failure of AddDSN (Long 0)" \
  host --strict -c 'AddDSN "x", "", "", "", "no such driver", "", "": SeeSQL 0'
grep -q '^Integer' "$work/out" && { echo "FAILED: --strict ran the call after AddDSN's 0"; failed=1; }
check "an unknown option" 2 "Usage: marlix" host --frobnicate
check "help" 0 "marlix demo [FOLDER]" host --help
check "version" 0 "file version:       1.0.0.0 (1.00)" host --version
check ".help lists the members" 0 "Connect strDataSourceName, [ByRef strUserName], [ByRef strPassword] -> Integer" \
  host -c .help

check "register" 0 "is registered" host register
[ -f "$work/config/marlix/classes.ini" ] || { echo "FAILED: register wrote no registration"; failed=1; }
check "unregister" 0 "is removed" host unregister
[ ! -e "$work/config/marlix" ] || { echo "FAILED: unregister left $work/config/marlix"; failed=1; }

# The demo in a folder of its own making, then its saved script through the command it prints.
check "demo" 0 "(3 rows)" host demo "$work/demo"
for text in "Long 0, strDSNA = String \"marlix_demo\"" "String \"[SQLite]no such table: no_such_table (1)\"" \
  "String \"3\"" "ZadorizadEDAZ print debug mode on."; do
  grep -qF -- "$text" "$work/out" || { echo "FAILED: the demo did not show: $text"; failed=1; }
done
repeat=$(grep '^  ODBCSYSINI=' "$work/out")
repeat_demo() { eval "$repeat"; }
check "the demo's script repeats it" 0 "(3 rows)" repeat_demo
check "the demo again in the same folder" 0 "(3 rows)" host demo "$work/demo"
mkdir "$work/taken" && touch "$work/taken/file"
check "the demo refuses a folder in use" 2 "is not empty" host demo "$work/taken"
mkdir "$work/here"
demo_here() { (cd "$work/here" && host demo); }
check "the demo in a new folder under the current one" 0 "(3 rows)" demo_here
ls -d "$work/here"/demo-* >/dev/null 2>&1 || { echo "FAILED: no demo-* folder under the current one"; failed=1; }

# libpq ends its messages with a line break; the host prints them on one line.
if [ -n "$pg_dir" ] && [ -f "$pg_dir/ready" ]; then
  socket=$(sed -n 's/^socket=//p' "$pg_dir/ready")
  port=$(sed -n 's/^port=//p' "$pg_dir/ready")
  printf '[PostgreSQL ANSI]\nDriver=%s\nDebug=0\nCommLog=0\n' "$pg_driver" >"$work/odbcinst.ini"
  printf '[host_pg]\nDriver=PostgreSQL ANSI\nServername=%s\nPort=%s\nDatabase=marlix\n' "$socket" "$port" >"$work/odbc.ini"
  check "a driver message on one line" 0 'password authentication failed for user ""marlix"""' \
    host -c 'Connect "host_pg", "marlix", "wrong": SeeSQL 0, 3'
  check "--strict with the driver's message" 2 'Connect (Integer -1): [unixODBC]connection to server' \
    host --strict -c 'Connect "host_pg", "marlix", "wrong"'
  grep -q '^$' "$work/out" && { echo "FAILED: the message is not on one line"; failed=1; }

  # .import on PostgreSQL, through a connection string: text for a TIMESTAMP and a NUMERIC column
  # (the server converts it), a number for the INTEGER column, a bad record named by its line.
  printf 'id,name,created,amount\n1,"a, ""b""",2024-03-05 07:08:09,1.5\n2,,2024-03-06 00:00:00,\n' >"$work/pg.csv"
  printf 'id,name,created,amount\n3,c,2024-03-07 00:00:00,2\n4,d,not a time,3\n' >"$work/pg_bad.csv"
  connection="Driver=PostgreSQL ANSI;Servername=$socket;Port=$port;Database=marlix"
  check ".import on PostgreSQL" 0 '1 | a, "b" | 2024-03-05 07:08:09 | 1.50' host -c "Connect \"$connection\", \"marlix\", \"marlix\"
SetSQL 1, \"DROP TABLE IF EXISTS host_import\"
SetSQL 1, \"CREATE TABLE host_import (id INTEGER, name VARCHAR(20), created TIMESTAMP, amount NUMERIC(10,2))\"
SetSQL 1, \"COMMIT\"
.import $work/pg.csv host_import --commit
SetSQL 1, \"SELECT * FROM host_import ORDER BY id\"
.rows 1"
  check ".import on PostgreSQL names the bad line" 1 "$work/pg_bad.csv:3: 2行目：" host -c "Connect \"$connection\", \"marlix\", \"marlix\"
.import $work/pg_bad.csv host_import"
fi

exit $failed
