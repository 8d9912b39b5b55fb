# The program's resources: its icon and cursors are drawn as text pictures in
# src/Zel/ZelViewer/Art, made into icon and cursor files at build time and taken
# into a program by windres with src/Zel/ZelViewer/ZelViewer.rc.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(KX_ART_SOURCE_DIR ${CMAKE_SOURCE_DIR}/src/Zel/ZelViewer/Art)
set(KX_ART_DIR ${CMAKE_BINARY_DIR}/art)
set(KX_PROGRAM_RC ${CMAKE_SOURCE_DIR}/src/Zel/ZelViewer/ZelViewer.rc)
set(KX_ART_FILES)
foreach(file MainIcon.ico MoveCursor.cur HSplitCursor.cur VSplitCursor.cur)
  get_filename_component(name ${file} NAME_WE)
  add_custom_command(OUTPUT ${KX_ART_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KX_ART_DIR}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/pixel-art.py ${KX_ART_SOURCE_DIR}/${name}.txt ${KX_ART_DIR}/${file}
    DEPENDS ${KX_ART_SOURCE_DIR}/${name}.txt ${CMAKE_SOURCE_DIR}/tools/pixel-art.py
    COMMENT "Drawing ${file}"
    VERBATIM)
  list(APPEND KX_ART_FILES ${KX_ART_DIR}/${file})
endforeach()
add_custom_target(kx_program_art DEPENDS ${KX_ART_FILES})

# Takes the program's resources into target (the program, or a test program that needs them).
function(kx_add_program_resources target)
  get_target_property(sources ${target} SOURCES)
  if(NOT KX_PROGRAM_RC IN_LIST sources)
    target_sources(${target} PRIVATE ${KX_PROGRAM_RC})
  endif()
  set_source_files_properties(${KX_PROGRAM_RC} TARGET_DIRECTORY ${target} PROPERTIES
    INCLUDE_DIRECTORIES ${KX_ART_DIR} OBJECT_DEPENDS "${KX_ART_FILES}")
  add_dependencies(${target} kx_program_art)
endfunction()
