/*
 * Builds slides and dialogs from the show's settings, paints their backgrounds and turns mouse
 * input into object states and actions. A slide is the root of an object tree: Load fills in the
 * timing, the background and the children, SetTimeAndUpdate moves the tree to a moment, and
 * DrawSelf paints the background on the slide's screen quad. The background setters only record
 * values and mark the settings changed; the tile picture is loaded later by PrepareTiles, from
 * Preload or from a draw. The initialize function must run before slides are built, since it
 * installs the object factory, the builder and the depth tangent, and the finalize function takes
 * the factory and the builder out again.
 */
#include "kxZelSlide.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <typeinfo>

#include "SysBitmap.h"
#include "SysBitmapUtils.h"
#include "kxIniFile.h"
#include "kxLog.h"
#include "kxSaturate.h"
#include "kxUTF8.h"
#include "kxZelImage.h"
#include "kxZelObjects4.h"
#include "kxZelSlideHost.h"
#include "kxZelSource2.h"
#include "kxZelText.h"
#include "qpStringUtils.h"

// Holds 0.5 only until kxZelSlideInitialize sets the tangent of 30 degrees, about 0.577.
float DepthTangent = 0.5f;

namespace {

TZelSlideBuilder Builder;
// The factory that was installed before this one. CreateSlideObject hands it the kinds it does not
// know, and it is null outside the span from initialize to finalize.
TZelObjectFactory PreviousSlideObjectFactory = nullptr;

TPoint3F OnScreen(const TPointF& p) { return {p.X, p.Y, 0}; }
TPointF Times(const TPointF& a, double k) { return {static_cast<float>(a.X * k), static_cast<float>(a.Y * k)}; }

// A vector of no length gives the zero vector instead of a division by zero, so a collapsed edge
// adds no growth in GrowQuad.
TPointF UnitOf(const TPointF& v) {
  const double length = std::hypot(v.X, v.Y);
  return length > 0 ? Times(v, 1 / length) : TPointF{};
}

// The quad (top-left, top-right, bottom-right, bottom-left) grown by a pixel
// on every side, along its own edges.
void GrowQuad(const TPointF (&q)[4], TPointF (&grown)[4]) {
  // Both directions come from the edges at the top-left corner, so a rotated quad grows along its
  // own sides. An upright quad from (0, 0) to (100, 50) becomes (-1, -1) to (101, 51).
  const TPointF u = UnitOf(SubtractPointsF(q[1], q[0])), v = UnitOf(SubtractPointsF(q[3], q[0]));
  grown[0] = SubtractPointsF(SubtractPointsF(q[0], u), v);
  grown[1] = SubtractPointsF(AddPointsF(q[1], u), v);
  grown[2] = AddPointsF(AddPointsF(q[2], u), v);
  grown[3] = AddPointsF(SubtractPointsF(q[3], u), v);
}

// The colour passed in, packed with alpha 0, serves as the default, so a missing key leaves it as
// it was.
void ReadColorRef(const TCommonIniSection* from, const WideString& key, TColorTriple& color) {
  const TColorRef stored = static_cast<TColorRef>(IniReadInteger(from, key, static_cast<int32_t>(ColorToColorRef(
                                                                               ColorWithAlpha(0, color)))));
  ColorRefToTriple(stored, color);
}

bool NotTransparentForClick(void*, TZelObject* object) { return !object->TranspForClick; }

// The exact type is compared, so an object of a class derived from the button would be passed
// over, though its children are still visited.
void ResetButtonStates(TZelObject* object) {
  if (typeid(*object) == typeid(TZelButton)) static_cast<TZelButton*>(object)->SetState(0);
  for (int32_t i = 0; i < object->ChildCount(); ++i) ResetButtonStates(object->Child(i));
}

void ClearPressed(TZelObject* object) {
  object->SetPressed(false);
  for (int32_t i = 0; i < object->ChildCount(); ++i) ClearPressed(object->Child(i));
}

// Sized to the show and centred on the screen, at a key scale of 100 %.
void PlaceOnScreen(TZelSlide* slide, TSlideProducer* producer) {
  slide->Width = producer->ShowSize().Width;
  slide->Height = producer->ShowSize().Height;
  slide->BaseOrigin = producer->Centre();
}

void LogFailure(const WideString& where, const std::exception& e) {
  GetLog()->Add(where + UTF8ToWideLenient(e.what()));
}

}  // namespace

// --- TZelSlide ------------------------------------------------------------------------------

