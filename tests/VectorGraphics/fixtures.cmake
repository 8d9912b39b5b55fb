# The reference outlines of the vectorizer's Wine test: FreeType reads the
# installed Liberation and DejaVu files at three pixel sizes, through a small
# program built with the build machine's own compiler. The test picks the file
# whose bytes GDI's font is made of.
if(WIN32)
  find_program(KX_HOST_CC NAMES cc gcc REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  find_program(KX_PKG_CONFIG pkg-config REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  execute_process(COMMAND ${KX_PKG_CONFIG} --cflags --libs freetype2 OUTPUT_VARIABLE freetype_flags
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(freetype_flags UNIX_COMMAND "${freetype_flags}")
  file(GLOB outline_fonts
    /usr/share/fonts/truetype/liberation*/LiberationSans-Regular.ttf
    /usr/share/fonts/truetype/liberation*/LiberationSans-Bold.ttf
    /usr/share/fonts/truetype/liberation*/LiberationSerif-Regular.ttf
    /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
    /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
    /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf)
  # Printable ASCII, then accented Latin, Greek, Cyrillic and punctuation.
  set(outline_chars 21)
  foreach(c RANGE 34 126)
    math(EXPR hex "${c}" OUTPUT_FORMAT HEXADECIMAL)
    string(REPLACE "0x" "" hex ${hex})
    string(APPEND outline_chars ",${hex}")
  endforeach()
  string(APPEND outline_chars ",e9,df,f1,fc,c5,3a9,3bb,3c0,3c6,416,44e,44f,2014,20ac,2030")
  set(outline_dir ${CMAKE_BINARY_DIR}/tests/OutlineFixtures)
  add_custom_command(OUTPUT ${outline_dir}/outlines.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outline_dir}
    COMMAND ${KX_HOST_CC} -O2 -o ${outline_dir}/ft-outlines ${CMAKE_SOURCE_DIR}/tools/ft-outlines.c ${freetype_flags}
    COMMAND ${outline_dir}/ft-outlines ${outline_dir}/outlines.txt 13,27,64 ${outline_chars} ${outline_fonts}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/ft-outlines.c
    COMMENT "Reading the reference outlines with FreeType" VERBATIM)
  add_custom_target(OutlineFixtures DEPENDS ${outline_dir}/outlines.txt)
  add_dependencies(${exe} OutlineFixtures)
  target_compile_definitions(${exe} PRIVATE KX_OUTLINE_FIXTURES="Z:${outline_dir}/outlines.txt")
endif()
