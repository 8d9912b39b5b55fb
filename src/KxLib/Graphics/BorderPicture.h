// "PictureWithBorder: " pictures: a picture cropped, fitted to an aspect ratio,
// zoomed and offset, and optionally surrounded by a band of one colour.
//
// The name carries nineteen fields after the prefix, joined by ":":
//   BorderWidth; BorderColor as its bytes blue, green, red, alpha; CropLeftH,
//   CropTop, CropRightH, CropBottom, CropLeft, CropRight, Aspect, Zoom,
//   OffsetX, OffsetY; HasBorder, Crop, FitAspect as "1" or "0"; SourceFile,
//   which takes the rest of the name, colons included.
// Numbers are written with up to 6 decimals ("." as the point, trailing zeros
// cut) and bytes in decimal. Reading, a number or byte that does not parse
// gives 0 and a flag is set by any number but 0.
//
// Threads: everything here works on its arguments alone; DefaultBorderParams
// is never written.
#pragma once

#include <cstdint>

#include "kxColors.h"
#include "kxImage.h"

inline constexpr char16_t BorderNamePrefix[] = u"PictureWithBorder: ";

struct TBorderParams {
  bool HasBorder = false;  // draw the band
  bool Crop = false;       // apply the crops
  bool FitAspect = false;  // fit the visible part to Aspect
  WideString SourceFile;
  float BorderWidth = 0;  // percent of the picture's height
  TColorARGB BorderColor = 0;
  // Percent of the visible height.
  float CropLeftH = 0, CropTop = 0, CropRightH = 0, CropBottom = 0;
  // Percent of the visible width; a negative value means not set (the H crops apply).
  float CropLeft = 0, CropRight = 0;
  float Aspect = 0;  // width / height of the visible part; 0.001 or less keeps the picture's own
  float Zoom = 0;    // percent; outside 0.001..100 counts as 100
  float OffsetX = 0, OffsetY = 0;  // percent of half the free width and height; outside -100..100 count as 0
};

// Every field zero, no source file: what an object's border is reset to.
extern const TBorderParams DefaultBorderParams;

WideString FormatBorderName(const TBorderParams& params);
// Reads the fields after the prefix (whatever the prefix's letters are). The
// floats are always finite.
TBorderParams ParseBorderName(const WideString& name);
// Every field but SourceFile equal (floats exactly, so NaN never is).
bool SameBorderParams(const TBorderParams& a, const TBorderParams& b);

// The part of a width x height picture that stays visible, with the picture's
// columns counted at scale (0.001 or less, or NaN, counts as 1). Never empty
// for a picture of at least 1 x 1: a layout that leaves nothing gives the whole
// picture.
TRect GetBorderLayout(const TBorderParams& params, int32_t width, int32_t height, double scale);

// The size of the bordered picture of a picture of that size: the layout with
// the band around it. 0 x 0 when none can be made: a band (with HasBorder)
// whose width is not a finite percentage from 0 up, or a size beyond the bitmap
// bound.
TSize BorderCanvasSize(const TBorderParams& params, TSize pictureSize);

// A new 32-bit picture named FormatBorderName(params): the picture's layout
// copied as it is (alpha included) inside the band. The caller owns it; null
// when BorderCanvasSize gives 0 x 0 or the picture has no level 0.
TImage* RenderBorderPicture(TImage* picture, const TBorderParams& params);
