/*
 * Turns the music blocks of a show's settings into composite sound texts and their lengths.
 * ReadMusic flattens the nested blocks into one list of track breaks and items, composes the slide
 * sound, shuffles the runs of random tracks, and then lays the items on a timeline that starts
 * again at 0 after a break. CollectVideoSounds stands apart: it walks a slide's section for video
 * blocks and returns their sounds in the form that ReadMusic takes as extras.
 */
#include "kxMusicOptionsReader.h"

#include <algorithm>
#include <unordered_set>

#include "CompositeParams.h"
#include "kxIniFile.h"
#include "kxLog.h"
#include "kxSaturate.h"
#include "kxShowLookups.h"
#include "kxZelSlideRandom.h"
#include "qpStringUtils.h"

namespace {

// A key is this draw plus 1, so it is never 0, and 0 can mark a table entry that has not been
// drawn yet.
constexpr int32_t MusicRandomKeyRange = 16776960;
constexpr double NoWindowEnd = 2147483647.0;

bool IsKind(const TIniObject& block, const char16_t* kind) { return block.GetValue() == kind; }

int32_t Clamp32(int64_t value) { return SaturateToInt32(value); }

// The envelope of fades and volume: fade-in from 0, fade-out to 0, and the
// volume held over the whole duration when no fade sets it. Null when the item
// plays unchanged.
TVolumeParams* AddFadeEnvelope(TCompositeItem& item, int32_t duration, int32_t fadeIn, int32_t fadeOut,
                               int32_t volume) {
  if (fadeIn <= 0 && fadeOut <= 0 && volume == 1000) return nullptr;
  TVolumeParams* envelope = item.AddVolumeParams();
  if (!envelope) return nullptr;
  if (fadeIn > 0) {
    envelope->AddPoint(0, 0);
    envelope->AddPoint(fadeIn, volume);
  }
  if (fadeOut > 0) {
    // With a duration of 10000 and a fade-out of 2000 the volume holds until 8000 and reaches 0 at
    // 10000.
    envelope->AddPoint(SaturatedExtent(fadeOut, duration), volume);
    envelope->AddPoint(duration, 0);
  }
  if (volume != 1000 && envelope->GetPointCount() == 0) {
    envelope->AddPoint(0, volume);
    envelope->AddPoint(duration, volume);
  }
  return envelope;
}

// "Volume" in percent as an envelope volume (0..1000 for 0..100 %).
int32_t VolumeOf(const TCommonIniSection& block) { return Clamp32(int64_t{IniReadInteger(&block, u"Volume", 100)} * 10); }

void LoadVolumeText(TCompositeItem& item, const TCommonIniSection& block, int32_t beginTime) {
  const WideString text = block.ReadString(u"VolumeParams", WideString());
  if (!text.empty()) item.LoadVolumeParams(text, beginTime);
}

// The times a slide's sounds must fit: from the start of the slide to the end
// of its transition into the next one.
struct TSlideWindow {
  double Start = 0;
  double Length = NoWindowEnd;
};

// Whether the show-wide transitions are off, by the switch or because no effect is chosen. The
// scan ends at the first missing number: with keys 1 and 3 present and 2 absent, the third is not
// looked at.
bool TransitionsOff(const TIniSection& main) {
  if (!IniReadBool(&main, u"opt_fx_enable", true)) return true;
  // "opt_fx_eff1", "opt_fx_eff2", ... while such a key exists.
  for (int32_t k = 1;; ++k) {
    const TIniIdent* key = main.FindIdent(u"opt_fx_eff" + IntToStrW(k));
    if (!key) return true;
    if (!key->GetValue().empty()) return false;
  }
}

// The transition out of the slide at 1-based position n.
double TransitionOut(const TIniStorage& settings, const TIniSection& main, int32_t n, bool transitionsOff) {
  const TIniSection* next = GetSlideSection(&settings, n);  // 0-based: the slide after n
  if (!next) return 0;
  // A slide with its own effect overrides the show. Class 0 means no transition, and -1, which a
  // missing key gives too, follows the show-wide switch.
  if (IniReadBool(next, u"Pers_Effect", false)) {
    const int32_t effectClass = IniReadInteger(next, u"Effect_Class", -1);
    if ((transitionsOff && effectClass == -1) || effectClass == 0) return 0;
    return IniReadFloat(next, u"EffectTime", 0);
  }
  return transitionsOff ? 0 : IniReadFloat(&main, u"opt_fx_time", 0);
}

// Positions are running end times, so a slide starts where the one before it ends. With ends of
// 5000 and 9000 and a transition of 1500, slide 2 starts at 5000 and has a length of 9000 - 5000 +
// 1500 = 5500. Without a "main" section or a usable position the window stays unlimited.
TSlideWindow SlideWindowOf(const TIniStorage& settings, const TCommonIniSection& slide, int32_t slideIndex) {
  TSlideWindow window;
  const TIniSection* main = settings.FindSection(u"main");
  int32_t n = slideIndex;
  if (n <= 0) {
    const WideString name = slide.GetName();
    // Five characters are skipped without being checked, so "Slide12" gives 12. A name without
    // more than that, or with a rest that is no number, gives 0 and so no window.
    if (name.size() <= 5 || TryStrToIntW(std::u16string_view(name).substr(5), n) != 0) n = 0;
  }
  if (!main || n <= 0) return window;
  const double out = TransitionOut(settings, *main, n, TransitionsOff(*main));
  window.Start = n >= 2 ? IniReadFloat(main, u"opt_synchpos" + IntToStrW(n - 1), 0) : 0;
  window.Length = IniReadFloat(main, u"opt_synchpos" + IntToStrW(n), NoWindowEnd) - window.Start + out;
  return window;
}

struct TVideoSoundWalk {
  const TIniStorage& Settings;
  const TCommonIniSection* Clips;  // the show's "VideoBoss" block
  TSlideWindow Window;
  std::unordered_set<WideString> TakenClips;
  TExtraMusicItems Items;

