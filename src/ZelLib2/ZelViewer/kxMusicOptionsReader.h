// The reader of a show's music blocks: a "Music" object of the project
// settings holds tracks ("TMusicTrack") of items ("TMusicItem"), options
// ("TMusicOptions") and a sound comment ("TSoundComment"). ReadMusic turns such
// a block into one composite sound (the audio engine opens its text like a file
// name): tracks start together at 0 and play in parallel, the items of a track
// one after another, with pauses, fades and cross-fades. The sound comment,
// together with the sound tracks of a slide's video objects, becomes a second
// composite sound.
//
// Times are whole milliseconds; the sums along a timeline are 64-bit and
// clamped to the int32 range where they become composite times. Blocks nest as
// deep as a text makes them: every walk stops at MaxBlockNesting levels.
//
// Threads: a reader is used by one thread at a time (the music source reads
// the show on the thread that makes the music player).
#pragma once

#include <cstdint>
#include <vector>

#include "qpTypes.h"

class TCommonIniSection;
class TCompositeParams;
class TIniStorage;
class TIniObject;

// The prefix of a sound that the music loader opens from disk, not from the show.
inline constexpr char16_t LoadFromDiskPrefix[] = u"LoadFromDisk:";

// A sound of a video object, mixed into its slide's sound.
struct TExtraMusicItem {
  WideString FileName;
  int32_t TimeLine = 0;   // ms on the slide's timeline
  int32_t BeginTime = 0;  // ms into the file
  int32_t Duration = 0;   // ms
  float Volume = 1.0f;    // 1 = unchanged
};
using TExtraMusicItems = std::vector<TExtraMusicItem>;

class TMusicOptionsReader : public TCommonObject {
public:
  TMusicOptionsReader();

  // Composes the music of a "Music" block (null: none, only the sound of the
  // extra items) with the items of each random track shuffled unless random is
  // disabled; fills every result below.
  void ReadMusic(const TCommonIniSection* music, const TExtraMusicItems& extras, bool randomDisabled);
  // The sort key of table entry (counter mod 256), drawn in 1 .. 16,776,960 the
  // first time the entry is used; the counter moves on.
  int32_t NextRandomKey();
  // The sounds of the video objects of a slide's section. slideIndex is the
  // slide's 1-based playing position, whose window the sounds must fit; 0 takes
  // it from the section's name ("Slide" + N).
  static TExtraMusicItems CollectVideoSounds(const TIniStorage& settings, const TCommonIniSection& slide,
                                             int32_t slideIndex = 0);

  // Results of the last ReadMusic.
  WideString MusicName;    // the composite text of the music
  int32_t MusicLength = 0;  // ms: the longest track
  std::vector<WideString> FileNames;  // the file of every item, in reading order
  bool Repeat = false;
  int32_t MuteVolume = 100;
  bool Random = false;       // the last track's "IsRandom"
  WideString SoundText;      // the composite text of the sound comment and extras
  int32_t SoundLength = 0;   // ms
  // Set before reading a slide's sound comment; 0 or less: no limit.
  int32_t AllowedSoundLength = 0;

private:
  struct TTimelineState {
    int64_t Position = 0;
    int64_t TrackLength = 0;
  };
  // An entry of the walk: a track (which becomes a break) or an item.
  struct TEntry {
    const TIniObject* Block = nullptr;
    bool Track = false;
  };

  void CollectEntries(const TCommonIniSection& block, std::vector<TEntry>& entries,
                      const TIniObject*& comment, int32_t depth);
  void ShuffleRandomTracks(std::vector<TEntry>& entries, bool randomDisabled);
  void ReadItem(TCompositeParams& params, const TIniObject& item, const TIniObject* successor,
                TTimelineState& state, bool first);
  void ComposeSound(const TIniObject* comment, const TExtraMusicItems& extras);

  int32_t FKeyCounter = 0;
  int32_t FKeys[256] = {};
};

// The child block of a section named name (case ignored); null when none.
TIniObject* FindChildBlock(const TCommonIniSection* section, const WideString& name);
// Whether a sound comment names a file: not empty, and not "error" in any case.
bool IsSoundFileName(const WideString& fileName);
