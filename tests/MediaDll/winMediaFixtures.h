// The clips that tests/MediaDll/make-fixtures.sh makes in the build tree, as
// the tests under Wine reach them (drive Z:), and the comparison of a decoded
// frame with the ffmpeg tool's own.
#pragma once

#include <cstdint>
#include <vector>

#include "kxFakeYUVImage.h"
#include "qpTypes.h"

WideString Fixture(const char* name);
std::vector<uint8_t> FixtureBytes(const char* name);

// The largest difference of any Y, U or V sample between an image and a planar
// 4:2:0 picture of the same size.
int WorstDifference(TFakeYUVImage& image, const std::vector<uint8_t>& reference);

// The largest magnitude of the 16-bit little-endian samples of a PCM block.
int PcmPeak(const uint8_t* pcm, int32_t bytes);
