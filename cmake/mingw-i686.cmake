# Cross-compiling for 32-bit Windows with MinGW-w64 (posix threads). Built, not run here.
set(KX_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
