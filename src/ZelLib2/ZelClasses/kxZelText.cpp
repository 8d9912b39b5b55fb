/*
 * Renders lines of text, with their macros expanded, into a picture big enough for the largest
 * zoom of its keys, then places, tints and hit-tests it. Setters drop the picture or mark it
 * stale, and UpdateTransform calls LoadPicture, which decides whether Render has to run. Render
 * measures the text at scale 1, adjusts the keys to a changed size, picks a bounded scale and asks
 * the host's accessor for the picture. Placement and drawing then rely on the Bounds, Shift and
 * RenderParams it left behind. With Rasterize on, a stored picture is loaded by ImageName instead.
 */
#include "kxZelText.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "kxIniFile.h"
#include "kxLog.h"
#include "kxRectUtils.h"
#include "kxSaturate.h"
#include "kxTextParams.h"
#include "kxUTF8.h"
#include "kxZelObjects4.h"
#include "kxZelSlide.h"
#include "kxZelSlideHost.h"
#include "qpStringUtils.h"

namespace {

// Unlike a dynamic_cast, this rejects classes derived from TZelText; null gives false.
bool IsText(TZelObject* object) { return object && typeid(*object) == typeid(TZelText); }

// Packs the colour as 0xRRGGBB, the form IniReadRGB takes for its default: 255, 128, 0 gives
// 0xFF8000.
int32_t TripleToInt(const TColorTriple& c) { return c.R << 16 | c.G << 8 | c.B; }

bool SameColors(const TColorTriple& a, const TColorTriple& b, const TColorTriple& c) {
  return SameTriple(a, b) && SameTriple(b, c);
}

// Each text of the subtree (exactly of the class) through the routine.
template <class F>
void ForEachText(TZelObject* object, const F& f) {
  // The object itself comes before its children. It must not be null: IsText would accept that,
  // but the loop below calls it.
  if (IsText(object)) f(static_cast<TZelText*>(object));
  for (int32_t i = 0; i < object->ChildCount(); ++i) ForEachText(object->Child(i), f);
}

}  // namespace

// Truncation goes towards zero, so the sign is kept: 2.75 gives 0.75 and -2.75 gives -0.75.
double SignedFraction(double v) { return v - std::trunc(v); }

// A result of 0 tells Render to make no picture; a NaN, infinite, zero or negative scale ends
// there. Otherwise the scale is halved until both sides, the area and the scale itself are within
// their limits, so 8 is tried as 4, then 2, and so on.
double BoundedRenderScale(double scale, double w1, double h1) {
  if (!(std::isfinite(scale) && scale > 0)) return 0;
  // Finite sides halve into the bounds in at most about 1100 steps.
  while (scale * h1 > MaxTextPictureSide || scale * w1 > MaxTextPictureSide ||
         w1 * h1 * scale * scale > MaxTextPictureArea || scale > MaxTextScale)
    scale /= 2;
  return scale;
}

void ResetTextStates(TZelObject* object) {
  ForEachText(object, [](TZelText* text) { text->SetState(tsNormal); });
}

// --- TZelText -------------------------------------------------------------------------

TZelText::TZelText(TZelObject* parent, const WideString& guid) : TZelImage(parent, guid) {}

void TZelText::Dispose() {
  // The button must forget its caption while Parent() can still be asked, or it would keep
  // pointing at a disposed text.
  if (IsCaption()) static_cast<TZelButton*>(Parent())->SetCaption(nullptr);
  // The parser was built on the resolver's pointer, so it goes first.
  FParser.Reset();
  FResolver.Reset();
  FVectorText.Reset();
  TZelImage::Dispose();
}

