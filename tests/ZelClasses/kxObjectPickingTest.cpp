/*
 * Checks how a screen point is turned into the object under it: a ray from the camera through that
 * point is cut with an object's plane, and the meeting point is held against the object's edges.
 * Tests on a slide add boxes, set their state through Keys()->Current and update the slide before
 * they ask, because picking works on the laid-out frames. The later tests carry the same
 * perspective over the key times, where the largest size and the nearest depth are measured.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "kxObjectPicking.h"
#include "kxTestSlide.h"
#include "qpLoadCallBack.h"

namespace {

// A 200 x 100 object around the slide's centre (300..500 by 250..350).
TZelObject* AddBox(TZelObject* parent, const TPointF& position = {0, 0}) {
  // Position counts from the parent's centre, so {-50, 0} on the slide gives x 250..450. Nothing
  // is laid out here; the caller updates the slide before testing for hits.
  auto* o = New<TZelObject>(parent);
  o->Width = 200;
  o->Height = 100;
  o->FitMode = fmNone;
  o->PosMode = pmAbsolute;
  o->Keys()->Current.Position = position;
  return o;
}

TZelObject* Find(TZelObject* slide, float x, float y, TObjectFilter filter = nullptr) {
  TPointF local;
  return slide->FindObjectAt(x, y, filter, nullptr, local);
}

TEST(ObjectPicking, EdgesAreInclusive) {
  TSlide slide = MakeSlide();
  TZelObject* box = AddBox(slide.Get());
  slide->UpdateTransform(true);
  const struct {
    float X, Y;
    bool Hit;
  } cases[] = {
      {400, 300, true}, {300, 250, true}, {500, 350, true}, {300, 350, true}, {500, 300, true},
      {299.9f, 300, false}, {500.1f, 300, false}, {400, 249.9f, false}, {400, 350.1f, false},
  };
  // Both ways of asking must agree: HitTest says yes or no, HitTestAt returns the object or null.
  for (const auto& c : cases) {
    TPointF local;
    EXPECT_EQ(box->HitTest({c.X, c.Y}, local), c.Hit) << c.X << "," << c.Y;
    EXPECT_EQ(box->HitTestAt(c.X, c.Y, false, local), c.Hit ? box : nullptr);
  }
  TPointF local;
  ASSERT_TRUE(box->HitTest({310, 260}, local));
  EXPECT_NEAR(local.X, -90, 1e-3);  // in the object's plane, from its centre point
  EXPECT_NEAR(local.Y, -40, 1e-3);
}

TEST(ObjectPicking, HitsThroughThePerspective) {
  TSlide slide = MakeSlide();
  slide->DepthFactor = 1;
  TZelObject* box = AddBox(slide.Get());
  box->Keys()->Current.ZPos = 200;  // 600 deep: twice as far from the camera
  slide->UpdateTransform(true);
  TPointF quad[4];
  // The camera stands 600 before the screen, so the factor is 600 / (600 + 600) = 0.5 and the box
  // shrinks about (400, 300) to 350..450 by 275..325.
  box->GetScreenQuad(0, quad);
  EXPECT_NEAR(quad[0].X, 350, 1e-3);  // half the size on the screen
  EXPECT_NEAR(quad[0].Y, 275, 1e-3);
  EXPECT_NEAR(quad[2].X, 450, 1e-3);
  TPointF local;
  // One pixel inside the left edge: (351 - 400) / 0.5 = -98, in the object's own units rather than
  // screen pixels.
  EXPECT_TRUE(box->HitTest({351, 276}, local));
  EXPECT_NEAR(local.X, -98, 1e-2);
  EXPECT_FALSE(box->HitTest({349, 300}, local));
}

TEST(ObjectPicking, ClickSearch) {
  TSlide slide = MakeSlide();
  // On the screen, under spans x 250..450, over 350..550 and inside 440..460, so 430 lies in the
  // first two only.
  TZelObject* under = AddBox(slide.Get(), {-50, 0});
  TZelObject* over = AddBox(slide.Get(), {50, 0});
  TZelObject* inside = AddBox(over, {0, 0});
  inside->Width = inside->Height = 20;
  slide->SetTimeAndUpdate(true, 0);
  EXPECT_EQ(Find(slide.Get(), 450, 300), inside);  // the later child, then its own children first
  EXPECT_EQ(Find(slide.Get(), 430, 300), over);
  EXPECT_EQ(Find(slide.Get(), 260, 300), under);
  EXPECT_EQ(Find(slide.Get(), 100, 100), nullptr);  // the slide itself is never hit

  // The slide's click search skips objects set TranspForClick, not those under them.
  over->TranspForClick = true;
  TObjectFilter clickable = [](void*, TZelObject* o) { return !o->TranspForClick; };
  EXPECT_EQ(Find(slide.Get(), 430, 300, clickable), under);
  EXPECT_EQ(Find(slide.Get(), 450, 300, clickable), inside);

  // Visibility is no part of it: an invisible box serves as a click area.
  over->TranspForClick = false;
  over->Keys()->Current.Opacity = 0;
  over->DeltaTime1 = 1e6;
  slide->SetTimeAndUpdate(true, 0);
  EXPECT_FALSE(over->Visible);
  EXPECT_EQ(Find(slide.Get(), 430, 300), over);
  TPointF local;
  // The third argument decides whether an invisible object counts: the same point gives the box
  // with true and null with false.
  EXPECT_EQ(slide->HitTestAt(430, 300, true, local), over);
  EXPECT_EQ(slide->HitTestAt(430, 300, false, local), nullptr);
}

TEST(ObjectPicking, DegenerateObjectsAreNotHit) {
  TSlide slide = MakeSlide();
  TZelObject* flat = AddBox(slide.Get());
  flat->Keys()->Current.ScaleX = 0;
  slide->UpdateTransform(true);
  EXPECT_FALSE(flat->FrameValid);
  EXPECT_EQ(Find(slide.Get(), 400, 300), nullptr);
}

TEST(ObjectPicking, CameraAtOrBehindTheScreenHitsNothing) {
  // The screen is the plane z = 0 and a usable camera has a negative z; from 0 on, not even the
  // box at the centre is found.
  for (float z : {0.0f, 10.0f}) {
    TSlide slide = MakeSlide();
    slide->Camera.Z = z;
    AddBox(slide.Get());
    slide->UpdateTransform(true);
    EXPECT_EQ(Find(slide.Get(), 400, 300), nullptr) << z;
  }
}

TEST(ObjectPicking, RayInThePlaneHitsNothing) {
  TFrame3D edgeOn;  // the plane x = 400, which holds the camera
  InitFrame3D(edgeOn, {400, 300, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0});
  TPoint3F point;
  EXPECT_FALSE(IntersectScreenRay({400, 300, -600}, {400, 320}, edgeOn, point));
  // Aiming 10 to the right leaves the plane, and the two meet where the ray starts, at the camera
  // itself. A meeting at distance 0 still counts.
  EXPECT_TRUE(IntersectScreenRay({400, 300, -600}, {410, 320}, edgeOn, point));
  EXPECT_NEAR(point.X, 400, 1e-3);
  EXPECT_FALSE(IntersectScreenRay({400, 300, 0}, {410, 320}, edgeOn, point));
}

TEST(ObjectPicking, ProjectionOfAPointLevelWithTheCamera) {
  // The point is at distance 0 from the camera, which leaves the perspective nothing to divide by;
  // only a finite result is asked for.
  const TPointF p = ProjectToScreen({400, 300, -600}, {500, 300, -600});
  EXPECT_TRUE(std::isfinite(p.X));
  // A point on the screen has the factor 600 / 600 = 1 and stays exactly where it is.
  const TPointF q = ProjectToScreen({400, 300, -600}, {500, 200, 0});
  EXPECT_EQ(q.X, 500);
  EXPECT_EQ(q.Y, 200);
}

TEST(ObjectPicking, ExtentsOverTheKeyTimes) {
  TSlide slide = MakeSlide();
  slide->DepthFactor = 1;
  TZelObject* box = AddBox(slide.Get());
  // Grows from 100 % to 300 % and comes halfway to the camera (z -300 of -600).
  TKeyPoint* a = box->Keys()->AddKeyPoint(0, 0);
  // Current must be stored before the next lines change it, or the first key would hold 300 % too.
  box->Keys()->StoreToKey(a);
  box->Keys()->Current.ScaleX = box->Keys()->Current.ScaleY = 300;
  box->Keys()->Current.ZPos = -100;
  TKeyPoint* b = box->Keys()->AddKeyPoint(0, 1000);
  box->Keys()->StoreToKey(b);
  TZelObject* still = AddBox(box);
  slide->SetTimeAndUpdate(true, 250);
  // At the second key the box is 200 * 3 = 600 wide, and at z -300 the magnification is 600 / (600
  // - 300) = 2, hence 1200 on the screen.
  slide->ComputeExtents();
  EXPECT_FALSE(slide->Laying);
  EXPECT_NEAR(box->MaxWidthExtent, 600, 1e-3);
  EXPECT_NEAR(box->MaxHeightExtent, 300, 1e-3);
  EXPECT_NEAR(box->MinDepth, -300, 1e-3);
  EXPECT_NEAR(box->ScreenSize.Width, 1200, 1e-2);  // magnified 2 times
  EXPECT_NEAR(box->ScreenSize.Height, 600, 1e-2);
  EXPECT_EQ(slide->ScreenSize.Width, 800);  // the slide: its scale of its size
  EXPECT_EQ(slide->ScreenSize.Height, 600);
  EXPECT_GT(still->MaxWidthExtent, 0);
  EXPECT_EQ(slide->Keys()->CurrentTime, 250);  // set back to the time before
  // A quarter of the way from 100 to 300: the state is restored along with the clock.
  EXPECT_NEAR(box->Keys()->Current.ScaleX, 150, 1e-3);
}

TEST(ObjectPicking, ExtentsWithoutAUsableCameraTakeMagnificationOne) {
  TSlide slide = MakeSlide();
  slide->Camera.Z = 0;  // a window without height
  TZelObject* box = AddBox(slide.Get());
  box->Keys()->AddKeyPoint(0, 0);
  slide->ComputeExtents();
  EXPECT_NEAR(box->ScreenSize.Width, 200, 1e-3);
}

TEST(ObjectPicking, ExtentsStopWhenLoadingIsCancelled) {
  TSlide slide = MakeSlide();
  TZelObject* box = AddBox(slide.Get());
  box->Keys()->AddKeyPoint(0, 0);
  SetLoadCallBackMode(lcmCancel);
  slide->ComputeExtents();
  // The mode is kept outside the slide, so it must be set back or later tests would be cancelled
  // too.
  SetLoadCallBackMode(lcmContinue);
  EXPECT_EQ(box->MaxWidthExtent, 0);  // stopped before measuring
  EXPECT_FALSE(slide->Laying);
}

TEST(ObjectPicking, KeyTimesAreDistinct) {
  TSlide slide = MakeSlide();
  TZelObject* a = AddBox(slide.Get());
  TZelObject* b = AddBox(a);
  for (double t : {500.0, 0.0, 500.0}) a->Keys()->AddKeyPoint(0, t);
  for (double t : {0.0, 250.0}) b->Keys()->AddKeyPoint(0, t);
  // With 3 as first argument the time counts from 1e9, with 0 from 0. Times shared by several
  // objects come out once, in rising order.
  slide->Keys()->AddKeyPoint(3, -100);  // 1e9 - 100
  std::vector<double> times;
  slide->CollectKeyTimes(times);
  EXPECT_EQ(times, (std::vector<double>{0, 250, 500, 1e9 - 100}));
}

}  // namespace
