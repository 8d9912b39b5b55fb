# The trimmed FFmpeg that tools/setup.sh cross-builds (static libraries under
# ${KX_DEPS_ROOT}/<arch>/ffmpeg-<key>) behind one target, kx_ffmpeg, for the
# stand-in DLLs that decode through it. Windows builds only: the native build
# has none. The key is the hash setup.sh gives the configure flags of
# tools/ffmpeg-flags.txt (their lines that do not start with #), so a build
# links the FFmpeg of the flags it was checked out with.
#
#   target_link_libraries(MyDll PRIVATE kx_ffmpeg)
#
# gives the include folder and the libraries in link order, with the system
# libraries their pkg-config files name (ole32, user32, bcrypt, atomic).
if(WIN32 AND NOT TARGET kx_ffmpeg)
  set(flags_file ${CMAKE_CURRENT_LIST_DIR}/../tools/ffmpeg-flags.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${flags_file})
  file(STRINGS ${flags_file} flags REGEX "^[^#]")
  list(JOIN flags "\n" flags_text)
  string(SHA256 flags_hash "${flags_text}\n")
  string(SUBSTRING ${flags_hash} 0 12 KX_FFMPEG_KEY)
  set(KX_FFMPEG_DIR ${KX_DEPS_ROOT}/${CMAKE_SYSTEM_PROCESSOR}/ffmpeg-${KX_FFMPEG_KEY})
  if(NOT EXISTS ${KX_FFMPEG_DIR}/include/libavformat/avformat.h)
    message(FATAL_ERROR "FFmpeg for ${CMAKE_SYSTEM_PROCESSOR} with the flags of tools/ffmpeg-flags.txt "
      "is missing under ${KX_FFMPEG_DIR}: run tools/setup.sh")
  endif()
  add_library(kx_ffmpeg INTERFACE)
  target_include_directories(kx_ffmpeg SYSTEM INTERFACE ${KX_FFMPEG_DIR}/include)
  # Dependants first: avformat needs avcodec, both need avutil. Named by path, not
  # found into the cache, so that a new key takes effect in an existing build tree.
  foreach(lib avformat avcodec swscale swresample avutil)
    set(lib_file ${KX_FFMPEG_DIR}/lib/lib${lib}.a)
    if(NOT EXISTS ${lib_file})
      message(FATAL_ERROR "${lib_file} is missing: run tools/setup.sh")
    endif()
    target_link_libraries(kx_ffmpeg INTERFACE ${lib_file})
  endforeach()
  target_link_libraries(kx_ffmpeg INTERFACE ole32 user32 bcrypt atomic)
endif()
