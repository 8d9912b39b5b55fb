// The decoder DLL binding over the fake decoder module: binding and refusing,
// the slots, the extension dispatch of the media-information fallback (with a
// scripted media DLL), the converter and its decoder's life.
#include <gtest/gtest.h>

#include "DllConverter.h"
#include "DllDec.h"
#include "MediaInfoExtractor.h"
#include "MusicTestSupport.h"
#include "kxModuleProbe.h"
#include "WavConverters.h"
#include "qpStringUtils.h"
#include "kxUTF8.h"

// Feeds small synthetic sounds to a test decoder module and checks what comes back through the
// whole chain. The fixture swaps the process-wide media DLL functions for scripted ones, and each
// test binds a decoder slot before it asks for media information or a converter. Extraction fills
// the information, the factory picks a converter from it, and Open makes the decoder that Fill and
// Seek then drive. Slots and scripted answers are global state, so the fixture resets them around
// every test. Module lifetime is checked by counting on references held by slots, converters and
// the tests themselves.
WideString FakeDecoderPath(const char* name) { return ModulePathIn(KX_FAKE_DECODER_DIR, name); }

namespace {

// "KXFD" then frames of 16-bit stereo whose left sample is the frame index.
TByteVector FakeSound(uint32_t frames, const char* magic = "KXFD") {
  // Four characters are copied and the terminator left out, so the samples begin at byte 4.
  TByteVector bytes(magic, magic + 4);
  for (uint32_t i = 0; i < frames; ++i) {
    // The mask keeps the sample non-negative and makes it wrap to 0 at frame 32768; tests that
    // compare a sample with its frame index stay below that.
    const int16_t s = static_cast<int16_t>(i & 0x7FFF);
    for (int c = 0; c < 2; ++c) {
      bytes.push_back(static_cast<uint8_t>(s & 0xFF));
      bytes.push_back(static_cast<uint8_t>(s >> 8));
    }
  }
  return bytes;
}

// The media DLL as the fallback sees it: bound or not, what it was asked.
struct TScriptedMediaDll {
  // The access table takes plain functions with no object behind them, so the script's state is
  // static and outlives a test. Name and Selector keep the last probe's values.
  static inline bool Bound = false, BindRaises = false;
  static inline AnsiString Name;
  static inline int32_t Selector = -1;
  static bool IsBound() { return Bound; }
  static bool Bind(const WideString&) {
    if (BindRaises) throw EAbort("cannot bind");
    Bound = true;
    return true;
  }
  static bool ProbeAudio(TStream&, const AnsiString& name, int32_t selector, int64_t& durationUs) {
    Name = name;
    Selector = selector;
    durationUs = 2500400;
    return true;
  }
};

class DllDecTest : public ::testing::Test {
protected:
  // Saves the real access functions before replacing them and clears both flags, since an earlier
  // test may have left either one set.
  void SetUp() override {
    FSaved = MediaDllAccess;
    MediaDllAccess = {TScriptedMediaDll::IsBound, TScriptedMediaDll::Bind, TScriptedMediaDll::ProbeAudio};
    TScriptedMediaDll::Bound = TScriptedMediaDll::BindRaises = false;
  }
  void TearDown() override {
    // Runs after the test's own locals are gone, and also when an ASSERT left the test early with
    // a slot still bound. Slots that were never bound pass through here too.
    for (TDllDec** slot : {&WmaDecoder, &OggDecoder, &ApeDecoder, &AacDecoder}) FreeDecoderSlot(*slot);
    MediaDllAccess = FSaved;
  }
  // A converter from the factory for the bytes under the extension, opened.
  TOwned<TWavConverter> Converter(TStream& stream, const WideString& extension, bool& opened) {
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns one. The converter gets a plain pointer to the stream, so callers declare the stream
    // first and it is destroyed last.
    TMediaInfo info;
    EXPECT_TRUE(TMediaInfoExtractor::Extract(stream, extension, info));
    TOwned<TWavConverter> converter(WavConverterFactory(&stream, u"sound" + extension, info));
    opened = converter && converter->Open(info);
    return converter;
  }
  TMediaDllAccess FSaved;
};

}  // namespace

