/*
 * Reads clips whole from the fixture directory and measures decoded output. A clip that cannot be
 * opened gives an empty vector, not an error, and WorstDifference answers 256 for a reference of
 * the wrong size, more than two bytes can differ by.
 */
#include "winMediaFixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kxUTF8.h"

WideString Fixture(const char* name) { return UTF8ToWide(std::string(KX_MEDIA_FIXTURES) + "/" + name); }

std::vector<uint8_t> FixtureBytes(const char* name) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen((std::string(KX_MEDIA_FIXTURES) + "/" + name).c_str(), "rb")) {
    uint8_t piece[65536];
    for (size_t n; (n = std::fread(piece, 1, sizeof(piece), f)) > 0;) bytes.insert(bytes.end(), piece, piece + n);
    std::fclose(f);
  }
  return bytes;
}

int WorstDifference(TFakeYUVImage& image, const std::vector<uint8_t>& reference) {
  const int32_t w = image.Width, h = image.Height;
  const size_t lumaSize = static_cast<size_t>(w) * h, chromaSize = lumaSize / 4;
  if (reference.size() != lumaSize + 2 * chromaSize) return 256;
  int worst = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) worst = std::max(worst, std::abs(image.At(ypY, x, y) - reference[y * w + x]));
  // Both chroma planes are halved each way: at 320 x 240, U starts at byte 76800 and V at 96000.
  for (int32_t y = 0; y < h / 2; ++y)
    for (int32_t x = 0; x < w / 2; ++x) {
      size_t at = static_cast<size_t>(y) * (w / 2) + x;
      worst = std::max(worst, std::abs(image.At(ypU, x, y) - reference[lumaSize + at]));
      worst = std::max(worst, std::abs(image.At(ypV, x, y) - reference[lumaSize + chromaSize + at]));
    }
  return worst;
}

int PcmPeak(const uint8_t* pcm, int32_t bytes) {
  int peak = 0;
  // An odd last byte is left out. Widening to int before abs lets a sample of -32768 count as
  // 32768.
  for (int32_t i = 0; i + 1 < bytes; i += 2)
    peak = std::max(peak, std::abs(static_cast<int>(static_cast<int16_t>(pcm[i] | pcm[i + 1] << 8))));
  return peak;
}