TZelSlide::TZelSlide(TZelSlideHost* host, int32_t tag)
    : TZelObject(nullptr), LastTime(std::numeric_limits<double>::quiet_NaN()), Tag(tag), FHost(host) {
  // The host is used without a check later, for the camera, the hit filter and the picture
  // accessor, so it has to be there from the start.
  KX_ASSERT_MSG(host, "TZelSlide.Create - Host not Assigned");
  PosMode = pmAbsolute;
}

void TZelSlide::Dispose() {
  FBackground.Reset();
  FOldBackground.Reset();
  // The cache slots of the gradient and of the solid fill belong to the slide and are freed with
  // it.
  FreeAndNil(FGradient.CacheSlot);
  FreeAndNil(FFillCache);
  TZelObject::Dispose();
}

void TZelSlide::Load(const TIniSection* main, const TCommonIniSection* section, int32_t index, double inDuration,
                     double outDuration) {
  Index = index;
  const int32_t n = IniReadInteger(main, u"opt_slidescount", 0);
  // Slides count from 1. With three slides, index 2 starts at opt_synchpos2 and its next effect
  // begins at opt_synchpos3; index 0 starts at 0.
  SlideStart = index <= 0 || index > n ? 0 : IniReadInteger(main, u"opt_synchpos" + IntToStrW(index), 0);
  // The last slide has no successor, so its next effect begins at its own start. The same start,
  // cut to an integer, stands in when the successor's key is missing.
  NextEffectBegin = index < 0 || index >= n
                        ? SlideStart
                        : IniReadInteger(main, u"opt_synchpos" + IntToStrW(int64_t{index} + 1), TruncToInt32(SlideStart));
  InEffectDuration = inDuration;
  OutEffectDuration = outDuration;
  LoadBackground(main, section);
  // Without a section the slide still has its timing and the show's background, but no name and no
  // children.
  if (!section) return;
  Name = section->GetName();
  ReadChildren(section);
}

// Everything is put back to defaults first, so a second load keeps nothing of the earlier
// background, and a style number outside 1 to 3 leaves a plain fill in the default colour.
void TZelSlide::LoadBackground(const TIniSection* main, const TCommonIniSection* section) {
  SetBackgroundName(WideString());
  SetTileZoom(100);
  SetBackgroundStyle(bsColor);
  SetColor1({});
  SetColor2({});
  const TCommonIniSection* from = main;
  WideString p = u"opt_";
  if (section && section->ReadString(u"UsePersonal", WideString()) == u"1" &&
      section->ReadString(u"Pers_Fon", WideString()) == u"1") {
    // A slide's own background needs both flags set to 1. Its keys then carry no prefix: bstyle in
    // the section instead of opt_bstyle in the main block.
    from = section;
    p.clear();
  }
  WideString name = BackgroundName;
  TColorTriple c1 = Color1, c2 = Color2;
  switch (IniReadInteger(from, p + u"bstyle", 0)) {
    case 1:
      SetBackgroundStyle(bsColor);
      ReadColorRef(from, p + u"bname", c1);
      SetColor1(c1);
      break;
    case 2:
      name = from->ReadString(p + u"bname", name);
      // Tiles without a picture name would draw nothing, so the style stays a solid colour then.
      if (!name.empty()) SetBackgroundStyle(bsTiles);
      SetTileZoom(static_cast<float>(IniReadFloat(from, p + u"bsize", TileZoom)));
      break;
    case 3: {
      // Any colour style other than 1 or 2 keeps the solid style, which shows the first of the two
      // colours read below.
      const int32_t colorStyle = IniReadInteger(from, p + u"bcolorstyle", 0);
      if (colorStyle == 1) SetBackgroundStyle(bsGradient5);
      if (colorStyle == 2) SetBackgroundStyle(bsGradient6);
      ReadColorRef(from, p + u"bcolor1", c1);
      ReadColorRef(from, p + u"bcolor2", c2);
      SetColor1(c1);
      SetColor2(c2);
      break;
    }
    default:
      break;
  }
  // Set after the switch, so the name stays empty for every style but tiles.
  SetBackgroundName(name);
}

void TZelSlide::SetColor1(const TColorTriple& value) {
  if (!SameTriple(Color1, value)) Changed[zcSettings] = 1;
  Color1 = value;
}

void TZelSlide::SetColor2(const TColorTriple& value) {
  if (!SameTriple(Color2, value)) Changed[zcSettings] = 1;
  Color2 = value;
}

