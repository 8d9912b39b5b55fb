// The fuzz targets' cost check: memory an input makes resident counts, so a
// decoder that takes 100 MB for a tiny input is a finding.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "../../fuzz/kxFuzzCost.h"
#include "kxThreadSanitizer.h"

namespace {

TEST(TFuzzCost, A100MegabyteAllocationOfATinyInputIsOverTheBudget) {
#ifdef KX_THREAD_SANITIZER
  GTEST_SKIP() << "the thread checker's shadow memory counts as the block's";
#endif
  constexpr size_t Bytes = size_t{100} << 20;
  const TFuzzCost cost;
  EXPECT_TRUE(cost.Within(1, 0, 2));  // nothing made resident yet
  std::unique_ptr<uint8_t[]> block(new uint8_t[Bytes]);
  std::memset(block.get(), 1, Bytes);  // every page resident
  EXPECT_GE(cost.Added(), static_cast<int64_t>(Bytes) - (int64_t{4} << 20));
  EXPECT_FALSE(cost.Within(1, 0, 2));
  EXPECT_TRUE(cost.Within(1, int64_t{64} << 20, 2));  // a budget of 128 MB for the 2 bytes holds it
  size_t touched = 0;
  for (size_t i = 0; i < Bytes; i += 4096) touched += block[i];
  EXPECT_EQ(touched, Bytes / 4096);
}

}  // namespace
