// Composite sounds: the text format (writer, reader, joined pieces, hostile
// texts), the envelopes, and the mixer over items that are constant WAV files
// opened through a player's stream hook.
#include <gtest/gtest.h>

#include <map>

#include "CompositeConverter.h"
#include "CompositeSound.h"
#include "MusicClasses.h"
#include "MusicTestSupport.h"

namespace {

// Each text starts with this marker, and so does every further piece joined on behind it; a text
// without it does not load.
const WideString Marker = u"9213AB40-17BB-458F-9C4C-1806F44BEB65";

// A WAV of ms of one constant sample in every channel.
TByteVector ConstantWav(uint32_t ms, int16_t sample, uint32_t rate = 44100, uint16_t channels = 2,
                        uint16_t bits = 16) {
  TWavFile wav;
  wav.Channels = channels;
  wav.Rate = rate;
  wav.Bits = bits;
  wav.BlockAlign = static_cast<uint16_t>(channels * bits / 8);
  wav.BytesPerSecond = rate * wav.BlockAlign;
  // Dividing before multiplying by the channels keeps whole frames: 100 ms at 22050 Hz are 2205.
  // The product rate * ms must fit 32 bits, which at 44100 Hz holds up to about 97 seconds.
  const uint32_t samples = rate * ms / 1000 * channels;
  for (uint32_t i = 0; i < samples; ++i) {
    if (bits == 8) {
      // 8-bit WAV samples are unsigned around 128, so the caller passes the raw byte: 228 means
      // +100.
      wav.Data.push_back(static_cast<uint8_t>(sample));
    } else {
      wav.Data.push_back(static_cast<uint8_t>(sample & 0xFF));
      wav.Data.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
    }
  }
  return wav.Bytes();
}

// A player whose open hook serves named byte arrays and counts open streams.
class TFilesPlayer : public TMusicPlayer {
public:
  std::map<WideString, TByteVector> Files;
  // Goes up for each stream handed out and down for each one released, so it is 0 again once a
  // mixer has let go of all its files.
  int32_t Open = 0;

  bool IsDeviceReady() override { return false; }
  void SetReleaseStreamHook(const TReleaseStreamHook&) override {}
  void SetOpenStreamHook(const TOpenStreamHook&) override {}
  // The player passes itself as the hook's data, which is how the static functions below get back
  // to Files and Open.
  TOpenStreamHook GetOpenStreamHook() override { return {&OpenFile, this}; }
  TReleaseStreamHook GetReleaseStreamHook() override { return {&ReleaseFile, this}; }
  double GetClockTime() override { return 0; }
  TChannel* CreateChannel(const WideString&, int32_t) override { return nullptr; }

private:
  static TStream* OpenFile(void* data, TCommonObject*, const WideString& name) {
    auto* self = static_cast<TFilesPlayer*>(data);
    auto file = self->Files.find(name);
    // An unknown name gives null and leaves the count alone, since no stream exists that would be
    // released later.
    if (file == self->Files.end()) return nullptr;
    ++self->Open;
    // Ownership goes to the caller here and comes back through ReleaseFile, which frees the
    // stream.
    return StreamOf(file->second).Release();
  }
  static void ReleaseFile(void* data, TCommonObject*, TStream* stream) {
    --static_cast<TFilesPlayer*>(data)->Open;
    Free(stream);
  }
};

// One item as a test states it, for writing and for comparing. Times are in ms and a volume of
// 1000 is unity. Each inner vector is one envelope. Name is only a pointer, so the string behind
// it must outlive the spec.
struct TItemSpec {
  const char16_t* Name;
  int32_t TimeLine, BeginTime, Duration;
  std::vector<std::vector<TVolumeItem>> Envelopes;
};

// Builds the text with the real writer, so tests that use it run the writer and the reader
// together. The master envelopes belong to the whole sound, the others to their item; points are
// added in the order given.
WideString CompositeText(int32_t duration, const std::vector<TItemSpec>& items,
                         const std::vector<std::vector<TVolumeItem>>& master = {}) {
  TOwned<TCompositeParams> params(New<TCompositeParams>());
  params->Duration = duration;
  for (const TItemSpec& spec : items) {
    TCompositeItem* item = params->AddItem(spec.Name, spec.TimeLine);
    item->BeginTime = spec.BeginTime;
    item->Duration = spec.Duration;
    for (const auto& points : spec.Envelopes) {
      TVolumeParams* envelope = item->AddVolumeParams();
      for (const TVolumeItem& p : points) envelope->AddPoint(p.Time, p.Volume);
    }
  }
  for (const auto& points : master) {
    TVolumeParams* envelope = params->AddMainVolume();
    for (const TVolumeItem& p : points) envelope->AddPoint(p.Time, p.Volume);
  }
  WideString text;
  params->SaveToText(text);
  return text;
}

// The mixer of a text over the player's files, opened.
TOwned<TWavConverter> OpenMixer(const WideString& text, TFilesPlayer& player) {
  // The information read from the text supplies the format for both creating and opening the
  // mixer, so it has to be filled first. Opening also starts the items that are due soon, which
  // takes streams from the player.
  TMediaInfo info;
  EXPECT_TRUE(GetCompositeMediaInfo(text, info));
  TOwned<TWavConverter> mixer(CompositeConverterHook(&player, text, info));
  EXPECT_TRUE(mixer->Open(info));
  return mixer;
}

// The left-channel samples of the mixer's first `ms`.
std::vector<int16_t> Render(TWavConverter& mixer, uint32_t ms) {
  std::vector<int16_t> left;
  uint32_t bytes = static_cast<uint32_t>(CompositeBytes(ms));
  while (bytes > 0) {
    // Works in pieces of at most 8820 bytes, which are 2205 stereo frames or 50 ms. The mixer
    // keeps its position, so a second call goes on where the first one stopped.
    const uint32_t n = std::min<uint32_t>(bytes, 8820);
    mixer.Fill(n);
    std::vector<int16_t> samples = Samples16(mixer.Output().Data(), n);
    for (size_t i = 0; i < samples.size(); i += 2) left.push_back(samples[i]);
    // The piece has to be consumed before the next Fill, or the next round would read the same
    // samples again from the front of the output.
    mixer.Output().Consume(n);
    bytes -= n;
  }
  return left;
}

}  // namespace

