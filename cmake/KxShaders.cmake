# The pixel shaders: assembly texts in the tree, turned into token strings at
# build time by tools/ps2asm.py (nothing binary is committed).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(KX_SHADER_DIR ${CMAKE_SOURCE_DIR}/src/ZelLib2/3DEngine)
set(KX_SHADER_HEADER ${CMAKE_BINARY_DIR}/generated/kxShaderTokens.h)
set(KX_SHADERS ProgressiveYUVTokens=ProgressiveYUV.psh FieldYUVTokens=FieldYUV.psh UnsharpTokens=Unsharp.psh)
set(shader_args)
set(shader_sources)
foreach(entry ${KX_SHADERS})
  string(REPLACE "=" ";" parts ${entry})
  list(GET parts 0 name)
  list(GET parts 1 file)
  list(APPEND shader_args ${name}=${KX_SHADER_DIR}/${file})
  list(APPEND shader_sources ${KX_SHADER_DIR}/${file})
endforeach()
add_custom_command(OUTPUT ${KX_SHADER_HEADER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/ps2asm.py ${KX_SHADER_HEADER} ${shader_args}
  DEPENDS ${shader_sources} ${CMAKE_SOURCE_DIR}/tools/ps2asm.py
  COMMENT "Assembling the pixel shaders")
add_custom_target(kx_shaders DEPENDS ${KX_SHADER_HEADER})
add_dependencies(kxcore kx_shaders)
target_include_directories(kxcore PUBLIC ${CMAKE_BINARY_DIR}/generated)
if(KX_TESTS AND NOT WIN32)
  add_test(NAME ShaderAssembler COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/ps2asm_test.py)
endif()
