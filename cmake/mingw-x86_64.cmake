# Cross-compiling for 64-bit Windows with MinGW-w64 (posix threads).
set(KX_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