TEST(CompositeText, OneItemIsWrittenAsTheMarkerAndTheOneLineDocument) {
  const WideString text = CompositeText(5000, {{u"a.mp3", 0, 0, 5000, {}}});
  // The /n here is two characters, a slash and an n, which is how the format writes a line break
  // inside its single line. An item without envelopes still gets its FadeCount=0.
  EXPECT_EQ(text, Marker +
                      u"[Main]/nDuration=5000/n/n[0]/nFileName=a.mp3/nTimeLine=0/nBeginTime=0/nDuration=5000/n"
                      u"FadeCount=0/n");
}

TEST(CompositeText, RoundTrips) {
  struct TCase {
    const char* Name;
    WideString Text;
    int32_t Duration;
    std::vector<TItemSpec> Items;  // as read back
    std::vector<TVolumeItem> Master;  // the first master envelope's points
  };
  // A piece of 10000 ms with its item at 500. Joined to itself it gives 20000 ms, and the second
  // item moves by the length of the first piece, to 500 + 10000 = 10500.
  const WideString piece = CompositeText(10000, {{u"x.wav", 500, 0, 9000, {{{0, 1000}, {4000, 200}}}}});
  const TCase cases[] = {
      {"one item", CompositeText(5000, {{u"a.mp3", 0, 0, 5000, {}}}), 5000, {{u"a.mp3", 0, 0, 5000, {}}}, {}},
      {"slash in a name", CompositeText(3000, {{u"music/a//b.ogg?1", 7, 8, 9, {}}}), 3000,
       {{u"music/a//b.ogg?1", 7, 8, 9, {}}}, {}},
      {"two joined pieces", piece + piece, 20000,
       {{u"x.wav", 500, 0, 9000, {{{0, 1000}, {4000, 200}}}}, {u"x.wav", 10500, 0, 9000, {{{0, 1000}, {4000, 200}}}}},
       {}},
      {"master envelope", CompositeText(4000, {{u"m.wav", 0, 0, 4000, {}}}, {{{0, 1000}, {2000, 0}}}), 4000,
       {{u"m.wav", 0, 0, 4000, {}}}, {{0, 1000}, {2000, 0}}},
      {"a later piece's shorter master replaces the earlier one whole",
       CompositeText(1000, {{u"a.wav", 0, 0, 1000, {}}}, {{{0, 1000}, {500, 700}, {900, 0}}}) +
           CompositeText(1000, {{u"b.wav", 0, 0, 1000, {}}}, {{{100, 300}}}),
       2000, {{u"a.wav", 0, 0, 1000, {}}, {u"b.wav", 1000, 0, 1000, {}}}, {{100, 300}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TCompositeParams> params(New<TCompositeParams>());
    ASSERT_TRUE(params->LoadFromText(c.Text));
    EXPECT_EQ(params->Duration, c.Duration);
    // The counts are asserted, not just expected, because the loops below index the loaded lists
    // by the sizes of the wanted ones.
    ASSERT_EQ(params->ItemCount(), static_cast<int32_t>(c.Items.size()));
    for (size_t i = 0; i < c.Items.size(); ++i) {
      const TCompositeItem& item = params->Item(static_cast<int32_t>(i));
      const TItemSpec& want = c.Items[i];
      EXPECT_EQ(item.FileName, want.Name);
      EXPECT_EQ(item.TimeLine, want.TimeLine);
      EXPECT_EQ(item.BeginTime, want.BeginTime);
      EXPECT_EQ(item.Duration, want.Duration);
      ASSERT_EQ(item.Envelopes().Count(), static_cast<int32_t>(want.Envelopes.size()));
      for (size_t k = 0; k < want.Envelopes.size(); ++k) {
        const auto& points = item.Envelopes().Item(static_cast<int32_t>(k)).Points();
        ASSERT_EQ(points.size(), want.Envelopes[k].size());
        for (size_t j = 0; j < points.size(); ++j) {
          EXPECT_EQ(points[j].Time, want.Envelopes[k][j].Time);
          EXPECT_EQ(points[j].Volume, want.Envelopes[k][j].Volume);
        }
      }
    }
    // MainVolume() is null for a text without a master envelope. The empty vector takes its place,
    // so the size check below also proves that no master appeared where none was written.
    const std::vector<TVolumeItem> none;
    const std::vector<TVolumeItem>& master = params->MainVolume() ? params->MainVolume()->Item(0).Points() : none;
    ASSERT_EQ(master.size(), c.Master.size());
    for (size_t j = 0; j < master.size(); ++j) {
      EXPECT_EQ(master[j].Time, c.Master[j].Time);
      EXPECT_EQ(master[j].Volume, c.Master[j].Volume);
    }
  }
}

// The settings reader drops blanks at either end of a value: such names are
// written between quotes and come back whole, among names of every other kind.
TEST(CompositeText, FileNamesComeBackWhole) {
  const WideString quoted = CompositeText(1000, {{u" a.mp3 ", 0, 0, 1000, {}}});
  EXPECT_NE(quoted.find(u"/nFileName=\" a.mp3 \"/n"), WideString::npos);
  // Blanks at one end, blanks only, names that already carry quotes at one or both ends, and one
  // made of the format's own signs, including the two characters of a line break.
  std::vector<WideString> names = {u" a.mp3", u"a.mp3 ", u"\tb c.wav\t", u" ", u"\"a\"", u"\"", u"\"\"",
                                   u"a\"", u"\" x \"", u"==;[x] //n"};
  // Random names over an alphabet of what the format treats apart.
  const char16_t alphabet[] = u" \t/\"=;[]?:.an\u00e9\u4e2d";
  // The fixed seed gives the same names in every run, so a failure can be repeated. The state
  // wraps at 32 bits, and the upper half is used because the low bits of such a generator repeat
  // after few steps.
  uint32_t seed = 40;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (int i = 0; i < 3000; ++i) {
    WideString name;
    // Lengths run from 1 to 8; an empty name is left out because a text with one does not load.
    // The - 1 keeps the terminating null of the alphabet from being drawn.
    for (uint32_t n = 1 + next(8); n > 0; --n) name += alphabet[next(std::size(alphabet) - 1)];
    names.push_back(name);
  }
  for (const WideString& name : names) {
    TOwned<TCompositeParams> params(New<TCompositeParams>());
    ASSERT_TRUE(params->LoadFromText(CompositeText(1000, {{name.c_str(), 0, 0, 1000, {}}})));
    ASSERT_EQ(params->ItemCount(), 1);
    ASSERT_EQ(params->Item(0).FileName, name);  // the first loss tells
  }
}

TEST(CompositeText, LoadVolumeParamsReadsSamplePositionsAndFixedPointGains) {
  TOwned<TCompositeItem> item(New<TCompositeItem>());
  // Each entry is a sample position and a gain where 65536 is unity: 88200 at 44100 Hz is 2000 ms,
  // and 32768 becomes 500. An entry without a colon is passed over, and the points around it stay.
  item->LoadVolumeParams(u"44100:65536,skipped,88200:32768", 0);
  // Each call adds an envelope of its own. The second argument is taken off the times: 1000 - 250
  // = 750.
  item->LoadVolumeParams(u"44100:65536", 250);
  ASSERT_EQ(item->Envelopes().Count(), 2);
  const auto& first = item->Envelopes().Item(0).Points();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].Time, 1000);
  EXPECT_EQ(first[0].Volume, 1000);
  EXPECT_EQ(first[1].Time, 2000);
  EXPECT_EQ(first[1].Volume, 500);
  EXPECT_EQ(item->Envelopes().Item(1).Points()[0].Time, 750);
}

