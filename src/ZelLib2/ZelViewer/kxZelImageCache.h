// The process-wide image cache: one decoded store per file name (ignoring case)
// and source, shared by every image made for it while one of them lives, and
// the placeholder pictures of files that cannot be shown.
//
// Threads: the slide loader thread and the GUI thread use the cache at once.
// The global lock is taken alone and briefly (lookup, handle creation, the
// release of a handle, source ids); a handle's lock is held for the whole
// decode of its name, and inside it the source's lock around each OpenStream.
// Two threads asking for one name and source share one handle: the second
// waits on the handle's lock and finds it loaded. Different names load in
// parallel. A handle is released only under the global lock, so a lookup never
// finds a dying one.
#pragma once

#include <vector>

#include "kxColors.h"
#include "kxImage.h"

class TFileSource;
class TImageHandle;
class TKeyItem;

// One cache entry: the store of a name for one source (null when even the
// placeholder could not be made).
class TImageHandle : public TCommonRefObject {
public:
  TImageHandle(TKeyItem* entries, uint32_t sourceId);

  uint32_t SourceId() const { return FSourceId; }
  TBitmapStore* Store() const { return FStore.Get(); }

protected:
  // Runs under the global lock (the last release): leaves the name's list (and
  // the name the cache, once no handle is left under it).
  void Dispose() override;

private:
  friend TImage* LoadCachedImage(TFileSource* source, const WideString& fileName);
  void Load(TFileSource* source, const WideString& fileName);

  TOwned<TSafeCriticalSection> FLock;
  TKeyItem* FEntries;
  TRef<TBitmapStore> FStore;
  bool FLoaded = false;
  uint32_t FSourceId;
};

// An image of the cache: holds a reference on its handle besides the store's.
class TZelAccessorImage : public TImage {
public:
  explicit TZelAccessorImage(TImageHandle* handle);

  TImage* Clone() override;
  TImageHandle* Handle() const { return FHandle; }

protected:
  // Releases the handle under the global lock.
  void Dispose() override;

private:
  TImageHandle* FHandle;
};

// The cached picture of the name for the source: the store of the first
// synthesis callback that answers, else of the loaders over the opened file,
// else a placeholder ("Image load error:" when the file opened, "Image not
// found:" when it did not). The caller owns the image; null when there is no
// store at all or the load callback stopped the load (which is then tried again
// by the next request). A loader that raises leaves the name unloaded and the
// exception passes to the caller.
TImage* LoadCachedImage(TFileSource* source, const WideString& fileName);

// A picture naming the file: its lines are the header ("Video load error:",
// "Video not found:", "Image load error:" or "Image not found:"), the name's
// last element, "Path:" and its folder, in opaque yellow on opaque blue at a
// quarter of the text producer's default font size.
TImage* MakePlaceholderImage(const WideString& fileName, bool loadError, bool video);
// The placeholder of a picture that could not be loaded.
inline TImage* LoadErrorPicture(const WideString& fileName) { return MakePlaceholderImage(fileName, true, false); }

// The widest placeholder picture, in pixels; and the longest line it names,
// in UTF-16 code units (the width at about 4 pixels per character: a name of
// the show cannot make a picture of hundreds of megabytes).
inline constexpr int32_t MaxPlaceholderWidth = 16384;
inline constexpr size_t MaxPlaceholderLineLength = 4096;

inline constexpr TColorARGB PlaceholderTextColor = 0xFFFFFF00;
inline constexpr TColorARGB PlaceholderBackground = 0xFF0000FF;
inline constexpr double PlaceholderScale = 0.25;

// Draws lines of text in the text producer's default font: (lines, text colour,
// background colour, scale) -> an image the caller owns, at most
// MaxPlaceholderWidth wide (lines too wide are cut at their end), or null when
// the text cannot be drawn (no vectorizer). Installed by the text producer's
// unit at start-up; while none is installed, or when it answers null, the
// placeholder is a plain picture of the background colour at an estimate of
// the text's size, as wide at most.
using TPlaceholderTextRenderer = TImage* (*)(const std::vector<WideString>& lines, TColorARGB textColor,
                                             TColorARGB background, double scale);
extern TPlaceholderTextRenderer PlaceholderTextRenderer;

// The lines MakePlaceholderImage draws, each cut to MaxPlaceholderLineLength.
std::vector<WideString> PlaceholderLines(const WideString& fileName, bool loadError, bool video);
// Cuts the line to at most length code units (one less rather than half a surrogate pair).
void CutPlaceholderLine(WideString& line, size_t length);

// A new source id (under the global lock).
uint32_t NextFileSourceId();
// How many handles are alive.
int32_t LiveImageHandles();
// Whether the cache holds an entry list for the name (it goes with its last handle).
bool IsImageNameCached(const WideString& fileName);

void kxZelImageCacheInitialize();
// Frees the cache's hash list and lock only when no handle lives any more.
void kxZelImageCacheFinalize();
