/*
 * Builds a tree of slide objects from settings blocks and keeps its placement, visibility and
 * change flags current for drawing. ReadSettings fills an object and recurses through
 * ReadChildren. For each show time SetTime then picks the key values and visibility,
 * UpdateTransform turns them into a frame, and Draw paints the object and clears its flags before
 * its children. Parents go before children in the transform, because a child builds on its
 * parent's matrix, frame and size. Questions about the whole tree climb to the slide at the root.
 */
#include "kxZelObject.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kxIniFile.h"
#include "kxLog.h"
#include "kxShowLookups.h"
#include "kxUTF8.h"
#include "qpStringUtils.h"

// While this is null, ReadChildren makes no new child objects; key points and children matched by
// GUID are still read.
TZelObjectFactory ZelObjectFactory = nullptr;

WideString NewGuidText() {
  TGUID guid;
  CreateGUID(guid);
  return GUIDToStringW(guid);
}

double TKeyPoints::OriginTime(uint8_t origin) { return Owner ? Owner->OriginTime(origin) : 0; }

void TZelParams::Dispose() {
  // The key points hold a plain pointer back to this object, so they go before the base is
  // disposed.
  FKeys.Reset();
  TDrawItem::Dispose();
}

namespace {

bool IsFinite(const TPoint3F& p) { return std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z); }

// UpdateTransform narrows doubles to singles, so a huge key value can arrive here as infinity; one
// bad component rejects the whole frame.
bool IsFiniteFrame(const TFrame3D& f) {
  return IsFinite(f.Origin) && IsFinite(f.XAxis) && IsFinite(f.YAxis) && IsFinite(f.ZAxis);
}

// With x = (1,0,0) and y = (0,1,0) the result is (0,0,1), which in slide space points away from
// the viewer.
TPoint3F Cross(const TPoint3F& a, const TPoint3F& b) {
  return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}

}  // namespace

// --- Life and the tree ---------------------------------------------------------------

TZelObject::TZelObject(TZelObject* parent, const WideString& guid) : Guid(guid), FParent(parent) {
  // The same values that ReadObjectKeys falls back on, so an object made without a block gets the
  // same shadow.
  ShadowRequest.Blur = 16;
  ShadowRequest.Opacity = 59;
  // From here the parent owns the object and frees it in its Dispose; code that creates a child
  // must not add it again.
  if (parent) parent->FChildren.push_back(this);
}

void TZelObject::AfterConstruction() {
  TZelParams::AfterConstruction();
  // ResetDefaults is virtual: called from the constructor it would not reach the override of a
  // derived kind.
  ResetDefaults();
}

void TZelObject::Dispose() {
  std::vector<TZelObject*> children;
  // The list is emptied and each child's parent cleared before the child is freed, so its
  // LeaveParent returns at once instead of erasing from the vector this loop walks.
  children.swap(FChildren);
  for (TZelObject* child : children) {
    child->FParent = nullptr;
    Free(child);
  }
  LeaveParent();
  TZelParams::Dispose();
}

void TZelObject::LeaveParent() {
  if (!FParent) return;
  auto& siblings = FParent->FChildren;
  auto found = std::find(siblings.begin(), siblings.end(), this);
  // Erasing keeps the order of the remaining siblings, which is their drawing order.
  if (found != siblings.end()) siblings.erase(found);
  FParent = nullptr;
}

TZelObject* TZelObject::Child(int32_t index) const {
  return index >= 0 && index < ChildCount() ? FChildren[index] : nullptr;
}