TEST(CompositeText, HostileTextsGiveNoSound) {
  // The smallest text here that loads: it has no TimeLine, BeginTime or FadeCount, so those keys
  // may be absent. The failing cases each drop or spoil one part of such a text.
  const WideString good = u"[Main]/nDuration=1000/n[0]/nFileName=a.wav/nDuration=1000/n";
  struct TCase {
    const char* Name;
    WideString Text;
    bool Loads;
  } cases[] = {
      {"the good one", Marker + good, true},
      {"no marker", good, false},
      {"an unknown escape", Marker + u"[Main]/nDuration=1000/x/n[0]/nFileName=a.wav/n", false},
      {"a slash at the end", Marker + good + u"/", false},
      {"no duration", Marker + u"[0]/nFileName=a.wav/n", false},
      {"no items", Marker + u"[Main]/nDuration=1000/n", false},
      {"an empty file name", Marker + u"[Main]/nDuration=1000/n[0]/nFileName=/n", false},
      {"65 envelopes", Marker + u"[Main]/nDuration=1000/n[0]/nFileName=a.wav/nFadeCount=65/n", false},
      {"a negative envelope count", Marker + u"[Main]/nDuration=1000/n[0]/nFileName=a.wav/nFadeCount=-1/n", false},
      {"only a marker", Marker, false},
      {"the empty text", u"", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TCompositeParams> params(New<TCompositeParams>());
    EXPECT_EQ(params->LoadFromText(c.Text), c.Loads);
    TMediaInfo info;
    // Both ways in must agree on each text, and a rejected one must report mkNone as its kind.
    EXPECT_EQ(GetCompositeMediaInfo(c.Text, info), c.Loads);
    EXPECT_EQ(info.Kind, c.Loads ? mkComposite : mkNone);
  }
}

TEST(CompositeText, VolumesAndPointCountsAreBounded) {
  TOwned<TCompositeParams> params(New<TCompositeParams>());
  // The /n before each digit is the line break, so the keys are 0 and 1, not n0 and n1. Key 1
  // holds the volume, and the largest 32-bit value is cut to 32767000, a gain of 32767.
  ASSERT_TRUE(params->LoadFromText(Marker + u"[Main]/nDuration=1000/n[0]/nFileName=a.wav/nFadeCount=1/n"
                                            u"[Vol_0_0_0]/n0=0/n1=2147483647/n[Vol_0_0_1]/n0=10/n1=0/n"));
  const auto& points = params->Item(0).Envelopes().Item(0).Points();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].Volume, 32767000);
  TVolumeParams envelope;
  // Adding beyond the limit is no error: of 20000 points, 10000 are kept.
  for (int32_t i = 0; i < 20000; ++i) envelope.AddPoint(i, 500);
  EXPECT_EQ(envelope.GetPointCount(), 10000);
}

