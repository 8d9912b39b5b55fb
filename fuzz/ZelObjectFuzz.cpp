// Any settings text read as a slide section into a tree of slide objects
// (images, texts, boxes, buttons, frames, viewports and masks of the slide and
// viewport units for their kinds, plain objects of every other kind) on a
// slide of the tests' host, then set to a few times, updated, drawn on the
// recording fake drawer (which composes viewports as the Direct3D drawer does,
// drawing the viewport again inside DrawViewPort) and searched under a few
// points: no crash, no overrun, no hang. Images and masks name the host's test
// pictures ("a" 16 x 12, "b" 40 x 10, "c" 1 x 1) on a slide of 160 x 120 or
// none; videos name the fake clips "v" (16 x 8, 25 fps, 50 frames), "i"
// (interlaced, 16:9, 120 fps) and "t" (no video), and clips come from the
// section's own "VideoBoss" block; texts are vectorised by the fake vectorizer; every button theme falls
// back to the skin "aqua", whose part picture is missing, so buttons measure
// and request their pictures and get the producer's small error picture.
//
// Checked against second paths: the click search finds the last object of the
// tree in drawing order (each object before its children, children in order)
// whose own hit test answers yes, and a tree without viewports is handed to
// the drawer in exactly that order; an object's hit test agrees with its corners projected to the screen
// (a point well inside that quad hits, a hit lies within it) wherever the
// object lies wholly in front of the camera; a frame clears every change flag; every object's key points come in
// time order and its speed curves fit them, also after the section is read a
// second time (children reused by GUID); every video frame drawn is a frame of
// its clip shown from inside the frame, no frame stays locked after a
// presented frame, and the slide's end lets every decoder go.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ZelVideoObject.h"
#include "kxFakeDrawer.h"
#include "kxFakeFrameSource.h"
#include "kxShowLookups.h"
#include "kxFakeText.h"
#include "kxIniFile.h"
#include "kxTestHost.h"
#include "kxZelSlide.h"
#include "kxZelText.h"
#include "kxZelViewPort.h"
#include "qpStreams.h"
#include "kxUTF8.h"
#include "qpUnits.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Equal bits: the same computation twice gives the same local point, NaN included.
bool SamePoint(const TPointF& a, const TPointF& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

TZelObject* MakePlainObject(const WideString& kind, TZelObject* parent, const WideString& guid) {
  if (kind == u"video" || kind == u"mainvideo") return CreateVideoObject(kind, parent, guid);
  if (TZelObject* made = CreateViewPortObject(kind, parent, guid)) return made;
  TZelObject* object = New<TZelObject>(parent, guid);
  // Some size, from the kind, so that objects can be hit.
  object->Width = 40 + static_cast<int32_t>(kind.size() % 7) * 60;
  object->Height = 30 + static_cast<int32_t>(kind.size() % 5) * 50;
  return object;
}

void CheckKeysAndCurves(TZelObject* object) {
  TKeyPoints* keys = object->Keys();
  for (int32_t k = 1; k < keys->Count(); k++) Check(keys->Get(k - 1)->GetTime() <= keys->Get(k)->GetTime());
  for (TSpeedGroup group : {sgPan, sgZoom, sgRotate}) {
    // Without key points a curve keeps its one key, at 0, and no interval.
    const TSpeedStorage* curve = keys->GetSpeed(group);
    Check(keys->Count() == 0 ? curve->IntervalCount() == 0 : curve->FitsKeyCount(keys->Count()));
  }
  for (int32_t c = 0; c < object->ChildCount(); c++) CheckKeysAndCurves(object->Child(c));
}

// The objects in the order the drawer was handed them.
std::vector<TZelObject*> DrawOrder(const TFakeDrawer& drawer) {
  std::vector<TZelObject*> order;
  for (const TFakeDrawer::TCall& call : drawer.CallsOf(TDrawerSlot::Paint))
    if (call.Code == PaintBeforeItem) order.push_back(static_cast<TZelObject*>(call.Item));
  return order;
}

// The tree in drawing order, with an explicit stack; whether it holds a viewport.
std::vector<TZelObject*> TreeOrder(TZelObject* root, bool& viewports) {
  std::vector<TZelObject*> order, pending{root};
  viewports = false;
  while (!pending.empty()) {
    TZelObject* o = pending.back();
    pending.pop_back();
    order.push_back(o);
    viewports = viewports || dynamic_cast<TZelViewPort*>(o);
    for (int32_t c = o->ChildCount() - 1; c >= 0; c--) pending.push_back(o->Child(c));
  }
  return order;
}

// Twice the signed area of the triangle (a, b, p): which side of the line a-b p lies on.
double Side(const TPointF& a, const TPointF& b, double x, double y) {
  return (static_cast<double>(b.X) - a.X) * (y - a.Y) - (static_cast<double>(b.Y) - a.Y) * (x - a.X);
}

// The ray test against the projection of the corners. Only for a frame well
// conditioned for both: every corner at least a pixel in front of the camera,
// coordinates a float resolves to a small fraction of a pixel, the camera
// clearly off the object's plane. Texts answer only over their glyphs, so the
// quad says nothing of them.
void CheckHitAgainstQuad(TZelObject* object, float x, float y) {
  if (dynamic_cast<TZelText*>(object)) return;
  const TPoint3F camera = object->GetCamera();
  if (!object->FrameValid || !(camera.Z < 0) || camera.Z < -1e4f) return;
  TPoint3F corners[4];
  object->GetCorners(0, corners);
  for (const TPoint3F& c : corners)
    if (!(c.Z - camera.Z > 1) || !(std::fabs(c.X) < 1e4f && std::fabs(c.Y) < 1e4f && c.Z < 1e4f)) return;
  const TFrame3D& f = object->Frame;
  const double nx = static_cast<double>(f.XAxis.Y) * f.YAxis.Z - static_cast<double>(f.XAxis.Z) * f.YAxis.Y;
  const double ny = static_cast<double>(f.XAxis.Z) * f.YAxis.X - static_cast<double>(f.XAxis.X) * f.YAxis.Z;
  const double nz = static_cast<double>(f.XAxis.X) * f.YAxis.Y - static_cast<double>(f.XAxis.Y) * f.YAxis.X;
  const double vx = camera.X - f.Origin.X, vy = camera.Y - f.Origin.Y, vz = camera.Z - f.Origin.Z;
  const double facing = std::fabs(nx * vx + ny * vy + nz * vz) /
                        (std::sqrt(nx * nx + ny * ny + nz * nz) * std::sqrt(vx * vx + vy * vy + vz * vz));
  if (!(facing > 0.05)) return;
  TPointF quad[4];
  object->GetScreenQuad(0, quad);
  // The quad's orientation and the point's distance inside every edge.
  const double area = Side(quad[0], quad[1], quad[2].X, quad[2].Y) + Side(quad[0], quad[2], quad[3].X, quad[3].Y);
  if (!(std::fabs(area) > 1)) return;
  double inside = INFINITY;
  for (int k = 0; k < 4; k++) {
    const TPointF& a = quad[k];
    const TPointF& b = quad[(k + 1) % 4];
    const double length = std::hypot(static_cast<double>(b.X) - a.X, static_cast<double>(b.Y) - a.Y);
    if (!(length > 0)) return;
    inside = std::min(inside, (area > 0 ? 1 : -1) * Side(a, b, x, y) / length);
  }
  TPointF local;
  const bool hit = object->HitTest({x, y}, local);
  const double tolerance = 0.05;
  if (inside > tolerance) Check(hit);
  if (inside < -tolerance) Check(!hit);
}

void CheckClickSearch(TZelObject* slide, const std::vector<TZelObject*>& order, float x, float y) {
  TPointF local;
  TZelObject* found = slide->FindObjectAt(x, y, nullptr, nullptr, local);
  TZelObject* topmost = nullptr;
  TPointF topLocal;
  for (auto it = order.rbegin(); it != order.rend() && !topmost; ++it)
    if ((*it)->HitTest({x, y}, topLocal)) topmost = *it;
  for (TZelObject* object : order)
    if (object != slide) CheckHitAgainstQuad(object, x, y);
  Check(found == topmost);
  if (found) Check(SamePoint(local, topLocal));
  TPointF deepLocal;
  Check(slide->HitTestAt(x, y, true, deepLocal) == found);
}

// Every video of the tree: no frame is held once a frame was presented.
void CheckVideos(TZelObject* object) {
  if (auto* video = dynamic_cast<TZelVideo*>(object)) {
    Check(!video->HeldFrame().Image);
    if (video->Wrapper()) Check(video->Wrapper()->LockCount() == 0);
  }
  for (int32_t c = 0; c < object->ChildCount(); c++) CheckVideos(object->Child(c));
}

// The frames drawn are frames of their clip (the fake clips have at most 50
// frames), shown from a part of the frame.
void CheckVideoFrames(const TFakeDrawer& drawer) {
  for (const TFakeDrawer::TCall& call : drawer.CallsOf(TDrawerSlot::DrawYUVImage)) {
    const int32_t frame = FakeFrameIndex(*call.Frame);
    Check(frame >= 0 && frame < 50);
    const TRect& r = call.VideoParams.SourceRect;
    Check(0 <= r.Left && r.Left <= r.Right && r.Right <= call.Frame->Width);
    Check(0 <= r.Top && r.Top <= r.Bottom && r.Bottom <= call.Frame->Height);
    Check(call.VideoParams.Field <= 2);
  }
}

TTestHost* Host = nullptr;
TFakeVectorizerScope* Vectorizer = nullptr;  // for the whole run
const TCommonIniSection* CurrentSection = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  ZelObjectFactory = MakePlainObject;
  Vectorizer = new TFakeVectorizerScope();
  // A small window and small pictures: texts and shadows are made at their size.
  Host = new TTestHost({160, 120});
  Host->AddPicture(u"a", 16, 12, A8R8G8B8, [](int32_t x, int32_t y) { return 0x80000000u | (x * 977u + y * 131u); });
  Host->AddPicture(u"b", 40, 10, R8G8B8, [](int32_t x, int32_t y) { return x * 3u + y; });
  Host->AddPicture(u"c", 1, 1, R8G8B8, [](int32_t, int32_t) { return 0xFFFFFFu; });
  const std::string skin =
      "[NormalState]\r\nRight=p.bmp,16,2,20,6\r\nBottom=p.bmp,2,6,16,8\r\n"
      "[TextParams]\r\nColor=10,20,30\r\nBtnOffset=10\r\nBtnMinWidth=50\r\n";
  Host->Source()->Files[u"aqua\\btn.ini"] = TBytes(skin.begin(), skin.end());
  VideoSourceOpener = OpenFakeVideo;
  const std::string clips[][2] = {{"v", FakeVideoText(16, 8, 25, 50)},
                                  {"i", FakeVideoText(16, 8, 120, 50, 2, true)},
                                  {"t", "not a video"}};
  for (const auto& [name, text] : clips) Host->Source()->Files[UTF8ToWide(name)] = TBytes(text.begin(), text.end());
  Host->Block = [](const WideString& name) -> TCommonIniSection* {
    return name == TracksBlockName && CurrentSection ? FindVideoBoss(CurrentSection) : nullptr;
  };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->Write(TConstByteSpan(data, size), 0, static_cast<int32_t>(size));
  stream->SetPosition(0);
  TOwned<TIniFile> ini(New<TIniFile>());
  try {
    ini->LoadFromStream(stream.Get());
  } catch (const Exception&) {
    return 0;  // no text the readers know
  }
  TIniSection* section = nullptr;
  for (TCommonIniItem* item = ini->GetFirst(); item && !section; item = item->Next()) section = item->AsSection();
  if (!section) return 0;

  CurrentSection = section;
  TOwned<TZelSlide> slide(Host->NewSlide());
  slide->InEffectDuration = 500;
  slide->NextEffectBegin = 4000;
  slide->OutEffectDuration = 1000;
  slide->ReadChildren(section);
  CheckKeysAndCurves(slide.Get());

  TOwned<TFakeDrawer> drawer(New<TFakeDrawer>());
  // The content of a masked group is the viewport drawn again, nested.
  TFakeDrawer* d = drawer.Get();
  drawer->OnCall[TDrawerSlot::DrawViewPort] = [d] { d->Draw(d->CallsOf(TDrawerSlot::DrawViewPort).back().Item); };
  const float points[][2] = {{80, 60}, {0, 0}, {25, 100}, {159, 1}, {83.3f, 62.7f}};
  for (double t : {-100.0, 0.0, 250.0, 1000.0, 4999.0, 1e7}) {
    slide->SetTimeAndUpdate(true, t);
    drawer->ClearCalls();
    drawer->Draw(slide.Get());
    CheckVideos(slide.Get());
    CheckVideoFrames(*drawer);
    Check(!slide->IsChanged() || drawer->Count(TDrawerSlot::DrawYUVImage) > 0);  // a video behind redraws
    bool viewports = false;
    const std::vector<TZelObject*> order = TreeOrder(slide.Get(), viewports);
    if (!viewports) Check(DrawOrder(*drawer) == order);
    for (const auto& p : points) CheckClickSearch(slide.Get(), order, p[0], p[1]);
  }
  slide->ComputeExtents();
  Check(!slide->Laying);

  slide->ReadChildren(section);  // again: children with a GUID are reused
  CheckKeysAndCurves(slide.Get());
  slide->SetTimeAndUpdate(true, 600);
  drawer->ClearCalls();
  drawer->Draw(slide.Get());
  CheckVideos(slide.Get());
  slide.Reset();
  Check(Host->Host->Extractors()->Count() == 0 && TFakeFrameSource::Alive.load() == 0);
  CurrentSection = nullptr;
  return 0;
}