  void Take(const TCommonIniSection& keys, const WideString& clipGuid, double durationLimit) {
    TExtraMusicItem item;
    item.FileName = keys.ReadString(u"FileName", WideString());
    double duration = IniReadFloat(&keys, u"Duration", 0);
    const double timeLine = IniReadFloat(&keys, u"StartZELTime", 0);
    // The limit counts from the start of the slide, so the offset of the sound is taken off: a
    // limit of 5500 and a start at 2000 leave 3500 of a 6000 ms sound.
    if (durationLimit < NoWindowEnd) duration = std::min(duration, durationLimit - timeLine);
    item.Duration = RoundToInt32(duration);
    item.BeginTime = RoundToInt32(IniReadFloat(&keys, u"StartVideoTime", 0));
    item.TimeLine = RoundToInt32(timeLine);
    if (IniReadBool(&keys, u"LoadFromDisk", false)) item.FileName = LoadFromDiskPrefix + item.FileName;
    Items.push_back(std::move(item));
    // Video asks this set, so that a clip shown by two objects of the slide sounds once.
    TakenClips.insert(clipGuid);
  }

  // A clip found in the show's list decides file, times and muting; the block's own keys are the
  // fallback. The lock is held through Take, which reads the shared clip.
  void Video(const TIniObject& block) {
    const WideString guid = block.ReadString(u"ClipGUID", WideString());
    // The video objects write their clips back while slides are built.
    std::lock_guard<std::mutex> guard(VideoClipLock);
    if (const TCommonIniSection* clip = FindVideoClip(Clips, guid)) {
      if (IniReadBool(clip, u"Mute", false) || TakenClips.count(guid)) return;
      // A clip that began on an earlier slide plays its sound there.
      if (FindClipSlideStart(&Settings, guid) < Window.Start) return;
      Take(*clip, guid, NoWindowEnd);
      return;
    }
    if (IniReadBool(&block, u"Mute", false)) return;
    Take(block, guid, Window.Length);
  }

  // Goes depth first, into video blocks too, so a video nested in another object is found. Key
  // points are skipped together with what they hold.
  void Walk(const TCommonIniSection& section, int32_t depth) {
    if (depth >= MaxBlockNesting) {
      GetLog()->Add(u"Blocks nested too deep are not searched for video sounds: " + section.GetName());
      return;
    }
    for (const TIniObject* block = section.FirstObject(); block; block = section.NextObject(block)) {
      const WideString kind = LowerCaseW(block->GetValue());
      if (kind == u"keypoint") continue;
      if (kind == u"video" || kind == u"mainvideo") Video(*block);
      Walk(*block, depth + 1);
    }
  }
};

}  // namespace

TIniObject* FindChildBlock(const TCommonIniSection* section, const WideString& name) {
  if (!section) return nullptr;
  const WideString lower = LowerCaseW(name);
  for (TIniObject* block = section->FirstObject(); block; block = section->NextObject(block))
    if (LowerCaseW(block->GetName()) == lower) return block;
  return nullptr;
}

bool IsSoundFileName(const WideString& fileName) { return !fileName.empty() && LowerCaseW(fileName) != u"error"; }

TMusicOptionsReader::TMusicOptionsReader() = default;

