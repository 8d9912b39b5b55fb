/*
 * Turns the settings of an opened show into the play lists and slide records that the player
 * schedules from. The constructor picks one of two readers, which first fix the show's options and
 * then walk the slides, because the slide code reads the synchronised, repeat and cut options back
 * from the members. Each slide walk collects the sections once, finds for each slide the next one
 * with a sound, and from that derives how long a sound may last. A list of either kind is kept
 * only if it can advance.
 */
#include "kxZelMusicSource2.h"

#include <algorithm>

#include "kxIniFile.h"
#include "kxLog.h"
#include "kxMusicOptionsReader.h"
#include "kxSaturate.h"
#include "kxZelSlideRandom.h"
#include "qpStringUtils.h"

namespace {

// Far above any authored play list; a count read from the show is cut here.
constexpr int32_t MaxPlayListEntries = 10000;

bool ReadKeyBool(const TIniSection* main, const char16_t* key, bool defaultValue) {
  return IniReadBool(main, key, defaultValue);
}

// The entries name + n and lengthKey + n for n = 1 .. count; entries without a
// name are left out, and so are named ones without a length of at least 0
// (logged).
void ReadFlatEntries(const TCommonIniSection& section, int32_t count, const WideString& nameKey,
                     const WideString& lengthKey, TPlayList& list) {
  // A negative count becomes 0, so the loop does not run.
  count = std::clamp(count, 0, MaxPlayListEntries);
  for (int32_t n = 1; n <= count; ++n) {
    const WideString name = section.ReadString(nameKey + IntToStrW(n), WideString());
    // The default of -1 makes a missing length look like a negative one, so a single test below
    // drops both.
    const int32_t length = IniReadInteger(&section, lengthKey + IntToStrW(n), -1);
    if (name.empty()) continue;
    if (length < 0) {
      GetLog()->Add(u"A music entry without a length is skipped: " + section.GetName() + u" " + nameKey +
                    IntToStrW(n));
      continue;
    }
    // Add places the entry at the running total, so skipped entries leave no gap in time.
    list.Add(name, length);
  }
}

}  // namespace

// --- TPlayList ------------------------------------------------------------------

void TPlayList::Clear() {
  // Repeat is left as it was; only the items and their total go.
  FItems.clear();
  FTotal = 0;
}

int32_t TPlayList::Append(const TMusicItemInfo& item) {
  // Grows 0, 1, 8, then doubling.
  if (FItems.size() == FItems.capacity()) FItems.reserve(FItems.empty() ? 1 : std::max<size_t>(8, FItems.size() * 2));
  FItems.push_back(item);
  // An item that lies inside the list does not extend it: start 1000 and length 500 leave a total
  // of 3000 unchanged.
  FTotal = std::max(FTotal, item.Start + item.Length);
  return Count() - 1;
}

// Lengths 3000 and 2000 added to an empty list start at 0 and 3000 and bring the total to 5000.
int32_t TPlayList::Add(const WideString& name, double length) { return Append({name, FTotal, 0, length}); }

// The source must be another list, since Clear runs before its size is read. 7 passes over 3 items
// give 21 entries with starts counted anew; Repeat and each item's Begin are not carried over.
void TPlayList::CopyShuffled(const TPlayList& source, int32_t passes) {
  Clear();
  std::vector<TSlideOrderEntry> order(source.FItems.size());
  for (size_t i = 0; i < order.size(); ++i) order[i].Slide = static_cast<int32_t>(i);
  for (int32_t pass = 0; pass < std::max(passes, 1); ++pass) {
    ShuffleByRandomKeys(order);
    for (const TSlideOrderEntry& entry : order) {
      const TMusicItemInfo& item = source.Item(entry.Slide);
      Add(item.Name, item.Length);
    }
  }
}

TMusicItemInfo TPlayList::ItemInfo(const TPlayList& list, int32_t index) {
  KX_ASSERT(index >= 0);
  // Must come before the modulo and division below, which would divide by zero.
  if (list.FItems.empty()) return TMusicItemInfo();
  TMusicItemInfo item = list.Item(index % list.Count());
  // With 3 items totalling 9000 ms, index 7 is item 1 in the third round, so its start moves by 2
  // x 9000 = 18000 ms.
  item.Start += (index / list.Count()) * list.FTotal;
  return item;
}

bool PlayListCanAdvance(const TPlayList& list, const WideString& what) {
  // An empty list is an ordinary case and is refused without a log entry.
  if (list.Count() == 0) return false;
  if (list.Total() > 0) return true;
  GetLog()->Add(u"A play list whose lengths total 0 is not played: " + what);
  return false;
}

// --- TZelMusicSource ------------------------------------------------------------

