# The browser build (scripts/build-web): Debian's emscripten toolchain, with the libraries
# scripts/build-web built from Debian's sources (libjpeg-turbo, libmpg123) found in
# MERIDEL_DEPS_PREFIX and nowhere else.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MERIDEL_DEPS_PREFIX)
if(MERIDEL_DEPS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${MERIDEL_DEPS_PREFIX})
  set(ENV{PKG_CONFIG_LIBDIR} ${MERIDEL_DEPS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
