// Buttons, boxes and frames on a slide.
//
// A button is a picture that the slide host makes from a nine-part skin of the
// show ("Button: " names, kxButtonPictures), stretched to the width of its
// caption (its first child, a text) in three states - normal, hover, pressed -
// and tinted by hue, saturation and lightness. Its zoom is relative to the
// height of its container. While the slide is prepared on a drawer the button
// keeps the pictures of its three states, so hovering and pressing request
// nothing new.
//
// A box is a rectangle of the object's size filled with a solid colour or a
// two-colour gradient through the drawer's DrawGradient, with an optional
// shape shadow drawn first. A frame is a box under another kind name.
//
// Threads: as every slide object (kxZelObject.h).
#pragma once

#include <cstdint>

#include "ShadowGenerator2.h"
#include "kxColors.h"
#include "kxZelImage.h"

class TZelText;

// The skin folder a button falls back to.
inline constexpr char16_t DefaultButtonTheme[] = u"aqua";

// The width of a button picture with a caption of that aspect (width /
// height): max(H, round(H x minWidth / 100), round((H - round(margin x H /
// 100)) x aspect + H x offsetX / 100)) for a skin height H, in 64 bits and at
// most the picture bound allows at that height. 0 for a height below 1.
int32_t ButtonPictureWidth(int32_t skinHeight, double margin, double aspect, double minWidth, double offsetX);

class TZelButton : public TZelImage {
public:
  TZelButton(TZelObject* parent, const WideString& guid);

  // A name differing from Theme only as the user's locale ignores case loads nothing.
  void SetTheme(const WideString& name);
  void SetState(uint8_t state);
  void SetHue(int32_t value);
  void SetSaturation(int32_t value);
  void SetLightness(int32_t value);
  void SetBtnOpacity(float value);
  void SetTxtOpacity(float value);
  void SetBtnOffsetX(float value);
  void SetBtnMinWidth(float value);
  // The caption's one key point scaled to 100 - percent (an assertion with
  // any other number of key points).
  void SetCaptionMargin(float percent);
  // 100 - the ScaleX of the caption's first key point; 0 without either.
  float GetCaptionMargin() const;
  // Called by the text that is the button's first child.
  void SetCaption(TZelText* caption);
  TZelText* Caption() const { return FCaption; }
  // The kept picture of a state (0..2), or null.
  TImage* StatePicture(uint8_t state) const;

  bool LoadPicture() override;
  float GetImageOpacity() override;
  bool UpdateTransform(bool recursive) override;
  void ReadSettings(const TCommonIniSection* block, bool reread) override;
  void ResetDefaults() override;
  void Preload(TDeviceDrawer* drawer) override;
  void Unload(TDeviceDrawer* drawer) override;

  bool NeedsRender = false;
  WideString Theme;
  int32_t PictureWidth = 0;
  int32_t SkinHeight = 0;
  uint8_t State = 0;  // 0 normal, 1 hover, 2 pressed
  float BtnOpacity = 100;
  float TxtOpacity = 100;
  float BtnOffsetX = 100;   // percent of the skin height
  float BtnMinWidth = 0;    // percent of the skin height
  int32_t Hue = 0, Saturation = 0, Lightness = 0;
  TColorTriple SkinTextColor;  // the caption's colour of the loaded skin

protected:
  void Dispose() override;
  // The container's height over the button's, whatever FitMode says.
  double FitFactor(const TSize& container) const override;
  float ShadowSizeMeasure() override;
  float ShadowBlurScale(int32_t width, int32_t height) override;

private:
  // A state picture with the name it was requested by.
  struct TKeptPicture {
    TOwned<TImage> Picture;
    WideString Name;
  };

  void LoadTheme();
  // The picture loaded, FitMode set, then the object transform.
  bool PlaceAndTransform(bool recursive);
  // Opens ButtonPath + theme + "\btn.ini"; null when it does not open.
  TStream* OpenSkin(const WideString& theme);
  void UpdatePictureWidth();
  // Sets the caption's current opacity from the button's.
  void ApplyCaptionOpacity();
  WideString PictureName() const;
  // The current picture moved into the kept one of the current state.
  void KeepPicture();
  void FreeKeptPictures();

  TKeptPicture FKept[3];  // normal, hover, click
  TZelText* FCaption = nullptr;  // a child, owned by the tree
};

// The fill patterns of the box's FillMode.
enum : uint8_t { bfSolid = 0, bfHGradient = 1, bfVGradient = 2, bfTLBRGradient = 3, bfTRBLGradient = 4 };

// The drawer's pattern code of a FillMode: 8, 6, 5, 0, 1.
uint8_t BoxFillPattern(uint8_t fillMode);

// The shape shadow of an object of its size (the box's, the video's): the
// object's request with the alphas and the gradient kind, made again only
// when it differs; nothing while the shadow is off or the object has no area.
void UpdateShapeShadow(TZelObject& object, uint8_t alphaStart, uint8_t alphaEnd, uint8_t gradientKind,
                       TOwned<TShadow>& shadow);

class TZelBox : public TZelObject {
public:
  TZelBox(TZelObject* parent, const WideString& guid);

  // The colours with their alphas as ARGB.
  TColorARGB Color1ARGB() const { return ColorWithAlpha(Alpha1, Color1); }
  TColorARGB Color2ARGB() const { return ColorWithAlpha(Alpha2, Color2); }
  TShadow* Shadow() const { return FShadow.Get(); }
  const TShapeFillParams& Fill() const { return FFill; }

  void DrawSelf(TDeviceDrawer* drawer) override;
  void ReadSettings(const TCommonIniSection* block, bool reread) override;
  void Preload(TDeviceDrawer* drawer) override;
  void Unload(TDeviceDrawer* drawer) override;

  uint8_t FillMode = bfSolid;
  TColorTriple Color1, Color2;
  uint8_t Alpha1 = 255, Alpha2 = 255;
  bool Antialiased = false;

protected:
  void Dispose() override;

private:
  // Rebuilds the fill record from the settings, keeping its cache slot.
  void BuildFill();
  // Makes the shape shadow again when its parameters changed.
  void UpdateShadow();

  TOwned<TShadow> FShadow;
  TShapeFillParams FFill;
};

// A box under the kind name "frame".
class TZelFrame : public TZelBox {
public:
  using TZelBox::TZelBox;
};
