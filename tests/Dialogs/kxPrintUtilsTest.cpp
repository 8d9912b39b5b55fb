/*
 * Checks the arithmetic and data layouts behind printing: fitting a picture to a page, packing
 * printer names into a DEVNAMES block and reading them back, splitting port lists, and converting
 * print options to and from dialog flags. Everything runs on plain values without a printer. The
 * tests of refused input fill the output first, to show that a failure leaves it as it was.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kxPrintUtils.h"

namespace {

TEST(PrintFit, PicturesFitThePageKeepingTheirShape) {
  struct TCase {
    int32_t W, H, PW, PH;
    TRect Placed;
  };
  // The side that reaches the page's edge first sets the scale, up as well as down, and the spare
  // room is halved. For 3 x 2 on 100 x 100 the height is 100 * 2 / 3 = 66, and (100 - 66) / 2 = 17
  // is the top.
  const TCase cases[] = {
      {2000, 1000, 4000, 6000, {0, 2000, 4000, 4000}},  // portrait page: 4000 x 2000 at (0, 2000)
      {2000, 1000, 6000, 4000, {0, 500, 6000, 3500}},   // landscape page: 6000 x 3000 at (0, 500)
      {300, 200, 600, 400, {0, 0, 600, 400}},           // the page's own shape fills it
      {100, 1000, 4000, 6000, {1700, 0, 2300, 6000}},   // tall: 600 x 6000
      {1000, 10, 4000, 6000, {0, 2980, 4000, 3020}},    // wide: 4000 x 40
      {1, 1, 4000, 6000, {0, 1000, 4000, 5000}},
      {3, 2, 100, 100, {0, 17, 100, 83}},               // 100 x 66: the spare half cut toward zero
      {1, 2000, 4000, 6000, {1998, 0, 2001, 6000}},     // 1 pixel wide: 3 x 6000
      {2000, 1, 4000, 6000, {0, 2999, 4000, 3001}},     // 1 pixel high: 4000 x 2
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << " x " << c.H << " on " << c.PW << " x " << c.PH);
    TRect placed;
    ASSERT_TRUE(FitPictureToPage(c.W, c.H, c.PW, c.PH, placed));
    EXPECT_EQ(placed, c.Placed);
  }
}

TEST(PrintFit, NothingWithoutPixels) {
  TRect placed{1, 2, 3, 4};
  EXPECT_FALSE(FitPictureToPage(0, 10, 100, 100, placed));
  EXPECT_FALSE(FitPictureToPage(10, 0, 100, 100, placed));
  EXPECT_FALSE(FitPictureToPage(10, 10, 0, 100, placed));
  EXPECT_FALSE(FitPictureToPage(-10, 10, 100, 100, placed));
  EXPECT_EQ(placed, (TRect{1, 2, 3, 4}));
}

TEST(PrintFit, HugeSizesDoNotOverflow) {
  TRect placed;
  // INT32_MAX * 4000 does not fit in 32 bits, so the products need a wider type. The square still
  // comes out as 4000 x 4000.
  ASSERT_TRUE(FitPictureToPage(INT32_MAX, INT32_MAX, 4000, 6000, placed));
  EXPECT_EQ(placed, (TRect{0, 1000, 4000, 5000}));
}

TEST(DevNames, BuiltWithOffsetsAndReadBack) {
  const TPrinterNames names{"winspool", "KxPDF", "CUPS:KxPDF"};
  const TBytes block = BuildDevNames(names);
  // Four 16-bit words come first: the offsets of driver, device and port from the block's start,
  // then a zero word. The header is 8 bytes, "winspool" with its zero ends at 8 + 9 = 17, and
  // "KxPDF" at 17 + 6 = 23.
  const TBytes expected = {8, 0, 17, 0, 23, 0, 0, 0,
                           'w', 'i', 'n', 's', 'p', 'o', 'o', 'l', 0,
                           'K', 'x', 'P', 'D', 'F', 0,
                           'C', 'U', 'P', 'S', ':', 'K', 'x', 'P', 'D', 'F', 0};
  EXPECT_EQ(block, expected);
  TPrinterNames read;
  ASSERT_TRUE(ParseDevNames(block.data(), block.size(), read));
  EXPECT_EQ(read, names);
  // Empty driver and port.
  TPrinterNames bare{"", "P", ""};
  const TBytes small = BuildDevNames(bare);
  // An empty name still takes its zero byte, which moves the next offset from 8 to 9.
  EXPECT_EQ(small, (TBytes{8, 0, 9, 0, 11, 0, 0, 0, 0, 'P', 0, 0}));
  ASSERT_TRUE(ParseDevNames(small.data(), small.size(), read));
  EXPECT_EQ(read, bare);
}

TEST(DevNames, ADamagedBlockIsRefusedOrCutAtItsEnd) {
  TPrinterNames read{"d", "e", "f"};
  // The device offset 200 lies past the 10 bytes of the block.
  const TBytes outside = {8, 0, 200, 0, 9, 0, 0, 0, 'a', 0};
  EXPECT_FALSE(ParseDevNames(outside.data(), outside.size(), read));
  // The driver offset 2 points into the 8-byte header, where no name can be.
  const TBytes intoHeader = {2, 0, 8, 0, 8, 0, 0, 0, 'a', 0};
  EXPECT_FALSE(ParseDevNames(intoHeader.data(), intoHeader.size(), read));
  // Five bytes are too few even for the header.
  EXPECT_FALSE(ParseDevNames(outside.data(), 5, read));
  EXPECT_EQ(read, (TPrinterNames{"d", "e", "f"}));
  // Two names may share an offset, so driver and device both read "a". The port has no zero and
  // ends with the block.
  const TBytes unterminated = {8, 0, 8, 0, 10, 0, 0, 0, 'a', 0, 'x', 'y'};
  ASSERT_TRUE(ParseDevNames(unterminated.data(), unterminated.size(), read));
  EXPECT_EQ(read, (TPrinterNames{"a", "a", "xy"}));
}

TEST(PrinterPorts, CommaListWithBlanksBeforePorts) {
  using L = std::vector<AnsiString>;
  EXPECT_EQ(SplitPrinterPorts("LPT1:"), L{"LPT1:"});
  EXPECT_EQ(SplitPrinterPorts("LPT1:, COM1:,  FILE:"), (L{"LPT1:", "COM1:", "FILE:"}));
  // An empty list gives no ports, not one empty port.
  EXPECT_EQ(SplitPrinterPorts(""), L{});
  EXPECT_EQ(PrinterOnPort("Laser", "LPT1:"), "Laser on LPT1:");
}

TEST(PrintDialogFlags, OptionsRangeAndHooks) {
  // All pages, no options: hooks, no print to file, no page numbers, no selection, no warning.
  EXPECT_EQ(PrintDialogFlags(0, prAllPages, false, false, false), 0x1000u | 0x2000u | 0x100000u | 0x8u | 0x4u | 0x80u);
  const uint8_t all = pdo::PrintToFile | pdo::PageNums | pdo::Selection | pdo::Warning | pdo::Help;
  // With the options given, the hiding and "no" bits disappear. The three true arguments together
  // add 0x10, 0x20 and 0x4000, which are missing in the next case.
  EXPECT_EQ(PrintDialogFlags(all, prPageNums, true, true, true), 0x2u | 0x3000u | 0x10u | 0x20u | 0x800u | 0x4000u);
  EXPECT_EQ(PrintDialogFlags(all | pdo::DisablePrintToFile, prSelection, false, false, false), 0x1u | 0x3000u | 0x800u | 0x80000u);
  EXPECT_EQ(PrintRangeOfFlags(0x1), prSelection);
  EXPECT_EQ(PrintRangeOfFlags(0x2), prPageNums);
  // 0x10 is the collate bit and says nothing about a range, so all pages is the answer.
  EXPECT_EQ(PrintRangeOfFlags(0x10), prAllPages);
  EXPECT_TRUE(CollateOfFlags(0x10));
  EXPECT_TRUE(PrintToFileOfFlags(0x20));
}

TEST(PrintDialogPosition, CentredAcrossAndAThirdDown) {
  EXPECT_EQ(PrintDialogPosition(TRect{100, 100, 900, 700}, 401, 300), (TPoint{100 + 199, 100 + 100}));
  // The result is not kept inside the rectangle: (400 - 500) / 2 = -50 and (200 - 350) / 3 = -50
  // put a larger dialog's corner outside it.
  EXPECT_EQ(PrintDialogPosition(TRect{-500, 0, -100, 200}, 500, 350), (TPoint{-550, -50}));
}

}  // namespace
