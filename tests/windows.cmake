# The Windows builds' tests as part of the ordinary suite: a test configures and builds the DLL and
# its tests for Windows with MinGW-w64 (the preset windows-x64 or windows-x86, in build/windows-x64
# or windows-x86 of this tree; later runs rebuild only what changed), and a second one runs that
# build's tests under Wine (tests/windows/: the member tests, the C client through COM, regsvr32,
# the VBScript suite), with the suite's PostgreSQL server. Left out from the sanitizer builds,
# which build nothing for Windows.
if(MARLIX_SANITIZE_ADDRESS OR MARLIX_SANITIZE_THREAD)
  return()
endif()
# 64-bit always; 32-bit where the i686 compiler, 32-bit Wine and the host's i386 SQLite driver are
# installed (tools/install-deps.sh --tests installs the 64-bit tools only).
find_program(MARLIX_MINGW_WIDL NAMES x86_64-w64-mingw32-widl)
foreach(_width x64 x86)
  if(_width STREQUAL "x64")
    set(_compiler x86_64-w64-mingw32-g++-posix)
    set(_loader wine64)
    set(_driver /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so)
  else()
    set(_compiler i686-w64-mingw32-g++-posix)
    set(_loader wine)
    set(_driver /usr/lib/i386-linux-gnu/odbc/libsqlite3odbc.so)
  endif()
  find_program(MARLIX_MINGW_CXX_${_width} NAMES ${_compiler})
  find_program(MARLIX_WINE_${_width} NAMES ${_loader} PATHS /usr/lib/wine NO_DEFAULT_PATH)
  if(NOT MARLIX_MINGW_CXX_${_width} OR NOT MARLIX_MINGW_WIDL OR NOT MARLIX_WINE_${_width} OR NOT EXISTS ${_driver})
    message(STATUS "Windows ${_width} tests not registered: MinGW-w64, Wine or the host's SQLite driver of that width not found")
    continue()
  endif()
  set(_windows_tree ${CMAKE_BINARY_DIR}/windows-${_width})
  add_test(NAME windows_${_width}_build
    COMMAND sh -c "\"$0\" -S \"$1\" -B \"$2\" --preset windows-$3 >/dev/null && \"$0\" --build \"$2\""
            ${CMAKE_COMMAND} ${PROJECT_SOURCE_DIR} ${_windows_tree} ${_width})
  set_tests_properties(windows_${_width}_build PROPERTIES FIXTURES_SETUP windows_${_width} TIMEOUT 1200)
  add_test(NAME windows_${_width}_tests COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${_windows_tree} --output-on-failure)
  set_tests_properties(windows_${_width}_tests PROPERTIES FIXTURES_REQUIRED "windows_${_width};postgres" TIMEOUT 600
    ENVIRONMENT MARLIX_PG_DIR=${MARLIX_PG_DIR})
endforeach()