void TZelText::ResetDefaults() {
  TZelImage::ResetDefaults();
  // The lambda holds a bare this, so the resolver must not outlive the text. The facts are
  // gathered when the resolver asks for them, not at this point.
  FResolver.Reset(New<TMacroResolver>([this] { return SlideFacts(); }));
  FParser.Reset(New<TMTParser>(FResolver.Get()));
  FLines = {DefaultText};
  NormalColor = HoverColor = ClickColor = TColorTriple{255, 255, 255};
  RenderParams = DefaultTextParams;
  ShadowEnable = true;
  // The first child of a button is its caption: inked in the skin's colour,
  // without shadow, and the button is what the pointer finds.
  if (auto* button = dynamic_cast<TZelButton*>(Parent()); button && IndexInParent() == 0) {
    TranspForClick = true;
    ShadowEnable = false;
    button->SetCaption(this);
    NormalColor = HoverColor = ClickColor = button->SkinTextColor;
  }
}

// The button's own pointer decides, not the position among its children, so a text that is no
// longer the first child can still be the caption.
bool TZelText::IsCaption() const {
  auto* button = dynamic_cast<TZelButton*>(Parent());
  return button && button->Caption() == this;
}

// Without a slide, or without a host, the facts that depend on it keep the defaults of
// TMacroFacts.
TMacroFacts TZelText::SlideFacts() {
  TMacroFacts facts;
  TZelObject* root = GetSlide();
  if (auto* slide = dynamic_cast<TZelSlide*>(root)) facts.SlideIndex = slide->Index;
  if (TZelSlideHost* host = GetHost()) {
    facts.SlideCount = host->SlideCount;
    facts.Accessor = host->Accessor();
  }
  const TMainImageInfo main = FindMainImage(root);
  facts.HasMainImage = main.Image != nullptr;
  facts.MainImageIsImage = main.IsImage;
  facts.ImageName = main.ImageName;
  facts.ImageWidth = main.Width;
  facts.ImageHeight = main.Height;
  return facts;
}

// --- Setters -------------------------------------------------------------------------------

void TZelText::SetLines(const std::vector<WideString>& lines) {
  if (FLines == lines) return;
  FLines = lines;
  // The line texts are not part of RenderSettingsChanged, so this flag is what makes LoadPicture
  // render them.
  NeedsRender = true;
  Changed[zcSettings] = 1;
}

void TZelText::SetFontName(const WideString& value) {
  if (FontName == value) return;
  FontName = value;
  // NeedsRender is not set here or in the next two setters: LoadPicture notices the difference
  // from RenderParams by itself.
  DropPicture();
  Changed[zcSettings] = 1;
}

void TZelText::SetFontStyle(uint8_t value) {
  if (FontStyle == value) return;
  FontStyle = value;
  DropPicture();
  Changed[zcSettings] = 1;
}

void TZelText::SetLineSpacing(int32_t value) {
  if (LineSpacing == value) return;
  LineSpacing = value;
  DropPicture();
  Changed[zcSettings] = 1;
}

void TZelText::SetTextAlign(uint8_t value) {
  // The picture is not dropped for a new alignment; RenderSettingsChanged finds it and Render then
  // replaces the picture.
  if (TextAlign != value) Changed[zcSettings] = 1;
  TextAlign = value;
}

void TZelText::SetState(uint8_t value) {
  if (State != value) Changed[zcPlacement] = 1;  // a redraw in another tint, no rendering
  State = value;
}

// With three equal colours the picture is rendered in that colour; otherwise it is rendered white
// and coloured when drawn.
bool TZelText::IsTinted() const { return !SameColors(NormalColor, HoverColor, ClickColor); }

// A new colour renders again, unless the picture is tinted before and after.
#define KX_TEXT_COLOR_SETTER(Name, Field)                 \
  void TZelText::Name(const TColorTriple& value) {        \
    if (SameTriple(Field, value)) return;                 \
    const bool tinted = IsTinted();                       \
    Field = value;                                        \
    if (tinted && IsTinted()) return;                     \
    NeedsRender = true;                                   \
    Changed[zcSettings] = 1;                              \
  }
// With red, green and blue set, a new hover colour needs no rendering, because the picture is
// white before and after. With three whites, a red hover colour does: the text changes from an
// untinted to a tinted picture.
KX_TEXT_COLOR_SETTER(SetNormalColor, NormalColor)
KX_TEXT_COLOR_SETTER(SetHoverColor, HoverColor)
KX_TEXT_COLOR_SETTER(SetClickColor, ClickColor)
#undef KX_TEXT_COLOR_SETTER

