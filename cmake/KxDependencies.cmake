# zlib, libjpeg and mpg123, plus the Windows system libraries, behind one target.
add_library(kx_dependencies INTERFACE)
if(WIN32)
  set(KX_DEPS_DIR ${KX_DEPS_ROOT}/${CMAKE_SYSTEM_PROCESSOR})
  # mpg123-r3: the recipe of tools/setup.sh that builds the library alone (the 64-bit one through its CMake port).
  foreach(pkg libjpeg-turbo mpg123-r3)
    if(NOT EXISTS ${KX_DEPS_DIR}/${pkg}/include)
      message(FATAL_ERROR "${pkg} for ${CMAKE_SYSTEM_PROCESSOR} is missing under ${KX_DEPS_DIR}: run tools/setup.sh")
    endif()
    target_include_directories(kx_dependencies INTERFACE ${KX_DEPS_DIR}/${pkg}/include)
  endforeach()
  find_library(KX_JPEG_LIB NAMES libjpeg.a PATHS ${KX_DEPS_DIR}/libjpeg-turbo/lib ${KX_DEPS_DIR}/libjpeg-turbo/lib64 NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  # Named by path, not found into the cache, so that an existing build tree takes it too.
  set(KX_MPG123_LIB ${KX_DEPS_DIR}/mpg123-r3/lib/libmpg123.a)
  if(NOT EXISTS ${KX_MPG123_LIB})
    message(FATAL_ERROR "${KX_MPG123_LIB} is missing: run tools/setup.sh")
  endif()
  find_library(KX_ZLIB_LIB NAMES libz.a REQUIRED)
  target_link_libraries(kx_dependencies INTERFACE ${KX_JPEG_LIB} ${KX_MPG123_LIB} ${KX_ZLIB_LIB}
    user32 gdi32 msimg32 ole32 oleaut32 uuid shell32 shlwapi comdlg32 winspool comctl32 advapi32
    winmm d3d9 dsound dxguid msacm32 version shlwapi)
  target_compile_definitions(kx_dependencies INTERFACE MPG123_NO_LARGENAME)
else()
  find_package(ZLIB REQUIRED)
  find_package(JPEG REQUIRED)
  find_library(KX_MPG123_LIB NAMES mpg123 REQUIRED)
  find_package(Threads REQUIRED)
  target_link_libraries(kx_dependencies INTERFACE ZLIB::ZLIB JPEG::JPEG ${KX_MPG123_LIB} Threads::Threads)
endif()