// Keys are kept for the life of the reader while ReadMusic restarts the counter, so reading the
// same block again with the same reader repeats the shuffle. The 257th key of a read is the first
// one again.
int32_t TMusicOptionsReader::NextRandomKey() {
  int32_t& key = FKeys[PositiveModulo(FKeyCounter, 256)];
  if (key == 0) key = ShowRandom().Random(MusicRandomKeyRange) + 1;
  FKeyCounter = FKeyCounter == INT32_MAX ? 0 : FKeyCounter + 1;
  return key;
}

// Nested tracks are flattened in reading order. A nested track is a break like an outer one, so
// items written after it in the outer track run on in its timeline. When options or a sound
// comment occur more than once, the last one read counts.
void TMusicOptionsReader::CollectEntries(const TCommonIniSection& block, std::vector<TEntry>& entries,
                                         const TIniObject*& comment, int32_t depth) {
  if (depth >= MaxBlockNesting) {
    GetLog()->Add(u"Music blocks nested too deep are skipped: " + block.GetName());
    return;
  }
  for (const TIniObject* child = block.FirstObject(); child; child = block.NextObject(child)) {
    if (IsKind(*child, u"TMusicTrack")) {
      entries.push_back({child, true});
      CollectEntries(*child, entries, comment, depth + 1);
    } else if (IsKind(*child, u"TMusicItem")) {
      entries.push_back({child, false});
    } else if (IsKind(*child, u"TMusicOptions")) {
      Repeat = IniReadInteger(child, u"IsRepeat", 0) > 0;
      MuteVolume = IniReadInteger(child, u"IsMute", 0) > 0 ? IniReadInteger(child, u"MuteVolume", 100) : 100;
    } else if (IsKind(*child, u"TSoundComment")) {
      comment = child;
    }
  }
}

void TMusicOptionsReader::ShuffleRandomTracks(std::vector<TEntry>& entries, bool randomDisabled) {
  ShowRandom().Randomize();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].Track) continue;
    // Stored before the test, so the result holds the last track's flag even when shuffling is
    // disabled.
    Random = IniReadInteger(entries[i].Block, u"IsRandom", 0) > 0;
    if (!Random || randomDisabled) continue;
    size_t end = i + 1;
    while (end < entries.size() && !entries[end].Track) ++end;
    std::vector<std::pair<int32_t, const TIniObject*>> keyed;
    // The run is sorted by the drawn keys: 50, 20, 70 for A, B, C give B, A, C. Just the block
    // pointers move, so the track breaks keep their places, and items with equal keys keep the
    // written order.
    for (size_t j = i + 1; j < end; ++j) keyed.emplace_back(NextRandomKey(), entries[j].Block);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t j = i + 1; j < end; ++j) entries[j].Block = keyed[j - i - 1].second;
  }
}

void TMusicOptionsReader::ReadMusic(const TCommonIniSection* music, const TExtraMusicItems& extras,
                                    bool randomDisabled) {
  FKeyCounter = 0;
  FileNames.clear();
  MusicName.clear();
  MusicLength = 0;
  Random = false;
  // Options belong to the block read: a block without them plays once at full volume.
  Repeat = false;
  MuteVolume = 100;
  TOwned<TCompositeParams> params(New<TCompositeParams>());
  TTimelineState state;
  std::vector<TEntry> entries;
  const TIniObject* comment = nullptr;
  if (music) CollectEntries(*music, entries, comment, 0);
  ComposeSound(comment, extras);
  ShuffleRandomTracks(entries, randomDisabled);

  int64_t total = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].Track) {
      // A track ends here: the longest one so far is kept and the next starts at 0, so tracks of
      // 30000 and 42000 give 42000.
      total = std::max(total, state.TrackLength);
      state = TTimelineState();
      continue;
    }
    const TIniObject* successor =
        i + 1 < entries.size() && !entries[i + 1].Track ? entries[i + 1].Block : nullptr;
    ReadItem(*params, *entries[i].Block, successor, state, state.TrackLength == 0);
    // Items that ReadItem drops for a volume of 0 are listed here as well.
    FileNames.push_back(entries[i].Block->ReadString(u"FileName", WideString()));
  }
  total = std::max(total, state.TrackLength);
  params->Duration = Clamp32(std::max<int64_t>(total, 0));
  params->SaveToText(MusicName);
  MusicLength = params->Duration;
}

