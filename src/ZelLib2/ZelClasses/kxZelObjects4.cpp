#include "kxZelObjects4.h"

#include <algorithm>
#include <cmath>

#include "ButtonGenerator2.h"
#include "kxIniFile.h"
#include "kxLog.h"
#include "kxSaturate.h"
#include "kxUTF8.h"
#include "kxZelSlideHost.h"
#include "kxZelText.h"
#include "qpStringUtils.h"

namespace {

// A theme names one folder below the skins: no other folder may be reached through it.
bool IsPlainThemeName(const WideString& theme) {
  return theme.find(u'\\') == WideString::npos && theme.find(u'/') == WideString::npos &&
         theme.find(u"..") == WideString::npos;
}

}  // namespace

int32_t ButtonPictureWidth(int32_t skinHeight, double margin, double aspect, double minWidth, double offsetX) {
  if (skinHeight < 1) return 0;
  const double h = skinHeight;
  // In doubles, then saturated: margins and aspects from the show may be anything.
  const double marginPixels = RoundHalfEven(margin * h / 100);
  const int64_t byMinimum = RoundToInt64(h * minWidth / 100);
  const int64_t byCaption = RoundToInt64((h - marginPixels) * aspect + h * offsetX / 100);
  const int64_t width = std::max<int64_t>(skinHeight, std::max(byMinimum, byCaption));
  // No wider than a picture of the skin's height may be.
  return static_cast<int32_t>(std::min<int64_t>(width, std::max<int64_t>(MaxBitmapPixels / skinHeight, 1)));
}

// --- TZelButton -----------------------------------------------------------------------

TZelButton::TZelButton(TZelObject* parent, const WideString& guid) : TZelImage(parent, guid) {}

void TZelButton::Dispose() {
  FreeKeptPictures();
  FCaption = nullptr;
  TZelImage::Dispose();
}

void TZelButton::ResetDefaults() {
  TZelImage::ResetDefaults();
  State = 0;
  BtnOpacity = 100;
  TxtOpacity = 100;
}

void TZelButton::SetCaption(TZelText* caption) { FCaption = caption; }

TImage* TZelButton::StatePicture(uint8_t state) const { return state < 3 ? FKept[state].Picture.Get() : nullptr; }

void TZelButton::FreeKeptPictures() {
  for (TKeptPicture& kept : FKept) {
    kept.Picture.Reset();
    kept.Name.clear();
  }
}

// --- Setters ----------------------------------------------------------------------------

void TZelButton::SetTheme(const WideString& name) {
  if (CompareStrW(name, Theme, true) == 0) return;
  Theme = name;
  LoadTheme();
}

void TZelButton::SetState(uint8_t state) {
  if (State == state) return;
  State = state;
  NeedsRender = true;
  Changed[zcSettings] = 1;
}

#define KX_BUTTON_TINT_SETTER(Name, Field) \
  void TZelButton::Name(int32_t value) {   \
    if (Field != value) Changed[zcSettings] = 1; \
    Field = value;                         \
    NeedsRender = true;                    \
  }
KX_BUTTON_TINT_SETTER(SetHue, Hue)
KX_BUTTON_TINT_SETTER(SetSaturation, Saturation)
KX_BUTTON_TINT_SETTER(SetLightness, Lightness)
#undef KX_BUTTON_TINT_SETTER

#define KX_BUTTON_NUMBER_SETTER(Name, Field)     \
  void TZelButton::Name(float value) {           \
    if (Field != value) Changed[zcSettings] = 1; \
    Field = value;                               \
  }
KX_BUTTON_NUMBER_SETTER(SetBtnOpacity, BtnOpacity)
KX_BUTTON_NUMBER_SETTER(SetTxtOpacity, TxtOpacity)
KX_BUTTON_NUMBER_SETTER(SetBtnOffsetX, BtnOffsetX)
KX_BUTTON_NUMBER_SETTER(SetBtnMinWidth, BtnMinWidth)
#undef KX_BUTTON_NUMBER_SETTER

void TZelButton::SetCaptionMargin(float percent) {
  KX_ASSERT_MSG(FCaption && FCaption->Keys()->Count() == 1, "TZelButton.SetCaptionMargin - not one key point");
  TKeyPoint* key = FCaption->Keys()->Get(0);
  const float scale = 100 - percent;
  if (key->Values().ScaleX == scale && key->Values().ScaleY == scale) return;
  key->SetScaleX(scale);
  key->SetScaleY(scale);
  FCaption->NeedsRender = true;
  FCaption->Changed[zcSettings] = 1;
}

