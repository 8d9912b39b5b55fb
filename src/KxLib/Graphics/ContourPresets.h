// The ten built-in contour curves of shadows, as preset blobs of the curve
// format (kxCurves.h): 0 "Linear", 1 "Cone", 2 "Cone - Inverted", 3 "Cove -
// Deep", 4 "Cove - Shallow", 5 "Gaussian", 6 "Half Round", 7 "Ring", 8 "Ring -
// Double", 9 "Tooth".
#pragma once

#include <cstdint>
#include <span>

constexpr int32_t ContourPresetCount = 10;

// The blob of a preset; index 0..9 (asserted).
std::span<const uint8_t> ContourPreset(int32_t index);
