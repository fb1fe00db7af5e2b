# Short fixed-seed runs of every fuzz target as part of the ordinary test suite. The suite is
# built with the default compiler, so a test first configures and builds the fuzz targets with
# clang in a tree of their own (build/fuzz/clang; later runs rebuild only what changed), and one
# test per target then runs it from its seed corpus for a bounded number of inputs.
find_program(MARLIX_CLANG NAMES clang)
find_program(MARLIX_CLANGXX NAMES clang++)
set(_fuzzer_runtime "")
if(MARLIX_CLANGXX)
  execute_process(COMMAND ${MARLIX_CLANGXX} -print-runtime-dir OUTPUT_VARIABLE _runtime_dir
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  file(GLOB _fuzzer_runtime "${_runtime_dir}/libclang_rt.fuzzer-*.a" "${_runtime_dir}/libclang_rt.fuzzer.a")
endif()
if(NOT MARLIX_CLANG OR NOT MARLIX_CLANGXX OR NOT _fuzzer_runtime)
  message(STATUS "Fuzz short runs not registered: clang with libFuzzer not found (sh tools/install-deps.sh --tests installs it)")
  return()
endif()

set(_tree ${CMAKE_CURRENT_BINARY_DIR}/clang)
set(_script ${CMAKE_CURRENT_SOURCE_DIR}/short_run.sh)
add_test(NAME fuzz_build
  COMMAND sh ${_script} build ${PROJECT_SOURCE_DIR} ${_tree} ${MARLIX_CLANG} ${MARLIX_CLANGXX} ${CMAKE_GENERATOR}
          ${CMAKE_MAKE_PROGRAM})
set_tests_properties(fuzz_build PROPERTIES FIXTURES_SETUP fuzzers TIMEOUT 900)

# Inputs per target: a few seconds each on a machine shared with a parallel test run.
set(_runs_invoke 2500)
set(_runs_set_sql 1500)
set(_runs_ansi_text 30000)
set(_runs_script 50000)
set(_runs_config_dsn 3000)
foreach(_name invoke set_sql ansi_text script config_dsn)
  add_test(NAME fuzz_${_name}
    COMMAND sh ${_script} run ${_tree} ${_name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${_name} ${_runs_${_name}})
  set_tests_properties(fuzz_${_name} PROPERTIES FIXTURES_REQUIRED fuzzers TIMEOUT 120)
endforeach()