void TZelSlide::SetBackgroundStyle(uint8_t value) {
  if (BackgroundStyle != value) Changed[zcSettings] = 1;
  BackgroundStyle = value;
}

void TZelSlide::SetTileZoom(float value) {
  if (TileZoom != value) Changed[zcSettings] = 1;
  TileZoom = value;
}

void TZelSlide::SetBackgroundName(const WideString& value) {
  if (BackgroundName == value) return;
  Changed[zcSettings] = 1;
  BackgroundName = value;
  // The replaced picture stays alive until the next PrepareTiles or Dispose. When no picture is
  // loaded, the one already set aside is kept, as when a reload first clears the name and then
  // sets a new one.
  if (FBackground) FOldBackground.Reset(FBackground.Release());
  FTilesPrepared = false;
}

void TZelSlide::SetPosition(float x, float y) { Keys()->Current.Position = {x, y}; }

// --- What the slide answers for its tree -------------------------------------------------------

double TZelSlide::OriginTime(uint8_t origin) {
  // With a start of 10, an in effect of 2, a next effect at 20 and an out effect of 3, the origins
  // 0 to 3 give 10, 12, 20 and 23.
  switch (origin) {
    case 0: return SlideStart;
    case 1: return SlideStart + InEffectDuration;
    case 2: return NextEffectBegin;
    case 3: return NextEffectBegin + OutEffectDuration;
    default: KX_ASSERT_MSG(false, "TZelSlide.OriginTime - unknown origin"); return 0;
  }
}