void TZelText::SetRasterize(bool value) {
  if (Rasterize == value) return;
  Rasterize = value;
  DropPicture();
  Changed[zcSettings] = 1;
}

// Turning the mark on first clears it on the slide's texts, so the last one set wins. Turning it
// off touches this text alone.
void TZelText::SetIsComment(bool value) {
  if (value) ForEachText(GetSlide(), [](TZelText* text) { text->IsComment = false; });
  IsComment = value;
}

// --- Settings ------------------------------------------------------------------------------

void TZelText::ReadSettings(const TCommonIniSection* block, bool reread) {
  static const WideString aligns[] = {u"Left", u"Center", u"Right"};
  WideString joined = block->ReadString(u"Text", DefaultText);
  if (joined.size() > MaxTextLength) {
    GetLog()->Add(u"A text longer than " + IntToStrW(static_cast<int64_t>(MaxTextLength)) +
                  u" characters is cut: " + block->GetName());
    // Not inside a surrogate pair.
    const WideChar last = joined[MaxTextLength - 1];
    // These values are the first half of a surrogate pair. If the last unit to be kept is one, its
    // partner would be cut away, so it is dropped too and the text ends one unit below the limit.
    const bool pairCut = last >= 0xD800 && last <= 0xDBFF;
    joined.resize(MaxTextLength - (pairCut ? 1 : 0));
  }
  TextWasEmpty = joined.empty();
  std::vector<WideString> lines;
  SplitTextLines(joined, lines);
  SetLines(lines);
  TColorTriple color;
  IniReadRGB(block, u"TextColor", color, 0xFFFFFF);
  // This must come before the hover and click colours, which fall back to NormalColor. A block
  // with TextColor alone thus ends with three equal colours and an untinted text.
  SetNormalColor(color);
  IniReadRGB(block, u"TextColorHover", color, TripleToInt(NormalColor));
  SetHoverColor(color);
  IniReadRGB(block, u"TextColorClick", color, TripleToInt(NormalColor));
  SetClickColor(color);
  SetFontName(block->ReadString(u"FontName", u"Arial"));
  SetFontStyle(ReadFontStyle(block, u"FontStyle"));
  // The default 1 is Center, and the clamp to 0 .. 2 comes before the narrowing to a byte.
  SetTextAlign(static_cast<uint8_t>(std::clamp(IniReadEnum(block, u"TextAlign", aligns, 1), 0, 2)));
  SetLineSpacing(IniReadInteger(block, u"LineSpacing", 0));
  SetRasterize(IniReadBool(block, u"Rasterize", false));
  RasterizedGuid = block->ReadString(u"RasterizedGUID", WideString());
  SetIsComment(BlockKind(block) == u"textcomment");
  // For a rasterized text, 0 x 0 means that LoadRasterized takes the size from the picture.
  // Otherwise Render replaces these values with the measured ones.
  const TPoint box = IniReadPoint(block, u"BlackBoxSize", {0, 0});
  Width = box.X;
  Height = box.Y;
  Shift = {static_cast<float>(IniReadFloat(block, u"ShiftX", 0)), static_cast<float>(IniReadFloat(block, u"ShiftY", 0))};
  TZelImage::ReadSettings(block, reread);
  if (IsCaption()) TranspForClick = IniReadBool(block, u"TranspForClick", true);
  SetAntialiased(false);
  DropPicture();
  NeedsRender = true;
}

bool TZelText::SetTime(bool recursive, double time) {
  // Kept so that Render can evaluate the keys again at the same moment after it has rescaled them.
  Time = time;
  return TZelImage::SetTime(recursive, time);
}

// --- Picture ---------------------------------------------------------------------------------

