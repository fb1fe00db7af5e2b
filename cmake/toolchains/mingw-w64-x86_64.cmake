# Cross-compiling the component for 64-bit Windows with MinGW-w64. Programs built here run on Linux
# through Wine's 64-bit loader.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triplet x86_64-w64-mingw32)
set(_wine_loader wine64)
set(_debian_arch x86_64)
set(_wine_windows_dir x86_64-windows)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