TEST(CompositeText, MediaInformationAndTheNameTest) {
  const WideString text = CompositeText(7000, {{u"a.wav", 0, 0, 7000, {}}});
  TMediaInfo info;
  ASSERT_TRUE(GetCompositeMediaInfo(text, info));
  EXPECT_EQ(info.Kind, mkComposite);
  // The length is the Duration of the text. No item is opened for it, so a.wav need not exist.
  EXPECT_EQ(info.LengthMs, 7000u);
  EXPECT_TRUE(SameWaveFormat(info.Format, PcmWaveFormat(44100, 2, 16)));
  EXPECT_TRUE(CompositeNameTest(text));
  EXPECT_FALSE(CompositeNameTest(u"a.wav"));
  EXPECT_FALSE(CompositeNameTest(u""));
}

TEST(VolumeParams, EmptyEnvelopeIsUnity) {
  TVolumeParamsList list(false);
  // An envelope without points still counts as a member of the list, but must multiply by 1 and
  // leave the unity flag set.
  list.Add();
  list.Prepare(1000);
  list.SeekAll(CompositeBytes(500));
  bool unity;
  EXPECT_DOUBLE_EQ(list.Product(unity), 1.0);
  EXPECT_TRUE(unity);
}

TEST(VolumeParams, RampSeekAndStepAgree) {
  TVolumeParams envelope;
  envelope.AddPoint(0, 0);
  envelope.AddPoint(1000, 1000);
  // Prepare takes the length in ms and comes before any Seek, while Seek and Step take byte
  // positions. 500 ms is byte 88200, halfway up the ramp.
  envelope.Prepare(2000);
  envelope.Seek(CompositeBytes(500));
  EXPECT_NEAR(envelope.Gain(), 0.5, 1e-6);
  // Stepping frame by frame from the start arrives at the same gain.
  envelope.Seek(0);
  bool ended = false;
  // Step returns the change of gain for one frame, and the caller adds it up. The position lies
  // just inside the frame, one byte past its start. Here 22050 steps of 1/44100 make 0.5, with a
  // wider tolerance for the rounding that adds up.
  for (int64_t p = 0; p < CompositeBytes(500); p += 4) envelope.SetGain(envelope.Gain() + envelope.Step(p + 1, ended));
  EXPECT_NEAR(envelope.Gain(), 0.5, 1e-4);
  EXPECT_FALSE(ended);
  // One byte past the prepared length is enough to report the end.
  envelope.Step(CompositeBytes(2000) + 1, ended);
  EXPECT_TRUE(ended);
}

