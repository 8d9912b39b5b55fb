// Arbitrary project settings turned into a show's music: either the show is
// refused (EZelSourceError) or its music holds, and every composite sound it
// wrote reads back as the audio engine reads it.
//
// - One slide info per slide of the source (none without music), each with a
//   finite sound length of at least 0; lists that are kept can be played
//   through: they have items and their lengths total more than 0.
// - In the layout of a "Music" object, where the reader wrote every sound, the
//   composite text of the show's music, of every slide's sound and of every
//   slide's own music is read back by the engine's reader with the duration
//   recorded for it.
// - The music block of "main" read a second way (a walk counting the items of
//   its tracks, written here) holds as many items as the reader read.
#include <cmath>
#include <cstdint>

#include "CompositeParams.h"
#include "kxFuzzSettings.h"
#include "kxIniFile.h"
#include "kxMusicOptionsReader.h"
#include "kxShowLookups.h"
#include "kxZelFileAccessor2.h"
#include "kxZelMusicSource2.h"
#include "kxZelSource2.h"
#include "qpStreams.h"
#include "qpUnits.h"

namespace {

// Whether the sounds are the reader's (and not texts of the show's own).
bool Composed = false;

// A composite text reads back with the duration recorded for it; a text whose
// items were all deleted (volume 0) reads as nothing.
void CheckComposite(const WideString& text, double length) {
  if (!Composed || !IsCompositeSoundName(text)) return;
  TOwned<TCompositeParams> params(New<TCompositeParams>());
  if (params->LoadFromText(text)) Check(params->Duration == length);
}

void CheckList(const TPlayList& list) {
  Check(list.Count() > 0 && list.Total() > 0);
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TMusicItemInfo& item = list.Item(i);
    Check(std::isfinite(item.Start) && item.Start >= 0 && item.Length >= 0);
    Check(item.Start + item.Length <= list.Total());
    CheckComposite(item.Name, item.Length);
  }
}

// The items the reader walks: those of the block and of its tracks, nested
// tracks included, down to the nesting limit.
int32_t CountItems(const TCommonIniSection& block, int32_t depth) {
  if (depth >= MaxBlockNesting) return 0;
  int32_t count = 0;
  for (const TIniObject* child = block.FirstObject(); child; child = block.NextObject(child)) {
    if (child->GetValue() == u"TMusicItem") ++count;
    if (child->GetValue() == u"TMusicTrack") count += CountItems(*child, depth + 1);
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  SetAssertHandler(FuzzAssertion);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TOwned<TIniFile> settings(SettingsOf(data, size));
  if (!settings) return 0;
  const TIniObject* musicBlock = FindChildBlock(settings->FindSection(u"main"), u"Music");
  Composed = musicBlock != nullptr;
  if (const TIniObject* music = musicBlock) {
    TOwned<TMusicOptionsReader> reader(New<TMusicOptionsReader>());
    reader->ReadMusic(music, {}, false);
    Check(static_cast<int32_t>(reader->FileNames.size()) == CountItems(*music, 0));
    Check(reader->MusicLength >= 0 && reader->SoundLength >= 0);
  }
  TOwned<TZelSource> source;
  try {
    source.Reset(New<TZelSource>(GlobalFileAccessor, false, settings.Get()));
  } catch (const EZelSourceError&) {
    return 0;
  }
  TOwned<TZelMusicSource> music(New<TZelMusicSource>(source.Get()));
  Check(music->GetSlideCount() == 0 || music->GetSlideCount() == source->SlideCount());
  if (music->ShowPlayList().Count() > 0) CheckList(music->ShowPlayList());
  for (int32_t i = 0; i < music->GetSlideCount(); ++i) {
    const TSlideMusicInfo& info = music->GetSlideInfo(i);
    Check(std::isfinite(info.SoundLength) && info.SoundLength >= 0);
    Check(info.Sound.empty() || info.SoundLength >= 0);
    CheckComposite(info.Sound, info.SoundLength);
    if (info.PlayList) CheckList(*info.PlayList);
  }
  return 0;
}
