/*
 * Exercises two wrapper streams through their effects on the stream below them: a window that
 * confines reads and writes to one range of its source, and a cipher that XORs the data with a
 * repeating key. Test streams count the sizes of the calls that reach them and flag their
 * disposal, which makes piece sizes and ownership visible. The stream below is declared before its
 * wrapper, so it outlives it. A wrapper frees it only when its last constructor argument is true.
 */
#include <gtest/gtest.h>

#include <limits>

#include "kxStreamUtils.h"
#include "kxTestStreams.h"

namespace {

// With this value as offset or size, the plain sum offset + size leaves the int64_t range, so a
// bounds check built on that sum could not be relied on to refuse the window.
constexpr int64_t Int64Max = std::numeric_limits<int64_t>::max();

// A window may end exactly at the source's end: 80 + 20 = 100 is accepted, 90 + 20 = 110 is not.
// An empty window is allowed even at offset 100, but not at 101.
TEST(TPartialStream, CreateRefusesWindowsOutsideTheSource) {
  struct Case {
    int64_t offset, size;
    bool accepted;
  } cases[] = {
      {80, 20, true},         {90, 20, false},       {0, 0, true},    {100, 0, true},   {101, 0, false},
      {0, 100, true},         {0, 101, false},       {-1, 10, false}, {10, -1, false},  {-10, -10, false},
      {Int64Max, 1, false},   {1, Int64Max, false},  {Int64Max, Int64Max, false},
  };
  for (const Case& c : cases) {
    TTestStream source(PatternBytes(100));
    // The window is created inside the lambda so that MessageOf sees the exception; Free is
    // reached only when creation succeeds. The false flag matters because the source lives on the
    // stack.
    std::string message = MessageOf([&] { Free(New<TPartialStream>(&source, c.offset, c.size, false)); });
    EXPECT_EQ(message, c.accepted ? "(nothing raised)" : std::string("EStreamError: ") + SInsufficientSourceSize) << c.offset << " " << c.size;
  }

  TTestStream unknown(PatternBytes(100));  // a source that cannot tell its size holds no window
  unknown.ReportedSize = StreamSizeUnknown;
  EXPECT_THROW(New<TPartialStream>(&unknown, 0, 0, false), EStreamError);
}

TEST(TPartialStream, ReadsNeverPassTheWindow) {
  TTestStream source(PatternBytes(100));
  TOwned<TPartialStream> w(New<TPartialStream>(&source, 5, 10, false));
  EXPECT_EQ(source.GetPosition(), 5);
  TBytes buffer(100);
  EXPECT_EQ(w->Read(buffer, 0, 100), 10);
  EXPECT_TRUE(SameBytes(buffer.data(), source.Bytes.data() + 5, 10));
  EXPECT_EQ(w->Read(buffer, 0, 100), 0);
  EXPECT_EQ(w->GetPosition(), 10);
  EXPECT_EQ(w->GetSize(), 10);

  // Position 10, just behind the last byte, is valid and reads nothing; 11 is refused.
  EXPECT_EQ(MessageOf([&] { w->SetPosition(11); }), std::string("EStreamError: ") + SIncorrectPosition);
  EXPECT_EQ(MessageOf([&] { w->SetPosition(-1); }), std::string("EStreamError: ") + SIncorrectPosition);
  w->SetPosition(10);
  EXPECT_EQ(w->Read(buffer, 0, 1), 0);
  // Window position 4 is source byte 5 + 4 = 9.
  w->SetPosition(4);
  EXPECT_EQ(w->ReadByte(), source.Bytes[9]);

  EXPECT_EQ(MessageOf([&] { w->SetSize(5); }), std::string("EStreamError: ") + SStreamCannotBeResized);
  EXPECT_EQ(MessageOf([&] { w->Clear(); }), std::string("EStreamError: ") + SStreamCannotBeResized);

  source.SetPosition(2);  // another reader left the source before the window
  EXPECT_EQ(w->Read(buffer, 0, 100), 0);
}

// While a callback is set, its size is capped at 256, so 1000 bytes take three pieces of 256 and
// one of 232, with one call after each. A smaller size such as 64 is kept, 0 gives 256, and a null
// callback restores 32768 whatever size comes with it.
TEST(TPartialStream, WithACallbackPiecesAre256Bytes) {
  TTestStream source(PatternBytes(5000));
  TOwned<TPartialStream> w(New<TPartialStream>(&source, 100, 4000, false));
  int calls = 0;
  w->SetCallback(32768, [&](TStream& sender) {
    EXPECT_EQ(&sender, w.Get());
    ++calls;
  });
  EXPECT_EQ(w->ChunkSize(), 256);
  TBytes buffer(1000);
  EXPECT_EQ(w->Read(buffer, 0, 1000), 1000);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(source.ReadCounts, (std::vector<int32_t>{256, 256, 256, 232}));
  EXPECT_TRUE(SameBytes(buffer.data(), source.Bytes.data() + 100, 1000));

  w->SetCallback(64, [](TStream&) {});
  EXPECT_EQ(w->ChunkSize(), 64);
  w->SetCallback(0, [](TStream&) {});
  EXPECT_EQ(w->ChunkSize(), 256);
  w->SetCallback(64, nullptr);
  EXPECT_EQ(w->ChunkSize(), 32768);
}

TEST(TPartialStream, WithoutACallbackPiecesAre32KB) {
  TTestStream source(PatternBytes(100000));
  TOwned<TPartialStream> w(New<TPartialStream>(&source, 1, 99999, false));
  TOwned<TMemoryStream> copy(New<TMemoryStream>());
  copy->LoadFromStream(*w);
  // 3 * 32768 = 98304, which leaves 1695 of the 99999 bytes for the last piece.
  EXPECT_EQ(source.ReadCounts, (std::vector<int32_t>{32768, 32768, 32768, 1695}));
  EXPECT_EQ(copy->GetSize(), 99999);
}

TEST(TPartialStream, WritesAndCopiesStayInsideTheWindow) {
  TTestStream source(TBytes(30, 0));
  TOwned<TPartialStream> w(New<TPartialStream>(&source, 10, 10, false));
  TBytes ones(20, 1);
  w->SetPosition(5);
  // Five of the window's ten bytes remain after position 5, so the write is cut to source bytes 15
  // to 19.
  EXPECT_EQ(w->Write(ones, 0, 20), 5);
  EXPECT_EQ(source.Bytes, [] {
    TBytes expected(30, 0);
    std::fill(expected.begin() + 15, expected.begin() + 20, 1);
    return expected;
  }());

  int calls = 0;
  w->SetCallback(4, [&](TStream&) { ++calls; });
  w->SetPosition(2);
  TTestStream other(TBytes(50, 2));
  // From position 2 only 8 bytes fit, which makes two pieces of 4 that land in source bytes 12 to
  // 19.
  EXPECT_EQ(w->CopyFrom(other, 50), 8);
  EXPECT_EQ(source.WriteCounts.back(), 4);
  EXPECT_EQ(calls, 4);  // two pieces, after each read and each write
  EXPECT_EQ(source.Bytes[11], 0);
  EXPECT_EQ(source.Bytes[12], 2);
  EXPECT_EQ(source.Bytes[19], 2);
  EXPECT_EQ(source.Bytes[20], 0);

  // The piece of 4 is read in full but only 2 bytes can be written; the copy raises instead of
  // returning a short count.
  source.WriteLimit = source.TotalWritten + 2;  // the source takes fewer bytes than read
  w->SetPosition(0);
  EXPECT_THROW(w->CopyFrom(other, 4), EStreamWriteError);
}

TEST(TPartialStream, AnOwnedSourceIsFreedWithTheWindow) {
  bool disposed = false;
  auto* source = New<TTestStream>(PatternBytes(10));
  source->DisposedFlag = &disposed;
  Free(New<TPartialStream>(source, 0, 10, true));
  EXPECT_TRUE(disposed);

  // A refused window leaves the source to its caller.
  disposed = false;
  auto* kept = New<TTestStream>(PatternBytes(10));
  kept->DisposedFlag = &disposed;
  // The constructor raises before it takes ownership, even with the flag set to true, so the test
  // must free the source itself.
  EXPECT_THROW(New<TPartialStream>(kept, 5, 10, true), EStreamError);
  EXPECT_FALSE(disposed);
  Free(kept);
}

TEST(TCryptStream, WritingAndReadingBackWithTheSameKeyRoundTrips) {
  const AnsiString key = "k3y!";
  TBytes plain = PatternBytes(1000);
  TOwned<TMemoryStream> store(New<TMemoryStream>());
  {
    TOwned<TCryptStream> writer(New<TCryptStream>(store.Get(), key, false));
    TBytes caller = plain;
    EXPECT_EQ(writer->Write(caller, 0, 600), 600);
    EXPECT_EQ(writer->Write(caller, 600, 400), 400);
    EXPECT_EQ(caller, plain);  // the caller's buffer is left alone
  }
  TBytes stored = StreamBytes(*store);
  EXPECT_NE(stored, plain);
  // The key has 4 bytes and 5 % 4 = 1, so byte 5 is combined with key[1].
  EXPECT_EQ(stored[5], plain[5] ^ static_cast<uint8_t>(key[1]));

  store->SetPosition(0);
  TOwned<TCryptStream> reader(New<TCryptStream>(store.Get(), key, false));
  TBytes back(1000);
  // The second read starts at 333, and 333 % 4 = 1, so it must go on with key byte 1; starting the
  // key afresh on each call would garble the rest.
  EXPECT_EQ(reader->Read(back, 0, 333), 333);  // pieces that do not end on a key boundary
  EXPECT_EQ(reader->Read(back, 333, 1000), 667);
  EXPECT_EQ(back, plain);
  EXPECT_EQ(reader->Read(back, 0, 10), 0);
}

// XOR with zeros yields the key itself, so the bytes read show which key bytes were used. The
// position that counts is the window's 5, not the 8 in the stream beneath it, which would begin
// with 'A'.
TEST(TCryptStream, TheKeyFollowsThePositionOfTheInnerStream) {
  TBytes zeros(16, 0);
  TTestStream inner(zeros);
  TOwned<TPartialStream> window(New<TPartialStream>(&inner, 3, 10, false));
  TOwned<TCryptStream> crypt(New<TCryptStream>(window.Get(), "ABCD", false));
  crypt->SetPosition(5);  // byte 5 of the entry takes key byte 1
  TBytes got(3);
  EXPECT_EQ(crypt->Read(got, 0, 3), 3);
  EXPECT_EQ(got, (TBytes{'B', 'C', 'D'}));
  EXPECT_EQ(crypt->GetPosition(), 8);
  EXPECT_EQ(crypt->GetSize(), 10);
}

TEST(TCryptStream, RefusesAMissingInnerStreamAnEmptyKeyAndOffsetsOutsideTheBuffer) {
  TTestStream inner(PatternBytes(10));
  EXPECT_THROW(New<TCryptStream>(nullptr, "key", false), EAbort);
  EXPECT_THROW(New<TCryptStream>(&inner, "", false), EAbort);
  TOwned<TCryptStream> crypt(New<TCryptStream>(&inner, "key", false));
  TBytes buffer(4);
  // Valid offsets here are 0 to 3, so an offset equal to the buffer's size already raises, while a
  // count that is too large is merely shortened.
  EXPECT_THROW(crypt->Read(buffer, 4, 1), EAbort);
  EXPECT_THROW(crypt->Write(buffer, -1, 1), EAbort);
  EXPECT_EQ(crypt->Read(buffer, 2, 10), 2);  // cut at the buffer's end
}

TEST(TCryptStream, FreesTheInnerStreamWhenItOwnsIt) {
  bool disposed = false;
  auto* inner = New<TTestStream>(PatternBytes(10));
  inner->DisposedFlag = &disposed;
  Free(New<TCryptStream>(inner, "key", true));
  EXPECT_TRUE(disposed);
}

}  // namespace