bool TZelText::LoadRasterized() {
  if (Picture()) return true;
  TZelSlideHost* host = GetHost();
  if (!host) return false;
  TImage* picture = host->Accessor()->LoadImage(ImageName);
  if (!picture) return false;  // size and line height stay as they were
  SetPicture(picture);
  FreeOldPicture();
  if (Width == 0 && Height == 0) {
    Width = picture->Width();
    Height = picture->Height();
  }
  ShadowDirty = true;
  const double n = static_cast<double>(FLines.size());
  // The height is n lines plus n - 1 gaps, each gap being LineSpacing / 200 of a line. Three lines
  // at spacing 100 in a height of 400 give 3 + 2 * 0.5 = 4, so a line is 100 high. At spacing -300
  // the divisor is 0 and the whole height is taken.
  const double divisor = n + (n - 1) * LineSpacing / 200;
  // A spacing that leaves no room between the lines counts the picture as one line.
  TextHeight = divisor > 0 && std::isfinite(divisor) ? Height / divisor : Height;
  return true;
}

// Compares with what the last Render used. Lines and colours are not covered here; their setters
// set NeedsRender.
bool TZelText::RenderSettingsChanged() const {
  return RenderParams.FontName != FontName || RenderParams.Style != FontStyle || RenderParams.Alignment != TextAlign ||
         RenderParams.LineSpacing != LineSpacing;
}

bool TZelText::LoadPicture() {
  if (Rasterize) return LoadRasterized();
  // A text that rendered no picture (no scale yet) tries again at its next
  // transform, not while the slide is drawn: the extents pass of a rendering
  // would change the objects drawn before it.
  const bool retry = !Picture() && !FRenderTried;
  if (retry || NeedsRender || RenderSettingsChanged()) {
    // Cleared before the call, so a Render that returns early does not leave the request standing.
    // FRenderTried holds off further tries until UpdateTransform clears it.
    NeedsRender = false;
    FRenderTried = true;
    Render();
  }
  return Picture() != nullptr;
}

// The picture is rendered for the largest zoom so that it need not be enlarged at any key. Keys
// with scales 100, 120 and 250 give 250; without keys the current values count.
double TZelText::LargestKeyScale() {
  // A caption grows with its button.
  TKeyPoints* keys = IsCaption() ? Parent()->Keys() : Keys();
  double m = 0;
  for (int32_t k = 0; k < keys->Count(); ++k) {
    const TKeyValues& v = keys->Get(k)->Values();
    m = std::max({m, static_cast<double>(v.ScaleX), static_cast<double>(v.ScaleY)});
  }
  if (keys->Count() == 0) m = std::max(keys->Current.ScaleX, keys->Current.ScaleY);
  return m;
}