int32_t TZelObject::IndexInParent() const {
  if (!FParent) return -1;
  const auto& siblings = FParent->FChildren;
  return static_cast<int32_t>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

int32_t TZelObject::Depth() const {
  int32_t depth = 0;
  for (const TZelObject* p = FParent; p; p = p->FParent) depth++;
  return depth;
}

void TZelObject::SetShadowEnable(bool value) {
  // Setters raise the flag but do not lower it; that is left to ClearChanged, so setting a value
  // back still counts as a change.
  if (ShadowEnable != value) Changed[zcSettings] = 1;
  ShadowEnable = value;
}

void TZelObject::SetShadowDistance(float value) {
  if (ShadowDistance != value) Changed[zcSettings] = 1;
  ShadowDistance = value;
}

void TZelObject::SetShadowAngle(double value) {
  if (ShadowAngle != value) Changed[zcSettings] = 1;
  ShadowAngle = value;
}

// --- What the slide answers -------------------------------------------------------------

TZelObject* TZelObject::GetSlide() {
  KX_ASSERT_MSG(FParent, "The root of a slide object tree is not a slide");
  // Each level passes the question up until an override answers; a root without one stops at the
  // assertion.
  return FParent->GetSlide();
}

TZelObject* TZelObject::SlideToAsk() {
  TZelObject* slide = GetSlide();
  // Without this check a slide lacking one of the overrides below would ask itself again without
  // end.
  KX_ASSERT_MSG(slide != this, "The slide does not answer for its tree");
  return slide;
}

double TZelObject::OriginTime(uint8_t origin) { return SlideToAsk()->OriginTime(origin); }
TPoint3F TZelObject::GetCamera() { return SlideToAsk()->GetCamera(); }
float TZelObject::GetDepthFactor() { return SlideToAsk()->GetDepthFactor(); }
float TZelObject::OpacityFactor() { return SlideToAsk()->OpacityFactor(); }

bool TZelObject::AcceptsDegenerateHit(TZelObject* object) {
  TZelObject* slide = GetSlide();
  // A slide that lands in this base version gets false, not the assertion of SlideToAsk.
  return slide != this && slide->AcceptsDegenerateHit(object);
}

bool TZelObject::CanHitDegenerate() { return AcceptsDegenerateHit(this); }

// Null when no ancestor overrides this, so callers have to check the result.
TZelSlideHost* TZelObject::GetHost() { return FParent ? FParent->GetHost() : nullptr; }

TSize TZelObject::GetContainerSize() {
  KX_ASSERT_MSG(FParent, "The slide does not answer its own size");
  return {FParent->Width, FParent->Height};
}

TFrame3D TZelObject::GetContainerFrame() {
  KX_ASSERT_MSG(FParent, "The slide does not answer its own frame");
  return FParent->Frame;
}

// A slide factor of 50 and a current opacity of 80 give 40.
float TZelObject::GetOpacity() { return OpacityFactor() * Current().Opacity / 100; }

// --- Reading ------------------------------------------------------------------------------

void TZelObject::ReadKeyValues(const TCommonIniSection* block) { Keys()->ReadValues(block); }

void TZelObject::ReadObjectKeys(const TCommonIniSection* block) {
  static const WideString fitModes[] = {u"None", u"PlaceInto", u"Cover"};
  static const WideString modes[] = {u"Absolute", u"Percent"};
  Name = block->GetName();
  // The clamps keep the index inside the enum before it is narrowed to a byte.
  FitMode = static_cast<uint8_t>(std::clamp(IniReadEnumNoCase(block, u"FitMode", fitModes, fmPlaceInto), 0, 2));
  PosMode = static_cast<uint8_t>(std::clamp(IniReadEnum(block, u"PosMode", modes, pmPercent), 0, 1));
  CenterMode = static_cast<uint8_t>(std::clamp(IniReadEnum(block, u"CenterMode", modes, pmPercent), 0, 1));
  DeltaTime1 = IniReadFloat(block, u"DeltaTime1", 0);
  DeltaTime2 = IniReadFloat(block, u"DeltaTime2", 0);
  TranspForClick = IniReadBool(block, u"TranspForClick", false);
  TreeNode = IniReadBool(block, u"TreeNode", true);
  Keys()->PerspectiveCorrection = IniReadBool(block, u"PerspectiveCorrection", false);
  ShadowEnable = IniReadBool(block, u"ShadowEnable", ShadowEnable);  // the kind's default
  ShadowRequest.Blur = static_cast<float>(IniReadFloat(block, u"ShadowSize", 16));
  IniReadRGB(block, u"ShadowColor", ShadowRequest.Color, 0);
  ShadowRequest.Opacity = static_cast<float>(IniReadFloat(block, u"ShadowOpacity", 59));
  ShadowDistance = static_cast<float>(IniReadFloat(block, u"ShadowDistance", 1.5));
  ShadowAngle = IniReadFloat(block, u"ShadowAngle", 45);
  ShadowRequest.Contour = IniReadInteger(block, u"ShadowSpreadIndex", 0);
  Shadow3D = IniReadBool(block, u"3DShadow", false);
  // 0 hides neither side, 1 the back, 2 the front and 3 both.
  const int32_t hideMode = IniReadInteger(block, u"HideMode", 0);
  HideBack = (hideMode & 1) != 0;
  HideFront = hideMode > 1;
  ChildInvis = IniReadBool(block, u"ChildInvis", false);
  Action = block->ReadString(u"Action", WideString());
}

void TZelObject::ReadSettings(const TCommonIniSection* block, bool reread) {
  ReadObjectKeys(block);
  ReadChildren(block);
  // Only now that every key point exists: a curve over all of them, unless
  // the block stores one.
  static const struct {
    TSpeedGroup Group;
    const char16_t* Key;
  } curves[] = {{sgPan, u"PanSpeed"}, {sgRotate, u"RotateSpeed"}, {sgZoom, u"ZoomSpeed"}};
  for (const auto& c : curves) {
    const TIniIdent* stored = block->FindIdent(c.Key);
    const WideString text = stored ? stored->GetValue() : WideString();
    // A speed key that is present but empty counts as absent.
    if (text.empty())
      Keys()->GetSpeed(c.Group);
    else
      Keys()->LoadSpeedText(c.Group, text);
  }
}

TZelObject* TZelObject::TakeFormer(std::vector<TZelObject*>& former, const WideString& guid) {
  auto found = std::find_if(former.begin(), former.end(), [&guid](const TZelObject* o) { return o->Guid == guid; });
  if (found == former.end()) return nullptr;
  TZelObject* object = *found;
  // Taking the object out of the list keeps a second block with the same GUID from claiming it
  // again, and leaves in the list just those ReadChildren must free.
  former.erase(found);
  return object;
}

// Children are matched to blocks by GUID, so a reread keeps existing objects and their identity.
// Matched ones are read again, unmatched blocks make new objects, and former children without a
// block are freed.
void TZelObject::ReadChildren(const TCommonIniSection* block) {
  // A copy, because the loop below reorders and extends FChildren.
  std::vector<TZelObject*> former = FChildren;
  // A child would sit at Depth() + 1, which must stay below MaxBlockNesting. An object at the
  // limit still reads its key points.
  const bool tooDeep = Depth() + 1 >= MaxBlockNesting;
  // The key points are put in time order once, after the last.
  struct TDeferredSort {
    TKeyPointList* Keys;
    explicit TDeferredSort(TKeyPointList* keys) : Keys(keys) { Keys->DeferSorting(true); }
    ~TDeferredSort() {
      // Destructors are noexcept by default: an exception leaving this one would end the program.
      try {
        Keys->DeferSorting(false);
      } catch (...) {
        // Only while a failed reading unwinds (a tree without a slide): its
        // own exception is the one the caller sees.
      }
    }
  } deferred(Keys());
  bool keysCut = false;
  for (const TIniObject* b = block->FirstObject(); b; b = block->NextObject(b)) {
    const WideString kind = LowerCaseW(b->GetValue());
    if (kind == u"keypoint") {
      if (Keys()->Count() >= MaxObjectKeyPoints) {
        // exchange returns the old value, so the message is logged once per reading however many
        // key points are over the limit.
        if (!std::exchange(keysCut, true))
          GetLog()->Add(u"Key points beyond " + IntToStrW(MaxObjectKeyPoints) + u" of an object are skipped: " + Name);
        continue;
      }
      TKeyPoint* key = Keys()->AddKeyPoint(ReadKeyOrigin(b), IniReadFloat(b, u"Time", 0));
      // The values pass through the list's current values, so they must be stored to the key
      // before the next key-point block is read.
      ReadKeyValues(b);
      Keys()->StoreToKey(key);
      continue;
    }
    if (tooDeep) {
      GetLog()->Add(u"Slide objects nested too deep are skipped: " + b->GetName());
      continue;
    }
    WideString guid = b->ReadString(u"GUID", WideString());
    if (TZelObject* reused = guid.empty() ? nullptr : TakeFormer(former, guid)) {
      // ReadSettings adds key points to those present, so the old ones have to go first.
      reused->Keys()->Clear();
      auto at = std::find(FChildren.begin(), FChildren.end(), reused);
      // Moving each reused child to the end puts the list in block order. With children A, B, C
      // and blocks C, A it becomes A, B, C, then B, C, A, and freeing B at the end leaves C, A.
      FChildren.erase(at);
      FChildren.push_back(reused);
      reused->ReadSettings(b, true);
      continue;
    }
    if (guid.empty()) guid = NewGuidText();
    // The constructor has already joined the child to FChildren. A kind the factory does not make
    // is passed over with everything nested in it.
    TZelObject* child = ZelObjectFactory ? ZelObjectFactory(kind, this, guid) : nullptr;
    if (child) child->ReadSettings(b, false);
  }
  // Each freed object removes itself from FChildren through LeaveParent.
  for (TZelObject* unused : former) Free(unused);
}

// --- Time, transform and flags ---------------------------------------------------------

bool TZelObject::SetTime(bool recursive, double time) {
  Keys()->SetTime(time);
  if (recursive)
    for (TZelObject* child : FChildren) child->SetTime(true, time);
  // Both ends are inclusive. With origins 0 and 3 at 10 and 20 and deltas of 1 and 2, the object
  // shows from 11 to 18; deltas that cross leave it invisible. The parent's visibility plays no
  // part.
  const bool visible = StartTime() <= time && time <= EndTime();
  if (visible != Visible) Changed[zcPlacement] = 1;
  Visible = visible;
  return Visible;
}

void TZelObject::SetTimeAndUpdate(bool recursive, double time) {
  SetTime(recursive, time);
  UpdateTransform(recursive);
}

double TZelObject::FitFactor(const TSize& container) const {
  if (FitMode == fmNone) return 1;
  // A zero size on either side leaves nothing to draw or hit, rather than an
  // infinite scale.
  if (Width <= 0 || Height <= 0 || container.Width <= 0 || container.Height <= 0) return 0;
  const double w = Width, h = Height, cw = container.Width, ch = container.Height;
  // For an object of 200 x 100 in a container of 400 x 400, cover gives 1 / min(0.5, 0.25) = 4,
  // filling the height and overflowing the width; the line below gives min(2, 4) = 2, which fits
  // whole.
  if (FitMode == fmCover) return 1 / std::min(w / cw, h / ch);
  return std::min(cw / w, ch / h);
}

bool TZelObject::UpdateTransform(bool recursive) {
  const TFrame3D container = GetContainerFrame();
  const TSize size = GetContainerSize();
  const TKeyValues& v = Current();
  const double k = FitFactor(size);
  // A key scale of 50 with a fit factor of 2 gives 1, the object's own size.
  EffScaleX = v.ScaleX * k * 0.01;
  EffScaleY = v.ScaleY * k * 0.01;

  const double sx = EffScaleX, sy = EffScaleY;
  const double sax = std::sin(v.AngleX), cax = std::cos(v.AngleX);
  const double say = std::sin(v.AngleY), cay = std::cos(v.AngleY);
  const double sa = std::sin(v.Angle), ca = std::cos(v.Angle);
  // The rows are the object's scaled axes in its parent's terms, turned about x, then y, then z,
  // with angles in radians. Angle = pi/2 alone makes the x axis (0, sx, 0), pointing down the
  // slide. The z axis takes the y scale.
  const double m[3][3] = {
      {sx * cay * ca, sx * cay * sa, sx * say},
      {sy * (sax * say * ca - cax * sa), sy * (sax * say * sa + cax * ca), -sy * sax * cay},
      {-sy * (cax * say * ca + sax * sa), sy * (sax * ca - cax * say * sa), sy * cax * cay},
  };
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) {
      // The parent's matrix carries its rotation and scale, fit included, down to the child.
      Matrix[r][c] = static_cast<float>(
          FParent ? m[r][0] * FParent->Matrix[0][c] + m[r][1] * FParent->Matrix[1][c] + m[r][2] * FParent->Matrix[2][c]
                  : m[r][c]);
    }
  }
  // The depth factor goes into copies of the axes: stored in Matrix, it would be applied again at
  // each level below.
  const float depth = GetDepthFactor();
  const TPoint3F x{Matrix[0][0], Matrix[0][1], Matrix[0][2] * depth};
  const TPoint3F y{Matrix[1][0], Matrix[1][1], Matrix[1][2] * depth};
  const TPoint3F z{Matrix[2][0], Matrix[2][1], Matrix[2][2] * depth};

  const bool percent = PosMode == pmPercent;
  // Percent positions count in halves of the container: 100 in a width of 800 is 400 pixels from
  // the container's origin. ZPos is relative to the height in both modes.
  const TPoint3F place{percent ? static_cast<float>(v.Position.X * size.Width * 0.005) : v.Position.X,
                       percent ? static_cast<float>(v.Position.Y * size.Height * 0.005) : v.Position.Y,
                       static_cast<float>(v.ZPos * size.Height / 200.0)};
  // Kept before the frame is overwritten, for the comparison that raises the placement flag.
  const TFrame3D oldFrame = Frame;
  const TPointF oldRect = RectOrigin;
  // A key value beyond a single (or NaN) gives no frame to draw or hit.
  FrameValid = InitFrame3D(Frame, Frame3DToGlobal(container, place), x, y, z) && IsFiniteFrame(Frame);

  const double w = Width, h = Height;
  if (CenterMode == pmPercent)
    RectOrigin = {static_cast<float>(-v.CenterPos.X * w * 0.005 - w / 2),
                  static_cast<float>(-v.CenterPos.Y * h * 0.005 - h / 2)};
  else  // the centre in pixels from the middle
    RectOrigin = {static_cast<float>(-v.CenterPos.X - w / 2), static_cast<float>(-v.CenterPos.Y - h / 2)};
  // Nor does a centre beyond a single: the axes are sound but the rectangle is nowhere.
  FrameValid = FrameValid && std::isfinite(RectOrigin.X) && std::isfinite(RectOrigin.Y);

  // Needs the new Frame, and the parent's Hidden already updated.
  Hidden = (ChildInvis && !IsFacingVisible()) || (FParent && FParent->Hidden);
  // DrawnOpacity dates from the last ClearChanged, so a change of the slide's opacity factor is
  // noticed even when no key value moved.
  if (GetOpacity() != DrawnOpacity || !SameFrame3D(oldFrame, Frame) || !SamePointF(oldRect, RectOrigin))
    Changed[zcPlacement] = 1;
  if (recursive)
    for (TZelObject* child : FChildren) child->UpdateTransform(true);
  return FrameValid;
}

