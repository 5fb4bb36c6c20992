# Cross-building for Windows with Debian's mingw-w64 (the posix thread model, so that the C++
# library's threads and mutexes exist). Included by the two toolchain files beside it, which
# set MERIDEL_WINDOWS_TRIPLE; MERIDEL_DEPS_PREFIX is where scripts/build-windows installed the
# cross-built libraries (libjpeg-turbo, libmpg123, GoogleTest, libpng).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${MERIDEL_WINDOWS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MERIDEL_WINDOWS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MERIDEL_WINDOWS_TRIPLE}-windres)
set(CMAKE_AR ${MERIDEL_WINDOWS_TRIPLE}-ar)
set(CMAKE_RANLIB ${MERIDEL_WINDOWS_TRIPLE}-ranlib)

# Passed on to the test programs CMake compiles while it configures.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MERIDEL_DEPS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${MERIDEL_WINDOWS_TRIPLE})
if(MERIDEL_DEPS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${MERIDEL_DEPS_PREFIX})
  # pkg-config looks at the cross-built libraries only, never at the host's.
  set(ENV{PKG_CONFIG_LIBDIR} ${MERIDEL_DEPS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A program that runs on a Windows machine with nothing installed: the C and C++ runtime and
# the thread library are linked in. No link time in the header, so the same sources give the
# same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