// An envelope of the most points the format keeps: Seek finds its segment by a
// search, and Step goes on from the segment Seek found; both give the gains
// the points state. Points every 40 ms (1,764 whole frames) at gains 1, 6, 11,
// 16, 21, 1, ...
TEST(VolumeParams, SeekAndStepOnTenThousandPoints) {
  TVolumeParams envelope;
  for (int32_t j = 0; j < 10000; ++j) envelope.AddPoint(40 * j, 1000 + (j % 5) * 5000);
  // The last point lies at 399960 ms. The extra length leaves room for the last row of the table,
  // which steps on to 400040 ms and must not reach the end.
  envelope.Prepare(400000 + 1000);
  const int64_t point = 1764 * 4;  // bytes between two points
  struct {
    int64_t Position;
    double Gain;
  } const table[] = {
      {0, 1},                           // the first point
      {point / 2, 3.5},                 // halfway up to the second
      {5000 * point, 1},                // point 5000
      {5000 * point + point / 2, 3.5},  //
      {7003 * point + point / 2, 18.5}, // from 16 to 21
      {7004 * point + point / 2, 11},   // from 21 down to 1
      {9999 * point, 21},               // the last point
      {9999 * point + point, 21},       // held to the length
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.Position);
    envelope.Seek(row.Position);
    EXPECT_NEAR(envelope.Gain(), row.Gain, 1e-9);
    // One point further on by stepping, across the next point.
    bool ended = false;
    // 1764 steps, one per frame. Rows that start between two points cross one on the way, so Step
    // has to move to the next segment by itself.
    for (int64_t p = row.Position; p < row.Position + point; p += 4)
      envelope.SetGain(envelope.Gain() + envelope.Step(p + 1, ended));
    EXPECT_FALSE(ended);
    const double stepped = envelope.Gain();
    // A fresh Seek to the same place is the reference for the stepped gain, so the two ways check
    // each other.
    envelope.Seek(row.Position + point);
    EXPECT_NEAR(stepped, envelope.Gain(), 1e-6);
  }
  envelope.Seek(CompositeBytes(401000) + 4);
  EXPECT_EQ(envelope.Gain(), 0);  // beyond the length
}

