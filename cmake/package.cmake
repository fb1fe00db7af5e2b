# The Debian package: `cmake --build build --target package` makes marlix_VERSION_ARCH.deb in the
# build folder from what `cmake --install` puts in place, installed under /usr: the library with its
# soname link, headers, CMake package and pkg-config file, the script host as /usr/bin/marlix with
# its man page, the Python module where Debian's Python 3 reads it, the setup library with
# marlix-register-setup, and the copyright and changelog. dpkg-shlibdeps finds what the binaries
# link; the libraries the component loads by name at run time are named here.
set(MARLIX_PACKAGE_MAINTAINER "Marlix developers <marlix@example.org>" CACHE STRING "Maintainer of the Debian package")

# Copyright and changelog where Debian keeps them (the changelog compressed, as lintian expects).
find_program(MARLIX_GZIP gzip REQUIRED)
set(_debian ${CMAKE_CURRENT_LIST_DIR}/debian)
set(_changelog ${CMAKE_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
  COMMAND ${MARLIX_GZIP} -9n -c ${_debian}/changelog > ${_changelog}
  DEPENDS ${_debian}/changelog
  COMMENT "The package's changelog")
add_custom_target(marlix_changelog ALL DEPENDS ${_changelog})
install(FILES ${_debian}/copyright ${_changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME marlix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${MARLIX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "simple ODBC access for scripts, Python and C++")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Marlix gives scripts and quick applications simple access to any relational
database through ODBC (unixODBC): one ODBC object per connection, SQL run on
numbered cursors 1 to 5, one column per call, and a status, SQLSTATE and
message per cursor.
.
This package holds the shared library with its headers, CMake package and
pkg-config file, the script host marlix, the Python 3 module marlix, and a data
source setup library for unixODBC with marlix-register-setup.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The component loads the driver manager and its installer by name, and marlix-register-setup runs
# odbcinst: none of them is linked, so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libodbc2, libodbcinst2, odbcinst")
# The SQLite3 driver for the demo; the Python module is built for one version of Python 3.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsqliteodbc")
if(TARGET marlix_python AND MARLIX_PYTHON_VERSION MATCHES "^([0-9]+)\\.([0-9]+)$")
  math(EXPR _next_minor "${CMAKE_MATCH_2} + 1")
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS
    ", python3 (>= ${MARLIX_PYTHON_VERSION}~), python3 (<< ${CMAKE_MATCH_1}.${_next_minor})")
endif()
# The library's soname is registered with a dpkg trigger; the Python module's compiled files are
# removed with the package.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_debian}/triggers)
if(TARGET marlix_python)
  configure_file(${_debian}/prerm.in ${CMAKE_BINARY_DIR}/debian/prerm @ONLY)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/prerm)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
