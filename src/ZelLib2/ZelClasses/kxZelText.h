// The text object: lines of text on a slide, their macros replaced by facts of
// the slide and its main image, turned into vector outlines (stored in the
// show, or made from the installed fonts), rendered once as a picture at the
// resolution of their largest zoom and drawn like an image. A text of three
// different colours (normal, hover, pressed) is rendered white and tinted by
// the drawer, so a state change draws no new picture. The first child of a
// button is its caption: it takes the button's state, the skin's colour and
// no shadow, lets clicks through to the button and renders at its button's
// largest zoom.
//
// The rendered picture is a "Text: " name that the slide host makes, shared
// through the image cache by every equal text. Its scale is halved until it
// is at most 30000 pixels a side and 10,000,000 pixels in all. A scale that is
// no finite positive number, and a text of no height, render nothing.
//
// Threads: as every slide object (kxZelObject.h).
#pragma once

#include <cstdint>
#include <vector>

#include "kxTextMacros.h"
#include "kxTextProducer2.h"
#include "kxZelImage.h"

enum : uint8_t { tsNormal = 0, tsHover = 1, tsPressed = 2 };

// The largest side and area of a rendered text picture.
inline constexpr double MaxTextPictureSide = 30000;
inline constexpr double MaxTextPictureArea = 10000000;
// The longest text an object reads (UTF-16 units; a longer one is cut, with a
// log line): the picture holds at most MaxTextPictureArea pixels, and at 8 x 16
// pixels a character, about as small as a text stays legible, that is 78,125
// characters. A 10 MiB text cost 1.1 GB and 40 s before any window showed.
inline constexpr size_t MaxTextLength = static_cast<size_t>(MaxTextPictureArea) / (8 * 16);

// v - trunc(v): keeps the sign of v.
double SignedFraction(double v);
// The scale halved until the picture of a w1 x h1 text (at scale 1) keeps
// within the bounds; 0 when the scale is no finite positive number.
double BoundedRenderScale(double scale, double w1, double h1);

class TZelText : public TZelImage {
public:
  TZelText(TZelObject* parent, const WideString& guid);

  bool LoadPicture() override;
  TImageDrawParams GetDrawParams() override;
  // Renders the expanded lines at the scale of the text's largest zoom.
  void Render();
  // The lines with their macros replaced (as the last rendering made them).
  const std::vector<WideString>& ExpandedLines() const { return FExpandedLines; }
  const std::vector<WideString>& Lines() const { return FLines; }
  TVectorText* VectorText() const { return FVectorText.Get(); }

  void SetLines(const std::vector<WideString>& lines);
  void SetFontName(const WideString& value);
  void SetFontStyle(uint8_t value);
  void SetTextAlign(uint8_t value);
  void SetLineSpacing(int32_t value);
  void SetState(uint8_t value);
  void SetNormalColor(const TColorTriple& value);
  void SetHoverColor(const TColorTriple& value);
  void SetClickColor(const TColorTriple& value);
  void SetRasterize(bool value);
  void SetIsComment(bool value);
  // True when the three colours differ: rendered white and tinted.
  bool IsTinted() const;
  // The text is its button's caption (the button's first child).
  bool IsCaption() const;

  bool UpdateTransform(bool recursive) override;
  bool HitTest(const TPointF& screen, TPointF& local) override;
  void ReadSettings(const TCommonIniSection* block, bool reread) override;
  bool SetTime(bool recursive, double time) override;
  void ResetDefaults() override;

  TTextParams RenderParams;
  bool NeedsRender = true;
  bool TextWasEmpty = false;
  bool IsComment = false;
  double Time = 0;
  TColorTriple NormalColor{255, 255, 255}, HoverColor{255, 255, 255}, ClickColor{255, 255, 255};
  WideString FontName = u"Arial";
  uint8_t FontStyle = 0;
  uint8_t TextAlign = 1;
  int32_t LineSpacing = 0;
  uint8_t State = tsNormal;
  bool Rasterize = false;
  TSizeF LastRenderSize;
  TRectF Bounds;
  TPointF Shift;
  double RenderScale = 0;
  double ScaleCorrection = 1;
  double TextHeight = 0;
  WideString RasterizedGuid;

protected:
  void Dispose() override;
  double FitFactor(const TSize& container) const override;
  TPointF DrawOffset() override;
  float ShadowSizeMeasure() override;
  float ShadowBlurScale(int32_t width, int32_t height) override;

private:
  bool LoadRasterized();
  // The facts of the slide the macros are replaced by.
  TMacroFacts SlideFacts();
  double LargestKeyScale();
  // The rendering settings differ from those of the last rendering.
  bool RenderSettingsChanged() const;
  TColorTriple StateColor() const;

  std::vector<WideString> FLines;
  std::vector<WideString> FExpandedLines;
  bool FRenderTried = false;  // since the last transform
  TOwned<TVectorText> FVectorText;
  TOwned<TMacroResolver> FResolver;
  TOwned<TMTParser> FParser;
};

// The text to which every text of the subtree, exactly of the class, shows state 0.
void ResetTextStates(TZelObject* object);