TZelMusicSource::TZelMusicSource(TZelSource* source) : FSource(source), FShowPlayList(New<TPlayList>(false)) {
  KX_ASSERT(source);
  const TIniSection* main = source->Main();
  if (const TIniObject* music = FindChildBlock(main, u"Music")) {
    ReadMusicObject(*music);
  } else {
    ReadFlatKeys();
  }
  // The list is emptied but the object stays, so ShowPlayList always has something to refer to.
  if (!PlayListCanAdvance(*FShowPlayList, u"the show's")) FShowPlayList->Clear();
}

void TZelMusicSource::Dispose() {
  FSlideInfos.clear();
  FShowPlayList.Reset();
  TCommonObject::Dispose();
}

void TZelMusicSource::ReadMusicObject(const TCommonIniSection& music) {
  const TIniSection* main = FSource->Main();
  UsesMusic = true;
  RandomMusic = false;
  RandomDisabled = ReadKeyBool(main, u"opt_disablemusicrandom", false);
  TOwned<TMusicOptionsReader> reader(New<TMusicOptionsReader>());
  reader->ReadMusic(&music, {}, RandomDisabled);
  // The show's music becomes a single entry, whatever the reader composed it from.
  if (reader->MusicLength > 0) FShowPlayList->Add(reader->MusicName, reader->MusicLength);
  // Taken before the same reader is run again for the slides.
  RepeatMusic = reader->Repeat;
  FShowPlayList->Repeat = RepeatMusic;
  Synchronised = ReadKeyBool(main, u"opt_syncmode", false);
  CutSounds = !ReadKeyBool(main, u"opt_fullyplaysound", false);
  // Comes last, as the slide code depends on Synchronised, CutSounds and RandomDisabled.
  BuildMusicObjectSlides(*reader);
}

void TZelMusicSource::ReadFlatKeys() {
  const TIniSection* main = FSource->Main();
  UsesMusic = ReadKeyBool(main, u"opt_usemusic", false);
  // Without music no slide records are made either, so GetSlideCount stays 0.
  if (!UsesMusic) return;
  Synchronised = ReadKeyBool(main, u"opt_syncmode", false);
  RepeatMusic = ReadKeyBool(main, u"opt_repeatmusic", true);
  FShowPlayList->Repeat = RepeatMusic;
  RandomMusic = ReadKeyBool(main, u"opt_rndmusic", false);
  CutSounds = !ReadKeyBool(main, u"opt_fullyplaysound", false);
  BuildFlatSlides();
  if (main)
    ReadFlatEntries(*main, IniReadInteger(main, u"opt_music_count", 0), u"opt_music", u"opt_lengthlist",
                    *FShowPlayList);
}

// Must be called once per slide in rising order, as a record's index is its slide's index. The
// list owns the record; the caller only fills it in.
TSlideMusicInfo* TZelMusicSource::NewSlideInfo(int32_t i) {
  TOwned<TSlideMusicInfo> info(New<TSlideMusicInfo>());
  info->Timing = FSource->Timeline()[static_cast<size_t>(i)];
  info->SlideNumber = i + 1 == FSource->SlideCount() ? 0 : i + 1;
  FSlideInfos.push_back(std::move(info));
  return FSlideInfos.back().Get();
}

double TZelMusicSource::SoundWindowEnd(int32_t i, const std::vector<int32_t>& nextSound) const {
  const TSlideInfoList& timeline = FSource->Timeline();
  if (CutSounds) return timeline[static_cast<size_t>(i)].End;
  // If the next sound is on slide index 5, the window ends with index 4. Without a later sound the
  // entry is the slide count, which gives the last slide's end.
  return timeline[static_cast<size_t>(nextSound[static_cast<size_t>(i)] - 1)].End;
}