bool TZelObject::IsFacingVisible() {
  const TPoint3F camera = GetCamera();
  const TPoint3F n = Cross(Frame.XAxis, Frame.YAxis);
  // The sign tells which side of the plane the camera is on. An unrotated object at the origin has
  // its normal along +z; a camera at z = -1000 gives a negative s, so HideFront decides. Edge-on,
  // s is 0 and counts as the back.
  const double s = static_cast<double>(n.X) * (camera.X - Frame.Origin.X) +
                   static_cast<double>(n.Y) * (camera.Y - Frame.Origin.Y) +
                   static_cast<double>(n.Z) * (camera.Z - Frame.Origin.Z);
  return s < 0 ? !HideFront : !HideBack;
}

bool TZelObject::IsChanged() {
  // Changed key values count here only after UpdateTransform has turned them into a placement
  // change.
  if (Changed[zcSettings] || Changed[zcPlacement]) return true;
  return std::any_of(FChildren.begin(), FChildren.end(), [](TZelObject* c) { return c->IsChanged(); });
}

bool TZelObject::IsAnimating() {
  // Unlike IsChanged, this looks at the keys themselves and ignores the placement flag.
  if (Changed[zcSettings] || Keys()->IsChanged()) return true;
  return std::any_of(FChildren.begin(), FChildren.end(), [](TZelObject* c) { return c->IsAnimating(); });
}

