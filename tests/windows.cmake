# The Windows build's tests as part of the ordinary suite: a test configures and builds the DLL and
# its tests for Windows with MinGW-w64 (the preset windows-x64, in build/windows-x64 of this tree;
# later runs rebuild only what changed), and a second one runs that build's tests under Wine
# (tests/windows/: the member tests, the C client through COM, regsvr32, the VBScript suite), with
# the suite's PostgreSQL server.
# Left out from the sanitizer builds, which build nothing for Windows.
if(MARLIX_SANITIZE_ADDRESS OR MARLIX_SANITIZE_THREAD)
  return()
endif()
find_program(MARLIX_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix)
find_program(MARLIX_MINGW_WIDL NAMES x86_64-w64-mingw32-widl)
find_program(MARLIX_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT MARLIX_MINGW_CXX OR NOT MARLIX_MINGW_WIDL OR NOT MARLIX_WINE64)
  message(STATUS "Windows tests not registered: MinGW-w64 or Wine not found (tools/install-deps.sh installs them)")
  return()
endif()

set(_windows_tree ${CMAKE_BINARY_DIR}/windows-x64)
add_test(NAME windows_x64_build
  COMMAND sh -c "\"$0\" -S \"$1\" -B \"$2\" --preset windows-x64 >/dev/null && \"$0\" --build \"$2\""
          ${CMAKE_COMMAND} ${PROJECT_SOURCE_DIR} ${_windows_tree})
set_tests_properties(windows_x64_build PROPERTIES FIXTURES_SETUP windows_x64 TIMEOUT 1200)
add_test(NAME windows_x64_tests COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${_windows_tree} --output-on-failure)
set_tests_properties(windows_x64_tests PROPERTIES FIXTURES_REQUIRED "windows_x64;postgres" TIMEOUT 600
  ENVIRONMENT MARLIX_PG_DIR=${MARLIX_PG_DIR})
