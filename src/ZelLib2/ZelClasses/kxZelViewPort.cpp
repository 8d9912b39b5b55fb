/*
 * Draws a group of objects through its mask children in two passes of the same Draw, told apart by
 * DrawDepth. The outermost pass turns each mask into a layer record and hands the records to the
 * drawer; a Draw that comes back while that call runs paints the children that are no masks.
 * UpdateTransform has to run before the drawing, because it raises the slide flag the composition
 * depends on. Both classes are made by an object factory chained in front of the one installed
 * before.
 */
#include "kxZelViewPort.h"

#include <algorithm>

#include "kxIniFile.h"
#include "kxLog.h"
#include "kxUTF8.h"
#include "kxZelSlideHost.h"

namespace {

TZelObjectFactory PreviousViewPortFactory = nullptr;

TZelMask* AsMask(TZelObject* object) { return dynamic_cast<TZelMask*>(object); }

// Counts a Draw running on the viewport, however it ends.
struct TDrawDepthScope {
  int32_t& Depth;
  explicit TDrawDepthScope(int32_t& depth) : Depth(depth) { ++Depth; }
  ~TDrawDepthScope() { --Depth; }
};

}  // namespace

// --- TZelViewPort --------------------------------------------------------------------

TZelViewPort::TZelViewPort(TZelObject* parent, const WideString& guid) : TZelObject(parent, guid) {}

void TZelViewPort::ResetDefaults() {
  TZelObject::ResetDefaults();
  BkFillMode = false;
  BkColor = {0, 255, 0};
  Width = Height = 1;
}

void TZelViewPort::ReadSettings(const TCommonIniSection* block, bool reread) {
  BkFillMode = IniReadInteger(block, u"BkFillMode", 0) != 0;
  IniReadRGB(block, u"BkColor", BkColor, 0x00FF00);
  // The present size is the default, so a block without "Size" gives 1 x 1 after ResetDefaults and
  // keeps the last size on a later read.
  const TPoint size = IniReadPoint(block, u"Size", {Width, Height});
  Width = size.X;
  Height = size.Y;
  Changed[zcSettings] = 1;
  TZelObject::ReadSettings(block, reread);
}

// Walks the children instead of FMasks, which is filled by Draw and may be empty or out of date
// when UpdateTransform asks.
bool TZelViewPort::IsShown() {
  if (!Visible || !(GetOpacity() > 0)) return false;
  for (int32_t i = 0; i < ChildCount(); ++i)
    if (TZelMask* mask = AsMask(Child(i)); mask && mask->IsShown()) return true;
  return false;
}

// The flag is raised here and never lowered: a viewport that is not shown must not undo what
// another one of the same slide needs.
bool TZelViewPort::UpdateTransform(bool recursive) {
  const bool valid = TZelObject::UpdateTransform(recursive);
  // Every shown viewport, filled or not: the drawer composes viewports only in
  // a flagged slide's tile pass, so an unflagged one would vanish.
  if (IsShown()) GetSlide()->MaskedComposition = true;
  return valid;
}

bool TZelViewPort::InOuterContent() const {
  for (const TZelObject* p = Parent(); p; p = p->Parent())
    if (const auto* outer = dynamic_cast<const TZelViewPort*>(p); outer && outer->DrawDepth > 0) return true;
  return false;
}

// The result of LoadPicture is not checked, so a mask whose picture cannot be made yields a layer
// with a null Mask.
TViewPortLayer TZelViewPort::LayerOf(TZelMask* mask) {
  mask->LoadPicture();
  TViewPortLayer layer;
  layer.Mask = mask->Picture();
  layer.Position = mask->Frame.Origin;
  // RectOrigin is negated: an origin of (-50, -20) gives the anchor (50, 20).
  layer.Anchor = {-mask->RectOrigin.X, -mask->RectOrigin.Y};
  layer.XAxis = mask->Frame.XAxis;
  layer.YAxis = mask->Frame.YAxis;
  layer.Params = mask->GetDrawParams();
  // A hidden mask stays in the list with opacity 0, which keeps the layers parallel to FMasks.
  if (!mask->Visible) layer.Params.Opacity = 0;
  return layer;
}

void TZelViewPort::DrawContent(TDeviceDrawer* drawer) {
  for (int32_t i = 0; i < ChildCount(); ++i)
    if (!AsMask(Child(i))) drawer->Draw(Child(i));
}

