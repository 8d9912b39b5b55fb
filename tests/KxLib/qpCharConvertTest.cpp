/*
 * Checks the conversion of bytes to UTF-16 through the converter of the global ANSI code page. A
 * converter holds its data and a position: SetData loads bytes and goes back to 0, and Convert
 * carries on from where the last call stopped. The converted bytes are ASCII, so the results do
 * not hang on the code page in use.
 */
#include <gtest/gtest.h>

#include <string>

#include "qpCharConvert.h"

namespace {

TOwned<TCharConverter> NewConverter() { return GlobalAnsiCodePage()->CreateConverter(); }

// Converts everything from the position on into a text of the data's size.
WideString ConvertRest(TCharConverter& converter) {
  // Convert fills the room a text already has, so the text starts at full size and is then cut to
  // the number of units returned. Its index counts from 1.
  WideString text(static_cast<size_t>(converter.Size()), u'\0');
  text.resize(static_cast<size_t>(converter.Convert(text, 1, converter.Size())));
  return text;
}

TEST(TAnsiCodePage, TheGlobalTableMapsASCIIToItself) {
  TAnsiCodePage* page = GlobalAnsiCodePage();
  ASSERT_NE(page, nullptr);
  for (int b = 0; b < 0x80; ++b) {
    EXPECT_EQ(page->Char(static_cast<uint8_t>(b)), b);
    EXPECT_EQ(page->LeadByte(static_cast<uint8_t>(b)), nullptr);
  }
}

TEST(TAnsiConverter, ConvertsWithinCountAndRoom) {
  TOwned<TCharConverter> converter = NewConverter();
  EXPECT_EQ(converter->GetCodePage(), GlobalAnsiCodePage());
  converter->SetData("abcde");
  WideString text(4, u'.');
  EXPECT_EQ(converter->Convert(text, 2, 2), 2);  // the count
  EXPECT_EQ(text, u".ab.");
  EXPECT_EQ(converter->Position(), 2);
  EXPECT_EQ(converter->Convert(text, 4, 9), 1);  // the room left in the text
  EXPECT_EQ(text, u".abc");
  // Index 5 is just past the four units and gives 0 for want of room; 6 and 0 lie outside and
  // raise.
  EXPECT_EQ(converter->Convert(text, 5, 9), 0);
  EXPECT_EQ(ConvertRest(*converter), u"de");
  EXPECT_EQ(converter->Convert(text, 1, 9), 0);  // the end of the data
  EXPECT_THROW(converter->Convert(text, 6, 1), EAbort);
  EXPECT_THROW(converter->Convert(text, 0, 1), EAbort);
}

TEST(TCharConverter, ClampsThePosition) {
  TOwned<TCharConverter> converter = NewConverter();
  converter->SetPosition(3);
  EXPECT_EQ(converter->Position(), 0);  // no data
  converter->SetData("abc");
  // The highest position is the last byte, not the end: with three bytes, 3 and 100 both become 2.
  const struct {
    int32_t Asked, Got;
  } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 2}, {100, 2}};
  for (const auto& c : cases) {
    converter->SetPosition(c.Asked);
    EXPECT_EQ(converter->Position(), c.Got) << c.Asked;
  }
  // Position 1 would also fit the new data, so reading 0 afterwards shows that SetData resets it.
  converter->SetPosition(1);
  converter->SetData("xy");
  EXPECT_EQ(converter->Position(), 0);
}

TEST(TCharConverter, SetDataRangeCopiesIntoTheBuffer) {
  // Start is a place in the nine-byte buffer, and what falls outside is dropped. From -1, "a" is
  // lost and "bcd" lands at 0; from 6, three of the six bytes fit.
  const struct {
    int32_t Start, Count;
    const char16_t* Buffer;
  } cases[] = {
      {0, 4, u"abcd....."},  {2, 4, u"..abcd..."}, {-1, 4, u"bcd......"}, {-4, 4, u"........."},
      {-9, 4, u"........."}, {6, 6, u"......abc"}, {9, 4, u"........."},  {3, 0, u"........."},
  };
  const uint8_t source[] = {'a', 'b', 'c', 'd', 'e', 'f'};
  for (const auto& c : cases) {
    TOwned<TCharConverter> converter = NewConverter();
    converter->SetData(".........");
    converter->SetDataRange(source, c.Start, c.Count);
    EXPECT_EQ(converter->Size(), 9);
    EXPECT_EQ(ConvertRest(*converter), c.Buffer) << c.Start << " " << c.Count;
  }
}

}  // namespace
