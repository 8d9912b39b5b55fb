/*
 * Copies each shader's token array into a string by explicit size, so zero bytes survive.
 */
#include "VideoShaders.h"

#include "kxShaderTokens.h"

std::string ProgressiveYUVShader() {
  return {reinterpret_cast<const char*>(ProgressiveYUVTokens), sizeof ProgressiveYUVTokens};
}

std::string FieldYUVShader() { return {reinterpret_cast<const char*>(FieldYUVTokens), sizeof FieldYUVTokens}; }