TEST_F(DllDecTest, BindsAModuleWithAllFiveExportsOnly) {
  TRef<TDllDec> full = MakeRef<TDllDec>(FakeDecoderPath("FakeDecoder"));
  EXPECT_TRUE(full->Ready());
  TRef<TDllDec> noSeek = MakeRef<TDllDec>(FakeDecoderPath("FakeDecoderNoSeek"));
  EXPECT_FALSE(noSeek->Ready());
  EXPECT_FALSE(MakeRef<TDllDec>(u"FakeDecoder")->Ready());  // a bare name is never searched for
  EXPECT_FALSE(MakeRef<TDllDec>(FakeDecoderPath("Missing"))->Ready());

  EXPECT_FALSE(BindDecoder(FakeDecoderPath("FakeDecoderNoSeek"), OggDecoder));
  // A refused module must leave the slot empty, or the load below would return true at once
  // without binding anything.
  EXPECT_EQ(OggDecoder, nullptr);
  EXPECT_TRUE(LoadOggDecoder(FakeDecoderPath("FakeDecoder")));
  TDllDec* bound = OggDecoder;
  EXPECT_TRUE(LoadOggDecoder(FakeDecoderPath("FakeDecoderNoSeek")));  // bound already: true at once
  EXPECT_EQ(OggDecoder, bound);
  UnloadOggDecoder();
  EXPECT_EQ(OggDecoder, nullptr);
}

TEST_F(DllDecTest, ARefusedModuleIsUnloadedAndABoundOneWhenItsLastReferenceGoes) {
  const WideString noSeek = FakeDecoderPath("FakeDecoderNoSeek");
  TRef<TDllDec> refused = MakeRef<TDllDec>(noSeek);
  EXPECT_FALSE(refused->Ready());
  // The refused object is still referenced here, so the unloading comes from the refusal and not
  // from the destructor.
  EXPECT_FALSE(ModuleLoaded(noSeek));
  const WideString full = FakeDecoderPath("FakeDecoder");
  TRef<TDllDec> decoder = MakeRef<TDllDec>(full);
  EXPECT_TRUE(ModuleLoaded(full));
  decoder.Reset();
  EXPECT_FALSE(ModuleLoaded(full));
}

TEST_F(DllDecTest, MediaInformationByExtension) {
  const WideString fake = FakeDecoderPath("FakeDecoder");
  struct TCase {
    const char16_t* Extension;
    TDllDec** Slot;  // bound to the fake decoder, or nil
    bool MediaDll;   // the media DLL is bound
    bool Recognised;
    uint8_t Kind;
  } cases[] = {
      {u".ogg", &OggDecoder, false, true, mkOgg},
      {u".OGG", &OggDecoder, false, true, mkOgg},
      {u".wma", &WmaDecoder, false, true, mkWma},
      {u".ape", &ApeDecoder, false, true, mkApe},
      {u".mac", &ApeDecoder, false, true, mkApe},
      {u".aac", &AacDecoder, false, true, mkAac},
      {u".ogg?1", &OggDecoder, true, true, mkMediaDll},  // a stream selector: only the media DLL
      {u".ogg", nullptr, true, true, mkMediaDll},        // no OGG decoder: the media DLL
      {u".xyz", &OggDecoder, true, true, mkMediaDll},
      {u".xyz", &OggDecoder, false, false, mkNone},
      {u".wma", &OggDecoder, false, false, mkNone},  // the slot of another kind
  };
  // 44,100 frames at 44,100 Hz make the 1000 ms expected below.
  TOwned<TMemoryStream> stream = StreamOf(FakeSound(44100));
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUTF8(c.Extension));
    if (c.Slot) {
      ASSERT_TRUE(BindDecoder(fake, *c.Slot));
    }
    TScriptedMediaDll::Bound = c.MediaDll;
    // Fresh for each row, so a kind found for one extension cannot pass for the next.
    TMediaInfo info;
    EXPECT_EQ(TMediaInfoExtractor::Extract(*stream, c.Extension, info), c.Recognised);
    EXPECT_EQ(info.Kind, c.Kind);
    if (c.Kind == mkMediaDll) {
      // The scripted 2,500,400 microseconds come out as 2500 whole milliseconds.
      EXPECT_EQ(info.LengthMs, 2500u);
      EXPECT_TRUE(SameWaveFormat(info.Format, PcmWaveFormat(44100, 2, 16)));
      // The media DLL is given a made-up name ending in the extension, with the stream selector
      // cut off and passed as a number.
      EXPECT_EQ(TScriptedMediaDll::Name, "qwe" + WideToUTF8(StripStreamOffset(c.Extension)));
      EXPECT_EQ(TScriptedMediaDll::Selector, GetStreamOffset(c.Extension));
    } else if (c.Recognised) {
      EXPECT_EQ(info.LengthMs, 1000u);
      EXPECT_EQ(info.DataOffset, 4u);
    }
    // A decoder left bound would answer later rows: the ".ogg" row without a slot would then find
    // the OGG decoder instead of the media DLL.
    if (c.Slot) FreeDecoderSlot(*c.Slot);
  }
}

TEST_F(DllDecTest, LoadFFmpegDllSwallowsFailures) {
  TScriptedMediaDll::BindRaises = true;
  EXPECT_FALSE(LoadFFmpegDll(u"C:\\ffmpeg.dll"));
  TScriptedMediaDll::BindRaises = false;
  EXPECT_TRUE(LoadFFmpegDll(u"C:\\ffmpeg.dll"));
  // With an empty access table there is no function to call, and that too must come back as false.
  MediaDllAccess = {};
  EXPECT_FALSE(LoadFFmpegDll(u"C:\\ffmpeg.dll"));
}

