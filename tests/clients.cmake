# The clients' tests: the Python module under Debian's pytest (both bindings, SQLite, the
# PostgreSQL test cluster and the MariaDB test server), the host's transcripts, and the demo.
if(TARGET marlixsetup)
  set(_setup_library $<TARGET_FILE:marlixsetup>)
else()
  set(_setup_library "")
endif()

# Under the sanitizers: the interpreter is not built with them, so their runtimes are preloaded
# into it. Under AddressSanitizer the module's tests run with leak detection off (the interpreter
# keeps memory until exit); under ThreadSanitizer they run with the suite's race suppressions. The
# host runs with the suite's sanitizer settings.
set(_python_env "")
set(_host_env "${MARLIX_SANITIZER_ENV}")
if(MARLIX_SANITIZE_ADDRESS)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so OUTPUT_VARIABLE _asan OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so OUTPUT_VARIABLE _ubsan OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(_python_env "LD_PRELOAD=${_asan}:${_ubsan}" "ASAN_OPTIONS=detect_leaks=0")
elseif(MARLIX_SANITIZE_THREAD)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libtsan.so OUTPUT_VARIABLE _tsan OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(_python_env "LD_PRELOAD=${_tsan}" "${MARLIX_SANITIZER_ENV}")
endif()

if(TARGET marlix_python)
  add_test(NAME python_module
    COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider ${PROJECT_SOURCE_DIR}/python/tests)
  set_tests_properties(python_module PROPERTIES FIXTURES_REQUIRED servers TIMEOUT 300
    ENVIRONMENT "PYTHONPATH=${MARLIX_PYTHON_DIR};PYTHONDONTWRITEBYTECODE=1;MARLIX_SQLITE_DRIVER=${MARLIX_SQLITE_DRIVER};MARLIX_PG_DRIVER=${MARLIX_PG_DRIVER};MARLIX_PG_DIR=${MARLIX_PG_DIR};MARLIX_MARIADB_DRIVER=${MARLIX_MARIADB_DRIVER};MARLIX_MARIADB_DIR=${MARLIX_MARIADB_DIR};MARLIX_SETUP_LIBRARY=${_setup_library};${_python_env}")
endif()

if(TARGET marlix_host)
  file(GLOB _transcripts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/host/tests/*.txt)
  foreach(_script ${_transcripts})
    get_filename_component(_name ${_script} NAME_WE)
    # NAME.options, when there is one, holds options of the host for that script (--strict).
    set(_options "")
    set(_options_file ${PROJECT_SOURCE_DIR}/host/tests/${_name}.options)
    if(EXISTS ${_options_file})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_options_file})
      file(READ ${_options_file} _options)
      separate_arguments(_options UNIX_COMMAND "${_options}")
    endif()
    add_test(NAME host_${_name}
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/support/host_transcript.sh $<TARGET_FILE:marlix_host> ${_script}
              ${PROJECT_SOURCE_DIR}/host/tests/${_name}.expected ${MARLIX_SQLITE_DRIVER} "${_setup_library}"
              ${_options})
    set_tests_properties(host_${_name} PROPERTIES TIMEOUT 60 ENVIRONMENT "${_host_env}")
  endforeach()
endif()

if(TARGET marlix_host)
  add_test(NAME host_commands COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/support/host_commands.sh $<TARGET_FILE:marlix_host>
                                 ${MARLIX_PG_DRIVER} ${MARLIX_PG_DIR})
  set_tests_properties(host_commands PROPERTIES TIMEOUT 120 ENVIRONMENT "${_host_env}" FIXTURES_REQUIRED postgres)
endif()

# The install tree, used from outside the build (not under the sanitizers: the programs built there
# would need their runtimes too).
if(TARGET marlix_host AND TARGET marlix_python AND NOT MARLIX_SANITIZE_ADDRESS AND NOT MARLIX_SANITIZE_THREAD)
  add_test(NAME install_tree
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/support/install_check.sh ${CMAKE_BINARY_DIR}
            ${CMAKE_CURRENT_SOURCE_DIR}/install_consumer ${Python3_EXECUTABLE} ${MARLIX_PYTHON_INSTALL_DIR})
  set_tests_properties(install_tree PROPERTIES TIMEOUT 300)
endif()

# The Debian package, unpacked and used without installing it (not under the sanitizers, as above).
if(TARGET marlix_host AND TARGET marlix_python AND NOT MARLIX_SANITIZE_ADDRESS AND NOT MARLIX_SANITIZE_THREAD)
  add_test(NAME debian_package
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/support/package_check.sh ${CMAKE_BINARY_DIR}
            ${CMAKE_CURRENT_SOURCE_DIR}/install_consumer ${Python3_EXECUTABLE} ${PROJECT_VERSION})
  set_tests_properties(debian_package PROPERTIES TIMEOUT 600)
endif()
