// Stream names with a "?" suffix, the stream wrapper, the window stream and the
// stream callbacks of the decoder DLLs.
#include <gtest/gtest.h>

#include "DecoderStreamCallbacks.h"
#include "MediaInfoExtractor.h"
#include "Mp3ShiftStream.h"
#include "MusicTestSupport.h"
#include "StreamWrapper.h"
#include "qpExceptions.h"

// What follows the last "?" is the offset, so "a?b?25" gives the name "a?b" and 25. A suffix with
// no digits counts as 0 but is still cut from the name.
TEST(StreamNames, StripAndOffset) {
  struct TCase {
    const char16_t* Name;
    const char16_t* Stripped;
    int32_t Offset;
  } cases[] = {
      {u"song.mp3?1200", u"song.mp3", 1200},
      {u"a?b?25", u"a?b", 25},
      {u"song.mp3?", u"song.mp3", 0},
      {u"plain.wav", u"plain.wav", 0},
      {u"x?notanumber", u"x", 0},
  };
  for (const TCase& c : cases) {
    // Narrows each char16_t to a char for the trace text, which keeps the name readable because
    // the names are plain ASCII.
    SCOPED_TRACE(std::string(c.Name, c.Name + std::char_traits<char16_t>::length(c.Name)));
    EXPECT_EQ(StripStreamOffset(c.Name), c.Stripped);
    EXPECT_EQ(GetStreamOffset(c.Name), c.Offset);
  }
}

namespace {
int FallbackCalls = 0;
WideString FallbackExtension;
// Claims the stream as mkMediaDll without reading it, so this kind in the result shows that the
// answer came from here.
bool CountingFallback(TStream&, const WideString& extension, TMediaInfo& info) {
  ++FallbackCalls;
  FallbackExtension = extension;
  info.Kind = mkMediaDll;
  return true;
}
}  // namespace

// song.mp3?1200: the file song.mp3 opens, and its extension with the suffix
// sends it to the fallback, never to the MPEG reader.
TEST(StreamNames, SuffixedMp3GoesToTheFallback) {
  WideString name = FixturePath("cbr128.mp3") + u"?1200";
  TStream* stream = StreamWrapper->Open(nullptr, StripStreamOffset(name), TOpenStreamHook{});
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(GetStreamOffset(name), 1200);
  // The counter is a global that outlives a test, so it starts from 0 here and the count of 1
  // below belongs to this one call.
  FallbackCalls = 0;
  const TMediaInfoFallback installed = MediaInfoFallback;  // the decoder DLL unit's, given back below
  MediaInfoFallback = CountingFallback;
  TMediaInfo info;
  EXPECT_TRUE(TMediaInfoExtractor::Extract(*stream, u".mp3?1200", info));
  MediaInfoFallback = installed;
  EXPECT_EQ(FallbackCalls, 1);
  EXPECT_EQ(FallbackExtension, u".mp3?1200");
  EXPECT_EQ(info.Kind, mkMediaDll);
  StreamWrapper->Release(nullptr, stream, TReleaseStreamHook{});
}

// Each seek starts where the one before ended: 30, then 30 + 5 = 35, then 35 - 10 = 25. From the
// end the offset counts backwards as a positive number: 100 - 10 = 90.
TEST(StreamWrapper, SeekOrigins) {
  TOwned<TMemoryStream> stream = StreamOf(TByteVector(100));
  EXPECT_EQ(StreamWrapper->Seek(*stream, soFromBeginning, 30), 30);
  EXPECT_EQ(StreamWrapper->Seek(*stream, soFromCurrent, 5), 35);
  EXPECT_EQ(StreamWrapper->Seek(*stream, soFromCurrent, -10), 25);
  EXPECT_EQ(StreamWrapper->Seek(*stream, soFromEnd, 10), 90);
  // Only the three origins above are accepted; another value raises instead of being taken as one
  // of them.
  EXPECT_THROW(StreamWrapper->Seek(*stream, 3, 0), EAbort);
}

namespace {
// Both hooks get a pointer to this log as their data argument. Released holds an address for
// comparison only, since the stream behind it is already freed when the test looks.
struct THookLog {
  int Opens = 0, Releases = 0;
  TStream* Released = nullptr;
};
TStream* OpenFromLog(void* data, TCommonObject*, const WideString&) {
  ++static_cast<THookLog*>(data)->Opens;
  // Release gives up the owner's hold, so the stream outlives this function and belongs to whoever
  // opened it through the hook.
  return StreamOf(TByteVector(64, 7)).Release();
}
// The release hook takes over the stream and must free it; nothing else in the test does.
void ReleaseToLog(void* data, TCommonObject*, TStream* stream) {
  auto* log = static_cast<THookLog*>(data);
  ++log->Releases;
  log->Released = stream;
  Free(stream);
}
bool AllComposite(const WideString&) { return true; }
}  // namespace

// The hook's stream has 64 bytes and the window starts at 10, which leaves 54. Position 0 of the
// window is position 10 of the inner stream.
TEST(StreamWrapper, HooksOpenAndReleaseThroughAWindow) {
  THookLog log;
  TStream* window = StreamWrapper->OpenShifted(nullptr, u"any", 10, TOpenStreamHook{OpenFromLog, &log});
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(log.Opens, 1);
  EXPECT_EQ(window->GetSize(), 54);
  EXPECT_EQ(window->GetPosition(), 0);
  // The inner pointer has to be fetched before the release, which frees the window. Afterwards it
  // is only compared, never dereferenced.
  TStream* inner = static_cast<TMp3ShiftStream*>(window)->Inner();
  EXPECT_EQ(inner->GetPosition(), 10);
  StreamWrapper->Release(nullptr, window, TReleaseStreamHook{ReleaseToLog, &log});
  EXPECT_EQ(log.Releases, 1);
  EXPECT_EQ(log.Released, inner);  // the window itself is freed, its inner stream goes to the hook
}

