// Lookups in the project settings that the video objects, the show music and
// the slide producer share: a video clip block by its clip GUID, the show's
// "VideoBoss" block, the first slide that shows a clip and its start time, and
// the names of shared video extractors. Also TTilesTag, the sprite information
// a picture may carry in its tags.
//
// Object blocks nest as deep as a text makes them; every walk here stops at
// MaxBlockNesting levels and logs what it skipped.
#pragma once

#include <cstdint>
#include <mutex>

#include "qpTypes.h"

class TCommonIniSection;
class TIniStorage;

// Far above what any authored show nests (a slide, a box, a viewport, a
// button's caption...); deeper blocks are skipped.
inline constexpr int32_t MaxBlockNesting = 64;

// The sprite information of a picture: its frames on a grid and their timing.
class TTilesTag : public TCommonObject {
public:
  int32_t Count = 0;  // frames
  int32_t Columns = 0;
  int32_t Rows = 0;
  int32_t Reserved[4] = {};
  WideString Intervals;  // comma-separated frame durations in milliseconds
  int32_t RepCount = 0;
};

// A new tag with the fields of another.
TTilesTag* CopyTilesTag(const TTilesTag& tag);

// The name that asks the slide host's block provider for the show's
// "VideoBoss" block: "tracks" while the unit runs, empty otherwise.
extern WideString TracksBlockName;

// Held while a clip block of the settings in memory is read or written: the
// video objects write their clips back on the slide loader thread while the
// show music reads them.
extern std::mutex VideoClipLock;

// The first nested block of kind "videoclip" (case ignored) whose "ClipGUID"
// is clipGuid (case-sensitive); null when none.
TCommonIniSection* FindVideoClip(const TCommonIniSection* block, const WideString& clipGuid);
// The first nested block whose kind is exactly "VideoBoss"; null when none.
TCommonIniSection* FindVideoBoss(const TCommonIniSection* section);
// Whether a "video" or "mainvideo" block (case ignored) with that "ClipGUID"
// (any clip when clipGuid is empty) lies anywhere below the section, depth
// first, "keypoint" blocks skipped.
bool ContainsVideo(const TCommonIniSection* section, const WideString& clipGuid);
// The start time (ms) of the first slide of section "main" that shows the clip:
// 0 for the first slide, else "opt_synchpos" + index of "main"; -1 without a
// document, a "main" section or such a slide.
double FindClipSlideStart(const TIniStorage* settings, const WideString& clipGuid);

// n in decimal, ":", then the text.
WideString FormatIndexedName(const WideString& text, int32_t n);
// Everything after the first ":" (empty without one).
WideString StripIndex(const WideString& text);

void kxShowLookupsInitialize();
void kxShowLookupsFinalize();