class CompositeMixer : public ::testing::Test {
protected:
  void SetUp() override {
    Player = New<TFilesPlayer>();
    // These files are longer than the items that use them, so silence after an item comes from its
    // Duration and not from the end of its file.
    Player->Files[u"a.wav"] = ConstantWav(6000, 10000);
    Player->Files[u"b.wav"] = ConstantWav(6000, 20000);
    Player->Files[u"c.wav"] = ConstantWav(3000, 100);
    Player->Files[u"short8.wav"] = ConstantWav(100, 228, 22050, 1, 8);  // 8-bit: 228 is +100 x 256
  }
  void TearDown() override {
    // The mixers are locals of the test bodies and are gone by now, so a count other than 0 means
    // a stream was not released. The player is freed last because releasing a stream goes through
    // it.
    EXPECT_EQ(Player->Open, 0);
    Free(Player);
  }
  TFilesPlayer* Player = nullptr;
};

TEST_F(CompositeMixer, ItemStartsAtItsExactBytePositionAndFadesInOver10Ms) {
  TOwned<TWavConverter> mixer = OpenMixer(CompositeText(5000, {{u"a.wav", 3000, 0, 1000, {}}}), *Player);
  const std::vector<int16_t> left = Render(*mixer, 4500);
  const size_t first = 529200 / 4;  // Bytes(3000) as a frame index
  for (size_t i = 0; i < first; ++i) ASSERT_EQ(left[i], 0) << i;
  // The ramp counts the frame itself: 10000 x 1/441 is 23 rounded, and 220 frames later 10000 x
  // 221/441 is 5011.
  EXPECT_EQ(left[first], 23);  // one frame of the 441-frame ramp
  EXPECT_EQ(left[first + 220], 5011);
  EXPECT_NEAR(left[first + 441], 10000, 1);
  EXPECT_EQ(left[first + 2000], 10000);
  // The last 10 ms fade out, and nothing plays after the item's Duration.
  EXPECT_LT(left[first + 44100 - 10], 300);
  for (size_t i = first + 44100; i < left.size(); ++i) ASSERT_EQ(left[i], 0) << i;
}

