// What only the system's text services give: locale order, full case tables,
// the ANSI code page and double-byte code pages.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "kxAnsiReader.h"
#include "kxIniTestSupport.h"
#include "qpCharConvert.h"
#include "qpStringUtils.h"

namespace {

TEST(CompareStrW, UsesTheLocaleOrderWithStringSort) {
  EXPECT_EQ(CompareStrW(u"\u00E9", u"f", false), -1);  // e with acute sorts with e, not after z
  EXPECT_EQ(CompareStrW(u"co-op", u"coop", false), -1);  // string sort: the hyphen counts as a symbol
  EXPECT_EQ(CompareStrW(u"\u0101", u"\u0100", true), 0);
}

TEST(CaseConversion, TheSystemConvertsBeyondLatin1) {
  EXPECT_EQ(UpperCaseW(u"x\u0101\u0107"), u"X\u0100\u0106");
  EXPECT_EQ(LowerCaseW(u"\u0100\u0178"), u"\u0101\u00FF");
}

TEST(AnsiCodePage, IsTheSystemsAnsiCodePage) {
  EXPECT_EQ(GlobalAnsiCodePage()->CodePage(), GetACP());
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP();
  EXPECT_EQ(WideToAnsiCopy(u"caf\u00E9\u20AC", 1, 5), "caf\xE9\x80");
  EXPECT_EQ(GlobalAnsiCodePage()->Char(0x80), 0x20AC);
  EXPECT_EQ(FormatMsgW("%1", {"\xE9"}), u"\u00E9");
}

TEST(TAnsiConverter, ReadsDoubleByteSequences) {
  TOwned<TAnsiCodePage> page = MakeOwned<TAnsiCodePage>(932);  // Shift-JIS
  if (!page->LeadByte(0x82)) GTEST_SKIP() << "code page 932 is not installed";
  EXPECT_EQ(page->LeadByte(0x82)->Chars[0xA0], 0x3042);  // hiragana a
  EXPECT_EQ(page->Char('A'), u'A');
  EXPECT_EQ(page->Char(0xB1), 0xFF71);  // half-width katakana a: a single byte
  EXPECT_EQ(page->LeadByte(0xB1), nullptr);

  TOwned<TCharConverter> converter = page->CreateConverter();
  converter->SetData("a\x82\xA0" "b\x82");
  WideString text(5, u'.');
  EXPECT_EQ(converter->Convert(text, 1, 2), 1);  // a pair needs two of the count
  EXPECT_EQ(converter->Position(), 1);
  EXPECT_EQ(converter->Convert(text, 2, 5), 2);  // a lead byte at the end of the data waits for its trail
  EXPECT_EQ(text, u"a\u3042b..");
  EXPECT_EQ(converter->Position(), 4);
}

TEST(TAnsiReader, ReadsDoubleByteSequencesWhateverTheCount) {
  TOwned<TAnsiCodePage> page = MakeOwned<TAnsiCodePage>(932);  // Shift-JIS
  if (!page->LeadByte(0x82)) GTEST_SKIP() << "code page 932 is not installed";
  // A pair inside the count, a pair that one unit of the count leaves, and a
  // pair cut by the end of a block.
  std::string bytes = "a\x82\xA0" "bc" "\x82\xA0" "d";
  bytes += std::string(static_cast<size_t>(TAnsiReader::BlockSize) - bytes.size() - 1, 'e') + "\x82\xA0" "f";
  TOwned<TMemoryStream> stream = StreamOf(bytes);
  TOwned<TAnsiReader> reader = MakeOwned<TAnsiReader>(stream.Get(), *page);

  WideString text(TAnsiReader::BlockSize, u'.');
  const struct {
    int32_t Count;
    WideString Units;
  } reads[] = {{3, u"a\u3042b"}, {1, u"c"}, {1, u"\u3042"}, {1, u"d"}};
  for (const auto& read : reads) {
    ASSERT_EQ(reader->ReadChars(text, 1, read.Count), read.Count);
    EXPECT_EQ(text.substr(0, static_cast<size_t>(read.Count)), read.Units);
  }
  const auto es = static_cast<int32_t>(TAnsiReader::BlockSize) - 9;
  ASSERT_EQ(reader->ReadChars(text, 1, es + 3), es + 2);
  EXPECT_EQ(text.substr(0, static_cast<size_t>(es + 2)), WideString(static_cast<size_t>(es), u'e') + u"\u3042f");
}

}  // namespace
