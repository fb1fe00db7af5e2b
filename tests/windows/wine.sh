#!/bin/sh
# The Wine side of the Windows build's tests: a Wine prefix of their own with a persistent
# wineserver, the host's ODBC configuration for them, the DLL's registration and its removal, and
# the VBScript suite.
#   wine.sh start                 a new prefix in $MARLIX_WINE_DIR/prefix, the server, the ODBC files
#   wine.sh stop                  ends the server and removes $MARLIX_WINE_DIR
#   wine.sh register DLL          regsvr32, then every key the registration writes, checked
#   wine.sh unregister DLL        regsvr32 /u, then every key gone
#   wine.sh script SUITE.vbs SETUP.dll
#                                 the VBScript suite with cscript, in code page 932, its log, and
#                                 what AddDSN and DelDSN asked the recording driver setup SETUP.dll
# The caller sets MARLIX_WINE_DIR, MARLIX_WINE (the Wine loader), MARLIX_WINESERVER and
# MARLIX_SQLITE_DRIVER (the host's SQLite3 ODBC driver), and for PostgreSQL MARLIX_PG_DRIVER and
# MARLIX_PG_DIR (the suite's server). WINEPREFIX, ODBCSYSINI and ODBCINI follow from MARLIX_WINE_DIR.
set -eu

: "${MARLIX_WINE_DIR:?}" "${MARLIX_WINE:?}" "${MARLIX_WINESERVER:?}"
export WINEPREFIX="$MARLIX_WINE_DIR/prefix"
export WINEDEBUG=-all
# No installers for .NET or HTML: nothing here needs them, and they cost most of a new prefix's time.
export WINEDLLOVERRIDES="mscoree,mshtml="
export ODBCSYSINI="$MARLIX_WINE_DIR/odbc"
export ODBCINI="$MARLIX_WINE_DIR/odbc/odbc.ini"

wine() { "$MARLIX_WINE" "$@"; }

# A Unix path in the Windows form Wine gives it (drive Z: is the root).
windows_path() { printf 'Z:%s' "$1" | tr '/' '\\'; }

failures=0
fail() {
  printf 'FAIL %s\n' "$*"
  failures=$((failures + 1))
}

# reg query of a key (and value); its output on stdout, false when it is missing.
query() {
  answer=$(wine reg query "$@" 2>/dev/null) || return 1
  printf '%s\n' "$answer" | tr -d '\r'
}

CLSID='{E7878E3B-F502-4616-AC78-027AE1A0C6AE}'
IID='{E28D1E09-7210-402F-886E-B1E50FA5F907}'
LIBID='{D08945A4-930E-4FD5-9CC9-8F33E252D4F3}'
TYPELIB_MARSHALLER='{00020424-0000-0000-C000-000000000046}'

# Checks that the default value (or the named value) of a key under HKEY_CLASSES_ROOT is `expected`.
expect_value() {
  key=$1 name=$2 expected=$3
  if [ -z "$name" ]; then out=$(query "HKCR\\$key" /ve) || { fail "missing: HKCR\\$key"; return; }
  else out=$(query "HKCR\\$key" /v "$name") || { fail "missing: HKCR\\$key $name"; return; }
  fi
  actual=$(printf '%s\n' "$out" | sed -n 's/^ *[^ ].*REG_SZ *//p' | head -n 1)
  [ "$actual" = "$expected" ] || fail "HKCR\\$key ${name:-(default)}: '$actual', expected '$expected'"
}

expect_gone() {
  if query "HKCR\\$1" >/dev/null; then fail "left behind: HKCR\\$1"; fi
}

case "${1:-}" in
start)
  rm -rf "$MARLIX_WINE_DIR"
  mkdir -p "$WINEPREFIX" "$ODBCSYSINI"
  printf '[SQLite3]\nDriver=%s\n' "$MARLIX_SQLITE_DRIVER" >"$ODBCSYSINI/odbcinst.ini"
  printf '[marlix_wine]\nDriver=SQLite3\nDatabase=%s\n' "$MARLIX_WINE_DIR/data.db" >"$ODBCINI"
  # The suite's PostgreSQL server, when it runs (MARLIX_PG_DIR/ready from pg_cluster.sh): the data
  # source marlix_wine_pg over TCP.
  if [ -n "${MARLIX_PG_DIR:-}" ] && [ -f "$MARLIX_PG_DIR/ready" ] && [ -n "${MARLIX_PG_DRIVER:-}" ]; then
    port=$(sed -n 's/^tcp_port=//p' "$MARLIX_PG_DIR/ready")
    printf '[PostgreSQL ANSI]\nDriver=%s\n' "$MARLIX_PG_DRIVER" >>"$ODBCSYSINI/odbcinst.ini"
    printf '[marlix_wine_pg]\nDriver=PostgreSQL ANSI\nServername=127.0.0.1\nPort=%s\nDatabase=marlix\nUsername=marlix\nPassword=marlix\n' \
      "$port" >>"$ODBCINI"
  fi
  # The server outlives each program, so that every Wine process after it starts in a tenth of a
  # second. It puts itself in the background once it listens, so that no program started after it
  # starts a server of its own (which would leave this one without a prefix, never to end).
  setsid "$MARLIX_WINESERVER" -p </dev/null >/dev/null 2>&1 || { echo "wineserver did not start"; exit 1; }
  wine wineboot -i >/dev/null 2>&1 || { echo "wineboot failed in $WINEPREFIX"; exit 1; }
  ;;
