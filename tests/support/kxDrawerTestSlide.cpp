/*
 * Paints a fixed test picture through the drawing interface and answers questions about it pixel
 * by pixel. The pictures are computed from formulas once, in the constructors, and Draw only
 * places them. While it draws, Draw also rebuilds the list of outlines that the Near queries
 * search, so those queries describe the latest frame drawn. The free functions at the end read
 * single pixels of a result and compare or classify them.
 */
#include "kxDrawerTestSlide.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "SysBitmap.h"
#include "kxPixelFormat.h"

namespace {

using TPixelRule = std::function<uint32_t(int32_t x, int32_t y)>;

// Calls the rule once per pixel, row by row. The rule returns 0xAARRGGBB, copied as four bytes to
// match the 32-bit format.
TImage* PictureOf(int32_t w, int32_t h, const TPixelRule& rule) {
  TSysBitmap* bitmap = CreateSysBitmap(w, h, A8R8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = rule(x, y);
      std::memcpy(bitmap->ScanLine(y) + 4 * x, &p, 4);
    }
  return ImageFromBitmap(bitmap, true, u"test slide");
}

// Makes an opaque pixel. The clamp keeps a channel from spilling into its neighbour: the
// transition green can reach 40 + 191.7 + 95.8 = 327.5, which becomes 255. Fractions are cut off,
// not rounded.
uint32_t Rgb(double r, double g, double b) {
  auto c = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)); };
  return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

// Smooth shapes and a fine texture, as a photograph has both.
uint32_t PhotoPixel(int32_t x, int32_t y) {
  // The horizon waves between y = 80 and y = 160, so both branches below get a large area.
  const double sky = 180 - 0.4 * y, hill = 40 * std::sin(x * 0.03) + 120;
  // The remainder is 0..16, so the grain is -8..8. It depends on the position only, which makes
  // the picture the same on every run.
  const double grain = ((x * 37 + y * 101) % 17) - 8;
  if (y < hill) return Rgb(90 + 0.2 * x + grain, 140 + grain, sky + 60 + grain);
  return Rgb(60 + grain + 30 * std::sin(y * 0.2), 120 + 0.3 * (y - hill) + grain, 40 + grain);
}

// Block letters of 3 x 5 cells ("KX" and a bar), each cell 6 pixels: the
// coverage is 255 inside a stroke, with a soft row of 128 below each stroke.
constexpr const char* Letters[5] = {"X.X.X.X.XXX", "XX...X..X.X", "X....X..X.X", "XX..X.X.X.X", "X.X.X.X.XXX"};
constexpr int32_t Cell = 6;

// The picture is 13 x 7 cells for 11 x 5 letter cells; subtracting 1 leaves an empty cell on each
// side. Pixel (6, 6) falls in cell (0, 0), an X, and gets 255.
uint32_t LetteringPixel(int32_t x, int32_t y) {
  const int32_t cx = x / Cell - 1, cy = y / Cell - 1;
  auto ink = [](int32_t col, int32_t row) {
    return row >= 0 && row < 5 && col >= 0 && col < 11 && Letters[row][col] == 'X';
  };
  uint32_t alpha = 0;
  // Only the first pixel row under a stroke is soft. At (6, 36) the cell is (0, 5), below the
  // letters, but cell (0, 4) above it is an X, so alpha is 128.
  if (ink(cx, cy))
    alpha = 255;
  else if (y % Cell == 0 && ink(cx, cy - 1))
    alpha = 128;
  return alpha << 24 | 0x00FFFFFFu;
}

// Two cells of 64 x 64: rings in the first, a diagonal stripe in the second.
uint32_t SpritePixel(int32_t x, int32_t y) {
  // The centre lies between pixels 31 and 32. Rings are 6 pixels wide: r = 5 gives 0, blue; r = 7
  // gives 1, yellow.
  if (x < 64) {
    const double r = std::hypot(x - 31.5, y - 31.5);
    return static_cast<int32_t>(r / 6) % 2 ? Rgb(250, 220, 20) : Rgb(20, 60, 200);
  }
  return ((x - 64 + y) / 10) % 2 ? Rgb(230, 40, 40) : Rgb(240, 240, 240);
}

// Distance from p to the segment a-b, not to the endless line: t is the foot of the perpendicular,
// clamped to the ends. A segment of no length gives t = 0, the distance to a.
double Distance(const TPointF& p, const TPointF& a, const TPointF& b) {
  const double dx = b.X - a.X, dy = b.Y - a.Y, len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.X - (a.X + t * dx), p.Y - (a.Y + t * dy));
}

constexpr TPointF PhotoAt{16, 16}, LetteringAt{300, 16}, SpriteCentre{440, 150};
constexpr TRect VideoRect{16, 320, 16 + 160, 320 + 96};
constexpr int32_t GradientTop = 240, GradientSize = 60, GradientStep = 68;

}  // namespace

