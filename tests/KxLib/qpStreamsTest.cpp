/*
 * Checks how memory, string and plain streams grow, clamp positions and counts, copy from one
 * another, and read and write typed values and strings. Many tests put a scripted TTestStream at
 * one end: it can report a size other than its real one, shorten reads or limit writes, and it
 * records the count asked for in its requests, so a test can see how a transfer was split into
 * pieces. Calls written as target.TStream::CopyFrom bypass virtual dispatch and run the base copy
 * loop, whose piece sizes differ from those of TMemoryStream. Buffer offsets count from 0, string
 * positions from 1.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "kxTestStreams.h"
#include "qpStreams.h"

namespace {

// The expected list shows three stages of growth: steps of 16 up to 48, steps of 64 up to 304,
// then doubling. Each capacity is reached when a write no longer fits, so byte 17 moves 16 to 32
// and byte 305 moves 304 to 608.
TEST(TMemoryStream, WritingOneByteAtATimeFollowsTheGrowthRule) {
  TOwned<TMemoryStream> s(New<TMemoryStream>());
  std::vector<int32_t> capacities;
  uint8_t b = 7;
  // 609 is one byte more than 608 holds, so the last write forces the final doubling to 1216.
  for (int i = 0; i < 609; ++i) {
    ASSERT_EQ(s->Write(TConstByteSpan(&b, 1), 0, 1), 1);
    // Records a capacity just when it differs from the one before, which leaves one entry for each
    // growth.
    if (capacities.empty() || capacities.back() != s->Capacity()) capacities.push_back(s->Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{16, 32, 48, 112, 176, 240, 304, 608, 1216}));
  EXPECT_EQ(s->GetSize(), 609);
}

TEST(TMemoryStream, GrowthRuleIsBoundedIn64Bits) {
  // GrownCapacity takes the present capacity and the bytes needed, and answers the new capacity or
  // -1 when the need is above the limit. It walks the same steps as single writes do: 1000 bytes
  // from 0 pass 608 and stop at 1216. The largest allowed need ends at 0x26000000, which is 304
  // doubled 21 times.
  struct Case {
    int64_t capacity, needed, expected;
  } cases[] = {
      {0, 0, 0},
      {0, 1, 16},
      {16, 17, 32},
      {0, 1000, 1216},
      {2000, 1000, 2000},  // enough already: unchanged
      {0, MaxMemoryStreamSize, 0x26000000},
      {0, MaxMemoryStreamSize + 1LL, -1},
      {0, int64_t{INT32_MAX} + 16, -1},  // a 32-bit sum would wrap here
      {0, std::numeric_limits<int64_t>::max(), -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GrownCapacity(c.capacity, c.needed), c.expected) << c.capacity << " " << c.needed;
}

TEST(TMemoryStream, PositionAndSizeRules) {
  TOwned<TMemoryStream> s(New<TMemoryStream>());
  TBytes ten = PatternBytes(10);
  s->Write(ten, 0, 10);
  // The write left the position and the size at 10, so 1000 is pulled back to 10 and a negative
  // position becomes 0. A position past the end never arises here.
  s->SetPosition(1000);
  EXPECT_EQ(s->GetPosition(), 10);
  s->SetPosition(-5);
  EXPECT_EQ(s->GetPosition(), 0);

  s->SetPosition(8);
  s->SetSize(4);  // shrinking keeps the buffer and pulls the position in
  EXPECT_EQ(s->GetSize(), 4);
  EXPECT_EQ(s->GetPosition(), 4);
  EXPECT_EQ(s->Capacity(), 16);

  s->SetSize(40);  // growing sets the buffer to exactly the new size
  EXPECT_EQ(s->Capacity(), 40);
  EXPECT_EQ(s->GetSize(), 40);
  EXPECT_EQ(StreamBytes(*s).size(), 40u);

  s->SetSize(0);  // releases the buffer; growth starts again from 0
  EXPECT_EQ(s->Capacity(), 0);
  EXPECT_EQ(s->GetPosition(), 0);
  // The exact capacity of 40 set above leaves no trace once the buffer is released: one byte gives
  // 16 again, the first step of the growth rule.
  s->Write(ten, 0, 1);
  EXPECT_EQ(s->Capacity(), 16);

  s->Clear();
  EXPECT_EQ(s->Capacity(), 0);
  EXPECT_EQ(s->GetSize(), 0);
}

TEST(TMemoryStream, SetSizeBeyondTheLimitRaisesAndKeepsTheStream) {
  TOwned<TMemoryStream> s(New<TMemoryStream>());
  TBytes ten = PatternBytes(10);
  s->Write(ten, 0, 10);
  EXPECT_THROW(s->SetSize(MaxMemoryStreamSize + 1LL), EStreamError);
  // 2 to the power 40 has zeros in its low 32 bits. Were the size cut to 32 bits before the check,
  // it would become 0 and empty the stream instead of raising.
  EXPECT_THROW(s->SetSize(int64_t{1} << 40), EStreamError);
  // The size is checked before anything changes, so the ten bytes survive both refusals.
  EXPECT_EQ(s->GetSize(), 10);
  EXPECT_EQ(StreamBytes(*s), ten);
}

// Offset and count come from the caller and may not fit the buffer. A transfer is cut to what the
// buffer holds from the offset on, and an offset outside the buffer or a negative count moves
// nothing and gives 0.
TEST(TMemoryStream, ReadAndWriteStayInsideTheCallersBuffer) {
  TOwned<TMemoryStream> s(New<TMemoryStream>());
  TBytes data = PatternBytes(100);
  s->Write(data, 0, 100);
  s->SetPosition(0);

  TBytes small(10, 0);
  EXPECT_EQ(s->Read(small, 10, 5), 0);  // offset beyond High
  EXPECT_EQ(s->GetPosition(), 0);
  EXPECT_EQ(s->Read(small, -1, 5), 0);
  EXPECT_EQ(s->Read(small, 4, 100), 6);  // cut at the buffer's end
  EXPECT_EQ(s->GetPosition(), 6);
  // The six bytes land at offset 4, the one asked for, and come from the start of the stream.
  EXPECT_TRUE(SameBytes(small.data() + 4, data.data(), 6));

  s->SetPosition(95);
  EXPECT_EQ(s->Read(small, 0, 10), 5);  // cut at the stream's end

  s->SetPosition(0);
  // Offset 8 in a buffer of 10 leaves 2 bytes. They overwrite the first two bytes of the stream,
  // so the size checked at the end is still 100.
  EXPECT_EQ(s->Write(small, 8, 1000), 2);  // only what the buffer holds
  EXPECT_EQ(s->Write(small, 10, 1), 0);
  EXPECT_EQ(s->Write(small, 0, -3), 0);
  EXPECT_EQ(s->GetSize(), 100);
}

TEST(TMemoryStream, CopyFromAFailedGrowthRaisesBeforeReading) {
  // A source that claims more than a memory stream can hold: the copy must not
  // read the claimed count into the buffer it could not grow.
  TTestStream source(PatternBytes(64));
  // The source holds 64 bytes but reports 100 more than the limit, so the failure has to come from
  // the growth and not from running out of data.
  source.ReportedSize = int64_t{MaxMemoryStreamSize} + 100;
  TOwned<TMemoryStream> s(New<TMemoryStream>());
  EXPECT_THROW(s->CopyFrom(source, source.ReportedSize), EStreamError);
  // An empty list proves that the source was not read at all; the stream must have its room before
  // it asks for bytes.
  EXPECT_TRUE(source.ReadCounts.empty());
  EXPECT_EQ(s->GetSize(), 0);

  // The same through LoadFromStream: SetSize refuses the size first.
  EXPECT_THROW(s->LoadFromStream(source), EStreamError);
  EXPECT_TRUE(source.ReadCounts.empty());
  EXPECT_EQ(source.GetPosition(), 0);
}

TEST(TMemoryStream, CopyFromCutsTheCountAndReadsOnce) {
  TTestStream source(PatternBytes(1000));
  // With 100 bytes left from position 900, the count of 5000 is cut to 100. The size of the source
  // is known, so the stream grows once and takes the bytes in a single read.
  source.Position = 900;
  TOwned<TMemoryStream> s(New<TMemoryStream>());
  EXPECT_EQ(s->CopyFrom(source, 5000), 100);
  EXPECT_EQ(source.ReadCounts, std::vector<int32_t>{100});
  EXPECT_EQ(s->GetSize(), 100);
  EXPECT_EQ(s->GetPosition(), 100);
}

// When the size is known, a read that brings less than the promised count is an error. The size is
// then reduced to what really arrived, 4 bytes of "head" plus 300, so that no unfilled room counts
// as content.
TEST(TMemoryStream, CopyFromAShortReadRaisesAndKeepsOnlyTheBytesRead) {
  TTestStream source(PatternBytes(1000));
  source.MaxRead = 300;
  TOwned<TMemoryStream> s(New<TMemoryStream>());
  s->WriteAnsiString("head");
  EXPECT_THROW(s->CopyFrom(source, 1000), EStreamReadError);
  EXPECT_EQ(s->GetSize(), 304);
  EXPECT_EQ(s->GetPosition(), 4);  // where the copy started
  // Reading from position 4 shows that the 300 bytes were stored right behind "head" and not over
  // it.
  TBytes copied(300);
  s->SetPosition(4);
  EXPECT_EQ(s->Read(copied, 0, 300), 300);
  EXPECT_EQ(copied, TBytes(source.Bytes.begin(), source.Bytes.begin() + 300));
}

TEST(TMemoryStream, CopyFromASourceOfUnknownSizeGoesInPieces) {
  TTestStream source(PatternBytes(70000));
  source.ReportedSize = StreamSizeUnknown;
  TOwned<TMemoryStream> s(New<TMemoryStream>());
  // The count is far above the real length, and with no size to cut it by, each request is for a
  // full 32,768 bytes. The third brings the remaining 4,464, and the fourth brings nothing, which
  // ends the copy without an error.
  EXPECT_EQ(s->CopyFrom(source, 1 << 20), 70000);
  EXPECT_EQ(source.ReadCounts, (std::vector<int32_t>{32768, 32768, 32768, 32768}));
  EXPECT_EQ(StreamBytes(*s), source.Bytes);
}

// The text is loaded with the position at 0, so reading starts at its first character. A copy
// overwrites from the current position and leaves the rest: three bytes at position 5 turn "56789"
// into "abc89".
TEST(TStringStream, StartsWithItsTextAndCopiesToItsPosition) {
  TOwned<TStringStream> s(New<TStringStream>(AnsiString("0123456789")));
  EXPECT_EQ(s->GetSize(), 10);
  EXPECT_EQ(s->GetPosition(), 0);
  EXPECT_EQ(s->ReadChar(), '0');

  TTestStream source(TBytes{'a', 'b', 'c'});
  s->SetPosition(5);
  EXPECT_EQ(s->CopyFrom(source, 3), 3);
  s->SetPosition(0);
  AnsiString text(10, ' ');
  EXPECT_EQ(s->ReadAnsiChars(text, 1, 10), 10);
  EXPECT_EQ(text, "01234abc89");

  // The text fills its buffer of 10 exactly, so appending three bytes has to grow it.
  s->SetPosition(10);
  s->WriteAnsiString("XYZ");
  EXPECT_EQ(s->GetSize(), 13);
  EXPECT_EQ(s->Capacity(), 26);  // from the text's 10: 10 + 16
}

// --- Chunked copy and LoadFromStream (through a target that does not override them)

TEST(TMemoryStream, ReadToEndFillsTheRoomOfEachGrowth) {
  TTestStream source(PatternBytes(200000));
  source.ReportedSize = StreamSizeUnknown;
  TOwned<TMemoryStream> s(New<TMemoryStream>());
  s->WriteAnsiString("head");
  // Each request asks for the whole free room, not for a fixed piece. The first is 38,912 less the
  // 4 bytes of "head". The fourth asks for 155,648 and gets the last 44,356, and the fifth asks
  // for 311,296 less 200,004 and gets nothing.
  EXPECT_EQ(s->ReadToEnd(source), 200000);
  // From capacity 16 the growth rule gives 38,912 for the first 32 KB, then
  // doubles; the last read finds the room of 311,296 and the source ended.
  EXPECT_EQ(source.ReadCounts, (std::vector<int32_t>{38908, 38912, 77824, 155648, 111292}));
  EXPECT_EQ(s->GetPosition(), 200004);
  TBytes expected = {'h', 'e', 'a', 'd'};
  expected.insert(expected.end(), source.Bytes.begin(), source.Bytes.end());
  EXPECT_EQ(StreamBytes(*s), expected);
}

TEST(TStream, CopyFromGoesInPiecesOf32KB) {
  TTestStream source(PatternBytes(70000)), target;
  // The base loop asks for no more than is still missing, so the last piece is 70,000 less two
  // pieces of 32,768, or 4,464. Since the count is reached, no further read is needed to find the
  // end.
  EXPECT_EQ(target.TStream::CopyFrom(source, 70000), 70000);
  EXPECT_EQ(source.ReadCounts, (std::vector<int32_t>{32768, 32768, 4464}));
  EXPECT_EQ(target.WriteCounts, (std::vector<int32_t>{32768, 32768, 4464}));
  EXPECT_EQ(target.Bytes, source.Bytes);
}

TEST(TStream, CopyFromStopsWhenTheSourceEndsAndRaisesOnAShortWrite) {
  TTestStream source(PatternBytes(1000)), target;
  // An early end of the source is no error for the base loop; the caller learns of it from the
  // smaller result.
  EXPECT_EQ(target.TStream::CopyFrom(source, 5000), 1000);

  TTestStream again(PatternBytes(50000)), refusing;
  // The limit covers the writes together. The first piece of 32,768 fits, then 7,232 of the next
  // 17,232 bytes do, and that short write raises.
  refusing.WriteLimit = 40000;
  EXPECT_THROW(refusing.TStream::CopyFrom(again, 50000), EStreamWriteError);
}

// Loading replaces the old content and copies the source from its start, whatever its position
// was. Afterwards the source is back at 7 and the target stands at 0, ready to be read.
TEST(TStream, LoadFromStreamCopiesFromTheStartAndRestoresPositions) {
  TTestStream source(PatternBytes(100));
  source.Position = 7;
  TOwned<TMemoryStream> s(New<TMemoryStream>());
  s->WriteAnsiString("old content");
  s->LoadFromStream(source);
  EXPECT_EQ(source.GetPosition(), 7);
  EXPECT_EQ(s->GetPosition(), 0);
  EXPECT_EQ(StreamBytes(*s), source.Bytes);
}

TEST(TStream, LoadFromStreamOfUnknownSizeCopiesUntilTheSourceEnds) {
  TTestStream source(PatternBytes(100000));
  source.ReportedSize = StreamSizeUnknown;
  // A short piece does not mean the end when the size is unknown; copying goes on until a read
  // brings nothing.
  source.MaxRead = 1000;  // many short pieces
  TOwned<TMemoryStream> s(New<TMemoryStream>());
  s->LoadFromStream(source);
  EXPECT_EQ(StreamBytes(*s), source.Bytes);
}

TEST(TStream, LoadFromStreamOfAShortSourceRaisesAfterRestoringPositions) {
  TTestStream source(PatternBytes(100));
  source.Position = 3;
  source.ReadLimit = 60;  // claims 100 bytes, gives 60
  TTestStream target;
  // The positions are put back although the copy fails, so a caller that catches the error finds
  // the source where it was.
  EXPECT_THROW(target.LoadFromStream(source), EStreamError);
  EXPECT_EQ(source.GetPosition(), 3);
  EXPECT_EQ(target.GetPosition(), 0);
}

// --- Typed readers and writers ------------------------------------------------------

struct ReaderCase {
  const char* name;
  int32_t width;
  std::function<uint64_t(TStream&)> read;
  uint64_t expected;  // of the bytes 12 34 56 78 9A BC DE F0
};

TEST(TStream, TypedReadersInBothByteOrdersAndTheirShortReads) {
  const TBytes bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  const ReaderCase cases[] = {
      {"ReadByte", 1, [](TStream& s) { return s.ReadByte(); }, 0x12},
      {"ReadChar", 1, [](TStream& s) { return static_cast<uint8_t>(s.ReadChar()); }, 0x12},
      {"ReadWord", 2, [](TStream& s) { return s.ReadWord(); }, 0x3412},
      {"ReadWordBE", 2, [](TStream& s) { return s.ReadWordBE(); }, 0x1234},
      {"ReadSmallIntBE", 2, [](TStream& s) { return static_cast<uint64_t>(int64_t{s.ReadSmallIntBE()}); }, 0x1234},
      {"ReadCardinal", 4, [](TStream& s) { return s.ReadCardinal(); }, 0x78563412},
      {"ReadCardinalBE", 4, [](TStream& s) { return s.ReadCardinalBE(); }, 0x12345678},
      {"ReadInteger", 4, [](TStream& s) { return static_cast<uint32_t>(s.ReadInteger()); }, 0x78563412},
      {"ReadInt64", 8, [](TStream& s) { return static_cast<uint64_t>(s.ReadInt64()); }, 0xF0DEBC9A78563412},
  };
  for (const ReaderCase& c : cases) {
    TTestStream whole(bytes);
    EXPECT_EQ(c.read(whole), c.expected) << c.name;
    EXPECT_EQ(whole.GetPosition(), c.width) << c.name;

    // One byte less than the reader needs; for the readers of width 1 this is an empty stream.
    TTestStream shortOne(TBytes(bytes.begin(), bytes.begin() + (c.width - 1)));
    EXPECT_THROW(c.read(shortOne), EStreamReadError) << c.name;

    TTestStream cutShort(bytes);  // the bytes are there, but the read comes short
    cutShort.MaxRead = c.width - 1;
    EXPECT_THROW(c.read(cutShort), EStreamReadError) << c.name;
  }

  // Read as big-endian, FF FE is 0xFFFE, which must come back as the signed value -2.
  TTestStream negative(TBytes{0xFF, 0xFE});
  EXPECT_EQ(negative.ReadSmallIntBE(), -2);
  // The bytes form 0x3F800000 in little-endian order, the IEEE single for 1.0.
  TTestStream one(TBytes{0x00, 0x00, 0x80, 0x3F});
  EXPECT_EQ(one.ReadSingle(), 1.0f);
  TTestStream three(TBytes{0, 0, 0x80});
  EXPECT_THROW(three.ReadSingle(), EStreamReadError);
}

// The writers put out bare data: strings get neither a length nor a terminator, and wide
// characters take two bytes with the low one first, so U+20AC becomes AC 20.
TEST(TStream, TypedWritersAreLittleEndianAndRaiseOnShortWrites) {
  TTestStream s;
  s.WriteByte(0x01);
  s.WriteWideChar(u'\u20AC');
  s.WriteWord(0x0302);
  s.WriteInteger(0x07060504);
  s.WriteSingle(1.0f);
  s.WriteAnsiString("ab");
  s.WriteWideString(u"c\u00E9");
  EXPECT_EQ(s.Bytes, (TBytes{0x01, 0xAC, 0x20, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x00, 0x80, 0x3F, 'a', 'b',
                             'c', 0x00, 0xE9, 0x00}));

  const std::function<void(TStream&)> writers[] = {
      [](TStream& t) { t.WriteByte(1); },          [](TStream& t) { t.WriteWideChar(u'x'); },
      [](TStream& t) { t.WriteWord(1); },          [](TStream& t) { t.WriteInteger(1); },
      [](TStream& t) { t.WriteSingle(1); },        [](TStream& t) { t.WriteAnsiString("abc"); },
      [](TStream& t) { t.WriteWideString(u"ab"); },
  };
  // A stream that accepts nothing makes each writer fail on its first byte, and the failure must
  // reach the caller as an exception.
  for (const auto& write : writers) {
    TTestStream full;
    full.WriteLimit = 0;
    EXPECT_THROW(write(full), EStreamWriteError);
  }
}

TEST(TStream, StringWritersGoInPiecesOf1024Bytes) {
  TTestStream s;
  s.WriteAnsiString(AnsiString(2500, 'x'));
  EXPECT_EQ(s.WriteCounts, (std::vector<int32_t>{1024, 1024, 452}));

  TTestStream w;
  // Characters 101 to 1200 are 1,100 units, or 2,200 bytes. Pieces are measured in bytes, hence
  // 1024, 1024 and 152.
  w.WriteWideChars(WideString(1200, u'y'), 101, 1100);
  EXPECT_EQ(w.WriteCounts, (std::vector<int32_t>{1024, 1024, 152}));
  EXPECT_EQ(w.Bytes.size(), 2200u);

  TTestStream refusing;  // the second piece comes short
  refusing.WriteLimit = 1500;
  EXPECT_THROW(refusing.WriteAnsiString(AnsiString(2500, 'x')), EStreamWriteError);

  TTestStream t;  // a range outside the string is a programming error
  // From position 2 only two characters remain, so five are refused. Positions start at 1, which
  // is why 0 is refused in the next line. Writers raise here, while the string readers cut the
  // count.
  EXPECT_THROW(t.WriteAnsiChars("abc", 2, 5), EAbort);
  EXPECT_THROW(t.WriteWideChars(u"abc", 0, 1), EAbort);
}

// The string is not enlarged by reading: its length limits the count, and characters outside the
// range read keep their values. The result counts units of two bytes, while the stream position
// counts bytes.
TEST(TStream, StringReadersCutTheCountAtTheStringsEnd) {
  TTestStream s(TBytes{'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0});
  WideString text(4, u'-');
  EXPECT_EQ(s.ReadWideChars(text, 3, 10), 2);  // 10 units asked, 2 fit from index 3
  EXPECT_EQ(s.GetPosition(), 4);
  EXPECT_EQ(text, u"--ab");
  EXPECT_EQ(s.ReadWideChars(text, 0, 1), 1);  // below 1 means 1
  EXPECT_EQ(text, u"c-ab");
  EXPECT_EQ(s.ReadWideChars(text, 5, 1), 0);

  TTestStream odd(TBytes{'x', 0, 'y'});  // a half unit at the end is not stored
  WideString two(2, u'-');
  EXPECT_EQ(odd.ReadWideChars(two, 1, 2), 1);
  EXPECT_EQ(two, u"x-");

  TTestStream a(TBytes{'1', '2', '3'});
  AnsiString bytes(5, '.');
  EXPECT_EQ(a.ReadAnsiChars(bytes, 2, 10), 3);  // 4 fit, 3 are there
  EXPECT_EQ(bytes, ".123.");
}

TEST(TStream, StringReadersGoInPiecesAndStopAfterAShortOne) {
  TTestStream s(PatternBytes(5000));
  AnsiString text(5000, ' ');
  EXPECT_EQ(s.ReadAnsiChars(text, 1, 5000), 5000);
  // Byte strings are read in pieces of 2048, twice the size the writers use.
  EXPECT_EQ(s.ReadCounts, (std::vector<int32_t>{2048, 2048, 904}));

  TTestStream cut(PatternBytes(5000));
  // The first request for 2048 brings 1000. A short piece ends the reading, so there is no second
  // request although 4000 bytes remain.
  cut.MaxRead = 1000;
  EXPECT_EQ(cut.ReadAnsiChars(text, 1, 5000), 1000);
  EXPECT_EQ(cut.ReadCounts.size(), 1u);

  TTestStream wide(PatternBytes(3000));
  WideString units(1500, u' ');
  EXPECT_EQ(wide.ReadWideChars(units, 1, 1500), 1500);
  // 1,500 units are 3,000 bytes, read in pieces of 1024 bytes.
  EXPECT_EQ(wide.ReadCounts, (std::vector<int32_t>{1024, 1024, 952}));
}

}  // namespace