stop)
  # -k ends the persistent server and the programs of the prefix; -w waits until it is gone.
  "$MARLIX_WINESERVER" -k 2>/dev/null || true
  "$MARLIX_WINESERVER" -w 2>/dev/null || true
  rm -rf "$MARLIX_WINE_DIR"
  ;;
register)
  dll=$(windows_path "$(cd "$(dirname "$2")" && pwd)/$(basename "$2")")
  wine regsvr32 /s "$dll" || fail "regsvr32 $dll: exit $?"
  expect_value "CLSID\\$CLSID" "" "ODBC"
  expect_value "CLSID\\$CLSID\\InprocServer32" "" "$dll"
  expect_value "CLSID\\$CLSID\\InprocServer32" ThreadingModel "Apartment"
  expect_value "CLSID\\$CLSID\\ProgID" "" "Marlix.ODBC"
  expect_value "CLSID\\$CLSID\\TypeLib" "" "$LIBID"
  expect_value "Marlix.ODBC\\CLSID" "" "$CLSID"
  expect_value "Interface\\$IID" "" "_ODBC"
  expect_value "Interface\\$IID\\ProxyStubClsid32" "" "$TYPELIB_MARSHALLER"
  expect_value "Interface\\$IID\\TypeLib" "" "$LIBID"
  expect_value "TypeLib\\$LIBID\\1.0" "" "ZadorizadEDAZ"
  expect_value "TypeLib\\$LIBID\\1.0\\409\\${MARLIX_TYPELIB_PLATFORM:-win64}" "" "$dll"
  ;;
unregister)
  dll=$(windows_path "$(cd "$(dirname "$2")" && pwd)/$(basename "$2")")
  wine regsvr32 /s /u "$dll" || fail "regsvr32 /u $dll: exit $?"
  expect_gone "CLSID\\$CLSID"
  expect_gone "Marlix.ODBC"
  expect_gone "Interface\\$IID"
  expect_gone "TypeLib\\$LIBID"
  # Removing what is not there is no failure.
  wine regsvr32 /s /u "$dll" || fail "a second regsvr32 /u: exit $?"
  ;;
script)
  rm -f "$MARLIX_WINE_DIR/data.db" "$MARLIX_WINE_DIR/debug.log" "$MARLIX_WINE_DIR/setup.txt"
  # A driver whose setup is the recording DLL ($3), for AddDSN and DelDSN: Wine's installer loads
  # the DLL its "Driver" value names.
  driver_key='HKLM\Software\ODBC\ODBCINST.INI\Marlix Recording Driver'
  wine reg add "$driver_key" /v Driver /d "$(windows_path "$3")" /f >/dev/null 2>&1 || fail "reg add $driver_key"
  wine reg add "$driver_key" /v Setup /d "$(windows_path "$3")" /f >/dev/null 2>&1 || fail "reg add $driver_key"
  export MARLIX_SETUP_RECORD="$(windows_path "$MARLIX_WINE_DIR/setup.txt")"
  # Code page 932: the log's Japanese entries as a Japanese system writes them.
  out=$(LC_ALL=ja_JP.UTF-8 wine cscript //nologo "$(windows_path "$2")" marlix_wine \
    "$(windows_path "$MARLIX_WINE_DIR/debug.log")" 2>&1) || fail "cscript: exit $? (failed checks or a crash)"
  printf '%s\n' "$out" | tr -d '\r'
  printf '%s\n' "$out" | tr -d '\r' | tail -n 1 | grep -q ' checks, 0 failed$' || fail "the suite did not run to its end"
  log="$MARLIX_WINE_DIR/debug.log"
  [ -f "$log" ] || fail "no debug log"
  if [ -f "$log" ]; then
    # Every line ends in CR LF; the entries are the component's texts in code page 932.
    [ "$(tr -cd '\n' <"$log" | wc -c)" = "$(grep -c "$(printf '\r')\$" "$log")" ] || fail "a log line without CR LF"
    text=$(iconv -f CP932 -t UTF-8 "$log" | tr -d '\r') || fail "the log is not in code page 932"
    printf '%s\n' "$text" | head -n 1 | grep -qx 'ZadorizadEDAZ print debug mode on.' || fail "log banner"
    printf '%s\n' "$text" | grep -qx 'ZadorizadEDAZ:(SetSQL):コミットを発行しました。' || fail "log: the commit"
    printf '%s\n' "$text" | grep -q '^ZadorizadEDAZ:(SetSQL)\[[0-9-]*\]:ステートメント「SELECT id, qty, flag, price, name, big, added, picked FROM fruit ORDER BY id」を解析しました。$' ||
      fail "log: the prepared statement"
    printf '%s\n' "$text" | grep -q 'no such table: no_such_table' || fail "log: the driver's message"
  fi
  # What the setup was asked: the data source added with its attributes, then removed.
  expected="1|Marlix Recording Driver|DSN=script_dsn;Description=from a script;Server=(local);Database=C:\\data.db;DBQ=C:\\data.db;
3|Marlix Recording Driver|DSN=script_dsn;"
  setup=$(head -n 2 "$MARLIX_WINE_DIR/setup.txt" 2>/dev/null) || true
  [ "$setup" = "$expected" ] || fail "the setup was asked: '$setup'"
  wine reg delete "$driver_key" /f >/dev/null 2>&1 || true
  ;;
*)
  echo "usage: $0 start|stop|register DLL|unregister DLL|script SUITE.vbs SETUP.dll" >&2
  exit 2
  ;;
esac
[ "$failures" = 0 ] || { echo "$failures failed"; exit 1; }