float TZelButton::GetCaptionMargin() const {
  if (!FCaption || FCaption->Keys()->Count() == 0) return 0;
  return 100 - FCaption->Keys()->Get(0)->Values().ScaleX;
}

// --- Skin --------------------------------------------------------------------------------

TStream* TZelButton::OpenSkin(const WideString& theme) {
  TZelSlideHost* host = GetHost();
  if (!host || !IsPlainThemeName(theme)) return nullptr;
  return host->Accessor()->OpenStream(host->ButtonPath() + theme + u"\\" + ButtonSkinFileName);
}

void TZelButton::LoadTheme() {
  TZelSlideHost* host = GetHost();
  if (!host) return;
  TOwned<TStream> stream(OpenSkin(Theme));
  if (!stream) {
    Theme = DefaultButtonTheme;
    stream.Reset(OpenSkin(Theme));
  }
  if (!stream) return;
  TBtnIniFile skin;
  try {
    TLockGuard<TSafeCriticalSection> guard(host->ButtonHost()->Lock());
    host->ButtonHost()->LoadSkin(Theme, stream.Get());
    skin = host->GetButtonProducer(Theme)->Skin();
  } catch (const Exception& e) {
    // A skin file whose text does not decode is no skin: its pictures are the producer's error picture.
    GetLog()->Add(u"The button skin \"" + Theme + u"\" cannot be read: " + UTF8ToWideLenient(e.what()));
    return;
  }
  PictureWidth = skin.SkinWidth;
  SkinHeight = skin.SkinHeight;
  SetFiltering(skin.Filtering);
  SkinTextColor = skin.TextColor;
  if (!Picture()) {
    BtnOffsetX = 100;
    // On the first reading the caption does not exist yet; a caption of
    // several key points keeps the scales the show stored.
    if (FCaption && FCaption->Keys()->Count() == 1) SetCaptionMargin(skin.BtnOffset);
    BtnMinWidth = skin.BtnMinWidth;
  }
  if (FCaption) {
    FCaption->SetNormalColor(skin.TextColor);
    FCaption->SetHoverColor(skin.TextColor);
    FCaption->SetClickColor(skin.TextColor);
  }
  NeedsRender = true;
  Changed[zcSettings] = 1;
  DropPicture();
  FreeOldPicture();
}

// --- Picture -----------------------------------------------------------------------------

void TZelButton::UpdatePictureWidth() {
  if (!FCaption || SkinHeight <= 0) return;
  double w = 0, h = 0;
  if (TImage* picture = FCaption->Picture()) {
    w = picture->Width();
    h = picture->Height();
  } else if (TVectorText* text = FCaption->VectorText()) {
    TSizeF size;
    GetVectorTextSize(*text, size, 1, FCaption->LineSpacing);
    w = size.Width;
    h = size.Height;
  }
  // A caption with nothing measured yet leaves the width for its next measure.
  if (!(h > 0)) return;
  const int32_t width = ButtonPictureWidth(SkinHeight, GetCaptionMargin(), w / h, BtnMinWidth, BtnOffsetX);
  // Compared with the width asked for, not with the picture's: a placeholder
  // of another width is not asked for again every frame.
  if (width != PictureWidth) {
    PictureWidth = width;
    NeedsRender = true;
  }
}

WideString TZelButton::PictureName() const {
  return FormatButtonName(Theme, State, PictureWidth, Hue, Saturation, Lightness);
}

bool TZelButton::LoadPicture() {
  UpdatePictureWidth();
  if (Picture() && !NeedsRender) return true;
  TZelSlideHost* host = GetHost();
  if (!host) return false;
  const WideString name = PictureName();
  const TKeptPicture* kept = State < 3 ? &FKept[State] : nullptr;
  // A kept picture serves while it is the one this request names (a new tint
  // or width after the preparation asks again).
  if (kept && kept->Picture && kept->Name == name) {
    SetPicture(kept->Picture->Clone());
  } else {
    SetPicture(host->Accessor()->LoadImage(name));
    ShadowDirty = true;
  }
  FreeOldPicture();
  Changed[zcSettings] = 1;
  if (Picture()) {
    Width = Picture()->Width();
    Height = Picture()->Height();
  }
  NeedsRender = false;
  return Picture() != nullptr;
}

