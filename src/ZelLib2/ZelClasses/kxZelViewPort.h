// Viewports and masks: a viewport shows its content children only through its
// mask children, grey pictures ("Mask: " + the image name, made by the slide
// host) whose brightness becomes the content's coverage. The viewport composes
// nothing itself: it describes each mask as a layer and hands them, with
// itself as the item to draw for the content, to the drawer's DrawViewPort;
// the drawer draws the content off screen by drawing the viewport again, and
// that nested draw draws the children that are no masks.
//
// A shown viewport (Visible, opacity above 0, one shown mask) sets its slide's
// masked-composition flag in its transform, so that the Direct3D drawer
// composes the slide off screen. A viewport inside another viewport's content
// draws its own content directly: the outer masks still apply, one level of
// composition only. A mask outside a viewport is drawn as a picture.
//
// The unit's factory, chained in front of the one it finds, makes "viewport"
// and "mask".
//
// Threads: as every slide object (kxZelObject.h).
#pragma once

#include <cstdint>
#include <vector>

#include "kxColors.h"
#include "kxZelImage.h"

class TZelMask;

class TZelViewPort : public TZelObject {
public:
  TZelViewPort(TZelObject* parent, const WideString& guid);

  // The masks rebuilt, then the layers (outermost) or the content (nested).
  void Draw(TDeviceDrawer* drawer) override;
  void DrawSelf(TDeviceDrawer* drawer) override;
  // The base's answer; sets the slide's masked-composition flag when shown.
  bool UpdateTransform(bool recursive) override;
  void ReadSettings(const TCommonIniSection* block, bool reread) override;
  void ResetDefaults() override;

  // Visible, opacity above 0 and at least one mask child shown.
  bool IsShown();
  // The layer record of a mask (its picture made first).
  TViewPortLayer LayerOf(TZelMask* mask);
  // BkColor as red << 16 | green << 8 | blue.
  uint32_t BackgroundColor() const { return static_cast<uint32_t>(BkColor.R) << 16 | BkColor.G << 8 | BkColor.B; }
  const std::vector<TZelMask*>& Masks() const { return FMasks; }

  int32_t DrawDepth = 0;
  bool BkFillMode = false;
  TColorTriple BkColor{0, 255, 0};
  // The slide host never holds a background picture for the masked group, so
  // the drawer always receives none.
  TImage* BackgroundPicture = nullptr;

private:
  // A viewport up the tree is drawing its content now.
  bool InOuterContent() const;
  void DrawContent(TDeviceDrawer* drawer);

  std::vector<TZelMask*> FMasks;  // the mask children, not owned
};

class TZelMask : public TZelImage {
public:
  TZelMask(TZelObject* parent, const WideString& guid);

  bool LoadPicture() override;
  float GetImageOpacity() override;
  void ReadSettings(const TCommonIniSection* block, bool reread) override;
  void ResetDefaults() override;
  // Shown inside a viewport: Visible with an opacity above 0.
  bool IsShown() { return Visible && GetOpacity() > 0; }
};

// "viewport" and "mask", every other kind from the factory found at unit start.
TZelObject* CreateViewPortObject(const WideString& kind, TZelObject* parent, const WideString& guid);

void kxZelViewPortInitialize();
void kxZelViewPortFinalize();