// The root has no parent to ask, so it supplies the frame itself: unit axes at the screen centre,
// in the plane z = 0.
TFrame3D TZelSlide::GetContainerFrame() {
  TFrame3D frame;
  InitFrame3D(frame, {BaseOrigin.X, BaseOrigin.Y, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  return frame;
}

TPoint3F TZelSlide::GetCamera() { return FHost->Camera(); }

// Without a filter in the host no degenerate hit is accepted.
bool TZelSlide::AcceptsDegenerateHit(TZelObject* object) {
  return FHost->ObjectFilter && FHost->ObjectFilter(FHost->ObjectFilterData, object);
}

bool TZelSlide::UpdateTransform(bool recursive) {
  MaskedComposition = false;
  // The camera stands at negative Z, so d is its distance from the slide's plane. At a tangent of
  // 0.577, a distance of 2000 and a height of 1000 give a factor of about 1.15.
  const double d = -static_cast<double>(GetCamera().Z);
  // A slide without height has no proportion to the camera: the distance rule's own value.
  DepthFactor = d > 0 && Height > 0 ? static_cast<float>(d * DepthTangent / Height) : DepthTangent;
  if (!Laying && IsAnimating()) ComputeExtents();
  return TZelObject::UpdateTransform(recursive);
}

bool TZelSlide::SetTime(bool recursive, double time) {
  // Counted from the slide's start and negative before it; the tree itself still receives the
  // show's time.
  LocalTime = time - SlideStart;
  return TZelObject::SetTime(recursive, time);
}

void TZelSlide::SetTimeAndUpdate(bool recursive, double time) {
  // A repeated moment costs nothing unless a draw is forced or something changed. LastTime starts
  // as NaN, which equals no time, so the first call always goes through.
  if (time == LastTime && !ForceDraw && !IsChanged()) return;
  LastTime = time;
  TZelObject::SetTimeAndUpdate(recursive, time);
}

// --- Background ----------------------------------------------------------------------------------

void TZelSlide::PrepareTiles() {
  // Two NaN zooms count as equal here; a plain comparison would load the picture again at every
  // draw.
  if (FTilesPrepared && (TileZoomUsed == TileZoom || (std::isnan(TileZoomUsed) && std::isnan(TileZoom)))) return;
  // Marked before the work, so a picture that fails to load is not tried again until the name or
  // the zoom changes.
  FTilesPrepared = true;
  TileZoomUsed = TileZoom;
  TileWidth = TileHeight = 0;
  FOldBackground.Reset();
  FBackground.Reset();
  if (BackgroundName.empty()) return;
  FBackground.Reset(FHost->Accessor()->LoadImage(BackgroundName));
  if (!FBackground) return;
  const double pw = FBackground->Width(), ph = FBackground->Height(), w = Width, h = Height, zoom = TileZoom;
  // Sizes and zooms that give no tile leave the tile size 0: nothing is drawn.
  if (!(pw > 0 && ph > 0 && w > 0 && h > 0 && std::isfinite(zoom) && zoom > 0)) return;
  double tw, th;
  // At a zoom of 100 one tile covers the whole slide with the picture's proportions kept. A 400 x
  // 300 picture on a 1600 x 900 slide gives a tile of 1600 x 1200.
  if (w / h >= pw / ph) {
    tw = zoom / 100 * w;
    th = tw * ph / pw;
  } else {
    th = zoom / 100 * h;
    tw = th * pw / ph;
  }
  if (!(std::isfinite(tw) && std::isfinite(th) && tw > 0 && th > 0)) return;
  TileWidth = static_cast<float>(tw);
  TileHeight = static_cast<float>(th);
  // A picture far larger than its tile is halved first (each side rounded up).
  int64_t cw = FBackground->Width(), ch = FBackground->Height();
  bool halved = false;
  // A 4000 x 3000 picture for a 500 x 375 tile is halved three times, down to 500 x 375. The last
  // condition ends the loop at 1 x 1, where rounding up would otherwise keep the size at 1 for
  // ever.
  while (cw >= 2 * tw && ch >= 2 * th && (cw > 1 || ch > 1)) {
    cw = (cw + 1) / 2;
    ch = (ch + 1) / 2;
    halved = true;
  }
  if (!halved) return;
  auto* source = dynamic_cast<TSysBitmap*>(FBackground->Store()->GetBitmap(0, R8G8B8, &TSysBitmap::ClassInfo));
  // If the store yields no such bitmap, the full-size picture stays in use; the tile size is
  // already set and does not depend on the halving.
  if (!source) return;
  TOwned<TSysBitmap> resized(CreateSysBitmap(static_cast<int32_t>(cw), static_cast<int32_t>(ch), R8G8B8));
  ResizeBilinear24(source, resized.Get());
  if (TImage* picture = ImageFromBitmap(resized.Get(), true, BackgroundName)) {
    // The new picture has taken over the bitmap, so the holder must let go of it. When no picture
    // is made, the holder frees the bitmap and the old picture stays.
    resized.Release();
    FBackground.Reset(picture);
  }
}

void TZelSlide::DrawTiles(TDeviceDrawer* drawer, const TPointF (&q)[4]) {
  if (!FBackground || !(TileWidth > 0 && TileHeight > 0) || Width <= 0 || Height <= 0) return;
  // One slide pixel across and down on the screen, then one tile.
  const TPointF stepX = Times(SubtractPointsF(q[1], q[0]), static_cast<double>(TileWidth) / Width);
  const TPointF stepY = Times(SubtractPointsF(q[3], q[0]), static_cast<double>(TileHeight) / Height);
  // A tile below a screen pixel would need more tiles than the screen has pixels.
  if (!(std::hypot(stepX.X, stepX.Y) >= 1 && std::hypot(stepY.X, stepY.Y) >= 1)) return;
  const double pw = FBackground->Width(), ph = FBackground->Height();
  const TPointF centre = Times(AddPointsF(q[0], q[2]), 0.5);
  // The middle tile is centred on the slide and this many lie on each side. A width of 1600 with
  // tiles of 400 gives 2, so five columns.
  const int32_t columns = static_cast<int32_t>(std::ceil(Width / static_cast<double>(TileWidth) / 2));
  const int32_t rows = static_cast<int32_t>(std::ceil(Height / static_cast<double>(TileHeight) / 2));
  const TPointF anchor{static_cast<float>(pw / 2), static_cast<float>(ph / 2)};
  // The axes are the screen length of one picture pixel, so a halved picture still fills the same
  // tile: a step of 200 over 400 pixels gives 0.5, over 200 pixels 1.
  const TPoint3F xAxis = OnScreen(Times(stepX, 1 / pw)), yAxis = OnScreen(Times(stepY, 1 / ph));
  for (int32_t row = -rows; row <= rows; ++row)
    for (int32_t column = -columns; column <= columns; ++column)
      drawer->DrawImage(FBackground.Get(), OnScreen(AddPointsF(centre, AddPointsF(Times(stepX, column), Times(stepY, row)))),
                        anchor, xAxis, yAxis, DefaultImageDrawParams);
}

void TZelSlide::DrawSelf(TDeviceDrawer* drawer) {
  if (!Visible && !ForceDraw) return;
  TPointF quad[4], grown[4];
  GetScreenQuad(0, quad);
  GrowQuad(quad, grown);
  switch (BackgroundStyle) {
    case bsColor:
      FillQuad(drawer, OnScreen(grown[0]), OnScreen(grown[1]), FFillCache, ColorWithAlpha(255, Color1),
               OnScreen(grown[3]));
      break;
    case bsGradient6:
    case bsGradient5:
      // The same codes as in BoxFillPattern: 6 runs horizontally, 5 vertically.
      FGradient.Pattern = BackgroundStyle == bsGradient6 ? 6 : 5;
      FGradient.Color1 = ColorWithAlpha(255, Color1);
      FGradient.Color2 = ColorWithAlpha(255, Color2);
      drawer->DrawGradient(OnScreen(grown[0]), {}, OnScreen(SubtractPointsF(grown[1], grown[0])),
                           OnScreen(SubtractPointsF(grown[3], grown[0])), FGradient);
      break;
    case bsTiles:
      PrepareTiles();
      // The tiles take the quad as it is, since the grown one would stretch the tile steps.
      DrawTiles(drawer, quad);
      break;
    default:
      break;
  }
}

void TZelSlide::Preload(TDeviceDrawer* drawer) {
  // A drawer that is not ready leaves no mark, so a later call can still do the work.
  if (!drawer->DeviceReady || drawer == PreloadedDrawer) return;
  // Each step on its own: what one cannot prepare is loaded when it is drawn.
  try {
    UpdateTransform(true);
  } catch (const std::exception& e) {
    LogFailure(u"TZelSlide.Preload: the transform failed: ", e);
  }
  try {
    if (BackgroundStyle == bsTiles) {
      // Prepared before the upload, so that the drawer receives the halved picture.
      PrepareTiles();
      if (FBackground) drawer->PreloadImage(FBackground.Get(), DefaultImageDrawParams);
    }
  } catch (const std::exception& e) {
    LogFailure(u"TZelSlide.Preload: the background failed: ", e);
  }
  try {
    TZelObject::Preload(drawer);
  } catch (const std::exception& e) {
    LogFailure(u"TZelSlide.Preload: an object failed: ", e);
  }
  // Set even after a failed step, so the same drawer is not prepared again until Unload clears the
  // mark.
  PreloadedDrawer = drawer;
}

void TZelSlide::Unload(TDeviceDrawer* drawer) {
  if (FBackground) drawer->UnloadImage(FBackground.Get());
  TZelObject::Unload(drawer);
  PreloadedDrawer = nullptr;
}

// --- Mouse ---------------------------------------------------------------------------------------

void TZelSlide::ResetStates() {
  ResetButtonStates(this);
  ResetTextStates(this);
}

TZelObject* TZelSlide::MouseEvent(uint8_t state, float x, float y, WideString& action, int32_t kind, int32_t button) {
  // All buttons and texts go back to normal first and only the one under the pointer is set again,
  // so an object the pointer has left needs no event of its own.
  ResetStates();
  action.clear();
  TZelObject* found = nullptr;
  // With any other state nothing is searched and null is returned, but the states are still reset
  // and a button-up still clears the presses.
  if (state == 0 || state == 16) {
    TPointF local;
    found = FindObjectAt(x, y, NotTransparentForClick, nullptr, local);
  }
  auto* skinned = found && typeid(*found) == typeid(TZelButton) ? static_cast<TZelButton*>(found) : nullptr;
  auto* text = found && typeid(*found) == typeid(TZelText) ? static_cast<TZelText*>(found) : nullptr;
  // A button or a text with an action shows where the pointer and the left
  // button are; a button's caption shows the button's state.
  const auto show = [skinned, text](uint8_t shown) {
    if (skinned) {
      skinned->SetState(shown);
      if (TZelText* caption = skinned->Caption()) caption->SetState(shown);
    }
    if (text) text->SetState(shown);
  };
  // Only a button or a text with an action takes this branch, and it reacts to button 1 alone.
  // Other objects go to the branch below, which accepts a press of any button.
  if ((skinned || text) && !found->Action.empty()) {
    if (kind == 1 && button == 1) {
      show(tsPressed);
      found->SetPressed(true);
    } else if (kind == 2 && button == 1) {
      show(tsHover);
      // A press on one object released over another finds Pressed false here, and the action stays
      // empty.
      if (found->Pressed) action = found->Action;
    } else if (kind == 0) {
      show(state == 16 ? tsPressed : tsHover);
    }
  } else if (found) {
    if (kind == 1) {
      found->SetPressed(true);
    } else if (kind == 2 && found->Pressed) {
      action = found->Action;
    }
  }
  // An action needs a down and an up on the same object: no press outlives a button-up.
  if (kind == 2) ClearPressed(this);
  return found;
}

// --- TZelDialog ----------------------------------------------------------------------------------

TZelDialog::TZelDialog(TZelSlideHost* host, const WideString& name, bool pause)
    : TZelSlide(host, 0), Pause(pause), DialogName(name) {}

// Draws the children only, without the dialog's own background, and then clears the change marks.
void TZelDialog::Draw(TDeviceDrawer* drawer) {
  for (int32_t i = 0; i < ChildCount(); ++i) drawer->Draw(Child(i));
  ClearChanged(false);
}

// --- Factory and builder -------------------------------------------------------------------------

TZelObject* CreateSlideObject(const WideString& kind, TZelObject* parent, const WideString& guid) {
  // Compared exactly, case included. An unknown kind goes to the earlier factory and gives null
  // when there is none.
  if (kind == u"image" || kind == u"mainimage") return New<TZelImage>(parent, guid);
  if (kind == u"box") return New<TZelBox>(parent, guid);
  if (kind == u"text" || kind == u"textcomment") return New<TZelText>(parent, guid);
  if (kind == u"button") return New<TZelButton>(parent, guid);
  if (kind == u"frame") return New<TZelFrame>(parent, guid);
  return PreviousSlideObjectFactory ? PreviousSlideObjectFactory(kind, parent, guid) : nullptr;
}

TDrawItem* TZelSlideBuilder::BuildSlide(const TSlideRequest& request) {
  TSlideProducer* producer = request.Producer;
  const TIniSection* main = producer->Source()->Main();
  const TContainerTiming& t = request.Timing;
  // A numbered slide cannot be built without its section; the blank slide, with a negative index,
  // can.
  if (request.Index >= 0 && !request.Section) return nullptr;
  // The holder frees the half-built slide if loading throws; ownership passes to the caller only
  // at the end.
  TOwned<TZelSlide> slide(New<TZelSlide>(producer->Host(), request.Index >= 0 ? request.Cycle : 0));
  PlaceOnScreen(slide.Get(), producer);
  if (request.Index >= 0) {
    slide->Load(main, request.Section, request.Index, t.InDuration, t.OutDuration);
  } else {
    // The blank slide before the show: shown until the first slide's transition ends.
    slide->Index = -1;
    slide->SlideStart = t.Start;
    slide->NextEffectBegin = t.End;
    slide->OutEffectDuration = t.OutDuration;
    slide->LoadBackground(main, request.Section);
  }
  return slide.Release();
}

TDrawItem* TZelSlideBuilder::BuildDialog(TSlideProducer* producer, TIniSection* section, const WideString& name,
                                         bool pause) {
  TOwned<TZelDialog> dialog(New<TZelDialog>(producer->Host(), name, pause));
  PlaceOnScreen(dialog.Get(), producer);
  // An index of -1 makes the start and the next effect 0, so with both durations 0 every time
  // origin is 0, the moment set below.
  dialog->Load(producer->Source()->Main(), section, -1, 0, 0);
  dialog->SetTimeAndUpdate(true, 0);
  return dialog.Release();
}

void TZelSlideBuilder::SetSlideTime(TDrawItem* slide, double time) {
  // A null or a draw item that is not a slide is ignored.
  if (auto* s = dynamic_cast<TZelSlide*>(slide)) s->SetTimeAndUpdate(true, time);
}

// --- Unit ----------------------------------------------------------------------------------------

void kxZelSlideInitialize() {
  DepthTangent = static_cast<float>(std::tan(std::numbers::pi / 6));
  // Read before it is replaced; in the other order CreateSlideObject would pass unknown kinds to
  // itself without end.
  PreviousSlideObjectFactory = ZelObjectFactory;
  ZelObjectFactory = CreateSlideObject;
  SlideBuilder = &Builder;
  SlideEffectBlockPrefix = u"slideeffect";
}

void kxZelSlideFinalize() {
  SlideEffectBlockPrefix.clear();
  // The builder and the factory are taken out only if they are still the ones installed here, so a
  // later replacement stays in place.
  if (SlideBuilder == &Builder) SlideBuilder = nullptr;
  if (ZelObjectFactory == CreateSlideObject) ZelObjectFactory = PreviousSlideObjectFactory;
  // Cleared last, because the line above still needs it to restore the earlier factory.
  PreviousSlideObjectFactory = nullptr;
}
