#include "kxHostilePictures.h"

#include <algorithm>

#include "kxJpegWriter.h"
#include "kxPictureWriter.h"

namespace {

TBmpFile Header(int32_t width, int32_t height, uint16_t bits, uint32_t compression, TBytes pixels) {
  TBmpFile f;
  f.Width = width;
  f.Height = height;
  f.BitCount = bits;
  f.Compression = compression;
  f.Pixels = std::move(pixels);
  if (bits <= 8) f.Palette.assign(size_t{1} << bits, 0x808080);
  return f;
}

TBytes OddMasks(int32_t width, int32_t height) {
  TBmpFile f = Header(width, height, 16, 3, {});
  f.Masks = {0x0F00, 0x00F0, 0x000F};  // 4-4-4: decoded channel by channel
  return WriteBmpFile(f);
}

const TBytes EndOfBitmap = {0, 1};

void PutBigEndian16(TBytes& bytes, size_t at, int32_t value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

// Bytes that inflate a quarter of a 1-bit picture of 16384 x 16384 long
// (a bit a pixel, kxBitmap.h's least share), from some 8 KB: the most a
// deflate payload of that size can say it holds. As bitmap file rows after a
// header of that size, or as plain zeros.
TBytes PayloadOfAQuarter(bool bitmapFile) {
  const TBytes zeros(size_t{16384} / 8 * 16384 / 4 + 65536, 0);
  if (!bitmapFile) return DeflateBytes(zeros);
  TBmpFile f = Header(16384, 16384, 1, 0, zeros);
  f.Palette = {0x000000, 0xFFFFFF};
  return DeflateBytes(WriteBmpFile(f));
}

TBytes PackedOf(const TBytes& payload) {
  return WriteGfxFile({{"File", "a.bmp"}, {"Width", "16384"}, {"Height", "16384"}, {"OriginalSize", "0"}}, payload);
}

// Comment segments of count bytes in all (each at most 65533 bytes of text).
TBytes Comments(size_t count) {
  TBytes segments;
  while (count > 0) {
    const size_t text = std::min<size_t>(count, 65533);
    segments.insert(segments.end(), {0xFF, 0xFE, static_cast<uint8_t>((text + 2) >> 8), static_cast<uint8_t>(text + 2)});
    segments.insert(segments.end(), text, 'c');
    count -= text;
  }
  return segments;
}

// A progressive colour JPEG of 16384 x 16384 with no data, padded with 200 KB
// of comments before its first scan, or after it (before the end of image).
TBytes PaddedJpeg(bool afterFirstScan) {
  TBytes file = JpegHeaderOnly(16384, 16384, 3, true);
  const TBytes padding = Comments(200 * 1024);
  file.insert(afterFirstScan ? file.end() - 2 : file.begin() + 2, padding.begin(), padding.end());
  return file;
}

}  // namespace

TBytes JpegHeaderOnly(int32_t width, int32_t height, int32_t components, bool progressive, bool fullChroma) {
  TBytes file = WriteJpeg(
      {.Width = 16, .Height = 16, .Components = components, .Progressive = progressive, .FullChroma = fullChroma});
  TBytes cut;
  for (size_t i = 2; i + 4 <= file.size();) {
    // Marker segments up to the first scan's header: FF, code, 16-bit length.
    const uint8_t code = file[i + 1];
    const size_t length = static_cast<size_t>(file[i + 2] << 8 | file[i + 3]);
    if (code == 0xC0 || code == 0xC1 || code == 0xC2) {
      PutBigEndian16(file, i + 5, height);
      PutBigEndian16(file, i + 7, width);
    }
    if (code == 0xDA) {
      cut.assign(file.begin(), file.begin() + static_cast<ptrdiff_t>(i + 2 + length));
      break;
    }
    i += 2 + length;
  }
  cut.push_back(0xFF);
  cut.push_back(0xD9);
  return cut;
}

TBytes JpegEmptyScans(int32_t width, int32_t height, int32_t scans) {
  TBytes file = JpegHeaderOnly(width, height, 1, true);
  // The first scan's header is the last segment before the end of image.
  size_t sos = 2;
  while (file[sos + 1] != 0xDA) sos += 2 + static_cast<size_t>(file[sos + 2] << 8 | file[sos + 3]);
  const TBytes header(file.begin() + static_cast<ptrdiff_t>(sos), file.end() - 2);
  for (int32_t i = 1; i < scans; ++i) file.insert(file.end() - 2, header.begin(), header.end());
  return file;
}

std::vector<THostilePicture> HostilePictures() {
  // At most a bitmap of 32 MiB (kxBitmap.h's LargePictureBytes) from a header alone.
  constexpr int32_t Side = 2896;
  return {
      {"32-bit rows, header only", u"a.bmp", WriteBmpFile(Header(16384, 16383, 32, 0, {})), false},
      {"RLE8, end of bitmap only", u"a.bmp", WriteBmpFile(Header(16384, 16384, 8, 1, EndOfBitmap)), false},
      {"RLE4, end of bitmap only", u"a.bmp", WriteBmpFile(Header(16384, 16384, 4, 2, EndOfBitmap)), false},
      {"16-bit odd masks, header only", u"a.bmp", OddMasks(16384, 16383), false},
      {"packed picture, no payload", u"a.kxgfx", PackedOf({}), false},
      {"packed picture, zeros a quarter long", u"a.kxgfx", PackedOf(PayloadOfAQuarter(false)), false},
      {"packed picture, 1-bit rows a quarter long", u"a.kxgfx", PackedOf(PayloadOfAQuarter(true)), false},
      {"progressive JPEG, comments before the scan", u"a.jpg", PaddedJpeg(false), false},
      {"progressive JPEG, comments after the scan", u"a.jpg", PaddedJpeg(true), false},
      {"progressive JPEG, header only", u"a.jpg", JpegHeaderOnly(16384, 16384, 3, true), false},
      {"progressive grey JPEG, header only", u"a.jpg", JpegHeaderOnly(16384, 16384, 1, true), false},
      {"baseline JPEG, header only", u"a.jpg", JpegHeaderOnly(16384, 16384, 3, false), false},
      {"32-bit rows at the budget, header only", u"a.bmp", WriteBmpFile(Header(Side, Side, 32, 0, {})), true},
      {"16-bit odd masks at the budget, header only", u"a.bmp", OddMasks(Side, Side), true},
      {"RLE8 at the budget, end of bitmap only", u"a.bmp", WriteBmpFile(Header(Side, Side, 8, 1, EndOfBitmap)), true},
      // Coefficients of 4:2:0 colour (3 bytes a pixel) and the level (3 more).
      {"progressive JPEG at the budget, header only", u"a.jpg", JpegHeaderOnly(2350, 2350, 3, true), true},
  };
}