// 0x1234 is 4660, not an address that could be called. The wrapper must ignore it and open the
// file itself, which the matching size confirms.
TEST(StreamWrapper, HookCodeBelow65536CountsAsNone) {
  TOpenStreamHook small{reinterpret_cast<TOpenStreamProc>(uintptr_t(0x1234)), nullptr};
  TStream* stream = StreamWrapper->Open(nullptr, FixturePath("pcm8.wav"), small);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetSize(), static_cast<int64_t>(FixtureBytes("pcm8.wav").size()));
  StreamWrapper->Release(nullptr, stream, TReleaseStreamHook{});
}

TEST(StreamWrapper, CompositeNamesOpenNoFile) {
  // The hook the composite unit installed at start-up is put back for the tests after this one.
  const TCompositeNameTest installed = CompositeNameTest;
  // With every name declared composite, even a fixture that exists on disk must give a null
  // stream.
  CompositeNameTest = AllComposite;
  EXPECT_EQ(StreamWrapper->OpenFile(FixturePath("pcm8.wav")), nullptr);
  CompositeNameTest = installed;
}

// The 20 bytes hold their own index, so a window from 8 has 12 bytes and its first byte reads as
// 8. Position 10 in the window lands on 18 in the inner stream, and the window refuses to be
// resized.
TEST(Mp3ShiftStream, WindowFromOffset) {
  TByteVector bytes(20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  TOwned<TMemoryStream> inner = StreamOf(bytes);
  // The window is declared after the stream it looks into, so it is destroyed first and does not
  // outlive that stream.
  TOwned<TMp3ShiftStream> window(New<TMp3ShiftStream>(inner.Get(), 8));
  EXPECT_EQ(window->GetSize(), 12);
  uint8_t got[4];
  EXPECT_EQ(window->Read(TByteSpan(got), 0, 4), 4);
  EXPECT_EQ(got[0], 8);
  window->SetPosition(10);
  EXPECT_EQ(inner->GetPosition(), 18);
  EXPECT_EQ(window->GetPosition(), 10);
  EXPECT_THROW(window->SetSize(3), EAbort);
}

namespace {
// A stream whose every operation raises.
class TFailingStream : public TMemoryStream {
public:
  // Only Read and GetSize are overridden to raise; everything else is still TMemoryStream's own
  // behaviour.
  int32_t Read(TByteSpan, int32_t, int32_t) override { throw EStreamReadError(); }
  int64_t GetSize() override { throw EStreamError(); }
};
}  // namespace

// The 32-bit and 64-bit callbacks share the position of one stream, so the order of the calls
// matters: seek to 100, read 16 bytes to reach 116, seek to 10 before the end at 990, then read up
// to 1000.
TEST(DecoderStreamCallbacks, ReadTellSeekSize) {
  TByteVector bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  TOwned<TMemoryStream> stream = StreamOf(bytes);
  const TDecoderStreamCallbacks& cb = DecoderStreamCallbacks;
  uint8_t buffer[16];
  EXPECT_EQ(cb.Seek(stream.Get(), 100, soFromBeginning), 100u);
  EXPECT_EQ(cb.Read(stream.Get(), buffer, 16), 16u);
  // Byte 100 holds 100 x 7 = 700, which wraps to 700 - 512 = 188 in eight bits.
  EXPECT_EQ(buffer[0], static_cast<uint8_t>(700));
  EXPECT_EQ(cb.Tell(stream.Get()), 116u);
  EXPECT_EQ(cb.Size(stream.Get()), 1000u);
  EXPECT_EQ(cb.Seek64(stream.Get(), 10, soFromEnd), 990);
  // Only 10 bytes remain from 990, so a request for 16 returns the shorter count rather than an
  // error.
  EXPECT_EQ(cb.Read64(stream.Get(), buffer, 16), 10);
  EXPECT_EQ(cb.Tell64(stream.Get()), 1000);
  EXPECT_EQ(cb.Size64(stream.Get()), 1000);
}

// Nothing unwinds through the DLL's frames: failures answer the error values.
TEST(DecoderStreamCallbacks, FailuresAnswerErrorValues) {
  const TDecoderStreamCallbacks& cb = DecoderStreamCallbacks;
  TOwned<TMemoryStream> stream = StreamOf(TByteVector(10));
  uint8_t buffer[4];
  // The buffer holds 4 bytes and the stream 10, so the count must be refused before a single byte
  // is copied.
  EXPECT_EQ(cb.Read64(stream.Get(), buffer, MaxDecoderRead + 1), 0);  // "Too many"
  EXPECT_EQ(cb.Seek(stream.Get(), 0, 7), 0xFFFFFFFFu);                // no such origin
  EXPECT_EQ(cb.Seek64(stream.Get(), 0, 7), -1);
  TOwned<TFailingStream> failing(New<TFailingStream>());
  // A failed read answers 0 in both widths, the same as the end of the data. Size and position
  // have no such neutral value, so they answer all ones in 32 bits and -1 in 64.
  EXPECT_EQ(cb.Read(failing.Get(), buffer, 4), 0u);
  EXPECT_EQ(cb.Read64(failing.Get(), buffer, 4), 0);
  EXPECT_EQ(cb.Size(failing.Get()), 0xFFFFFFFFu);
  EXPECT_EQ(cb.Size64(failing.Get()), -1);
  EXPECT_EQ(cb.Tell(nullptr), 0xFFFFFFFFu);
}
