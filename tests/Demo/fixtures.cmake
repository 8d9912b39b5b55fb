# The demo show of tools/make-demo-show: its material (pictures, clip, music and
# settings) made at build time by Debian's tools, and packed onto the built player
# by the container tool when the tests start (DemoPack: the tool runs under Wine in
# the test environment). It lives in demo/ beside Common/, so the player finds the
# media DLL as "..\Common\FFmpeg.dll". Included by tests/CMakeLists.txt with
# ${exe} and ${area} set.
if(WIN32)
  set(demo_dir ${CMAKE_BINARY_DIR}/demo)
  set(make_demo ${CMAKE_SOURCE_DIR}/tools/make-demo-show)
  add_custom_command(OUTPUT ${demo_dir}/made
    COMMAND bash ${make_demo} ${demo_dir}
    DEPENDS ${make_demo}
    COMMENT "Making the demo show's material with ImageMagick, ffmpeg, sox and lame" VERBATIM)
  add_custom_target(DemoMaterial DEPENDS ${demo_dir}/made)
  add_dependencies(${exe} DemoMaterial ZelViewer ZelPack MediaDll)
  add_test(NAME DemoPack COMMAND bash ${make_demo} ${demo_dir} $<TARGET_FILE:ZelViewer> ${demo_dir}/Demo.exe)
  set_tests_properties(DemoPack PROPERTIES FIXTURES_SETUP DemoShow
    ENVIRONMENT "ZELPACK=bash ${CMAKE_SOURCE_DIR}/tools/wine-run.sh $<TARGET_FILE:ZelPack>")
  # The program's windows are read back from the screen, which other test programs'
  # windows could cover, and its sound from the sink: the area runs on its own.
  set_tests_properties(${area} PROPERTIES FIXTURES_REQUIRED DemoShow RUN_SERIAL TRUE)
  target_compile_definitions(${exe} PRIVATE KX_DEMO_SHOW="Z:${demo_dir}/Demo.exe")
  # The player that shows are packed onto keeps its debug information beside it:
  # Wine would hold every byte of it in memory while the show plays.
  add_test(NAME PlayerDebugInformationBeside
    COMMAND bash -c [[! "$1" -h "$2" | grep -q ' \.debug_' && "$1" -h "$2" | grep -q ' \.gnu_debuglink' &&
      "$1" -h "$2.debug" | grep -q ' \.debug_info']] _ ${CMAKE_OBJDUMP} $<TARGET_FILE:ZelViewer>)
endif()
