# The trimmed FFmpeg that tools/setup.sh cross-builds (static libraries under
# ${KX_DEPS_ROOT}/<arch>/ffmpeg) behind one target, kx_ffmpeg, for the stand-in
# DLLs that decode through it. Windows builds only: the native build has none.
#
#   target_link_libraries(MyDll PRIVATE kx_ffmpeg)
#
# gives the include folder and the libraries in link order, with the system
# libraries their pkg-config files name (ole32, user32, bcrypt, atomic).
if(WIN32 AND NOT TARGET kx_ffmpeg)
  set(KX_FFMPEG_DIR ${KX_DEPS_ROOT}/${CMAKE_SYSTEM_PROCESSOR}/ffmpeg)
  if(NOT EXISTS ${KX_FFMPEG_DIR}/include/libavformat/avformat.h)
    message(FATAL_ERROR "FFmpeg for ${CMAKE_SYSTEM_PROCESSOR} is missing under ${KX_FFMPEG_DIR}: run tools/setup.sh")
  endif()
  add_library(kx_ffmpeg INTERFACE)
  target_include_directories(kx_ffmpeg SYSTEM INTERFACE ${KX_FFMPEG_DIR}/include)
  # Dependants first: avformat needs avcodec, both need avutil.
  foreach(lib avformat avcodec swscale swresample avutil)
    find_library(KX_FFMPEG_${lib}_LIB NAMES lib${lib}.a PATHS ${KX_FFMPEG_DIR}/lib
      NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    target_link_libraries(kx_ffmpeg INTERFACE ${KX_FFMPEG_${lib}_LIB})
  endforeach()
  target_link_libraries(kx_ffmpeg INTERFACE ole32 user32 bcrypt atomic)
endif()
