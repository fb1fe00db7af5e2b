# Cross-compiling the component for 32-bit Windows with MinGW-w64 (the DLL that 32-bit programs,
# Visual Basic 6 and 32-bit Office load). Programs built here run on Linux through Wine's 32-bit
# loader, against the host's 32-bit (i386) ODBC drivers.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(_triplet i686-w64-mingw32)
set(_wine_loader wine)
set(_debian_arch i386)
set(_wine_windows_dir i386-windows)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