void TZelButton::KeepPicture() {
  if (State >= 3) return;
  TKeptPicture& kept = FKept[State];
  kept.Picture.Reset(Picture() ? Picture()->Clone() : nullptr);
  kept.Name = PictureName();
}

void TZelButton::ApplyCaptionOpacity() {
  // The caption's key opacity: with the slide's factor it draws at the
  // button's opacity times TxtOpacity, the factor counted once.
  if (FCaption) FCaption->Keys()->Current.Opacity = Current().Opacity * TxtOpacity / 100;
}

float TZelButton::GetImageOpacity() {
  ApplyCaptionOpacity();
  return GetOpacity() * BtnOpacity / 100;
}

float TZelButton::ShadowSizeMeasure() { return static_cast<float>(Height) * 3; }

float TZelButton::ShadowBlurScale(int32_t, int32_t height) { return static_cast<float>(height / 400.0 * 1.1); }

double TZelButton::FitFactor(const TSize& container) const {
  // A button without a picture height has no scale rather than an infinite one.
  return Height > 0 ? static_cast<double>(container.Height) / Height : 0;
}

bool TZelButton::PlaceAndTransform(bool recursive) {
  LoadPicture();
  const TSize container = GetContainerSize();
  if (Height > 0 && container.Height > 0)
    FitMode = static_cast<double>(container.Width) / container.Height >= static_cast<double>(Width) / Height
                  ? fmPlaceInto
                  : fmCover;
  // Before the caption's transform, so that it sees the opacity it is drawn with.
  ApplyCaptionOpacity();
  return TZelObject::UpdateTransform(recursive);
}

bool TZelButton::UpdateTransform(bool recursive) {
  bool valid = PlaceAndTransform(recursive);
  // The caption is measured once its own transform has rendered it: the width
  // that follows is taken in this frame, not while the button is drawn (a
  // change there would be cleared unseen with the drawn flags).
  UpdatePictureWidth();
  if (NeedsRender) valid = PlaceAndTransform(recursive);
  ChooseLevel(true);
  return valid;
}

void TZelButton::Preload(TDeviceDrawer* drawer) {
  if (drawer->DeviceReady) {
    for (uint8_t state : {uint8_t{1}, uint8_t{2}}) {
      SetState(state);
      LoadPicture();
      KeepPicture();
      if (TImage* kept = FKept[state].Picture.Get()) drawer->PreloadImage(kept, GetDrawParams());
      // The next state asks for its own picture.
      DropPicture();
      FreeOldPicture();
    }
  }
  SetState(0);
  TZelImage::Preload(drawer);
  if (drawer->DeviceReady) KeepPicture();
}

void TZelButton::Unload(TDeviceDrawer* drawer) {
  for (TKeptPicture& kept : FKept)
    if (kept.Picture) drawer->UnloadImage(kept.Picture.Get());
  // Kept only while the slide is prepared on a drawer.
  FreeKeptPictures();
  TZelImage::Unload(drawer);
}

// --- Settings ------------------------------------------------------------------------------

void TZelButton::ReadSettings(const TCommonIniSection* block, bool reread) {
  DropPicture();
  FreeOldPicture();
  Changed[zcSettings] = 1;
  SetTheme(block->ReadString(u"Theme", WideString()));
  SetBtnOpacity(static_cast<float>(IniReadFloat(block, u"BtnOpacity", 100)));
  SetTxtOpacity(static_cast<float>(IniReadFloat(block, u"TxtOpacity", 100)));
  SetHue(IniReadInteger(block, u"Hue", 0));
  SetSaturation(IniReadInteger(block, u"Saturation", 0));
  SetLightness(IniReadInteger(block, u"Lightness", 0));
  TZelImage::ReadSettings(block, reread);
  SetBtnMinWidth(static_cast<float>(IniReadFloat(block, u"BtnMinWidth", BtnMinWidth)));
  SetBtnOffsetX(static_cast<float>(IniReadFloat(block, u"BtnOffsetX", 100)));
  SetMipLodBias(0);
}

// --- TZelBox ----------------------------------------------------------------------------------

uint8_t BoxFillPattern(uint8_t fillMode) {
  switch (fillMode) {
    case bfSolid: return SolidFillPattern;
    case bfHGradient: return 6;
    case bfVGradient: return 5;
    case bfTLBRGradient: return 0;
    case bfTRBLGradient: return 1;
    default: KX_ASSERT_MSG(false, "TZelBox - unknown FillMode"); return SolidFillPattern;
  }
}

