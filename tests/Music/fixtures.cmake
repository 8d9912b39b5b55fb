# The sound fixtures of the music tests, made by real encoders (sox, lame) in
# the build tree on the build machine; the Windows tests read them through
# Wine's drive Z:. Included by tests/CMakeLists.txt with ${exe} and ${dir} set.
find_program(KX_SOX sox REQUIRED)
find_program(KX_LAME lame REQUIRED)
set(music_fixtures ${CMAKE_BINARY_DIR}/tests/MusicFixtures)
add_custom_command(OUTPUT ${music_fixtures}/done
  COMMAND bash ${dir}/make-fixtures.sh ${music_fixtures}
  DEPENDS ${dir}/make-fixtures.sh
  COMMENT "Making the sound fixtures with sox and lame" VERBATIM)
add_custom_target(MusicFixtures DEPENDS ${music_fixtures}/done)
add_dependencies(${exe} MusicFixtures)
if(WIN32)
  set(music_fixtures "Z:${music_fixtures}")
endif()
target_compile_definitions(${exe} PRIVATE KX_MUSIC_FIXTURES="${music_fixtures}")
