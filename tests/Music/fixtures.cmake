# The sound fixtures of the music tests, made by real encoders (sox, lame, ffmpeg, jmac) in
# the build tree on the build machine; the Windows tests read them through
# Wine's drive Z:. Included by tests/CMakeLists.txt with ${exe} and ${dir} set.
find_program(KX_SOX sox REQUIRED)
find_program(KX_LAME lame REQUIRED)
find_program(KX_FFMPEG ffmpeg REQUIRED)
find_program(KX_JMAC jmac REQUIRED)
set(music_fixtures ${CMAKE_BINARY_DIR}/tests/MusicFixtures)
add_custom_command(OUTPUT ${music_fixtures}/done
  COMMAND bash ${dir}/make-fixtures.sh ${music_fixtures}
  DEPENDS ${dir}/make-fixtures.sh
  COMMENT "Making the sound fixtures with sox, lame, ffmpeg and jmac" VERBATIM)
add_custom_target(MusicFixtures DEPENDS ${music_fixtures}/done)
add_dependencies(${exe} MusicFixtures)
if(WIN32)
  set(music_fixtures "Z:${music_fixtures}")
endif()
target_compile_definitions(${exe} PRIVATE KX_MUSIC_FIXTURES="${music_fixtures}")

# The decoder modules: the fake one (both builds) and, on Windows, the decoder
# DLLs over FFmpeg, whose fixtures ffmpeg and jmac make with the others.
add_dependencies(${exe} FakeDecoder FakeDecoderNoSeek ${KX_DECODER_DLLS})
if(WIN32)
  target_compile_definitions(${exe} PRIVATE "KX_FAKE_DECODER_DIR=\"Z:$<TARGET_FILE_DIR:FakeDecoder>\""
    "KX_DECODER_DLL_DIR=\"Z:${CMAKE_BINARY_DIR}/tools/DecoderDll\"")
else()
  target_compile_definitions(${exe} PRIVATE "KX_FAKE_DECODER_DIR=\"$<TARGET_FILE_DIR:FakeDecoder>\"")
endif()

# What a seek costs the decoding thread in each decoder DLL (tools/decoder-seek-bench.sh runs it).
if(WIN32)
  add_executable(winDecoderSeekBench ${CMAKE_SOURCE_DIR}/bench/wine/winDecoderSeekBench.cpp)
  target_link_libraries(winDecoderSeekBench PRIVATE kxunits)
  add_dependencies(winDecoderSeekBench ${KX_DECODER_DLLS})
endif()
