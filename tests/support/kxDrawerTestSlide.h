// The slide that the Direct3D and the software drawer are both tested with, a
// 640 x 480 item drawn through the drawing interface only: a photo-like
// picture at scale 1, tinted lettering (a coverage picture), the gradient
// kinds 0..8 side by side, a sprite of a 2 x 1 grid rotated and scaled, and a
// video frame (where the drawer makes one). Its frame number turns the sprite
// and chooses its cell, so fixed frames differ.
//
// It records the outlines of what it drew, so that a comparison of two drawers
// can leave out the bands along edges (where each drawer has its own coverage
// rule), and the video's rectangle (the software drawer draws no video).
#pragma once

#include <cstdint>
#include <vector>

#include "kxDrawManager2.h"

class TSysBitmap;

// Two full-screen pictures for transitions whose pixels tell which slide they
// belong to at any offset: every pixel of the first has red at least 150 above
// blue, every pixel of the second blue at least 150 above red; green and a
// grid of thin lines give each its structure.
enum class TSlideHue : uint8_t { First, Second, Neither };
// The slide a pixel (0x..RRGGBB) shows, by its hue; a blend of the two is neither.
TSlideHue HueOf(uint32_t pixel);

class TDrawerTestSlide : public TDrawItem {
public:
  static constexpr int32_t Width = 640, Height = 480;

  TDrawerTestSlide();

  void Draw(TDeviceDrawer* drawer) override;

  // True when the pixel's centre lies within the distance of an outline drawn.
  bool NearOutline(int32_t x, int32_t y, float distance) const;
  // True when that outline is the sprite's. The Direct3D drawer fades a sprite
  // frame out over half a texel (its frames' borders are transparent, so no
  // frame samples its neighbour); the software drawer ends it where it ends.
  bool NearSpriteOutline(int32_t x, int32_t y, float distance) const;
  // True inside the video frame's rectangle.
  bool InVideo(int32_t x, int32_t y) const;

  int32_t FrameNumber = 0;
  // Set after a frame that drew the video.
  bool VideoDrawn = false;

private:
  struct TQuad {
    TPointF Corner[4];  // in order around the outline
    bool Sprite = false;
  };
  bool Near(int32_t x, int32_t y, float distance, bool spriteOnly) const;
  void DrawVideo(TDeviceDrawer* drawer);
  void AddOutline(const TPointF& origin, const TPointF& x, const TPointF& y);

  TOwned<TImage> FPhoto, FLettering, FSprite;
  // The frame image of the drawer that drew the slide last (made by it).
  TDeviceDrawer* FVideoDrawer = nullptr;
  TRef<TYUVImage> FVideo;
  TShapeFillParams FBackground, FFills[9];
  std::vector<TQuad> FOutlines;
};

// A picture slide of the hue family for transitions, at the screen's size.
class TTransitionTestSlide : public TDrawItem {
public:
  TTransitionTestSlide(TSlideHue hue, int32_t width, int32_t height);
  void Draw(TDeviceDrawer* drawer) override;

private:
  TOwned<TImage> FPicture;
};

// The largest channel difference of two pixels (low three bytes).
int32_t ChannelDistance(uint32_t a, uint32_t b);
// The pixel (0xAARRGGBB) of a 32-bit bitmap.
uint32_t PixelAt(const TSysBitmap& bitmap, int32_t x, int32_t y);
