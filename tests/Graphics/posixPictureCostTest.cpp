// The cost of pictures that promise more than they hold, measured as the peak
// resident memory a load adds to a process of its own (posixPictureCost), with
// the sanitizer's quarantine off so that freed memory counts as the program's
// heap gives it back.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "kxHostilePictures.h"
#include "kxPictureWriter.h"
#include "kxTestSupport.h"
#include "kxThreadSanitizer.h"


namespace {

// Each hostile file costs less than this, refused or made.
constexpr long BudgetKiB = 64 * 1024;

struct TCost {
  std::string Outcome;
  long PeakKiB = -1;
};

// Loads the file in a process of its own, asking for levels 3 and 0.
TCost CostOf(const THostilePicture& picture, size_t index) {
  const std::string path = TestBinDir() + "/picture_cost_" + std::to_string(index);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(picture.Bytes.data()), static_cast<std::streamsize>(picture.Bytes.size()));
  const std::string name(picture.FileName.begin(), picture.FileName.end());  // ASCII names
  const std::string command = "ASAN_OPTIONS=\"$ASAN_OPTIONS:quarantine_size_mb=0\" '" + TestBinDir() +
                              "/posixPictureCost' '" + path + "' '" + name + "' 3 0";
  TCost cost;
  if (FILE* out = popen(command.c_str(), "r")) {
    char outcome[32] = {};
    if (std::fscanf(out, "%31s %ld", outcome, &cost.PeakKiB) == 2) cost.Outcome = outcome;
    pclose(out);
  }
  std::remove(path.c_str());
  return cost;
}

TEST(PictureCost, HostileHeadersAreRefusedOrMadeWithinTheBudget) {
  const auto pictures = HostilePictures();
  for (size_t i = 0; i < pictures.size(); ++i) {
    const THostilePicture& p = pictures[i];
    const TCost cost = CostOf(p, i);
    EXPECT_EQ(cost.Outcome, p.Loads ? "loaded" : "refused") << p.Name;
    EXPECT_GE(cost.PeakKiB, 0) << p.Name;
#ifndef KX_THREAD_SANITIZER
    EXPECT_LT(cost.PeakKiB, BudgetKiB) << p.Name;
#endif
    std::printf("  %-46s %6zu bytes  %-8s %7ld KiB\n", p.Name.c_str(), p.Bytes.size(), cost.Outcome.c_str(),
                cost.PeakKiB);
  }
}

// Indexed rows that come short fail the file: a 1-bit file of 16384 x 8192
// holding a quarter of its rows (4 MiB) is refused before its 384 MiB bitmap
// is made. Before, a quarter of that bitmap was filled first (96 MiB resident).
TEST(PictureCost, IndexedRowsThatComeShortAreRefusedBeforeTheBitmapIsMade) {
  TBmpFile f;
  f.Width = 16384;
  f.Height = 8192;
  f.BitCount = 1;
  f.Palette = {0x000000, 0xFFFFFF};
  f.Pixels = TBytes(size_t{16384 / 8} * 8192 / 4, 0x5A);
  const TCost cost = CostOf({"1-bit rows, a quarter of them", u"a.bmp", WriteBmpFile(f), false}, 100);
  EXPECT_EQ(cost.Outcome, "refused");
  EXPECT_GE(cost.PeakKiB, 0);
  EXPECT_LT(cost.PeakKiB, 16 * 1024);
}

}  // namespace
