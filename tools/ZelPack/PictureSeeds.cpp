// PictureSeeds: writes the seed corpora of the picture fuzz targets, small
// valid files of every kind the readers take.
//
//   PictureSeeds BITMAP_FOLDER PACKED_FOLDER JPEG_FOLDER
//
// BITMAP_FOLDER gets Windows bitmap files (each bit depth, bit fields, RLE8 and
// RLE4, both row orders); PACKED_FOLDER gets those packed as packed pictures.
// Each folder also gets the files of its kind that promise more than they hold
// (kxHostilePictures.h), JPEG_FOLDER only those.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kxHostilePictures.h"
#include "kxPictureWriter.h"
#include "qpUnits.h"

namespace fs = std::filesystem;

namespace {

struct TSeed {
  std::string Name;
  TBmpFile File;
};

// Takes the pixels in their stored form, so callers have already padded and ordered the rows or
// run-length coded them. The palette is filled to its full 2^bits entries, each a different
// colour; entry 2 is 0x060A0E.
TBmpFile Indexed(int32_t w, int32_t h, uint16_t bits, TBytes pixels, uint32_t compression) {
  TBmpFile f;
  f.Width = w;
  f.Height = h;
  f.BitCount = bits;
  f.Compression = compression;
  f.Pixels = std::move(pixels);
  for (uint32_t i = 0; i < (1u << bits); ++i) f.Palette.push_back(i * 0x030507u);
  return f;
}

TBmpFile Direct(int32_t w, int32_t h, uint16_t bits, uint32_t compression, std::vector<uint32_t> masks) {
  TBmpFile f;
  f.Width = w;
  f.Height = h;
  f.BitCount = bits;
  f.Compression = compression;
  f.Masks = std::move(masks);
  // Rows are built without padding, 6 bytes for 3 pixels of 16 bits, and counted by the absolute
  // height. StoredRows gets the signed height, since the sign tells the row order.
  TBytes rows(static_cast<size_t>((bits * w + 7) / 8) * static_cast<size_t>(h < 0 ? -h : h));
  // The step of 37 is odd, so the byte values run through all 256 before any repeats: 11, 48, 85
  // and so on, wrapping to 14 at index 7.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 37 + 11);
  f.Pixels = StoredRows(rows, bits, w, h);
  return f;
}

std::vector<TSeed> Seeds() {
  TBytes indexes(5 * 4);
  // Runs of three do not line up with the rows of five: the first row is 0 0 0 1 1 and the next 1
  // 2 2 2 3, which gives the encoder runs of different lengths.
  for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<uint8_t>(i / 3);
  TBmpFile v5 = Direct(3, 2, 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000});
  // 124 bytes is the size of the V5 header, which has a field for the fourth mask, alpha.
  v5.InfoSize = 124;
  // The hand-written codes reach what plain runs do not. In rle8-codes, three 1s and a 2 fill the
  // first row, then a literal run gives 5 6 7 and a pad byte to keep 16-bit alignment. The delta
  // 0, 1 moves up one row at column 3, where a single 4 is set, leaving columns 0 to 2 of that row
  // without data. In rle4, the run 5, 0x12 alternates its nibbles to 1 2 1 2 1, and the literal 3
  // 4 5 6 7 is padded likewise.
  return {
      {"1bit", Indexed(9, 2, 1, StoredRows({0xA5, 0x80, 0x5A, 0x00}, 1, 9, 2), 0)},
      {"4bit", Indexed(3, 2, 4, StoredRows({0x12, 0x30, 0x45, 0x60}, 4, 3, 2), 0)},
      {"8bit-topdown", Indexed(3, -2, 8, StoredRows({1, 2, 3, 4, 5, 6}, 8, 3, -2), 0)},
      {"rle8", Indexed(5, 4, 8, EncodeRle8(indexes, 5, 4), 1)},
      {"rle8-codes", Indexed(4, 3, 8, {3, 1, 1, 2, 0, 0, 0, 3, 5, 6, 7, 0, 0, 2, 0, 1, 1, 4, 0, 1}, 1)},
      {"rle4", Indexed(5, 2, 4, {5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 1}, 2)},
      {"16bit", Direct(3, 2, 16, 0, {})},
      {"16bit-565", Direct(3, 2, 16, 3, {0xF800, 0x07E0, 0x001F})},
      {"16bit-444", Direct(3, 2, 16, 3, {0x0F00, 0x00F0, 0x000F})},
      {"24bit", Direct(3, 2, 24, 0, {})},
      {"24bit-topdown", Direct(3, -2, 24, 0, {})},
      {"32bit", Direct(3, 2, 32, 0, {})},
      {"32bit-v5", v5},
  };
}

// A file that cannot be opened leaves the stream failed, so the write does nothing and the result
// is false.
bool WriteFile(const fs::path& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: PictureSeeds BITMAP_FOLDER PACKED_FOLDER JPEG_FOLDER\n", stderr);
    return 2;
  }
  InitializeUnits();
  const fs::path bitmaps = argv[1], packed = argv[2], jpegs = argv[3];
  for (const fs::path& folder : {bitmaps, packed, jpegs}) fs::create_directories(folder);
  bool ok = true;
  int32_t hostile = 0;
  for (const THostilePicture& picture : HostilePictures()) {
    // Numbered in table order across all three folders, so a new entry in the middle of the table
    // renames the files after it.
    const fs::path name = "hostile" + std::to_string(hostile++);
    const std::u16string& file = picture.FileName;
    const fs::path& folder = file.ends_with(u".bmp") ? bitmaps : file.ends_with(u".jpg") ? jpegs : packed;
    // The write stands left of && so that it still runs after an earlier failure; ok only
    // remembers that one happened.
    ok = WriteFile(folder / name, picture.Bytes) && ok;
  }
  for (const TSeed& seed : Seeds()) {
    const TBytes bmp = WriteBmpFile(seed.File);
    // The packer is given the height without its sign, 2 for the top-down seeds stored as -2; the
    // row order stays in the bitmap file itself.
    const int32_t height = seed.File.Height < 0 ? -seed.File.Height : seed.File.Height;
    ok = WriteFile(bitmaps / (seed.Name + ".bmp"), bmp) && ok;
    ok = WriteFile(packed / (seed.Name + ".kxgfx"), PackBitmapFile(bmp, seed.File.Width, height, seed.Name + ".bmp")) && ok;
  }
  FinalizeUnits();
  return ok ? 0 : 1;
}
