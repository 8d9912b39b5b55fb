/*
 * Copies the shader's token array, byte for byte, into a string.
 */
#include "UnsharpShaders.h"

#include "kxShaderTokens.h"

std::string UnsharpShader() { return {reinterpret_cast<const char*>(UnsharpTokens), sizeof UnsharpTokens}; }
