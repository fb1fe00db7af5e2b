#!/bin/sh
# Builds the component and its whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# in a build folder of its own and runs that suite, which starts and stops a PostgreSQL cluster of
# its own. Fails when the build or any test fails. The build there adds no heavy tests, so this
# does not run itself again.
#   sanitizer_suite.sh CMAKE CTEST SOURCE_DIR BUILD_DIR [CMAKE_OPTION...]
set -eu
cmake=$1
ctest=$2
source=$3
build=$4
shift 4
"$cmake" -S "$source" -B "$build" -G Ninja -DMARLIX_SANITIZE=ON -DMARLIX_BUILD_TESTS=ON -DMARLIX_HEAVY_TESTS=OFF "$@"
"$cmake" --build "$build"
"$ctest" --test-dir "$build" --output-on-failure -j "$(nproc)"
