#!/bin/sh
# Runs test programs, one after the other, under valgrind's memcheck. A program fails on an invalid
# access, a use of uninitialised memory or a definite or indirect leak, except for the records the
# suppressions file names as third-party; its valgrind output is shown then. Fails when any did.
#   valgrind_run.sh VALGRIND SUPPRESSIONS PROGRAM...
set -u
valgrind=$1
suppressions=$2
shift 2
log=$(mktemp "${TMPDIR:-/tmp}/marlix-valgrind-XXXXXX")
trap 'rm -f "$log"' EXIT
failed=""
for program in "$@"; do
  name=$(basename "$program")
  if "$valgrind" -q --leak-check=full --errors-for-leak-kinds=definite,indirect --error-exitcode=1 \
       --num-callers=40 --suppressions="$suppressions" "$program" >"$log" 2>&1; then
    echo "$name: no errors"
  else
    cat "$log"
    echo "$name: FAILED under valgrind"
    failed="$failed $name"
  fi
done
[ -z "$failed" ] || { echo "failed under valgrind:$failed"; exit 1; }
