// The music of an opened show as the music player schedules it: the show's
// play list and playing options, and for every slide (in playing order) its
// sound and its own play list. Two settings layouts: a "Music" object in
// section "main" (composed by TMusicOptionsReader) or the older flat keys of
// "main" ("opt_usemusic", "opt_music" + n, ...).
//
// Bad settings never refuse the show: a missing length takes the default the
// settings imply, negative lengths and unnamed entries are dropped (logged),
// and a play list whose lengths total 0 is dropped, so the player never walks
// a list that cannot advance.
//
// Threads: made on one thread, then only read (by the music player thread).
#pragma once

#include <cstdint>
#include <vector>

#include "kxZelSource2.h"
#include "qpTypes.h"

class TCommonIniSection;
class TIniSection;
class TMusicOptionsReader;

// One entry of a play list.
struct TMusicItemInfo {
  WideString Name;    // a file name or a composite-sound text
  double Start = 0;   // ms: where it begins in the play list
  double Begin = 0;   // ms: where playing starts in the file
  double Length = 0;  // ms
};

// Music items played one after another.
class TPlayList : public TCommonObject {
public:
  explicit TPlayList(bool repeat) : Repeat(repeat) {}

  void Clear();
  // Appends the item; its index. Total = max(total, start + length).
  int32_t Append(const TMusicItemInfo& item);
  // Appends {name, start = total, begin 0, length}.
  int32_t Add(const WideString& name, double length);
  // Clears, then appends max(passes, 1) passes over the source's items (name and
  // length), each pass in an order shuffled by random keys; every pass starts
  // from the order of the pass before.
  void CopyShuffled(const TPlayList& source, int32_t passes);
  // Item (index mod count), its start moved by (index div count) x total; an
  // empty item for a list without items. A negative index is an assertion.
  static TMusicItemInfo ItemInfo(const TPlayList& list, int32_t index);

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const TMusicItemInfo& Item(int32_t i) const { return FItems[static_cast<size_t>(i)]; }
  double Total() const { return FTotal; }

  bool Repeat;

private:
  std::vector<TMusicItemInfo> FItems;
  double FTotal = 0;
};

// The music of one slide.
class TSlideMusicInfo : public TCommonObject {
public:
  TSlideTiming Timing;      // the slide's entry of the timeline
  int32_t SlideNumber = 0;  // 1-based; the last slide has 0
  WideString Sound;         // a file name or a composite text; empty: none
  double SoundBegin = 0;    // ms into the sound
  double SoundLength = 0;   // ms
  TOwned<TPlayList> PlayList;  // the slide's own list, or none
};

class TZelMusicSource : public TCommonObject {
public:
  // Reads the music of the source's settings; a null source is an assertion.
  explicit TZelMusicSource(TZelSource* source);

  int32_t GetSlideCount() const { return static_cast<int32_t>(FSlideInfos.size()); }
  // index 0 .. GetSlideCount() - 1.
  const TSlideMusicInfo& GetSlideInfo(int32_t index) const { return *FSlideInfos[static_cast<size_t>(index)]; }
  double GetShowDuration() const { return FSource->TotalDuration(); }
  const TPlayList& ShowPlayList() const { return *FShowPlayList; }
  TZelSource* Source() const { return FSource; }

  bool UsesMusic = false;
  bool Synchronised = false;
  bool RepeatMusic = false;
  bool RandomMusic = false;
  bool CutSounds = false;
  bool RandomDisabled = false;

protected:
  void Dispose() override;

private:
  void ReadMusicObject(const TCommonIniSection& music);
  void ReadFlatKeys();
  void BuildMusicObjectSlides(TMusicOptionsReader& reader);
  void BuildFlatSlides();
  TSlideMusicInfo* NewSlideInfo(int32_t i);
  // The end of the window a slide's sound may sound in: its own end with cut
  // sounds, else the end of the slide before the next slide with a sound of its
  // own (nextSound: that slide's index per slide, or the slide count).
  double SoundWindowEnd(int32_t i, const std::vector<int32_t>& nextSound) const;
  // The slide's own play list when it asks for one ("UsePersonal" 1, "MusicAction" 2).
  void ReadSlidePlayList(TSlideMusicInfo& info, const TIniSection& section, TMusicOptionsReader* reader);

  TZelSource* FSource;
  std::vector<TOwned<TSlideMusicInfo>> FSlideInfos;
  TOwned<TPlayList> FShowPlayList;
};

// Whether the player can move through a list: it has items and its lengths
// total more than 0 (a list that does not is logged with what).
bool PlayListCanAdvance(const TPlayList& list, const WideString& what);