// Alpha and green play no part. Red 230 and blue 20 differ by 210, so First; an even mix with its
// opposite has 125 in both, so Neither.
TSlideHue HueOf(uint32_t pixel) {
  const int32_t r = static_cast<int32_t>(pixel >> 16 & 0xFF), b = static_cast<int32_t>(pixel & 0xFF);
  // Each family keeps 150 between red and blue; a blend of the two does not.
  if (r - b >= 100) return TSlideHue::First;
  if (b - r >= 100) return TSlideHue::Second;
  return TSlideHue::Neither;
}

TDrawerTestSlide::TDrawerTestSlide()
    : FPhoto(PictureOf(256, 192, PhotoPixel)),
      FLettering(PictureOf(13 * Cell, 7 * Cell, LetteringPixel)),
      FSprite(PictureOf(128, 64, SpritePixel)) {
  FBackground.Color1 = 0xFF203040;
  FBackground.Width = Width;
  FBackground.Height = Height;
  // The index is also the pattern number, so Draw can use one loop for fills and positions.
  for (int32_t kind = 0; kind < 9; ++kind) {
    FFills[kind].Pattern = static_cast<uint8_t>(kind);
    FFills[kind].Color1 = 0xFFF04010;
    FFills[kind].Color2 = 0xFF1030E0;
    FFills[kind].Width = GradientSize;
    FFills[kind].Height = GradientSize;
  }
}

// x and y are edge vectors, not points. The corners go round the shape, because Near joins each
// corner to the next and the last to the first.
void TDrawerTestSlide::AddOutline(const TPointF& origin, const TPointF& x, const TPointF& y) {
  FOutlines.push_back({{origin, {origin.X + x.X, origin.Y + x.Y}, {origin.X + x.X + y.X, origin.Y + x.Y + y.Y},
                        {origin.X + y.X, origin.Y + y.Y}},
                       false});
}

