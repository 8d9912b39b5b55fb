// The image object: one picture of the show on a slide, optionally grey or
// sepia, framed, cropped or fitted to an aspect (through the slide host's
// named pictures), cut into sprite cells animated in time, with a drop
// shadow. Texts, buttons and masks derive from it: they override the picture
// loading (LoadPicture) and the opacity, and reuse the drawing.
//
// The picture is loaded through the host's accessor and the image cache, so
// equal names share one decoded picture; it is loaded lazily at the first
// transform, preload or draw and kept until a setter drops it.
//
// Sprites: the picture is a grid of Columns x Rows cells (each below 1 counts
// as 1), of which the first Count are frames shown for their intervals, from
// Offset ms after the slide start, RepCount times (0: endlessly), the last
// frame staying after the last repetition. Cycles whose intervals sum to 0 ms
// or less show frame 0.
//
// Threads: as every slide object (kxZelObject.h).
#pragma once

#include <cstdint>
#include <vector>

#include "BorderPicture.h"
#include "ShadowGenerator2.h"
#include "kxZelObject.h"


// The most frames a sprite animation has (its intervals are kept per frame).
inline constexpr int32_t MaxAnimationFrames = 65536;

struct TImageAnimationParams {
  int32_t Columns = 1;
  int32_t Rows = 1;
  int32_t Count = 1;               // frames
  std::vector<int32_t> Intervals;  // ms, one per frame shown
  int32_t RepCount = 0;            // 0 endless
  double Offset = 0;               // ms after the slide start

  bool operator==(const TImageAnimationParams&) const = default;
};

// The frame durations of an "AnimInterval" text for count frames: the first
// count comma-separated items, each a decimal integer with an optional sign
// after blanks or tabs (nothing else before its comma); the last item read
// repeats for the frames after it. An empty text or a bad item among those
// read gives 100 ms for every frame. count is at least 1 and at most
// MaxAnimationFrames.
std::vector<int32_t> ParseAnimIntervals(const WideString& text, int32_t count);
// The number of frames of an animation: min(Count, Columns x Rows in 64
// bits, MaxAnimationFrames), at least 1.
int32_t AnimationFrameCount(const TImageAnimationParams& animation);
// The frame shown x ms after the animation's start (x below 0 counts as 0):
// the first frame whose running sum of intervals reaches the time within its
// cycle; after RepCount cycles (when not 0) the last frame. 0 without
// intervals or for a cycle of 0 ms or less.
int32_t AnimationFrameAt(const TImageAnimationParams& animation, double x);

enum : uint8_t { ipNone = 0, ipGrayscale = 1, ipSepia = 2 };

// The name of the picture a blank effect-buffer image shows.
inline constexpr char16_t EffectBufferPictureName[] = u"zaglushka for slide effect buffer";

class TZelImage : public TZelObject {
public:
  TZelImage(TZelObject* parent, const WideString& guid);

  // Loads the picture when none is loaded; true when there is one.
  virtual bool LoadPicture();
  virtual float GetImageOpacity() { return GetOpacity(); }
  virtual TImageDrawParams GetDrawParams();
  // The sprite frame of the key list's current time.
  int32_t CurrentFrame();
  void PrepareShadow();
  void SetAnimation(const TImageAnimationParams& animation);
  bool IsSprite() const { return Animation.Columns > 1 || Animation.Rows > 1; }

  void SetAntialiased(bool value);
  void SetFiltering(uint8_t value);
  void SetMipLodBias(float value);
  void SetImageName(const WideString& value);
  void SetProcessing(uint8_t value);
  void SetBorder(const TBorderParams& value);
  void SetMainImage(bool value);

  bool IsChanged() override;
  bool UpdateTransform(bool recursive) override;
  void DrawSelf(TDeviceDrawer* drawer) override;
  void ReadSettings(const TCommonIniSection* block, bool reread) override;
  void ResetDefaults() override;
  void Preload(TDeviceDrawer* drawer) override;
  void Unload(TDeviceDrawer* drawer) override;
  void ClearChanged(bool recursive) override;

  TImage* Picture() const { return FPicture.Get(); }
  TShadow* Shadow() const { return FShadow.Get(); }

  bool MainImage = false;
  bool ReplaceWithEffectBuffer = false;
  TBorderParams Border;
  bool Antialiased = true;
  uint8_t Filtering = 2;
  int32_t Level = 0;
  float MipLodBias = -0.5f;
  int32_t SourceWidth = 0, SourceHeight = 0;
  int32_t ShownFrame = 0;
  uint8_t Processing = ipNone;
  WideString ImageName;
  TImageAnimationParams Animation;
  uint8_t AlwaysOne = 1;
  bool AnimationHook = false;  // take the animation from the next picture's tags
  bool ShadowDirty = false;

protected:
  void Dispose() override;
  // The picture moves to the old one; the next use loads again.
  void DropPicture();
  // Takes the loaded picture over (the one before becomes the old one).
  void SetPicture(TImage* picture);
  void FreeOldPicture();
  // Width and Height from the picture (one sprite cell of it).
  void SizeFromPicture();
  // The anchor of the picture in its frame; texts add their shift.
  virtual TPointF DrawOffset();
  // The shadow's size measure and blur scale (texts and buttons their own).
  virtual float ShadowSizeMeasure();
  virtual float ShadowBlurScale(int32_t width, int32_t height);
  // The picture level for ScreenSize; sprites keep level 0 unless anySprite.
  void ChooseLevel(bool anySprite = false);

private:
  void LoadNamedPicture();
  void RunAnimationHook();

  TOwned<TShadow> FShadow;
  TOwned<TImage> FPicture;
  TOwned<TImage> FOldPicture;
};

// What FindMainImage finds.
struct TMainImageInfo {
  TZelObject* Image = nullptr;  // an image, or another kind marked main (a video)
  bool IsImage = false;         // exactly an image object
  WideString ImageName;
  int32_t Width = 0, Height = 0;  // of its picture, 0 while none is known
};

// The main-image lookups go through hooks that units of further kinds extend:
// each keeps the hook it finds, answers for its own kind and hands every
// other object to the one before; the image's own hooks pass each child back
// to the newest hook, so the whole subtree is covered by every kind.
using TClearMainImageHook = void (*)(TZelObject* object);
using TFindMainImageHook = TMainImageInfo (*)(TZelObject* object);
extern TClearMainImageHook ClearMainImageHook;
extern TFindMainImageHook FindMainImageHook;

// The main flag cleared on the object and on every descendant.
void ClearMainImage(TZelObject* object);
// The first object with the main flag in the subtree, depth first; Image is
// null when there is none.
TMainImageInfo FindMainImage(TZelObject* object);

// The kind of an object block in lower case; empty for a section.
WideString BlockKind(const TCommonIniSection* block);

// The default border of an image: flags off, band 3.4 % opaque white, zoom 100.
TBorderParams DefaultImageBorder();
// The border keys of a picture's block ("EnableBorder", "EnableCrop",
// "EnableAspect", "BorderWidth", "BorderColor", "CropRect", "AspectParams")
// over the default border; no source file.
TBorderParams ReadBorderSettings(const TCommonIniSection* block);