void TZelText::Render() {
  TZelObject* slide = GetSlide();
  TZelSlideHost* host = GetHost();
  if (!host) return;
  if (!slide->Laying) slide->ComputeExtents();

  RenderParams = DefaultTextParams;
  RenderParams.FontName = FontName;
  RenderParams.Style = FontStyle;
  RenderParams.Alignment = TextAlign;
  RenderParams.LineSpacing = LineSpacing;
  // A tinted text is rendered white because GetDrawParams supplies the colour of the state later.
  RenderParams.Color = IsTinted() ? 0xFFFFFFFFu : ColorWithAlpha(255, NormalColor);
  FExpandedLines.clear();
  for (const WideString& line : FLines) FExpandedLines.push_back(FParser->Expand(line));

  const TFontParams font = TextParamsToFontParams(RenderParams);
  // Emptied first, so that after an exception the pointer is null and the check below ends the
  // rendering without a picture.
  FVectorText.Reset();
  try {
    FVectorText.Reset(host->LoadVectorText(FormatVectTextName(FExpandedLines, font), FExpandedLines, RenderParams));
  } catch (const std::exception& e) {
    GetLog()->Add(u"The text \"" + Name + u"\" cannot be vectorised: " + UTF8ToWideLenient(e.what()));
  }
  DropPicture();
  FreeOldPicture();
  if (!FVectorText) return;
  TSizeF size;
  GetVectorTextSize(*FVectorText, size, 1, LineSpacing);
  const double w1 = size.Width, h1 = size.Height;
  // A text of no height has nothing to render.
  if (!(h1 > 0)) return;

  const bool caption = IsCaption();
  // Compares the unscaled height with that of the last rendering. If a text grows from 20 to 40,
  // the correction is 2 and a key of 30 becomes 60, so the letters keep their size. The first
  // rendering and captions use 1.
  ScaleCorrection = LastRenderSize.Height > 0 && !caption ? h1 / LastRenderSize.Height : 1;
  LastRenderSize = {static_cast<float>(w1), static_cast<float>(h1)};
  if (caption) {
    // At its key height within the button, the button at its largest zoom in its container.
    TZelObject* container = Parent()->Parent() ? Parent()->Parent() : slide;
    // Both scales are percentages, hence the 10000. A caption at 50 in a button that reaches 40,
    // in a container 1000 high, is 200 high; with h1 = 20 the scale is 10.
    RenderScale = BoundedRenderScale(
        Current().ScaleY * LargestKeyScale() * container->ScreenSize.Height / 10000 / h1, w1, h1);
  } else {
    const double parentHeight = Parent() ? Parent()->ScreenSize.Height : slide->ScreenSize.Height;
    // The keys are corrected only further down, so the correction is multiplied in here. A largest
    // key of 30, a correction of 2, a parent 1000 high and h1 = 40 give 600 / 40 = 15.
    RenderScale = BoundedRenderScale(LargestKeyScale() * ScaleCorrection * parentHeight / 100 / h1, w1, h1);
  }
  // Keys grown with the text's size keep what it looks like on screen.
  for (int32_t k = 0; k < Keys()->Count(); ++k) {
    TKeyPoint* key = Keys()->Get(k);
    key->SetScaleX(static_cast<float>(key->Values().ScaleX * ScaleCorrection));
    key->SetScaleY(static_cast<float>(key->Values().ScaleY * ScaleCorrection));
  }
  // The keys now contain the correction, so it returns to 1 and cannot be applied twice. SetTime
  // then refreshes the current values from the changed keys.
  ScaleCorrection = 1;
  Keys()->SetTime(Time);
  // No finite positive scale (no screen size yet): nothing renders this time.
  if (RenderScale <= 0) return;
  RenderParams.Scale = RenderScale;

  TRectF bounds;
  GetVectorTextBounds(*FVectorText, bounds, RenderScale, LineSpacing);
  Bounds = bounds;
  Width = RoundToInt32(static_cast<double>(bounds.Right) - bounds.Left);
  Height = RoundToInt32(static_cast<double>(bounds.Bottom) - bounds.Top);
  Shift = {bounds.Left + 1, bounds.Top + 1};
  const TSize container = GetContainerSize();
  // Both heights are divisors and must not be 0. In a container of 800 x 600 (1.33) a text of 400
  // x 100 (4) gets fmCover and one of 100 x 100 (1) gets fmPlaceInto.
  if (!caption && Height != 0 && container.Height != 0)
    FitMode = static_cast<double>(container.Width) / container.Height >= static_cast<double>(Width) / Height ? fmPlaceInto
                                                                                                            : fmCover;
  TZelObject::UpdateTransform(false);  // the text transform, its picture being made here
  TextHeight = GetVectorTextLineHeight(*FVectorText, RenderScale);

  // The glyphs are rendered at the pixel phase at which they will be drawn.
  const double bw = RoundHalfEven(static_cast<double>(bounds.Right) - bounds.Left);
  const double bh = RoundHalfEven(static_cast<double>(bounds.Bottom) - bounds.Top);
  const TPointF centre = Current().CenterPos;
  // The centre runs from -100 at the left edge to 100 at the right, with 0 in the middle. For a
  // width of 200, a centre of 0 and a left bound of -3, px is -103.
  const double px = (centre.X * 0.005 + 0.5) * -bw + bounds.Left;
  const double py = (centre.Y * 0.005 + 0.5) * -bh + bounds.Top;
  // With an origin of 50.25 and px = -103 the difference is 153.25, so the glyphs are shifted by
  // 0.25. This needs the Frame from the UpdateTransform call above.
  RenderParams.OffsetX = static_cast<float>(SignedFraction(Frame.Origin.X - px));
  RenderParams.OffsetY = static_cast<float>(SignedFraction(Frame.Origin.Y - py));
  // The name is formed from the expanded lines and RenderParams, so scale, colour and offsets must
  // all be final by now.
  SetPicture(host->Accessor()->LoadImage(FormatTextName(FExpandedLines, RenderParams)));
  FreeOldPicture();
}