// Clearing first keeps outlines of an earlier frame out of the queries. The background comes first
// as it covers the whole slide; its own border gets no outline.
void TDrawerTestSlide::Draw(TDeviceDrawer* drawer) {
  FOutlines.clear();
  drawer->DrawGradient({0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, FBackground);
  drawer->DrawImage(FPhoto.Get(), {PhotoAt.X, PhotoAt.Y, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, DefaultImageDrawParams);
  AddOutline(PhotoAt, {256, 0}, {0, 192});

  TImageDrawParams tint = DefaultImageDrawParams;
  tint.TintOn = true;
  tint.TintColor = {255, 200, 40};
  drawer->DrawImage(FLettering.Get(), {LetteringAt.X, LetteringAt.Y, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, tint);
  // Each inked cell gets its own outline, shifted by the empty margin cell and one pixel taller to
  // take in the soft row. Cell (0, 0) starts at (306, 22) and is 6 x 7.
  for (int32_t row = 0; row < 5; ++row)
    for (int32_t col = 0; col < 11; ++col)
      if (Letters[row][col] == 'X')
        AddOutline({LetteringAt.X + (col + 1) * Cell, LetteringAt.Y + (row + 1) * Cell}, {Cell, 0}, {0, Cell + 1});

  // A step of 68 leaves 8 pixels between squares of 60. The last starts at 16 + 8 * 68 = 560 and
  // ends at 620, inside the slide.
  for (int32_t kind = 0; kind < 9; ++kind) {
    const TPointF at{static_cast<float>(16 + kind * GradientStep), GradientTop};
    drawer->DrawGradient({at.X, at.Y, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, FFills[kind]);
    AddOutline(at, {GradientSize, 0}, {0, GradientSize});
  }

  // The sprite turns about its cell's centre, 1.25 times its size.
  const int32_t column = FrameNumber % 2;
  // Frame 0 turns by 10 degrees, frame 1 by 25. No whole number of 15 degree steps from 10 reaches
  // a multiple of 90, so the sprite's edges stay slanted.
  const double angle = (10 + 15 * FrameNumber) * 3.14159265358979 / 180;
  const float c = static_cast<float>(1.25 * std::cos(angle)), s = static_cast<float>(1.25 * std::sin(angle));
  TImageDrawParams sprite = DefaultImageDrawParams;
  sprite.FrameColumns = 2;
  sprite.SourceRect = {column * 64, 0, column * 64 + 64, 64};
  drawer->MapFrameRect(sprite.SourceRect, column, 0);
  // The anchor counts in pixels of the whole picture, not of the cell: column 1 has its centre at
  // (96, 32).
  const TPointF anchor{static_cast<float>(column * 64 + 32), 32};
  drawer->DrawImage(FSprite.Get(), {SpriteCentre.X, SpriteCentre.Y, 0}, anchor, {c, s, 0}, {-s, c, 0}, sprite);
  // The scaled and turned edges of the cell. Going back half of both from the centre gives the
  // first corner; for frame 0 that is about (407.5, 103.7).
  const TPointF x{64 * c, 64 * s}, y{-64 * s, 64 * c};
  AddOutline({SpriteCentre.X - (x.X + y.X) / 2, SpriteCentre.Y - (x.Y + y.Y) / 2}, x, y);
  // AddOutline stores false, so the mark must be set while the sprite's outline is still the last
  // one.
  FOutlines.back().Sprite = true;

  DrawVideo(drawer);
}

void TDrawerTestSlide::DrawVideo(TDeviceDrawer* drawer) {
  const int32_t w = VideoRect.Right - VideoRect.Left, h = VideoRect.Bottom - VideoRect.Top;
  // The image is made by the drawer that shows it, so another drawer needs a new one. If none
  // could be made, the same drawer is not asked again.
  if (drawer != FVideoDrawer) {
    FVideoDrawer = drawer;
    FVideo = TRef<TYUVImage>::Adopt(drawer->CreateYUVImage(w, h));
  }
  // Reset before the early return, so a drawer without video does not keep the true of an earlier
  // one.
  VideoDrawn = false;
  if (!FVideo) return;
  // Bands of colour over a luma ramp, written each frame as a decoder does.
  TPlaneLock lock;
  if (FVideo->LockPlane(ypY, lock)) {
    // The remainder 0..219 gives luma 16..235. Each frame moves the ramp by 10.
    for (int32_t r = 0; r < h; ++r)
      for (int32_t x = 0; x < w; ++x) lock.Row(r)[x] = static_cast<uint8_t>(16 + (x + r + 10 * FrameNumber) % 220);
    FVideo->UnlockPlane(ypY, lock);
  }
  for (const int32_t plane : {ypU, ypV})
    if (FVideo->LockPlane(plane, lock)) {
      // The colour planes have half the size both ways, 80 x 48 here. U rises from 60 to 96 across
      // the columns, V falls from 200 to 180 down the rows.
      for (int32_t r = 0; r < h / 2; ++r)
        for (int32_t x = 0; x < w / 2; ++x)
          lock.Row(r)[x] = static_cast<uint8_t>(plane == ypU ? 60 + 4 * (x / 8 % 30) : 200 - 4 * (r / 8 % 30));
      FVideo->UnlockPlane(plane, lock);
    }
  FVideo->FinishFrame();
  TVideoDrawParams params;
  params.SourceRect = {0, 0, w, h};
  drawer->DrawYUVImage(FVideo.Get(), {static_cast<float>(VideoRect.Left), static_cast<float>(VideoRect.Top), 0},
                       {0, 0}, {1, 0, 0}, {0, 1, 0}, params);
  VideoDrawn = true;
}

bool TDrawerTestSlide::NearOutline(int32_t x, int32_t y, float distance) const { return Near(x, y, distance, false); }

bool TDrawerTestSlide::NearSpriteOutline(int32_t x, int32_t y, float distance) const {
  return Near(x, y, distance, true);
}

// Measures from the pixel's centre, hence the half. A distance equal to the limit counts as near;
// before the first Draw there are no outlines and the answer is false.
bool TDrawerTestSlide::Near(int32_t x, int32_t y, float distance, bool spriteOnly) const {
  const TPointF p{x + 0.5f, y + 0.5f};
  for (const TQuad& q : FOutlines)
    if (q.Sprite || !spriteOnly)
      for (int32_t i = 0; i < 4; ++i)
        if (Distance(p, q.Corner[i], q.Corner[(i + 1) % 4]) <= distance) return true;
  return false;
}

// The right and bottom edges are outside: x runs 16..175, y 320..415. The answer does not depend
// on VideoDrawn.
bool TDrawerTestSlide::InVideo(int32_t x, int32_t y) const {
  return x >= VideoRect.Left && x < VideoRect.Right && y >= VideoRect.Top && y < VideoRect.Bottom;
}

TTransitionTestSlide::TTransitionTestSlide(TSlideHue hue, int32_t width, int32_t height)
    : FPicture(PictureOf(width, height, [hue](int32_t x, int32_t y) {
        const bool line = x % 40 == 0 || y % 40 == 0;
        const double g = line ? 250 : 40 + 0.3 * x + 0.2 * y;
        // The remainders keep the gap at any picture size: strong stays above 206 and weak below
        // 52, so red and blue differ by more than the 100 that HueOf asks for.
        const double strong = 230 - 0.05 * (y % 480), weak = 20 + 0.05 * (x % 640);
        return hue == TSlideHue::First ? Rgb(strong, g, weak) : Rgb(weak, g, strong);
      })) {}

void TTransitionTestSlide::Draw(TDeviceDrawer* drawer) {
  drawer->DrawImage(FPicture.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, DefaultImageDrawParams);
}

// Alpha is left out, as the shifts stop at 16. For 0x102030 and 0x142038 the differences are 4, 0
// and 8, so the result is 8.
int32_t ChannelDistance(uint32_t a, uint32_t b) {
  int32_t d = 0;
  for (int32_t shift = 0; shift < 24; shift += 8)
    d = std::max(d, std::abs(static_cast<int32_t>((a >> shift) & 0xFF) - static_cast<int32_t>((b >> shift) & 0xFF)));
  return d;
}

// The position must lie inside the bitmap and a pixel must take 4 bytes; neither is checked here.
uint32_t PixelAt(const TSysBitmap& bitmap, int32_t x, int32_t y) {
  uint32_t p;
  std::memcpy(&p, bitmap.ScanLine(y) + 4 * x, 4);
  return p;
}
