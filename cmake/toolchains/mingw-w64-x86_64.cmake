# Cross-compiling the component for 64-bit Windows with MinGW-w64 (the posix thread model, for
# std::mutex and std::thread). Programs built here run on Linux through Wine's 64-bit loader.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triplet x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_triplet}-windres)
set(MARLIX_WIDL ${_triplet}-widl CACHE STRING "The IDL compiler of the type library")
set(MARLIX_WINE_SYSTEM_DIR /usr/lib/${CMAKE_SYSTEM_PROCESSOR}-linux-gnu/wine/${CMAKE_SYSTEM_PROCESSOR}-windows
    CACHE PATH "Wine's Windows system files (stdole2.tlb for the type library)")

find_program(MARLIX_WINE_LOADER NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(MARLIX_WINE_LOADER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MARLIX_WINE_LOADER})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
