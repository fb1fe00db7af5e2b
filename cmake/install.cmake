# What `cmake --install` puts in place for C and C++ users of the component: the library with its
# soname link, the public headers, a pkg-config file and a CMake package (find_package(marlix)).
# The setup library, the Python module and the host install from their own folders.
include(CMakePackageConfigHelpers)

set(MARLIX_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/marlix)

install(TARGETS ZadorizadEDAZ EXPORT marlixTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/marlix DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

install(EXPORT marlixTargets NAMESPACE marlix:: DESTINATION ${MARLIX_CMAKE_INSTALL_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/marlixConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/marlixConfig.cmake INSTALL_DESTINATION ${MARLIX_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/marlixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/marlixConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/marlixConfigVersion.cmake
  DESTINATION ${MARLIX_CMAKE_INSTALL_DIR} COMPONENT development)

# pkg-config: `pkg-config --cflags --libs marlix`; the prefix is found from the file's own place.
file(RELATIVE_PATH MARLIX_PC_PREFIX_FROM_PCDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${CMAKE_CURRENT_LIST_DIR}/marlix.pc.in ${CMAKE_CURRENT_BINARY_DIR}/marlix.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/marlix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
