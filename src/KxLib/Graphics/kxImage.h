// Decoded pictures: the bitmap store, the image that holds a store, the
// registry of picture loaders by file extension, and the hooks that the
// scan-line image unit (SysImage) installs.
//
// A store knows its picture's name, size and pixel format and hands out bitmaps
// of any mip level in any format and bitmap class a caller asks for, making each
// on first request and keeping it for its own life. Level 0 is the whole
// picture; each further level halves the one above it (or is decoded directly
// by a loader that can). Levels go down to the first one that has a side of 1
// pixel; deeper and negative levels are refused with null.
//
// Threads: each store has its own re-entrant lock, held by GetBitmap for the
// whole request (decoding, halving, copying), so the loader thread and the
// renderers may ask one store at once. A store's producers (GetMipLevel,
// LoadMipLevel, decoder hooks) run under that lock and may call GetBitmap of the
// same store again, nothing else. The registry and the hooks are written during
// start-up only and read afterwards from any thread. An image has no lock: it
// belongs to one owner at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kxBitmap.h"
#include "kxLists.h"
#include "qpStreams.h"
#include "qpThreads2.h"

struct TImageParams {
  WideString FileName;
  int32_t Width = 0;
  int32_t Height = 0;
  TCommonPixelFormat* PixelFormat = nullptr;
};

// The bitmaps made for one mip level. Bitmap 0 is the decoded or halved one;
// the store owns the bitmaps from FirstOwned on (bitmap 0 may be someone else's).
struct TLevelCache {
  std::vector<TBitmap*> Bitmaps;
  int32_t FirstOwned = 0;
};

// The answer of a level producer; with Owned set the store takes the bitmap over.
struct TMipLevelResult {
  TBitmap* Bitmap = nullptr;
  bool Owned = false;
  int32_t Level = 0;
};

class TBitmapStore;

// Turns a directly decoded level before the store keeps it (a picture shown
// rotated); runs under the store's lock.
using TDecoderHook = void (*)(TBitmapStore* store, TMipLevelResult& result);
// Called once when a store is made, with its parameters, which it may change (a
// quarter turn swaps width and height); answers the store's decoder hook or null.
using TDecoderHookFactory = std::function<TDecoderHook(TImageParams& params)>;

class TBitmapStore : public TCommonRefObject {
public:
  TBitmapStore();

  // The bitmap of a level in a format (null: the level's own) and class (null:
  // any); owned by the store, so callers never free it. Null for a level below
  // 0 or beyond DeepestLevel.
  TBitmap* GetBitmap(int32_t level, TCommonPixelFormat* format = nullptr, TBitmapClass wantedClass = nullptr);

  const TImageParams& Params() const { return FParams; }
  int32_t Width() const { return FParams.Width; }
  int32_t Height() const { return FParams.Height; }
  TSize Size() const { return {FParams.Width, FParams.Height}; }
  TCommonPixelFormat* PixelFormat() const { return FParams.PixelFormat; }
  const WideString& FileName() const { return FParams.FileName; }
  // The first level with a side of 1 pixel (0 for a picture that has one).
  int32_t DeepestLevel() const;

  // The progress method given to every bitmap the store makes from now on.
  TBitmapProgress Progress();
  void SetProgress(TBitmapProgress progress);

  // Per-picture caches of renderers and drawers, found by class; the list owns
  // its items. Made on first use.
  TList* GetTags();

  // Holds the store's lock for a scope. A process-local lock: every drawn
  // picture takes it each frame, and as a mutex each taking was a call to the
  // system; nothing needs a mutex's recovery from an owner that ended holding it.
  TCriticalSection& Lock() { return *FLock; }

protected:
  // Makes the first bitmap of a level (Result.Level must be Level).
  virtual void GetMipLevel(int32_t level, TCommonPixelFormat* format, TBitmapClass wantedClass,
                           TMipLevelResult& result) = 0;
  // The bitmap itself when it has the format and class asked for, else null.
  virtual TBitmap* MatchBitmap(TBitmap* bitmap, TBitmapClass wantedClass, TCommonPixelFormat* format);
  void Dispose() override;

