// The two pixel shaders that turn video frames into RGB on the device
// (sources ProgressiveYUV.psh and FieldYUV.psh beside this unit), as the
// renderer's CreatePixelShader takes them: a 32-bit byte count, then the tokens.
#pragma once

#include <string>

// Samplers s0 Y, s1 U, s2 V; constants c0 crv, c1 cgv, c2 cgu, c3 cbu, c4 scy.
std::string ProgressiveYUVShader();
// Also c5 = (Y texture height, 1 / that height), c6 = (field offset, vertical shift).
std::string FieldYUVShader();