// --- Transform, drawing and picking ------------------------------------------------------------

double TZelText::FitFactor(const TSize& container) const {
  // Uses the unrounded bounds, not Height: a text 150 high in a container of 600 gives 4.
  const double th = static_cast<double>(Bounds.Bottom) - Bounds.Top;
  // No rendered height yet: no scale, rather than an infinite one.
  return th > 0 && std::isfinite(th) ? container.Height / th : 0;
}

bool TZelText::UpdateTransform(bool recursive) {
  if (Rasterize) return TZelImage::UpdateTransform(recursive);
  // While the slide is Laying, no rendering is started from here and the frame is left as it is.
  if (GetSlide()->Laying) return FrameValid;
  FRenderTried = false;
  // Must precede the base transform, because Render may change the keys, the size and the FitMode
  // used for placing.
  LoadPicture();
  // The objects inside a text are placed every frame like any object's
  // children; left alone they would render and place themselves only while
  // the slide is drawn, changing the objects drawn before them.
  return TZelObject::UpdateTransform(recursive);
}

TPointF TZelText::DrawOffset() {
  // The offsets are the ones the current picture was rendered with, so they stay in step with its
  // glyphs until the next Render.
  return {-RectOrigin.X + Shift.X + RenderParams.OffsetX, -RectOrigin.Y + Shift.Y + RenderParams.OffsetY};
}

float TZelText::ShadowSizeMeasure() { return static_cast<float>(RoundToInt32(TextHeight * 3)); }

float TZelText::ShadowBlurScale(int32_t, int32_t) {
  // Each Level halves the measure: a line height of 400 gives 1.1 at level 0 and 0.55 at level 1.
  // Negative levels count as 0, those above 30 as 30.
  return static_cast<float>(std::ldexp(TextHeight, -std::clamp(Level, 0, 30)) / 400 * 1.1);
}

TColorTriple TZelText::StateColor() const {
  // A state other than pressed or hover gets the normal colour.
  return State == tsPressed ? ClickColor : State == tsHover ? HoverColor : NormalColor;
}

TImageDrawParams TZelText::GetDrawParams() {
  TImageDrawParams p = TZelImage::GetDrawParams();
  // Without a tint the colour is already in the picture, and TintColor keeps what the base class
  // gave it.
  p.TintOn = IsTinted();
  if (p.TintOn) p.TintColor = StateColor();
  return p;
}

bool TZelText::HitTest(const TPointF& screen, TPointF& local) {
  if (!TZelObject::HitTest(screen, local)) return false;
  // A rasterized text, or one without a picture, is hit anywhere in its rectangle, as is a picture
  // that carries no glyph boxes.
  if (Rasterize || !Picture()) return true;
  const TRectListWrapper* boxes = nullptr;
  {
    // The tags belong to the picture's store, so its lock is held while they are searched; the
    // first list of rectangles found ends the loop.
    TLockGuard<TCriticalSection> guard(Picture()->Store()->Lock());
    TList* tags = Picture()->Store()->GetTags();
    for (int32_t i = 0; i < tags->Count() && !boxes; ++i) boxes = dynamic_cast<TRectListWrapper*>(tags->Get(i));
  }
  if (!boxes) return true;
  // Clicks between the glyphs fall through.
  return RectListContains(boxes->List(), RoundToInt32(local.X - RectOrigin.X), RoundToInt32(local.Y - RectOrigin.Y));
}
