// DIB blocks as other programs write them, for the DIB and clipboard tests.
#pragma once

#include <cstring>
#include <vector>

#include "kxDibInfo.h"

inline std::vector<uint8_t> DibBlockBytes(TDibHeader h, std::vector<uint8_t> rest, uint32_t headerSize = 40) {
  // The header's own size field says headerSize; the block holds at least 40
  // bytes of header, more when a longer header is written out.
  h.biSize = headerSize;
  std::vector<uint8_t> out(headerSize > 40 && headerSize <= 4096 ? headerSize : 40, 0);
  std::memcpy(out.data(), &h, sizeof h);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

inline TDibHeader DibHeaderOf(int32_t w, int32_t h, uint16_t bits, uint32_t compression = DibRGB, uint32_t colorsUsed = 0) {
  TDibHeader header{};
  header.biWidth = w;
  header.biHeight = h;
  header.biPlanes = 1;
  header.biBitCount = bits;
  header.biCompression = compression;
  header.biClrUsed = colorsUsed;
  return header;
}