TEST_F(DllDecTest, ConverterDecodesSeeksInMsAndEnds) {
  ASSERT_TRUE(LoadOggDecoder(FakeDecoderPath("FakeDecoder")));
  TOwned<TMemoryStream> stream = StreamOf(FakeSound(44100));
  bool opened;
  TOwned<TWavConverter> converter = Converter(*stream, u".ogg", opened);
  ASSERT_TRUE(opened);
  EXPECT_EQ(converter->ClassName(), "TDllConverter");
  // 4000 bytes are 1000 frames of 4 bytes, so the last left sample is number 999.
  ASSERT_TRUE(converter->Fill(4000));
  std::vector<int16_t> samples = Samples16(converter->Output().Data(), 4000);
  EXPECT_EQ(samples[0], 0);
  EXPECT_EQ(samples[2 * 999], 999);

  // The 4000 bytes from before were not consumed, so the seek has to drop them for frame 22050 to
  // come first.
  converter->Seek(500);  // 22,050 frames in
  ASSERT_TRUE(converter->Fill(400));
  samples = Samples16(converter->Output().Data(), 400);
  EXPECT_EQ(samples[0], 22050);

  // 22,050 frames, 88,200 bytes, remain. Two steps of 40,000 fit, and the third finds 8,200 and
  // reports the end. Counting that padded step would give 120,000 and break the upper bound.
  uint32_t total = 0;
  while (converter->Fill(40000)) {
    total += 40000;
    converter->Output().Consume(40000);
  }
  EXPECT_GE(total, 40000u);
  EXPECT_LE(total, 22050u * 4);
}

TEST_F(DllDecTest, ADecoderThatDeliversNothingEndsTheSound) {
  ASSERT_TRUE(LoadOggDecoder(FakeDecoderPath("FakeDecoder")));
  // This mark is still recognised and opens, so the end shows up first in Fill, which returns
  // false yet leaves the full requested count in the output.
  TOwned<TMemoryStream> stream = StreamOf(FakeSound(1000, "KXF0"));
  bool opened;
  TOwned<TWavConverter> converter = Converter(*stream, u".ogg", opened);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(converter->Fill(4096));
  EXPECT_EQ(converter->Output().Count(), 4096u);  // silence
}

TEST_F(DllDecTest, OpenFailsWhenTheDecoderCannotBeMade) {
  ASSERT_TRUE(LoadOggDecoder(FakeDecoderPath("FakeDecoder")));
  TOwned<TMemoryStream> good = StreamOf(FakeSound(1000));
  TMediaInfo info;
  ASSERT_TRUE(TMediaInfoExtractor::Extract(*good, u".ogg", info));
  TOwned<TMemoryStream> bad = StreamOf(FakeSound(1000, "JUNK"));
  // The information comes from the good stream and the bytes from the bad one, so the factory
  // still makes a converter and the failure falls to Open.
  TOwned<TWavConverter> converter(WavConverterFactory(bad.Get(), u"sound.ogg", info));
  ASSERT_TRUE(converter);
  EXPECT_FALSE(converter->Open(info));
}

TEST_F(DllDecTest, TheModuleOutlivesItsSlotWhileADecoderLives) {
  ASSERT_TRUE(LoadOggDecoder(FakeDecoderPath("FakeDecoder")));
  TOwned<TMemoryStream> stream = StreamOf(FakeSound(44100));
  bool opened;
  TOwned<TWavConverter> converter = Converter(*stream, u".ogg", opened);
  ASSERT_TRUE(opened);
  UnloadOggDecoder();
  EXPECT_FALSE(DecoderOfKind(mkOgg));
  // The converter's reference keeps the module: its decoder still runs.
  ASSERT_TRUE(converter->Fill(8000));
  EXPECT_EQ(Samples16(converter->Output().Data(), 8000)[2 * 1999], 1999);
  // Frees the decoder when its slot is already empty, so the release cannot depend on the slot.
  converter.Reset();
}

TEST(AppendDecodedPcm, GrowsTheBuffer) {
  TOwned<TLocalBuffer> buffer(New<TLocalBuffer>());
  // Room for 4 bytes, less than the first append of 10, so the append has to enlarge the buffer
  // itself. The room does not count as content: the total is 10 + 3 = 13.
  buffer->Grow(4);
  const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  AppendDecodedPcm(buffer.Get(), bytes, 10);
  AppendDecodedPcm(buffer.Get(), bytes, 3);
  ASSERT_EQ(buffer->Count(), 13u);
  EXPECT_EQ(buffer->Data()[12], 3);
  AppendDecodedPcm(nullptr, bytes, 3);  // nothing to write to: ignored
}