void TZelObject::ClearChanged(bool recursive) {
  DrawnOpacity = GetOpacity();
  Changed[zcSettings] = Changed[zcPlacement] = 0;
  Keys()->SetChangedAll(false);
  if (recursive)
    for (TZelObject* child : FChildren) child->ClearChanged(true);
}

// --- Drawing -------------------------------------------------------------------------------

void TZelObject::Draw(TDeviceDrawer* drawer) {
  try {
    DrawSelf(drawer);
  } catch (const std::exception& e) {
    // One object that cannot draw leaves the rest of the slide, its children too.
    GetLog()->Add(u"Drawing the slide object \"" + Name + u"\" (" + ClassNameW(this) + u") failed: " +
                  UTF8ToWideLenient(e.what()));
  }
  // Cleared even after a failed drawing, so a failing object does not go on reporting the same
  // change. Not recursive: the children have not been drawn yet and still need their flags.
  ClearChanged(false);
  for (TZelObject* child : FChildren) drawer->Draw(child);
}

void TZelObject::AfterDraw(TDeviceDrawer* drawer) {
  for (TZelObject* child : FChildren) child->AfterDraw(drawer);
}

void TZelObject::Preload(TDeviceDrawer* drawer) {
  // A device that is not ready stops the whole subtree here, while Unload below runs regardless.
  if (!drawer->DeviceReady) return;
  for (TZelObject* child : FChildren) child->Preload(drawer);
}

void TZelObject::PrepareFrame(TDeviceDrawer* drawer, double time) {
  if (!drawer->DeviceReady) return;
  for (TZelObject* child : FChildren) child->PrepareFrame(drawer, time);
}

void TZelObject::Unload(TDeviceDrawer* drawer) {
  for (TZelObject* child : FChildren) child->Unload(drawer);
}
