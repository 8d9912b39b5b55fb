#include <gtest/gtest.h>

#include <optional>

#include "kxAnsiReader.h"
#include "kxIniTestSupport.h"
#include "kxTextReader.h"
#include "kxUTF8.h"
#include "qpCharConvert.h"

namespace {

struct TLine {
  WideString Text;
  uint8_t Break;
  bool operator==(const TLine&) const = default;
};

void PrintTo(const TLine& line, std::ostream* os) {
  *os << "{\"" << Utf8Of(line.Text) << "\", " << int(line.Break) << "}";
}

std::vector<TLine> LinesOf(const std::string& bytes) {
  TOwned<TMemoryStream> stream = StreamOf(bytes);
  TOwned<TTextParser> parser = MakeOwned<TTextParser>(stream.Get());
  std::vector<TLine> lines;
  for (bool more = parser->Reset(); more; more = parser->ReadLine()) {
    EXPECT_EQ(parser->LineNumber(), static_cast<int32_t>(lines.size()));
    EXPECT_EQ(parser->Length(), static_cast<int32_t>(parser->Text().size()));
    lines.push_back({parser->Text(), parser->LineBreak()});
  }
  EXPECT_TRUE(parser->AtEnd());
  return lines;
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST(TTextParser, SplitsLinesAtEveryKindOfBreak) {
  const struct {
    std::string Bytes;
    std::vector<TLine> Lines;
  } cases[] = {
      {"", {}},
      {"x", {{u"x", lbNone}}},
      {"x\r\n", {{u"x", lbCRLF}}},
      {"x\n\n", {{u"x", lbLF}, {u"", lbLF}}},
      {"x\n\ry", {{u"x", lbLFCR}, {u"y", lbNone}}},
      {"\r\r", {{u"", lbCR}, {u"", lbCR}}},
      {"\n\r\n", {{u"", lbLFCR}, {u"", lbLF}}},
      {"a\r\n\r\nb", {{u"a", lbCRLF}, {u"", lbCRLF}, {u"b", lbNone}}},
      {"  \t \n;c", {{u"  \t ", lbLF}, {u";c", lbNone}}},
  };
  for (const auto& c : cases) EXPECT_EQ(LinesOf(c.Bytes), c.Lines) << "input " << testing::PrintToString(c.Bytes);
}

TEST(TTextParser, ChoosesTheDecodingByByteOrderMark) {
  const struct {
    std::string Bytes;
    std::vector<TLine> Lines;
  } cases[] = {
      {"\xFF\xFE", {}},
      {"\xFE\xFF", {}},
      {"\xEF\xBB\xBF", {}},
      {"A", {{u"A", lbNone}}},  // one byte: too short for any mark
      {std::string("\xFF\xFEx\0\r\0\n\0y\0", 10), {{u"x", lbCRLF}, {u"y", lbNone}}},
      {std::string("\xFE\xFF\0x\0\r\0\n\x20\xAC", 10), {{u"x", lbCRLF}, {u"\u20AC", lbNone}}},
      {"\xEF\xBB\xBF\xC3\xA9\r\n\xF0\x9F\x98\x80", {{u"\u00E9", lbCRLF}, {u"\U0001F600", lbNone}}},
      // A mark that does not match leaves the bytes to the next kind.
      {"\xEF\xBB" "A", {{WideString{GlobalAnsiCodePage()->Char(0xEF), GlobalAnsiCodePage()->Char(0xBB), u'A'}, lbNone}}},
      // An odd byte at the end of UTF-16 text is lost, nothing else.
      {std::string("\xFF\xFE" "A\0B", 5), {{u"A", lbNone}}},
  };
  for (const auto& c : cases) EXPECT_EQ(LinesOf(c.Bytes), c.Lines) << "input " << testing::PrintToString(c.Bytes);
}

TEST(TTextParser, JoinsLinesAndBreaksAcrossBlocks) {
  // The CR is the last unit of the first 4096-unit block and its LF the first
  // of the next; or the pair ends the block and the next line starts the next one.
  for (int32_t before : {TTextParser::BlockSize - 1, TTextParser::BlockSize - 2}) {
    const std::string first = Repeat('a', static_cast<size_t>(before));
    std::vector<TLine> lines = LinesOf(first + "\r\nb\n");
    ASSERT_EQ(lines.size(), 2u) << before;
    EXPECT_EQ(lines[0], (TLine{WideOf(first), lbCRLF}));
    EXPECT_EQ(lines[1], (TLine{u"b", lbLF}));
  }

  // A line three blocks long, then the line start of the next.
  const std::string longLine = Repeat('z', 3 * TTextParser::BlockSize + 17);
  TOwned<TMemoryStream> stream = StreamOf(longLine + "\nend");
  TOwned<TTextParser> parser = MakeOwned<TTextParser>(stream.Get());
  ASSERT_TRUE(parser->Reset());
  EXPECT_EQ(parser->Text(), WideOf(longLine));
  ASSERT_TRUE(parser->ReadLine());
  EXPECT_EQ(parser->Text(), u"end");
  EXPECT_EQ(parser->LineStart(), static_cast<int64_t>(longLine.size()) + 1);
  EXPECT_FALSE(parser->ReadLine());
}

TEST(TTextParser, ResetReturnsToTheFirstLine) {
  for (const std::string& bytes : {std::string("one\ntwo"), std::string("\xEF\xBB\xBFone\ntwo"),
                                   std::string("\xFF\xFEo\0n\0e\0\n\0t\0w\0o\0", 16)}) {
    TOwned<TMemoryStream> stream = StreamOf(bytes);
    TOwned<TTextParser> parser = MakeOwned<TTextParser>(stream.Get());
    ASSERT_TRUE(parser->Reset());
    ASSERT_TRUE(parser->ReadLine());
    EXPECT_EQ(parser->Text(), u"two");
    ASSERT_TRUE(parser->Reset());
    EXPECT_EQ(parser->Text(), u"one");
    EXPECT_EQ(parser->LineNumber(), 0);
  }
}

TEST(TTextParser, WithoutStreamHasNoLines) {
  TOwned<TTextParser> parser = MakeOwned<TTextParser>(nullptr);
  EXPECT_EQ(parser->Reader(), nullptr);
  EXPECT_FALSE(parser->Reset());
  EXPECT_FALSE(parser->ReadLine());
}

TEST(TextReaderRegistry, FindsTheKindOfEachMark) {
  const struct {
    std::string Bytes;
    const char* Reader;
    int64_t Position;  // where decoding starts
  } cases[] = {
      {"\xFF\xFE", "TUnicodeReader", 2},   {"\xFE\xFF", "TUnicodeBEReader", 2}, {"\xEF\xBB\xBF", "TUTF8Reader", 3},
      {"\xFF\xFF", "TAnsiReader", 0},      {"\xEF\xBB", "TAnsiReader", 0},      {"", "TAnsiReader", 0},
  };
  for (const auto& c : cases) {
    TOwned<TMemoryStream> stream = StreamOf(c.Bytes);
    TOwned<TTextReader> reader(FindTextReader(stream.Get()));
    ASSERT_TRUE(reader) << c.Reader;
    EXPECT_EQ(reader->ClassName(), c.Reader);
    EXPECT_EQ(stream->GetPosition(), c.Position) << c.Reader;
  }
  EXPECT_EQ(FindTextReader(nullptr), nullptr);
}

TOwned<TTextReader> ReaderOf(TMemoryStream& stream) { return TOwned<TTextReader>(FindTextReader(&stream)); }

TEST(TUTF8Reader, DecodesASequenceSplitAcrossBufferFills) {
  // The two bytes of U+00E9 and the four of U+1F600 straddle the ends of the
  // first and second 32 KB buffer fills.
  // The first fill starts after the mark; the second one starts with the C3
  // left over from the first.
  const size_t fill = TUnicodeReader::BufferSize;
  std::string bytes = "\xEF\xBB\xBF" + Repeat('a', fill - 1) + "\xC3\xA9";  // C3 ends the first fill
  bytes += Repeat('b', fill - 4) + "\xF0\x9F\x98\x80";                     // F0 9F end the second fill
  TOwned<TMemoryStream> stream = StreamOf(bytes);
  TOwned<TTextReader> reader = ReaderOf(*stream);
  WideString text(2 * fill, u'\0');
  const int32_t n = reader->ReadChars(text, 1, static_cast<int32_t>(text.size()));
  text.resize(static_cast<size_t>(n));
  EXPECT_EQ(text, WideOf(Repeat('a', fill - 1)) + u"\u00E9" + WideOf(Repeat('b', fill - 4)) + u"\U0001F600");
  EXPECT_EQ(reader->CharIndex(), n);
}

TEST(TUTF8Reader, DeliversTheHalvesOfAPairInTwoReads) {
  TOwned<TMemoryStream> stream = StreamOf("\xEF\xBB\xBF\xF0\x9F\x98\x80z");
  TOwned<TTextReader> reader = ReaderOf(*stream);
  WideString one(1, u'\0');
  ASSERT_EQ(reader->ReadChars(one, 1, 1), 1);
  EXPECT_EQ(one[0], 0xD83D);
  // A position between the halves comes back to the low half.
  TOwned<TTextPosition> between = reader->GetPosition();
  WideString rest(4, u'\0');
  ASSERT_EQ(reader->ReadChars(rest, 1, 4), 2);
  EXPECT_EQ(rest.substr(0, 2), u"\xDE00z");
  reader->SetPosition(*between);
  EXPECT_EQ(reader->CharIndex(), 1);
  ASSERT_EQ(reader->ReadChars(rest, 1, 4), 2);
  EXPECT_EQ(rest.substr(0, 2), u"\xDE00z");
}

TEST(TUTF8Reader, RefusesMalformedText) {
  const std::string malformed[] = {
      "\x80",              // continuation byte as lead
      "\xC3" "A",          // lead without continuation
      "ok\xE2\x41",        // cut by the end of the text, but by a byte that continues nothing
      "\xFE",              // no lead byte
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF0\x8F\xBF\xBF",  // an overlong 4-byte form
      "\xF8\x80\x80\x80\x80",  // 5- and 6-byte forms
      "\xFD\xBF\xBF\xBF\xBF\xBF",
  };
  for (const std::string& bytes : malformed) {
    TOwned<TMemoryStream> stream = StreamOf("\xEF\xBB\xBF" + bytes);
    TOwned<TTextReader> reader = ReaderOf(*stream);
    WideString text(16, u'\0');
    EXPECT_THROW(reader->ReadChars(text, 1, 16), EInvalidChar) << testing::PrintToString(bytes);
  }
  // Overlong forms and encoded surrogates decode as they stand.
  EXPECT_EQ(LinesOf("\xEF\xBB\xBF\xC0\xAF\xED\xA0\x80"), (std::vector<TLine>{{u"/\xD800", lbNone}}));
}

TEST(TTextParser, DropsAnIncompleteLastCharacter) {
  // A cut or carelessly written file: every line before the cut stays, and the
  // line the cut falls in keeps its whole characters.
  const struct {
    std::string Bytes;
    std::vector<TLine> Lines;
  } cases[] = {
      {"\xEF\xBB\xBF" "a\r\nb\xC3", {{u"a", lbCRLF}, {u"b", lbNone}}},               // 2-byte sequence cut
      {"\xEF\xBB\xBF" "a\r\nb\xE2\x82", {{u"a", lbCRLF}, {u"b", lbNone}}},           // 3-byte
      {"\xEF\xBB\xBF" "a\r\nb\xE2", {{u"a", lbCRLF}, {u"b", lbNone}}},
      {"\xEF\xBB\xBF" "a\r\nb\xF0\x9F\x98", {{u"a", lbCRLF}, {u"b", lbNone}}},       // 4-byte
      {"\xEF\xBB\xBF" "a\r\n\xF0\x9F", {{u"a", lbCRLF}}},
      {"\xEF\xBB\xBF\xC3", {}},
      {std::string("\xFF\xFE" "a\0\n\0b\0c", 9), {{u"a", lbLF}, {u"b", lbNone}}},  // UTF-16 odd byte
      {std::string("\xFE\xFF\0a\0\n\0", 7), {{u"a", lbLF}}},
  };
  for (const auto& c : cases) EXPECT_EQ(LinesOf(c.Bytes), c.Lines) << "input " << testing::PrintToString(c.Bytes);
}

TEST(TUTF8Reader, DecodesByTheRuleOfUTF8ToWide) {
  // Each sequence through both decoders: the same units, or refused by both.
  const std::string sequences[] = {
      "plain",         "\xC3\xA9",         "\xE2\x82\xAC",     "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
      "\xED\xA0\x80",   "\xC0\xAF",         "\xC1\xBF",         "\xE0\x80\x80",     "\xE0\x9F\xBF",
      "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF7\xBF\xBF\xBF", "\x80",
      "\xC3\x41",        "\xF8\x88\x80\x80\x80", "\xFC\x80\x80\x80\x80\x80", "\xFF",
  };
  for (const std::string& bytes : sequences) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    std::optional<WideString> direct, read;
    try {
      direct = UTF8ToWide(bytes);
    } catch (const EAbort&) {
    }
    try {
      TOwned<TMemoryStream> stream = StreamOf("\xEF\xBB\xBF" + bytes);
      TOwned<TTextReader> reader = ReaderOf(*stream);
      WideString text(16, u'\0');
      text.resize(static_cast<size_t>(reader->ReadChars(text, 1, 16)));
      read = text;
    } catch (const EInvalidChar&) {
    }
    EXPECT_EQ(read, direct);
  }
}

TEST(TTextReader, RefusesAForeignPosition) {
  TOwned<TMemoryStream> a = StreamOf("\xEF\xBB\xBFtext");
  TOwned<TMemoryStream> b = StreamOf("\xEF\xBB\xBFtext");
  TOwned<TMemoryStream> c = StreamOf("text");
  TOwned<TTextReader> readerA = ReaderOf(*a), readerB = ReaderOf(*b), ansi = ReaderOf(*c);
  TOwned<TTextPosition> fromB = readerB->GetPosition(), fromAnsi = ansi->GetPosition();
  EXPECT_THROW(readerA->SetPosition(*fromB), EIncorrectPositionValue);
  EXPECT_THROW(readerA->SetPosition(*fromAnsi), EIncorrectPositionValue);
  EXPECT_THROW(ansi->SetPosition(*fromB), EIncorrectPositionValue);
  EXPECT_THROW(ansi->SetPosition(*MakeOwned<TTextPosition>(0)), EIncorrectPositionValue);
}

TEST(TTextReader, SkipsInPiecesAndStopsAtTheEnd) {
  TOwned<TMemoryStream> stream = StreamOf(Repeat('s', 5000) + "x");
  TOwned<TTextReader> reader = ReaderOf(*stream);
  EXPECT_EQ(reader->Skip(0), 0);
  EXPECT_EQ(reader->Skip(5000), 5000);
  EXPECT_EQ(reader->Skip(10), 1);
  EXPECT_EQ(reader->CharIndex(), 5001);
}

TEST(TAnsiReader, ConvertsThroughTheAnsiCodePage) {
  if (GlobalAnsiCodePage()->CodePage() != 1252) GTEST_SKIP() << "the ANSI code page is not 1252";
  EXPECT_EQ(LinesOf("caf\xE9\r\n\x80"), (std::vector<TLine>{{u"caf\u00E9", lbCRLF}, {u"\u20AC", lbNone}}));
  // Across the ends of several 4096-byte blocks.
  const std::string bytes = Repeat('\xE9', 3 * TAnsiReader::BlockSize + 5);
  ASSERT_EQ(LinesOf(bytes).size(), 1u);
  EXPECT_EQ(LinesOf(bytes)[0].Text, WideString(bytes.size(), u'\u00E9'));
}

}  // namespace
