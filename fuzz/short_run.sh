#!/bin/sh
# The fuzz targets' short runs for the test suite (short_runs.cmake).
#   short_run.sh build SOURCE TREE CC CXX GENERATOR MAKE
#                                                configures and builds the fuzz targets with clang
#   short_run.sh run TREE NAME CORPUS RUNS       runs NAME_fuzzer from the seeds in CORPUS, seed 1
# A run writes what it finds into TREE/short-runs/NAME (emptied first), never into CORPUS; a
# crash, leak, timeout or broken invariant fails the test and leaves its input in that folder.
set -eu
case "$1" in
  build)
    source=$2 tree=$3
    cmake -S "$source" -B "$tree" -G "$6" -DCMAKE_C_COMPILER="$4" -DCMAKE_CXX_COMPILER="$5" \
      -DCMAKE_MAKE_PROGRAM="$7" -DMARLIX_FUZZ=ON >/dev/null
    cmake --build "$tree" -j2
    ;;
  run)
    tree=$2 name=$3 corpus=$4 runs=$5
    scratch="$tree/short-runs/$name"
    rm -rf "$scratch"
    mkdir -p "$scratch/new"
    cd "$scratch"
    # The sandboxes' files in memory where the machine has a tmpfs for them: the SQLite and setup
    # targets run several times faster.
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
    exec "$tree/fuzz/${name}_fuzzer" -seed=1 -runs="$runs" -max_total_time=90 -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 "$scratch/new" "$corpus"
    ;;
  *)
    echo "usage: $0 build SOURCE TREE CC CXX GENERATOR MAKE | run TREE NAME CORPUS RUNS" >&2
    exit 2
    ;;
esac