namespace {

// The slide sections in playing order (null where a section is missing).
std::vector<TIniSection*> SlideSections(const TZelSource& source) {
  std::vector<TIniSection*> sections(static_cast<size_t>(source.SlideCount()));
  for (int32_t i = 0; i < source.SlideCount(); ++i) {
    sections[static_cast<size_t>(i)] = GetSlideSection(source.Settings(), i);
    if (!sections[static_cast<size_t>(i)])
      GetLog()->Add(u"Slide not Found: the slide at " + IntToStrW(i + 1) + u" has no music");
  }
  return sections;
}

// A sound comment of its own: a block "SoundComment" (or of that kind) in the
// slide's "Music" block that names a file.
bool HasSoundComment(const TIniSection* section) {
  const TIniObject* music = FindChildBlock(section, u"Music");
  if (!music) return false;
  for (const TIniObject* block = music->FirstObject(); block; block = music->NextObject(block))
    if ((block->GetValue() == u"TSoundComment" || LowerCaseW(block->GetName()) == u"soundcomment") &&
        IsSoundFileName(block->ReadString(u"FileName", WideString())))
      return true;
  return false;
}

// A missing section, an empty name and "@" all count as no sound.
bool HasFlatSound(const TIniSection* section) {
  const WideString sound = section ? section->ReadString(u"Sound", WideString()) : WideString();
  return !sound.empty() && sound != u"@";
}

// For every slide the index of the next slide after it whose section passes
// the test, or the slide count: found in one walk from the end, not once per
// slide (a show may hold 100,000 slides).
std::vector<int32_t> NextSlidesWith(const std::vector<TIniSection*>& sections, bool (*test)(const TIniSection*)) {
  std::vector<int32_t> next(sections.size());
  int32_t found = static_cast<int32_t>(sections.size());
  for (size_t i = sections.size(); i-- > 0;) {
    // Stored before the slide itself is tested, so a slide never names itself. With 4 slides and
    // sounds on 0 and 2 the result is 2, 2, 4, 4.
    next[i] = found;
    if (test(sections[i])) found = static_cast<int32_t>(i);
  }
  return next;
}

}  // namespace

void TZelMusicSource::BuildMusicObjectSlides(TMusicOptionsReader& reader) {
  const std::vector<TIniSection*> sections = SlideSections(*FSource);
  const std::vector<int32_t> nextSound = NextSlidesWith(sections, HasSoundComment);
  for (int32_t i = 0; i < FSource->SlideCount(); ++i) {
    // Made before the checks that may skip the slide, to keep records and slides aligned.
    TSlideMusicInfo* info = NewSlideInfo(i);
    const TIniSection* section = sections[static_cast<size_t>(i)];
    if (!section) continue;
    const TIniObject* music = FindChildBlock(section, u"Music");
    const TExtraMusicItems extras = TMusicOptionsReader::CollectVideoSounds(*FSource->Settings(), *section, i + 1);
    // Sounds from videos alone are enough to go on, even without a "Music" block.
    if (!music && extras.empty()) continue;
    // Must be set before ReadMusic: a slide starting at 4000 whose window ends at 10000 allows
    // 6000 ms.
    reader.AllowedSoundLength = RoundToInt32(SoundWindowEnd(i, nextSound) - info->Timing.Start);
    reader.ReadMusic(music, extras, RandomDisabled);
    if (reader.SoundLength > 0) {
      info->Sound = reader.SoundText;
      info->SoundLength = reader.SoundLength;
    }
    // Uses what the reader has just read for this slide, so it must run before the next ReadMusic.
    if (music) ReadSlidePlayList(*info, *section, &reader);
  }
}

void TZelMusicSource::BuildFlatSlides() {
  const std::vector<TIniSection*> sections = SlideSections(*FSource);
  const std::vector<int32_t> nextSound = NextSlidesWith(sections, HasFlatSound);
  for (int32_t i = 0; i < FSource->SlideCount(); ++i) {
    TSlideMusicInfo* info = NewSlideInfo(i);
    const TIniSection* section = sections[static_cast<size_t>(i)];
    if (!section) continue;
    if (HasFlatSound(section)) {
      info->Sound = section->ReadString(u"Sound", WideString());
      // Without a length of its own the sound fills its window (the loader
      // still ends it with its file).
      const int32_t length = IniReadInteger(section, u"SoundLength", -1);
      info->SoundLength = length >= 0 ? length : SoundWindowEnd(i, nextSound) - info->Timing.Start;
      // With cut sounds a length of 8000 on a 5000 ms slide becomes 5000, while 3000 stays.
      if (CutSounds) info->SoundLength = std::min(info->SoundLength, info->Timing.End - info->Timing.Start);
    }
    ReadSlidePlayList(*info, *section, nullptr);
  }
}

void TZelMusicSource::ReadSlidePlayList(TSlideMusicInfo& info, const TIniSection& section,
                                        TMusicOptionsReader* reader) {
  // A synchronised show ignores the slides' own lists.
  if (Synchronised || section.ReadString(u"UsePersonal", WideString()) != u"1" ||
      section.ReadString(u"MusicAction", WideString()) != u"2")
    return;
  TOwned<TPlayList> list;
  if (reader) {
    list.Reset(New<TPlayList>(reader->Repeat));
    if (reader->MusicLength > 0) list->Add(reader->MusicName, reader->MusicLength);
  } else {
    list.Reset(New<TPlayList>(RepeatMusic));
    ReadFlatEntries(section, IniReadInteger(&section, u"MusicCount", 0), u"SubMusic", u"SubMusicLength", *list);
  }
  // Otherwise the slide's PlayList stays null, as if it had asked for none.
  if (PlayListCanAdvance(*list, section.GetName())) info.PlayList = std::move(list);
}