TEST_F(CompositeMixer, GainsOfEnvelopesAndItemsAddUpAndSaturate) {
  struct TCase {
    const char* Name;
    std::vector<TItemSpec> Items;
    std::vector<std::vector<TVolumeItem>> Master;
    int16_t Expected;
  } cases[] = {
      {"unity", {{u"a.wav", 0, 0, 2000, {{{0, 1000}}}}}, {}, 10000},
      {"half", {{u"a.wav", 0, 0, 2000, {{{0, 500}}}}}, {}, 5000},
      {"two envelopes multiply", {{u"a.wav", 0, 0, 2000, {{{0, 500}}, {{0, 500}}}}}, {}, 2500},
      {"double", {{u"a.wav", 0, 0, 2000, {{{0, 2000}}}}}, {}, 20000},
      {"two items", {{u"a.wav", 0, 0, 2000, {}}, {u"a.wav", 0, 0, 2000, {}}}, {}, 20000},
      {"saturated", {{u"b.wav", 0, 0, 2000, {}}, {u"b.wav", 0, 0, 2000, {}}}, {}, 32767},
      {"master half", {{u"b.wav", 0, 0, 2000, {}}}, {{{0, 500}}}, 10000},
      {"master silence", {{u"a.wav", 0, 0, 2000, {}}}, {{{0, 0}}}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TWavConverter> mixer = OpenMixer(CompositeText(2000, c.Items, c.Master), *Player);
    const std::vector<int16_t> left = Render(*mixer, 1000);
    // Frame 22050 is 500 ms in, well clear of the 10 ms fades at both ends of the item.
    EXPECT_EQ(left[22050], c.Expected);
  }
}

TEST_F(CompositeMixer, ALargeGainFollowsItsRampFrameByFrame) {
  // A ramp from 10 to 30 times over 2000 ms (88,200 frames) on a sample of 100.
  TOwned<TWavConverter> mixer =
      OpenMixer(CompositeText(3000, {{u"c.wav", 0, 0, 2000, {{{0, 10000}, {2000, 30000}}}}}), *Player);
  const std::vector<int16_t> left = Render(*mixer, 2000);
  // Leaves out 441 frames at either end, where the item's own fades lie over the ramp. Frame 44099
  // is the middle: 10 + 20 x 44100/88200 = 20, a sample of 2000. The peak near 3000 stays far from
  // saturation.
  for (size_t f = 441; f + 441 < 88200; ++f) {
    const double gain = 10 + 20.0 * static_cast<double>(f + 1) / 88200;
    ASSERT_NEAR(left[f], 100 * gain, 1) << f;
  }
}

TEST_F(CompositeMixer, SeekIntoTheMiddleOfAnItem) {
  TOwned<TWavConverter> mixer =
      OpenMixer(CompositeText(5000, {{u"a.wav", 1000, 0, 3000, {{{0, 1000}, {2000, 0}}}}}), *Player);
  // The show position 2000 is 1000 ms into the item, as it starts at 1000. The envelope must be
  // sought along with the file, and no fade-in may start here, or the first sample would be close
  // to 0.
  mixer->Seek(2000);
  const std::vector<int16_t> left = Render(*mixer, 1000);
  // 1000 ms into a ramp from 1000 to 0 over 2000 ms: half gain at once, falling.
  EXPECT_NEAR(left[0], 5000, 2);
  EXPECT_NEAR(left[22050], 2500, 2);
}

TEST_F(CompositeMixer, AnItemThatCannotBeOpenedIsSkipped) {
  TOwned<TWavConverter> mixer =
      OpenMixer(CompositeText(3000, {{u"missing.wav", 100, 0, 1000, {}}, {u"a.wav", 1500, 0, 1000, {}}}), *Player);
  const std::vector<int16_t> left = Render(*mixer, 2500);
  // 500 ms lies inside the span of the missing item, 100 to 1100 ms, which stays silent. The item
  // after it must still play at full level.
  EXPECT_EQ(left[CompositeBytes(500) / 4], 0);
  EXPECT_EQ(left[CompositeBytes(2000) / 4], 10000);
}

TEST_F(CompositeMixer, TheEndOfAn8BitItemIsSilence) {
  TOwned<TWavConverter> mixer = OpenMixer(CompositeText(2000, {{u"short8.wav", 0, 0, 1000, {}}}), *Player);
  // The item asks for 1000 ms but its file holds only 100. Silence in 8-bit data is the byte 128,
  // so filling up with zero bytes would sound as -32768. The check starts at 200 ms, well after
  // the file's end.
  const std::vector<int16_t> left = Render(*mixer, 1000);
  EXPECT_NEAR(left[2000], 100 * 256, 300);
  for (size_t i = CompositeBytes(200) / 4; i < left.size(); ++i) ASSERT_EQ(left[i], 0) << i;
}

TEST_F(CompositeMixer, ItemsAreOpenedAtMostFiveSecondsAhead) {
  // The ownership is released to get at the counts of the concrete class, so the mixer is freed by
  // hand below, before TearDown looks at the open streams.
  auto* mixer = static_cast<TCompositeConverter*>(
      OpenMixer(CompositeText(20000, {{u"a.wav", 0, 0, 1000, {}}, {u"b.wav", 9000, 0, 1000, {}}}), *Player).Release());
  EXPECT_EQ(mixer->StartingCount(), 1u);
  EXPECT_EQ(mixer->WaitingCount(), 1u);
  EXPECT_EQ(Player->Open, 1);
  Render(*mixer, 3000);
  // At 3000 ms the second item is still 6 s away, so no file is open. After 1500 ms more it is 4.5
  // s away, and its file is opened ahead of its start.
  EXPECT_EQ(Player->Open, 0);  // the first item finished and released its file
  Render(*mixer, 1500);
  EXPECT_EQ(Player->Open, 1);  // the second is due within 5 s
  EXPECT_EQ(mixer->WaitingCount(), 0u);
  Free(mixer);
}

TEST(CompositeConverterHook, OpenFailsForATextThatDoesNotLoad) {
  TMediaInfo info;
  // Filled by hand, because GetCompositeMediaInfo gives no usable information for a text that does
  // not load.
  info.Kind = mkComposite;
  info.Format = DeviceWaveFormat;
  // Creating the converter yields an object even for this text, and the failure shows only in
  // Open. The player can be null because no item gets as far as being opened.
  TOwned<TWavConverter> mixer(CreateCompositeConverter(nullptr, Marker + u"[Main]/nDuration=0/n", info));
  EXPECT_FALSE(mixer->Open(info));
}
