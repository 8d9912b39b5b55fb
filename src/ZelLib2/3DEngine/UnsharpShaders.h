// The unsharp-mask pixel shader (source Unsharp.psh beside this unit) in the
// form of the renderer's CreatePixelShader: a 32-bit byte count, then the tokens.
#pragma once

#include <string>

// Sampler s0; constants c0 = (1 / texture width, 1 / texture height),
// c1.x threshold (0..1), c2.x amount (1 = 100 %).
std::string UnsharpShader();
