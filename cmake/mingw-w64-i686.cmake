# 32-bit Windows (i686), cross-built with mingw-w64.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MERIDEL_WINDOWS_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