void TZelViewPort::DrawSelf(TDeviceDrawer* drawer) {
  if (!IsShown() || !IsFacingVisible() || Hidden) {
    // Without a shown mask nothing shows, the content included.
    for (int32_t i = 0; i < ChildCount(); ++i) Child(i)->ClearChanged(true);
    return;
  }
  std::vector<TViewPortLayer> layers;
  layers.reserve(FMasks.size());
  for (TZelMask* mask : FMasks) layers.push_back(LayerOf(mask));
  // A mask's children are never drawn here either.
  for (TZelMask* mask : FMasks) mask->ClearChanged(true);
  // The layer records live only until this call returns. The nested Draw it may cause rebuilds
  // FMasks, so no loop over FMasks may be running here.
  drawer->DrawViewPort(this, layers.data(), static_cast<int32_t>(layers.size()), BackgroundPicture,
                       BackgroundColor(), BkFillMode);
}

void TZelViewPort::Draw(TDeviceDrawer* drawer) {
  FMasks.clear();
  for (int32_t i = 0; i < ChildCount(); ++i)
    if (TZelMask* mask = AsMask(Child(i))) FMasks.push_back(mask);
  BackgroundPicture = nullptr;
  // Read before the scope below raises the depth; afterwards no draw would count as outermost.
  const bool outermost = DrawDepth == 0;
  {
    TDrawDepthScope depth(DrawDepth);
    if (!outermost) {
      // The drawer drawing the content of this viewport's composition.
      DrawContent(drawer);
    } else if (InOuterContent()) {
      // Composed one level only: inside another viewport's content the masks
      // of this one are passed over and its content drawn as it is.
      if (IsShown() && IsFacingVisible() && !Hidden)
        DrawContent(drawer);
      else
        for (int32_t i = 0; i < ChildCount(); ++i) Child(i)->ClearChanged(true);
    } else {
      try {
        DrawSelf(drawer);
      } catch (const std::exception& e) {
        GetLog()->Add(u"Drawing the viewport \"" + Name + u"\" failed: " + UTF8ToWideLenient(e.what()));
      }
    }
  }
  ClearChanged(false);
  // Whatever the drawer composed, the frame has shown the whole group (a
  // drawer that composes nothing draws no content).
  if (outermost) ClearChanged(true);
}

// --- TZelMask ------------------------------------------------------------------------------

TZelMask::TZelMask(TZelObject* parent, const WideString& guid) : TZelImage(parent, guid) {}

void TZelMask::ResetDefaults() {
  Antialiased = false;
  Filtering = 2;
  AlwaysOne = 0;
  Animation = {};
}

void TZelMask::ReadSettings(const TCommonIniSection* block, bool reread) {
  TZelImage::ReadSettings(block, reread);
  // Set after the base has read the block, so that nothing read there can leave a mask antialiased
  // or animated.
  SetAntialiased(false);
  SetAnimation({});
}

bool TZelMask::LoadPicture() {
  if (Picture()) return true;
  TZelSlideHost* host = GetHost();
  if (!host) return false;
  SetPicture(host->Accessor()->LoadImage(MaskFromPictureNamePrefix + ImageName));
  FreeOldPicture();
  if (!Picture()) return false;
  Width = Picture()->Width();
  Height = Picture()->Height();
  ShadowDirty = true;
  return true;
}

// Opacities are percentages: a mask at 50 in a viewport at 40 gives 50 * 40 / 100 = 20.
float TZelMask::GetImageOpacity() {
  if (auto* viewport = dynamic_cast<TZelViewPort*>(Parent())) return GetOpacity() * viewport->GetOpacity() / 100;
  return GetOpacity();
}

// --- Factory and unit ----------------------------------------------------------------------

TZelObject* CreateViewPortObject(const WideString& kind, TZelObject* parent, const WideString& guid) {
  if (kind == u"viewport") return New<TZelViewPort>(parent, guid);
  if (kind == u"mask") return New<TZelMask>(parent, guid);
  return PreviousViewPortFactory ? PreviousViewPortFactory(kind, parent, guid) : nullptr;
}

// Must run once before a Finalize: a second call would store this factory as its own predecessor,
// and an unknown kind would then recurse without end.
void kxZelViewPortInitialize() {
  PreviousViewPortFactory = ZelObjectFactory;
  ZelObjectFactory = CreateViewPortObject;
}

void kxZelViewPortFinalize() {
  if (ZelObjectFactory == CreateViewPortObject) ZelObjectFactory = PreviousViewPortFactory;
  PreviousViewPortFactory = nullptr;
}
