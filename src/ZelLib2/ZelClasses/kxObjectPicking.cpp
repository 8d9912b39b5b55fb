/*
 * Moves between slide space and the screen through the camera's perspective. Picking runs
 * backwards: a screen point becomes a ray, the ray meets the plane of an object's frame, and the
 * meeting point in local coordinates is compared with the object's rectangle, children before
 * their parent. Measuring runs forwards: the tree is laid out at its key times, the corners give
 * each descendant's largest sides and least depth, and these become screen sizes.
 */
#include "kxObjectPicking.h"

#include <algorithm>
#include <cmath>

#include "kxZelObject.h"
#include "qpLoadCallBack.h"

TPointF ProjectToScreen(const TPoint3F& camera, const TPoint3F& point) {
  // With the camera at x 0, z -100, a point at x 10, z 100 has d = 200 and lands at x 5, while one
  // at z 0 stays at x 10.
  double d = static_cast<double>(point.Z) - camera.Z;
  if (std::fabs(d) < 1e-6) d = 1e-6;
  return {static_cast<float>(camera.X + camera.Z * (static_cast<double>(camera.X) - point.X) / d),
          static_cast<float>(camera.Y + camera.Z * (static_cast<double>(camera.Y) - point.Y) / d)};
}

bool IntersectScreenRay(const TPoint3F& camera, const TPointF& screen, const TFrame3D& frame, TPoint3F& point) {
  const double cz = camera.Z;
  if (!(cz < 0)) return false;
  const TPoint3F& x = frame.XAxis;
  const TPoint3F& y = frame.YAxis;
  const double nx = static_cast<double>(x.Y) * y.Z - static_cast<double>(x.Z) * y.Y;
  const double ny = static_cast<double>(x.Z) * y.X - static_cast<double>(x.X) * y.Z;
  const double nz = static_cast<double>(x.X) * y.Y - static_cast<double>(x.Y) * y.X;
  const double dx = (static_cast<double>(screen.X) - camera.X) / cz;
  const double dy = (static_cast<double>(screen.Y) - camera.Y) / cz;
  // Points of the ray are (screen.X - z * dx, screen.Y - z * dy, z). Put into the plane's equation
  // they leave m * z on one side, so m is 0 when the ray runs parallel to the plane.
  const double m = -dx * nx - dy * ny + nz;
  if (m == 0) return false;
  const TPoint3F& o = frame.Origin;
  const double z = (nx * (o.X - static_cast<double>(screen.X)) + ny * (o.Y - static_cast<double>(screen.Y)) + nz * o.Z) / m;
  point = {static_cast<float>(camera.X - (z - cz) * dx), static_cast<float>(camera.Y - (z - cz) * dy),
           static_cast<float>(z)};
  return true;
}

namespace {

// The unit vector of an axis; the zero vector for an axis of no length.
TPoint3F UnitAxis(const TPoint3F& axis) {
  const float length = Vector3FLength(axis);
  return IsNonZeroF(length) ? ScaleVector3F(axis, 1 / length) : TPoint3F{};
}

// Visits a parent before its children and leaves out the object itself, which callers handle
// separately.
template <class F>
void ForEachDescendant(TZelObject* object, F f) {
  for (int32_t k = 0; k < object->ChildCount(); k++) {
    TZelObject* child = object->Child(k);
    f(child);
    ForEachDescendant(child, f);
  }
}

}  // namespace

void TZelObject::GetCorners(float margin, TPoint3F (&corners)[4]) {
  const float w = static_cast<float>(Width), h = static_cast<float>(Height);
  // The order matters: corners 0 and 1 span the width and 0 and 3 the height, as ComputeExtents
  // measures them, and the outward signs below follow it.
  const TPointF local[4] = {RectOrigin, OffsetPointF(RectOrigin, w, 0), OffsetPointF(RectOrigin, w, h),
                            OffsetPointF(RectOrigin, 0, h)};
  for (int k = 0; k < 4; k++) corners[k] = Frame3DToGlobal(Frame, Point3FromPointF(local[k], 0));
  if (margin == 0) return;
  const TPoint3F ux = UnitAxis(Frame.XAxis), uy = UnitAxis(Frame.YAxis);
  const float outward[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int k = 0; k < 4; k++)
    corners[k] = MovePoint3F(corners[k], CombineVectors3F(ux, uy, outward[k][0] * margin, outward[k][1] * margin));
}

void TZelObject::GetScreenQuad(float margin, TPointF (&quad)[4]) {
  TPoint3F corners[4];
  GetCorners(margin, corners);
  const TPoint3F camera = GetCamera();
  for (int k = 0; k < 4; k++) quad[k] = ProjectToScreen(camera, corners[k]);
}