// Take two items of 10000 and 8000, the second with a cross of 2000. The second is placed at 10000
// and moved back to 8000, the first falls from 1000 at 8000 to 0 at 10000, and the track is 16000
// long. The caller judges first before the pause is added.
void TMusicOptionsReader::ReadItem(TCompositeParams& params, const TIniObject& block, const TIniObject* successor,
                                   TTimelineState& state, bool first) {
  const int32_t crossMode = IniReadInteger(&block, u"CrossMode", 0);
  const int32_t pause = IniReadInteger(&block, u"Pause", 0);
  if (crossMode == 1 && pause > 0) {
    state.Position += pause;
    state.TrackLength += pause;
  }
  TCompositeItem* item = params.AddItem(block.ReadString(u"FileName", WideString()), Clamp32(state.Position));
  const int32_t duration = IniReadInteger(&block, u"Duration", 0);
  item->BeginTime = IniReadInteger(&block, u"StartTime", 0);
  item->Duration = duration;
  const int32_t volume = VolumeOf(block);
  AddFadeEnvelope(*item, duration, IniReadInteger(&block, u"FadeIn", 0), IniReadInteger(&block, u"FadeOut", 0),
                  volume);

  TVolumeParams* cross = nullptr;
  const int32_t crossIn = IniReadInteger(&block, u"Cross", 0);
  if (crossMode == 0 && crossIn > 0 && (cross = item->AddVolumeParams())) {
    cross->AddPoint(0, 0);
    cross->AddPoint(crossIn, 1000);
    // The first item still fades in, but has nothing before it to overlap.
    if (!first) {
      // The item overlaps the end of the one before it.
      state.Position -= crossIn;
      state.TrackLength -= crossIn;
      item->TimeLine = std::max(SaturatedExtent(crossIn, item->TimeLine), 0);
    }
  }
  const int32_t crossOut = successor ? IniReadInteger(successor, u"Cross", 0) : 0;
  if (successor && IniReadInteger(successor, u"CrossMode", 0) == 0 && crossOut > 0) {
    if (!cross) cross = item->AddVolumeParams();
    if (cross) {
      cross->AddPoint(SaturatedExtent(crossOut, duration), 1000);
      cross->AddPoint(duration, 0);
    }
  }
  LoadVolumeText(*item, block, item->BeginTime);
  state.Position += duration;
  state.TrackLength += duration;
  // Removed last, after the timeline has moved on, so a silent item still takes up its time.
  if (IniReadInteger(&block, u"Volume", 100) == 0) params.DeleteItem(item);
}

void TMusicOptionsReader::ComposeSound(const TIniObject* comment, const TExtraMusicItems& extras) {
  TOwned<TCompositeParams> params(New<TCompositeParams>());
  int64_t length = 0;
  if (comment && IsSoundFileName(comment->ReadString(u"FileName", WideString()))) {
    const int64_t pause = std::max(IniReadInteger(comment, u"Pause", 0), 0);
    const int64_t whole = IniReadInteger(comment, u"Duration", 0) + pause;
    length = AllowedSoundLength > 0 && AllowedSoundLength < whole ? AllowedSoundLength : whole;
    TCompositeItem* item = params->AddItem(comment->ReadString(u"FileName", WideString()), Clamp32(pause));
    item->BeginTime = IniReadInteger(comment, u"StartTime", 0);
    item->Duration = Clamp32(length);
    AddFadeEnvelope(*item, item->Duration, IniReadInteger(comment, u"FadeIn", 0),
                    IniReadInteger(comment, u"FadeOut", 0), VolumeOf(*comment));
    LoadVolumeText(*item, *comment, item->BeginTime);
  }
  for (const TExtraMusicItem& extra : extras) {
    TCompositeItem* item = params->AddItem(extra.FileName, extra.TimeLine);
    item->BeginTime = extra.BeginTime;
    item->Duration = extra.Duration;
    if (extra.Volume != 1.0f) {
      const int32_t volume = RoundToInt32(static_cast<double>(extra.Volume) * 1000);
      if (TVolumeParams* envelope = item->AddVolumeParams()) {
        envelope->AddPoint(0, volume);
        envelope->AddPoint(extra.Duration, volume);
      }
    }
    // The sound lasts to the latest end: a start of 2000 and a duration of 3500 need 5500. One
    // operand is widened first, so the sum cannot overflow.
    length = std::max(length, int64_t{extra.Duration} + extra.TimeLine);
  }
  params->Duration = Clamp32(std::max<int64_t>(length, 0));
  SoundText.clear();
  params->SaveToText(SoundText);
  SoundLength = params->Duration;
}

TExtraMusicItems TMusicOptionsReader::CollectVideoSounds(const TIniStorage& settings,
                                                         const TCommonIniSection& slide, int32_t slideIndex) {
  TVideoSoundWalk walk{settings, FindVideoBoss(settings.FindSection(u"main")), SlideWindowOf(settings, slide, slideIndex),
                       {}, {}};
  walk.Walk(slide, 0);
  // A plain return of a member would copy the list.
  return std::move(walk.Items);
}
