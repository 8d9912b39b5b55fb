/*
 * Checks the conversions between a save dialog's settings and what the classic and the COM file
 * dialogs take. Option bits, filter, proposed name and default extension are converted on the way
 * in, and the classic dialog's result buffer is split into full paths on the way out. The tests
 * work on strings and numbers alone, so no dialog is opened. Many of the strings hold zeros in
 * their middle and are therefore built with an explicit length.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kxFileDialogUtils.h"

namespace {

TEST(SaveDialogOptions, EachBitGivesItsFlagToEitherDialog) {
  struct TCase {
    int Bit;
    uint32_t OFN;
    uint32_t FOS;
  };
  // A 0 marks an option without a counterpart in that dialog: bit 7 reaches just the COM dialog,
  // bit 0 just the classic one.
  const TCase cases[] = {
      {0, 0x1, 0},           {1, 0x2, 0x2},           {2, 0x4, 0},           {3, 0x8, 0x8},
      {4, 0x10, 0},          {5, 0x100, 0x100},       {6, 0x200, 0x200},     {7, 0, 0x4},
      {8, 0x800, 0x800},     {9, 0x1000, 0x1000},     {10, 0x2000, 0x2000},  {11, 0x4000, 0x4000},
      {12, 0x8000, 0x8000},  {13, 0x10000, 0x10000},  {14, 0x20000, 0},      {15, 0x40000, 0},
      {16, 0x100000, 0x100000}, {17, 0x400000, 0},    {18, 0x800000, 0},     {19, 0x2000000, 0x2000000},
      {20, 0x10000000, 0x10000000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "bit " << c.Bit);
    EXPECT_EQ(SaveOptionsToOFN(1u << c.Bit), c.OFN);
    EXPECT_EQ(SaveOptionsToFOS(1u << c.Bit), c.FOS);
  }
  // The default options and the save dialog's: hide read-only, sizing, overwrite prompt.
  EXPECT_EQ(SaveOptionsToOFN(sdo::Default | sdo::OverwritePrompt), 0x00800006u);
  EXPECT_EQ(SaveOptionsToFOS(sdo::Default | sdo::OverwritePrompt), 0x00000002u);
  // A bit past the end of the table adds no flag.
  EXPECT_EQ(SaveOptionsToOFN(1u << 21), 0u);
}

TEST(SaveDialogFilter, ClassicFormHasZerosForBarsAndOneMoreAtTheEnd) {
  // The count 8 + 1 + 5 + 1 = 15 keeps the zeros inside the text, where a plain literal would be
  // taken to end.
  EXPECT_EQ(ClassicFilter(u"Pictures|*.bmp"), WideString(u"Pictures\0*.bmp\0", 15));
  EXPECT_EQ(ClassicFilter(u""), WideString(1, u'\0'));
}

TEST(SaveDialogFilter, PairsForTheComDialogNeverLackAPattern) {
  struct TCase {
    WideString Filter;
    std::vector<std::pair<WideString, WideString>> Pairs;
  };
  // A last part without a partner serves as its own pattern, so "*.ext" gives the same text twice.
  // In "A|" the bar is there, so the pattern counts as given, though empty.
  const TCase cases[] = {
      {u"", {}},
      {u"Bitmap (*.bmp)|*.bmp", {{u"Bitmap (*.bmp)", u"*.bmp"}}},
      {u"A|*.a|B|*.b;*.c", {{u"A", u"*.a"}, {u"B", u"*.b;*.c"}}},
      {u"*.ext", {{u"*.ext", u"*.ext"}}},
      {u"A|*.a|*.z", {{u"A", u"*.a"}, {u"*.z", u"*.z"}}},
      {u"A|", {{u"A", u""}}},
  };
  for (const TCase& c : cases) {
    std::vector<std::pair<WideString, WideString>> got;
    for (const TFilterPair& p : SplitFilter(c.Filter)) got.emplace_back(p.Description, p.Pattern);
    EXPECT_EQ(got, c.Pairs);
  }
}

TEST(SaveDialogBuffer, TheProposedNameIsCutToTheBuffer) {
  EXPECT_EQ(FileBufferUnits(false), 260u);
  EXPECT_EQ(FileBufferUnits(true), 65519u);
  const WideString longName(300, u'x');
  std::vector<WideChar> buffer = MakeFileBuffer(longName, 260);
  ASSERT_EQ(buffer.size(), 260u);
  // One unit is kept for the closing zero, so 259 of the 300 characters remain.
  EXPECT_EQ(WideString(buffer.data()), WideString(259, u'x'));
  buffer = MakeFileBuffer(u"C:\\a.bmp", 260);
  EXPECT_EQ(WideString(buffer.data()), u"C:\\a.bmp");
  // The name has 8 units, so its zero is at index 8.
  EXPECT_EQ(buffer[8], 0);
}

TEST(SaveDialogBuffer, DefaultExtensionComesFromTheNameWhenNoneIsGiven) {
  // A given extension wins over the one in the name, and the result has no dot.
  EXPECT_EQ(ClassicDefaultExtension(u"jpg", u"C:\\x.bmp"), u"jpg");
  EXPECT_EQ(ClassicDefaultExtension(u"", u"C:\\x.bmp"), u"bmp");
  EXPECT_EQ(ClassicDefaultExtension(u"", u"C:\\x"), u"");
}

std::vector<WideString> Parse(const WideString& buffer, bool multi) {
  return ParseFileBuffer(buffer.data(), buffer.size(), multi);
}

// With multi-select, a single string is a full path. When more strings follow, the first is the
// folder and the others are names to be joined to it. An empty string ends the list.
TEST(SaveDialogBuffer, ChosenNamesOfOneOrMany) {
  using L = std::vector<WideString>;
  EXPECT_EQ(Parse(WideString(u"C:\\d\\a.bmp\0\0", 12), false), L{u"C:\\d\\a.bmp"});
  EXPECT_EQ(Parse(WideString(u"C:\\d\\a.bmp\0\0", 12), true), L{u"C:\\d\\a.bmp"});
  EXPECT_EQ(Parse(WideString(u"C:\\d\0a.bmp\0b.bmp\0\0", 19), true), (L{u"C:\\d\\a.bmp", u"C:\\d\\b.bmp"}));
  // A root folder already ends in a backslash, so joining adds no second one.
  EXPECT_EQ(Parse(WideString(u"C:\\\0a.bmp\0\0", 11), true), L{u"C:\\a.bmp"});
  // Without multi-select only the first string counts.
  EXPECT_EQ(Parse(WideString(u"C:\\d\0a.bmp\0\0", 12), false), L{u"C:\\d"});
  EXPECT_EQ(Parse(WideString(2, u'\0'), true), L{});
}

TEST(SaveDialogBuffer, ABufferWithoutItsFinalZerosIsReadToItsEndOnly) {
  using L = std::vector<WideString>;
  EXPECT_EQ(Parse(u"abc", false), L{u"abc"});
  // The last name has no zero after it, so the buffer's length of 13 units has to end it.
  EXPECT_EQ(Parse(WideString(u"C:\\d\0a.bmp\0bb", 13), true), (L{u"C:\\d\\a.bmp", u"C:\\d\\bb"}));
  EXPECT_EQ(ParseFileBuffer(nullptr, 0, true), L{});
}

TEST(SaveDialogFolder, TheComDialogOpensInTheInitialFolderElseInTheNamesFolder) {
  EXPECT_EQ(ComDialogFolder(u"C:\\init", u"D:\\pics\\a.bmp"), u"C:\\init");
  EXPECT_EQ(ComDialogFolder(u"", u"D:\\pics\\a.bmp"), u"D:\\pics");
  // A bare name holds no folder, so there is none to open in.
  EXPECT_EQ(ComDialogFolder(u"", u"a.bmp"), u"");
  EXPECT_EQ(ComDialogFileName(u"D:\\pics\\a.bmp"), u"a.bmp");
}

}  // namespace