bool TZelObject::HitTest(const TPointF& screen, TPointF& local) {
  TFrame3D frame = Frame;
  if (!FrameValid) {
    if (!CanHitDegenerate()) return false;
    // The host's filter lets a flat object be hit: its plane is measured with a
    // stand-in determinant of the slide's size.
    TZelObject* slide = GetSlide();
    const double area = slide->Current().ScaleY * (slide->Current().ScaleX * slide->Width / 100.0 * slide->Height) / 100;
    // A slide of 1000 by 500 at 100 percent has the area 500000, which gives 2; an area of zero
    // gives 0 instead of a division by zero.
    frame.InvDet = area != 0 ? 1000000 / area : 0;
  }
  TPoint3F point;
  if (!IntersectScreenRay(GetCamera(), screen, frame, point)) return false;
  const TPoint3F p = Frame3DToLocal(frame, point);
  local = {p.X, p.Y};
  return RectOrigin.X <= p.X && p.X <= RectOrigin.X + Width && RectOrigin.Y <= p.Y && p.Y <= RectOrigin.Y + Height;
}

TZelObject* TZelObject::FindObjectAt(float x, float y, TObjectFilter filter, void* filterData, TPointF& local) {
  // The topmost first: the last child is drawn last. Visibility does not
  // count: an invisible box serves as a click area.
  for (int32_t k = ChildCount() - 1; k >= 0; k--)
    if (TZelObject* found = Child(k)->FindObjectAt(x, y, filter, filterData, local)) return found;
  // HitTest writes its point even when it lies outside the rectangle, so the caller's local is set
  // only once this object is accepted.
  TPointF hit;
  if (!HitTest({x, y}, hit) || (filter && !filter(filterData, this))) return nullptr;
  local = hit;
  return this;
}

TZelObject* TZelObject::HitTestAt(float x, float y, bool deep, TPointF& local) {
  if (deep) return FindObjectAt(x, y, nullptr, nullptr, local);
  return HitTest({x, y}, local) ? this : nullptr;
}

void TZelObject::CollectKeyTimes(std::vector<double>& times) {
  auto collect = [&times](TZelObject* o) {
    for (int32_t k = 0; k < o->Keys()->Count(); k++) times.push_back(o->Keys()->Get(k)->GetTime());
  };
  collect(this);
  ForEachDescendant(this, collect);
  // Sorting takes the repeated times out in n log n (a tree of many key points
  // at few times would cost their square compared one by one).
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
}

// Scales the extents as if at the least depth: with cameraZ -100, a MinDepth of -50 doubles them
// and one of 100 halves them.
void TZelObject::ComputeScreenSize(float cameraZ) {
  // A camera at or behind the screen plane (a window without height) magnifies nothing.
  const double g = cameraZ < 0 && MinDepth > cameraZ ? 1 / (1 - MinDepth / cameraZ) : 1;
  ScreenSize = {static_cast<float>(MaxWidthExtent * g), static_cast<float>(MaxHeightExtent * g)};
}

void TZelObject::ComputeExtents() {
  std::vector<double> times;
  CollectKeyTimes(times);
  ForEachDescendant(this, [](TZelObject* o) {
    o->MaxWidthExtent = o->MaxHeightExtent = 0;
    o->MinDepth = 1000000;
  });
  const double saved = Keys()->CurrentTime;
  // Keeps Laying raised until the function is left, by whatever way, so the return to the saved
  // time below runs under it too.
  struct TLayingScope {
    bool& Flag;
    explicit TLayingScope(bool& flag) : Flag(flag) { Flag = true; }
    ~TLayingScope() { Flag = false; }
  } laying(Laying);
  for (double t : times) {
    SetTimeAndUpdate(true, t);
    // A false answer ends the measuring early: the sizes then rest on the times laid out so far,
    // and the saved time is still restored.
    if (!CallLoadCallBack(this)) break;
    ForEachDescendant(this, [](TZelObject* o) {
      TPoint3F c[4];
      o->GetCorners(0, c);
      o->MaxWidthExtent = std::max<double>(o->MaxWidthExtent, Distance3F(c[0], c[1]));
      o->MaxHeightExtent = std::max<double>(o->MaxHeightExtent, Distance3F(c[0], c[3]));
      for (const TPoint3F& p : c) o->MinDepth = std::min<double>(o->MinDepth, p.Z);
    });
  }
  SetTimeAndUpdate(true, saved);
  // The object itself is sized by its current scale at the saved time; only its descendants gather
  // extents.
  ScreenSize = {Current().ScaleX * Width / 100.0f, Current().ScaleY * Height / 100.0f};
  const float cameraZ = GetCamera().Z;
  ForEachDescendant(this, [cameraZ](TZelObject* o) { o->ComputeScreenSize(cameraZ); });
}
