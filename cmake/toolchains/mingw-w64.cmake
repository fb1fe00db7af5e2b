# What the MinGW-w64 toolchains share; the including file sets _triplet (x86_64-w64-mingw32 or
# i686-w64-mingw32), CMAKE_SYSTEM_PROCESSOR, _wine_loader (wine64 or wine, Wine's loader of that
# width) and _debian_arch (the host's multiarch name of that width).
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model, for std::mutex and std::thread.
set(CMAKE_C_COMPILER ${_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_triplet}-windres)
set(MARLIX_WIDL ${_triplet}-widl CACHE STRING "The IDL compiler of the type library")
set(MARLIX_WINE_SYSTEM_DIR /usr/lib/${_debian_arch}-linux-gnu/wine/${_wine_windows_dir}
    CACHE PATH "Wine's Windows system files (stdole2.tlb for the type library)")
# The host's ODBC drivers of the same width, which Wine's odbc32 loads through the host's unixODBC.
set(MARLIX_HOST_ODBC_DIR /usr/lib/${_debian_arch}-linux-gnu/odbc CACHE PATH "The host's ODBC drivers for Wine")

find_program(MARLIX_WINE_LOADER NAMES ${_wine_loader} PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(MARLIX_WINE_LOADER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MARLIX_WINE_LOADER})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