  TImageParams FParams;

private:
  TLevelCache& LevelCache(int32_t level);
  // The first bitmap of the level, made by GetMipLevel when the level is empty;
  // a match for the request when it already is one.
  TBitmap* BaseBitmap(int32_t level, TCommonPixelFormat* format, TBitmapClass wantedClass, TBitmap*& match);

  TOwned<TCriticalSection> FLock;
  std::vector<TLevelCache> FLevels;
  TOwned<TList> FTags;
  TBitmapProgress FProgress;
};

// A handle on a store: one reference held, and a copy of its parameters.
class TImage : public TCommonObject {
public:
  explicit TImage(TBitmapStore* store);

  // A new image on the same store; the caller owns it.
  virtual TImage* Clone();

  TBitmapStore* Store() const { return FStore.Get(); }
  const TImageParams& Params() const { return FParams; }
  int32_t Width() const { return FParams.Width; }
  int32_t Height() const { return FParams.Height; }
  // As the store's, for this image alone.
  TList* GetTags();

protected:
  void Dispose() override;

private:
  TRef<TBitmapStore> FStore;
  TImageParams FParams;
  TOwned<TList> FTags;
};

// --- Loaders ------------------------------------------------------------------------

// A loader: a store with its creator's reference, or null when it does not
// recognise the data (the stream then stays where it was given). On success it
// frees the stream when ownsStream is set, keeping what it needs itself.
using TImageLoader = TBitmapStore* (*)(TStream* stream, const WideString& fileName, bool ownsStream,
                                       const TDecoderHookFactory& hookFactory);

// Leading characters below 33 dropped, then one "*", and "." put in front
// unless the rest begins with one; empty stays empty.
WideString NormalizeImageExt(const WideString& ext);

// Appends a loader for its extensions (normalised). Called during start-up.
void RegisterImageLoader(TImageLoader loader, const std::vector<WideString>& extensions);

// Tries the loaders in registration order; with an extension in the name only
// those registered for it (ignoring case). A name ending in ".bmp" (lower case)
// whose data starts with the PNG signature counts as ".png". The stream is back
// at its position after every loader that answers null. With ownsStream the
// stream is freed when no store comes back (also when a loader raises, which
// passes to the caller).
TBitmapStore* LoadBitmapStore(TStream* stream, const WideString& fileName, bool ownsStream,
                              const TDecoderHookFactory& hookFactory);

// An image on the store LoadBitmapStore makes with the global decoder-hook
// factory (the image holds the store's only reference), or null.
TImage* LoadImageFromStreamEx(TStream* stream, const WideString& fileName, bool ownsStream);
// The stream stays the caller's.
TImage* LoadImageFromStream(TStream* stream, const WideString& fileName);
// Null for a file that does not exist or does not open, and when decoding raises.
TImage* LoadImageFromFile(const WideString& fileName);

// The deepest level whose width and height both still exceed the wanted size;
// 0 when level 0 does not. Wanted sizes must be above 0 (assertion).
int32_t ChooseMipLevel(TSize size, int32_t wantedWidth, int32_t wantedHeight);

// --- Hooks (installed by SysImage) ----------------------------------------------------------

// An image on a store around a ready bitmap (null for none); with owns the store
// takes the bitmap over.
using TImageFromBitmap = TImage* (*)(TBitmap* bitmap, bool owns, const WideString& fileName);
extern TImageFromBitmap ImageFromBitmap;
// The half turn, the clockwise and the counter-clockwise quarter turn.
extern TDecoderHook RotateImage180Hook;
extern TDecoderHook RotateImageRightHook;
extern TDecoderHook RotateImageLeftHook;
// The decoder-hook factory of LoadImageFromStream(Ex) and LoadImageFromFile;
// nothing in the player sets it.
extern TDecoderHookFactory ImageDecoderHookFactory;

// Unit shut-down: empties the loader registry.
void kxImageFinalize();
