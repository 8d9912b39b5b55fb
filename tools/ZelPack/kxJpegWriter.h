// JPEG fixtures written with libjpeg's own compressor, and libjpeg's own decode
// loop as the reference the loader is compared with.
#pragma once

#include <cstdint>
#include <vector>

struct TJpegFixture {
  int32_t Width = 16, Height = 8;
  int32_t Components = 3;     // 1 grey, 3 colour (YCbCr), 4 CMYK (Adobe, inverted; coded as YCCK)
  bool PlainCmyk = false;     // 4 components coded as CMYK, not libjpeg's default YCCK
  bool Progressive = false;
  int32_t Quality = 90;
  bool FullChroma = false;    // colour sampled 1 x 1 (4:4:4) instead of libjpeg's 2 x 2
};

// A picture of smooth gradients and a few sharp edges, pixel bytes by channel.
std::vector<uint8_t> WriteJpeg(const TJpegFixture& fixture);

// libjpeg's jpeg_read_scanlines loop at 1 / 2^scale with the fast integer DCT
// and no block smoothing (the loader's settings), colour files into blue,
// green, red rows; width and height are set.
std::vector<uint8_t> ReferenceBgr(const std::vector<uint8_t>& jpeg, int32_t scale, int32_t& width, int32_t& height);
