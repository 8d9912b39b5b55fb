# The fake decoder module, which the show music tests pack into a show as its
# decoder entry.
add_dependencies(${exe} FakeDecoder)
if(WIN32)
  target_compile_definitions(${exe} PRIVATE "KX_FAKE_DECODER_DIR=\"Z:$<TARGET_FILE_DIR:FakeDecoder>\"")
else()
  target_compile_definitions(${exe} PRIVATE "KX_FAKE_DECODER_DIR=\"$<TARGET_FILE_DIR:FakeDecoder>\"")
endif()
