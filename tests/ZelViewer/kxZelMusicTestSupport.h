// Helpers of the show music tests: a show source over settings text, and the
// items of a composite-sound text read back by the audio engine's own reader.
#pragma once

#include <string>
#include <vector>

#include "CompositeParams.h"
#include "kxShowSettings.h"
#include "kxZelFileAccessor2.h"
#include "kxZelSource2.h"

// A source over the settings text, owning them and its accessor.
inline TOwned<TZelSource> MusicSourceOf(const AnsiString& text, TFileAccessor* accessor = nullptr) {
  TIniFile* settings = NewSettings(text);
  TOwned<TFileAccessor> owned(accessor ? accessor : CreateDiskFileAccessor());
  TOwned<TZelSource> source(New<TZelSource>(owned.Get(), true, settings));
  source->SetOwnsAccessor(true);
  owned.Release();
  return source;
}

// One item of a composite sound as the engine reads it back.
struct TReadItem {
  std::string FileName;
  int32_t TimeLine = 0, BeginTime = 0, Duration = 0;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> Envelopes;  // (time, volume) points
};

struct TReadComposite {
  bool Loaded = false;
  int32_t Duration = 0;
  std::vector<TReadItem> Items;
};

inline TReadComposite ReadComposite(const WideString& text) {
  TReadComposite result;
  TOwned<TCompositeParams> params(New<TCompositeParams>());
  result.Loaded = params->LoadFromText(text);
  result.Duration = params->Duration;
  for (int32_t i = 0; i < params->ItemCount(); ++i) {
    const TCompositeItem& item = params->Item(i);
    TReadItem read;
    read.FileName.assign(item.FileName.begin(), item.FileName.end());
    read.TimeLine = item.TimeLine;
    read.BeginTime = item.BeginTime;
    read.Duration = item.Duration;
    for (int32_t k = 0; k < item.Envelopes().Count(); ++k) {
      std::vector<std::pair<int32_t, int32_t>> points;
      for (const TVolumeItem& p : item.Envelopes().Item(k).Points()) points.emplace_back(p.Time, p.Volume);
      read.Envelopes.push_back(points);
    }
    result.Items.push_back(read);
  }
  return result;
}

using TPoints = std::vector<std::pair<int32_t, int32_t>>;

// A RIFF WAVE file of 16-bit stereo 44.1 kHz PCM, `ms` long, every sample `value`.
inline TBytes ToneWav(uint32_t ms, int16_t value = 6000) {
  const uint32_t dataSize = 44100u * ms / 1000u * 4u;
  TBytes bytes(44 + dataSize);
  auto put = [&bytes](size_t at, uint32_t v, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const char* tags[] = {"RIFF", "WAVE", "fmt ", "data"};
  const size_t tagAt[] = {0, 8, 12, 36};
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 4; ++i) bytes[tagAt[t] + i] = static_cast<uint8_t>(tags[t][i]);
  put(4, 36 + dataSize, 4);
  put(16, 16, 4);         // the format chunk's size
  put(20, 1, 2);          // PCM
  put(22, 2, 2);          // channels
  put(24, 44100, 4);
  put(28, 176400, 4);     // bytes per second
  put(32, 4, 2);          // block alignment
  put(34, 16, 2);         // bits
  put(40, dataSize, 4);
  for (size_t at = 44; at < bytes.size(); at += 2) put(at, static_cast<uint16_t>(value), 2);
  return bytes;
}
