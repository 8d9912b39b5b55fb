// The parameters of shadow pictures and their "Shadow: " names.
//
// A name carries every field that the picture depends on, so the image cache
// keeps one picture per distinct shadow: "Shadow: " followed by thirteen
// fields joined by ":" - Width, Height, Blur, Contour, GradientKind,
// AlphaStart, AlphaEnd, blue, green, red, Opacity, SourceLevel, SourceFile.
// Integers and bytes are decimal; Blur is written in fixed notation with 16
// decimals and Opacity with 2, trailing zeros and a bare point cut, "." as the
// decimal point. SourceFile is the rest of the name, colons included, and is
// "N\A" for a shape shadow. InObjectPlane and ShapeOnly are not in the name.
//
// A name may come straight from a show's settings, so parsing never trusts a
// field: ParseShadowName reads what it can, and CheckShadowParams refuses a
// record that cannot be made into a picture before anything is allocated.
#pragma once

#include <cstdint>

#include "kxColors.h"
#include "qpExceptions.h"
#include "qpTypes.h"

KX_COMMON_EXCEPTION(EShadowError, TCommonException);

inline constexpr char16_t ShadowNamePrefix[] = u"Shadow: ";
// The source file of a shape shadow.
inline constexpr char16_t ShapeShadowSource[] = u"N\\A";

struct TShadowParams {
  WideString SourceFile;          // picture whose alpha casts the shadow; "N\A" for a shape
  int32_t Width = 0;              // size of the shadow's source in pixels (before halving)
  int32_t Height = 0;
  float Blur = 0;                 // in pixels
  TColorTriple Color;             // the shadow's colour
  float Opacity = 0;              // percent, 0..100
  int32_t Contour = 0;            // index of the contour preset, 0..9
  uint8_t AlphaStart = 0;         // gradient alphas of a shape shadow
  uint8_t AlphaEnd = 0;
  uint8_t GradientKind = 0;       // 0..8 (FillShadowShape)
  int32_t SourceLevel = 0;        // mip level of the source picture that is used
  bool InObjectPlane = false;     // the offset runs along the object's axes
  bool ShapeOnly = false;         // an image object casts a shape shadow
};

WideString FormatShadowName(const TShadowParams& params);
// Reads the fields after the prefix (from the 9th character on). A field that
// does not read as a number gives 0, GradientKind 8; a byte field outside
// 0..255 counts as not read. The floats read are always finite.
void ParseShadowName(const WideString& name, TShadowParams& params);
// True when the name begins with the prefix (exactly, as the names are made).
bool IsShadowName(const WideString& name);

// Every field but SourceFile equal (floats compared exactly).
bool SameShadowParams(const TShadowParams& a, const TShadowParams& b);

// Halves both sides while w x h > 700,000, then while a side is above 10,000;
// answers 2 to the power of the halvings (the pixel scale). A side never halves
// below 1; a size with a side below 1 is left alone and answers 1.
int32_t FitShadowSize(int32_t& width, int32_t& height);

// Scales a shape shadow's size to an area of 40,000 pixels with the same
// aspect: Width = round(sqrt(40000 r)), Height = round(sqrt(40000 / r)),
// r = Width / Height. A size with a side below 1 is left alone.
void NormalizeShapeSize(TShadowParams& params);

// The largest mip level a name may ask for (a picture within the bitmap bound
// has fewer levels).
inline constexpr int32_t MaxShadowSourceLevel = 30;

// Raises EShadowError when the record cannot be made into a picture: a size
// below 1 x 1 or beyond the bitmap bound (in 64 bits), a blur that is not
// finite or whose blurred masks would leave the bound, an opacity that is not
// finite, a contour outside the presets or a source level outside
// 0..MaxShadowSourceLevel.
void CheckShadowParams(const TShadowParams& params);

// The opacity as an alpha byte: trunc(opacity x 255 / 100), clamped to 0..255.
uint8_t ShadowAlpha(float opacity);
