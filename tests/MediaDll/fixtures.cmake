# The video fixtures of the media DLL tests, made with the ffmpeg tool in the
# build tree; the Windows tests read them through Wine's drive Z:. Included by
# tests/CMakeLists.txt with ${exe} and ${dir} set.
find_program(KX_FFMPEG ffmpeg REQUIRED)
set(media_fixtures ${CMAKE_BINARY_DIR}/tests/MediaFixtures)
set(media_rate_seed ${CMAKE_SOURCE_DIR}/fuzz/corpus/MediaDllFuzz/flv-rate-switch)
add_custom_command(OUTPUT ${media_fixtures}/done
  COMMAND bash ${dir}/make-fixtures.sh ${media_fixtures} ${media_rate_seed}
  DEPENDS ${dir}/make-fixtures.sh ${media_rate_seed}
  COMMENT "Making the video fixtures with ffmpeg" VERBATIM)
add_custom_target(MediaFixtures DEPENDS ${media_fixtures}/done)
add_dependencies(${exe} MediaFixtures MediaDll MediaDllMissing)
target_compile_definitions(${exe} PRIVATE KX_MEDIA_FIXTURES="Z:${media_fixtures}")

# The decoding benchmark beside the tests, so that "..\Common\FFmpeg.dll" is
# found the same way (tools/media-bench.sh runs it).
add_executable(winMediaBench ${CMAKE_SOURCE_DIR}/bench/wine/winMediaBench.cpp)
target_link_libraries(winMediaBench PRIVATE kxtestsupport)
add_dependencies(winMediaBench MediaFixtures MediaDll)
