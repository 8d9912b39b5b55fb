# Which files a build takes. Units named win* call the Windows API and build only
# for Windows; units named posix* are the native stand-ins of those and build only
# natively; every other unit is portable and builds in both.
function(kx_filter_platform out)
  set(files ${ARGN})
  if(WIN32)
    list(FILTER files EXCLUDE REGEX "/posix[^/]*$")
  else()
    list(FILTER files EXCLUDE REGEX "/win[^/]*$")
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(kx_collect_sources out root)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${root}/*.cpp ${root}/*.c)
  kx_filter_platform(files ${files})
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Every folder under root that holds a header, so units include each other by name.
function(kx_source_dirs out root)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${root}/*.h)
  set(dirs)
  foreach(h ${headers})
    get_filename_component(d ${h} DIRECTORY)
    list(APPEND dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()
