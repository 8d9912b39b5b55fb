// Arbitrary composite texts (one byte a character) through the reader, the
// writer and a few mixed blocks. A text that loads must load again, with the same
// items and points, from the text the writer makes of it; its mixer must open,
// deliver whole blocks and survive seeks. Items read small constant WAV files
// through a player's open hook: 16-bit stereo, or 8-bit mono at 22,050 Hz (which
// the item's converter resamples) for names that begin with "8".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "CompositeConverter.h"
#include "MusicClasses.h"
#include "qpUnits.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

TBytes WavFile(bool eightBit) {
  const uint32_t rate = eightBit ? 22050 : 44100;
  const uint16_t channels = eightBit ? 1 : 2, bits = eightBit ? 8 : 16;
  const uint32_t frames = rate / 4, align = channels * bits / 8, data = frames * align;
  TBytes bytes;
  auto put = [&bytes](uint32_t value, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  for (char c : std::string("RIFF")) bytes.push_back(static_cast<uint8_t>(c));
  put(36 + data, 4);
  for (char c : std::string("WAVEfmt ")) bytes.push_back(static_cast<uint8_t>(c));
  put(16, 4), put(1, 2), put(channels, 2), put(rate, 4), put(rate * align, 4), put(align, 2), put(bits, 2);
  for (char c : std::string("data")) bytes.push_back(static_cast<uint8_t>(c));
  put(data, 4);
  for (uint32_t i = 0; i < frames * channels; ++i) {
    if (eightBit) bytes.push_back(200);
    else put(12000, 2);
  }
  return bytes;
}

TStream* OpenItem(void*, TCommonObject*, const WideString& name) {
  static const TBytes wide = WavFile(false), narrow = WavFile(true);
  const TBytes& bytes = !name.empty() && name[0] == u'8' ? narrow : wide;
  TMemoryStream* stream = New<TMemoryStream>();
  stream->Write(TConstByteSpan(bytes.data(), bytes.size()), 0, static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

class TItemPlayer : public TMusicPlayer {
public:
  bool IsDeviceReady() override { return false; }
  void SetReleaseStreamHook(const TReleaseStreamHook&) override {}
  void SetOpenStreamHook(const TOpenStreamHook&) override {}
  TOpenStreamHook GetOpenStreamHook() override { return {OpenItem, nullptr}; }
  TReleaseStreamHook GetReleaseStreamHook() override { return {}; }
  double GetClockTime() override { return 0; }
  TChannel* CreateChannel(const WideString&, int32_t) override { return nullptr; }
};

void CheckSameParams(const TCompositeParams& a, const TCompositeParams& b) {
  Check(a.Duration == b.Duration && a.ItemCount() == b.ItemCount());
  for (int32_t i = 0; i < a.ItemCount(); ++i) {
    const TCompositeItem &x = a.Item(i), &y = b.Item(i);
    Check(x.FileName == y.FileName && x.TimeLine == y.TimeLine && x.BeginTime == y.BeginTime &&
          x.Duration == y.Duration && x.Envelopes().Count() == y.Envelopes().Count());
    for (int32_t k = 0; k < x.Envelopes().Count(); ++k) {
      const auto &p = x.Envelopes().Item(k).Points(), &q = y.Envelopes().Item(k).Points();
      Check(p.size() == q.size());
      for (size_t j = 0; j < p.size(); ++j) Check(p[j].Time == q[j].Time && p[j].Volume == q[j].Volume);
    }
  }
}

void MixSome(const WideString& text, uint8_t seekByte) {
  TItemPlayer* player = New<TItemPlayer>();
  TCompositeConverter* mixer = New<TCompositeConverter>(text, player);
  TMediaInfo info;
  info.Kind = mkComposite;
  info.Format = DeviceWaveFormat;
  if (mixer->Open(info)) {
    for (int block = 0; block < 4; ++block) {
      mixer->Fill(TCompositeConverter::MixBlockBytes);
      Check(mixer->Output().Count() >= TCompositeConverter::MixBlockBytes);
      mixer->Output().Consume(TCompositeConverter::MixBlockBytes);
    }
    mixer->Seek(seekByte * 40u);
    mixer->Fill(3 * TCompositeConverter::MixBlockBytes);
    Check(mixer->Output().Count() >= 3 * TCompositeConverter::MixBlockBytes);
  }
  Free(mixer);
  Free(player);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t seekByte = data[0];
  WideString text(data + 1, data + size);  // one byte a character: the format is ASCII

  TOwned<TCompositeParams> params(New<TCompositeParams>());
  if (params->LoadFromText(text)) {
    WideString written;
    params->SaveToText(written);
    TOwned<TCompositeParams> again(New<TCompositeParams>());
    Check(again->LoadFromText(written));
    CheckSameParams(*params, *again);
    if (params->Duration <= 600000) MixSome(text, seekByte);
  }
  return 0;
}
