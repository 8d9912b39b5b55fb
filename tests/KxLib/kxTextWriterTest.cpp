#include <gtest/gtest.h>

#include "kxIniTestSupport.h"
#include "kxTextWriter.h"

namespace {

template <class TWriter>
std::string Written(const WideString& text, uint8_t kind) {
  TOwned<TMemoryStream> stream = MakeOwned<TMemoryStream>();
  TOwned<TWriter> writer = MakeOwned<TWriter>(stream.Get());
  writer->WriteString(text, kind);
  writer->Close();
  return BytesOf(*stream);
}

TEST(TTextWriter, WritesTheMarkTextAndBreakOfEachKind) {
  const struct {
    uint8_t Kind;
    std::string Utf8, Utf16;
  } cases[] = {
      {lbLF, "\n", std::string("\n\0", 2)},
      {lbCR, "\r", std::string("\r\0", 2)},
      {lbLFCR, "\n\r", std::string("\n\0\r\0", 4)},
      {lbCRLF, "\r\n", std::string("\r\0\n\0", 4)},
      {lbNone, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Written<TUTF8Writer>(u"x", c.Kind), "\xEF\xBB\xBFx" + c.Utf8) << int(c.Kind);
    EXPECT_EQ(Written<TUnicodeWriter>(u"x", c.Kind), std::string("\xFF\xFEx\0", 4) + c.Utf16) << int(c.Kind);
  }
  // WriteLine and NewLine end lines with CR LF.
  TOwned<TMemoryStream> stream = MakeOwned<TMemoryStream>();
  TOwned<TUTF8Writer> writer = MakeOwned<TUTF8Writer>(stream.Get());
  writer->WriteLine(u"a");
  writer->NewLine();
  writer->Close();
  EXPECT_EQ(BytesOf(*stream), "\xEF\xBB\xBF" "a\r\n\r\n");
}

TEST(TUTF8Writer, EncodesEveryUnitSoThatItReadsBack) {
  const struct {
    WideString Text;
    std::string Bytes;
  } cases[] = {
      {u"A\u00E9\u20AC", "A\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\xD83D" "A", "\xED\xA0\xBD" "A"},  // a high surrogate without its low half
      {u"\xDE00", "\xED\xB8\x80"},           // a lone low surrogate
      {u"a\xD83D", "a\xED\xA0\xBD"},         // a high surrogate at the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Written<TUTF8Writer>(c.Text, lbNone), "\xEF\xBB\xBF" + c.Bytes);
    // What is written reads back unit for unit.
    TOwned<TMemoryStream> stream = StreamOf("\xEF\xBB\xBF" + c.Bytes);
    TOwned<TTextParser> parser = MakeOwned<TTextParser>(stream.Get());
    ASSERT_TRUE(parser->Reset());
    EXPECT_EQ(parser->Text(), c.Text);
  }
}

// Counts the writes it is given and takes only limit bytes in all.
class TShortStream : public TMemoryStream {
public:
  explicit TShortStream(int64_t limit) : FLimit(limit) {}
  int32_t Write(TConstByteSpan buffer, int32_t offset, int32_t count) override {
    ++Writes;
    const int32_t room = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(count, FLimit - GetSize())));
    return TMemoryStream::Write(buffer, offset, room);
  }
  int32_t Writes = 0;

private:
  int64_t FLimit;
};

TEST(TUnicodeWriter, GathersOutputInFewLargeWrites) {
  TOwned<TShortStream> stream = MakeOwned<TShortStream>(INT64_MAX);
  TOwned<TUTF8Writer> writer = MakeOwned<TUTF8Writer>(stream.Get());
  const WideString text(40000, u'\u00E9');  // 80,000 bytes
  writer->WriteString(text, lbCRLF);
  writer->Close();
  EXPECT_EQ(stream->Writes, 3);
  EXPECT_EQ(BytesOf(*stream), "\xEF\xBB\xBF" + Utf8Of(text) + "\r\n");
}

TEST(TUnicodeWriter, AFailedWriteRaisesAndTheWriterStillEnds) {
  TOwned<TShortStream> stream = MakeOwned<TShortStream>(10);
  TOwned<TUTF8Writer> writer = MakeOwned<TUTF8Writer>(stream.Get());
  writer->WriteLine(WideString(100, u'x'));
  EXPECT_THROW(writer->Flush(), EStreamWriteError);
  EXPECT_THROW(writer->Close(), EStreamWriteError);
  EXPECT_EQ(writer->Stream(), nullptr);
  writer.Reset();  // frees without a further write (and without an assertion)
  EXPECT_EQ(stream->Writes, 2);

  // Freeing a writer whose bytes cannot be written drops them quietly.
  TOwned<TUTF8Writer> orphan = MakeOwned<TUTF8Writer>(nullptr);
  orphan->WriteLine(u"x");
  EXPECT_THROW(orphan->Flush(), EStreamWriteError);
  orphan.Reset();
}

}  // namespace