TZelBox::TZelBox(TZelObject* parent, const WideString& guid) : TZelObject(parent, guid) {}

void TZelBox::Dispose() {
  FShadow.Reset();
  FreeAndNil(FFill.CacheSlot);
  TZelObject::Dispose();
}

void TZelBox::ReadSettings(const TCommonIniSection* block, bool reread) {
  static const WideString fillModes[] = {u"Solid", u"HGradient", u"VGradient", u"TLBRGradient", u"TRBLGradient"};
  const TPoint size = IniReadPoint(block, u"Size", {0, 0});
  Width = size.X;
  Height = size.Y;
  FillMode = static_cast<uint8_t>(std::clamp(IniReadEnum(block, u"FillMode", fillModes, bfSolid), 0, 4));
  IniReadRGB(block, u"Color1", Color1, 0);
  IniReadRGB(block, u"Color2", Color2, 0);
  Alpha1 = static_cast<uint8_t>(IniReadInteger(block, u"Alpha1", 255));
  Alpha2 = static_cast<uint8_t>(IniReadInteger(block, u"Alpha2", 255));
  Antialiased = IniReadInteger(block, u"Antialiased", 0) != 0;
  Changed[zcSettings] = 1;
  TZelObject::ReadSettings(block, reread);
}

void TZelBox::BuildFill() {
  TCommonObject* cache = FFill.CacheSlot;
  FFill = TShapeFillParams{};
  FFill.Color1 = FFill.Color2 = 0xFF000000u;
  FFill.CacheSlot = cache;
  FFill.Opacity = GetOpacity();
  FFill.Slope = static_cast<float>(static_cast<double>(Width) / Height);
  FFill.Color1 = Color1ARGB();
  FFill.Color2 = Color2ARGB();
  FFill.Antialiasing = Antialiased;
  FFill.Pattern = BoxFillPattern(FillMode);
  if (FFill.Pattern == SolidFillPattern) FFill.Color2 = FFill.Color1;
}

void UpdateShapeShadow(TZelObject& object, uint8_t alphaStart, uint8_t alphaEnd, uint8_t gradientKind,
                       TOwned<TShadow>& shadow) {
  TZelSlideHost* host = object.GetHost();
  if (!object.ShadowEnable || object.Width < 1 || object.Height < 1 || !host) return;
  TShadowParams& request = object.ShadowRequest;
  request.AlphaStart = alphaStart;
  request.AlphaEnd = alphaEnd;
  request.GradientKind = gradientKind;
  request.Width = object.Width;
  request.Height = object.Height;
  request.SourceLevel = 0;
  if (shadow && shadow->IsSameParams(request)) return;
  shadow.Reset();
  shadow.Reset(host->ShadowGenerator()->CreateShapeShadow(request, host->Accessor()));
}

void TZelBox::UpdateShadow() { UpdateShapeShadow(*this, Alpha1, Alpha2, BoxFillPattern(FillMode), FShadow); }

void TZelBox::DrawSelf(TDeviceDrawer* drawer) {
  // Below a pixel a side the box has no area and no slope.
  if (!Visible || !IsFacingVisible() || Hidden || Width < 1 || Height < 1) return;
  TPoint3F c[4];
  GetCorners(0, c);
  const TPoint3F xEdge{c[1].X - c[0].X, c[1].Y - c[0].Y, c[1].Z - c[0].Z};
  const TPoint3F yEdge{c[3].X - c[0].X, c[3].Y - c[0].Y, c[3].Z - c[0].Z};
  BuildFill();
  UpdateShadow();
  if (ShadowEnable && FShadow) {
    if (TImage* picture = FShadow->Image())
      FShadow->Size = static_cast<float>(std::sqrt(static_cast<double>(picture->Width()) * picture->Height()));
    FShadow->Draw(drawer, c[0], {}, xEdge, yEdge, ShadowDistance, static_cast<float>(ShadowAngle), GetOpacity());
  }
  drawer->DrawGradient(c[0], {}, xEdge, yEdge, FFill);
}

void TZelBox::Preload(TDeviceDrawer* drawer) {
  UpdateShadow();
  if (FShadow && drawer->DeviceReady) FShadow->PrepareImage(drawer);
  TZelObject::Preload(drawer);
}

void TZelBox::Unload(TDeviceDrawer* drawer) {
  if (FShadow) FShadow->ReleaseImage(drawer);
  TZelObject::Unload(drawer);
}
