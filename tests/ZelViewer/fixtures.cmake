# The fake decoder module, which the show music tests pack into a show as its
# decoder entry.
add_dependencies(${exe} FakeDecoder)
if(WIN32)
  target_compile_definitions(${exe} PRIVATE "KX_FAKE_DECODER_DIR=\"Z:$<TARGET_FILE_DIR:FakeDecoder>\"")
else()
  target_compile_definitions(${exe} PRIVATE "KX_FAKE_DECODER_DIR=\"$<TARGET_FILE_DIR:FakeDecoder>\"")
endif()

# The tones of the show that the capture test plays under Wine, made by sox.
if(WIN32)
  find_program(KX_SOX sox REQUIRED)
  set(zelviewer_fixtures ${CMAKE_BINARY_DIR}/tests/ZelViewerFixtures)
  add_custom_command(OUTPUT ${zelviewer_fixtures}/a.wav ${zelviewer_fixtures}/b.wav ${zelviewer_fixtures}/s.wav
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zelviewer_fixtures}
    COMMAND ${KX_SOX} -n -r 44100 -c 2 -b 16 ${zelviewer_fixtures}/a.wav synth 1.5 sine 440 vol 0.5
    COMMAND ${KX_SOX} -n -r 44100 -c 2 -b 16 ${zelviewer_fixtures}/b.wav synth 1.5 sine 880 vol 0.5
    COMMAND ${KX_SOX} -n -r 44100 -c 2 -b 16 ${zelviewer_fixtures}/s.wav synth 0.8 sine 1000 vol 0.5
    COMMENT "Making the show music fixtures with sox" VERBATIM)
  add_custom_target(ZelViewerFixtures DEPENDS ${zelviewer_fixtures}/a.wav ${zelviewer_fixtures}/b.wav
    ${zelviewer_fixtures}/s.wav)
  add_dependencies(${exe} ZelViewerFixtures)
  target_compile_definitions(${exe} PRIVATE KX_ZELVIEWER_FIXTURES="Z:${zelviewer_fixtures}")
endif()

# The program tests start the player itself.
if(WIN32 AND TARGET ZelViewer)
  add_dependencies(${exe} ZelViewer)
endif()
