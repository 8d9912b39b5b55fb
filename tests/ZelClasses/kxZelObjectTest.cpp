/*
 * Checks how a tree of slide objects is measured, turned, timed, read from settings text and
 * drawn. The geometry tests build a tree with MakeSlide and AddObject, change fields or current
 * key values, and run UpdateTransform before looking at scales, frames and corners, since these
 * are results of that pass. The reading tests turn text into a settings section and hand it to
 * ReadChildren while TFactoryScope has test objects made for the blocks. The drawing tests run the
 * tree against a fake drawer and compare its recorded calls with what the objects noted
 * themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kxFakeDrawer.h"
#include "kxShowLookups.h"
#include "kxTestSlide.h"
#include "kxZelTestSupport.h"

namespace {

// Key angles are in radians, so a quarter turn is about 1.5708.
constexpr float Degrees90 = static_cast<float>(std::numbers::pi / 2);
constexpr float Degrees180 = static_cast<float>(std::numbers::pi);

// An object kind that notes its drawing and may fail at it.
class TTestObject : public TZelObject {
public:
  using TZelObject::TZelObject;
  // Not owned, and null means nothing is noted. Several objects may share one list, which then
  // shows the drawing order across the tree.
  std::vector<WideString>* Drawn = nullptr;
  bool Throws = false;
  int32_t AfterDraws = 0;
  int32_t Preloads = 0;

  void DrawSelf(TDeviceDrawer* drawer) override {
    // The name is noted before the throw, so an object that fails still appears in the list at its
    // place.
    if (Drawn) Drawn->push_back(Name);
    if (Throws) throw Exception("the picture is gone");
  }
  void AfterDraw(TDeviceDrawer* drawer) override {
    AfterDraws++;
    TZelObject::AfterDraw(drawer);
  }
  void Preload(TDeviceDrawer* drawer) override {
    // Counted on entry, so a count of 0 means the call did not reach this object.
    Preloads++;
    TZelObject::Preload(drawer);
  }
};

// The tests do not free the result; it belongs to the tree of its parent. FitMode keeps its
// default, place-into, so a test that wants the object at its own size must set fmNone.
TTestObject* AddObject(TZelObject* parent, int32_t width, int32_t height, const char16_t* name = u"") {
  auto* o = New<TTestObject>(parent);
  o->Width = width;
  o->Height = height;
  o->Name = name;
  return o;
}

// The test kinds: every kind but "unknown" is a test object.
TZelObject* MakeTestObject(const WideString& kind, TZelObject* parent, const WideString& guid) {
  // Null tells the reader to leave the block out. The GUID is passed on because reading again
  // finds the object by it.
  return kind == u"unknown" ? nullptr : New<TTestObject>(parent, guid);
}

// Swaps the global factory for the test's own and puts the former one back at the end of the
// scope, also when a failed ASSERT returns early. It must be alive while ReadChildren runs.
class TFactoryScope {
public:
  TFactoryScope() : FSaved(ZelObjectFactory) { ZelObjectFactory = MakeTestObject; }
  ~TFactoryScope() { ZelObjectFactory = FSaved; }

private:
  TZelObjectFactory FSaved;
};


// The tolerance is absolute and takes up the rounding of single-precision turns. With z left out
// the point is also required to lie at depth 0.
void ExpectPoint(const TPoint3F& p, float x, float y, float z = 0) {
  EXPECT_NEAR(p.X, x, 1e-3);
  EXPECT_NEAR(p.Y, y, 1e-3);
  EXPECT_NEAR(p.Z, z, 1e-3);
}

// Corners run top left, top right, bottom right, bottom left as seen on the unturned object, and a
// turn keeps that numbering. The C array is copied because it cannot be returned by value.
std::array<TPoint3F, 4> Corners(TZelObject* o, float margin = 0) {
  TPoint3F c[4];
  o->GetCorners(margin, c);
  return {c[0], c[1], c[2], c[3]};
}

// On the 800 x 600 slide a 400 x 200 object has the ratios 2 and 3: place-into takes the smaller,
// cover the larger, and fmNone uses neither.
TEST(TZelObject, FitModes) {
  const struct {
    uint8_t FitMode;
    int32_t W, H;
    double Scale;
  } cases[] = {
      {fmPlaceInto, 400, 300, 2},  // covers the 800 x 600 slide
      {fmPlaceInto, 400, 200, 2},  // width-bound
      {fmCover, 400, 200, 3},      // height-bound
      {fmCover, 400, 300, 2},
      {fmNone, 400, 200, 1},
      {fmNone, 0, 200, 1},
      {fmPlaceInto, 0, 300, 0},  // no size: nothing to draw, not an infinite scale
      {fmCover, 400, 0, 0},
  };
  for (const auto& c : cases) {
    TSlide slide = MakeSlide();
    TTestObject* o = AddObject(slide.Get(), c.W, c.H);
    o->FitMode = c.FitMode;
    slide->UpdateTransform(true);
    // Exact comparison is fine here, as the ratios in the table are whole numbers.
    EXPECT_EQ(o->EffScaleX, c.Scale) << int(c.FitMode) << " " << c.W << "x" << c.H;
    EXPECT_EQ(o->EffScaleY, c.Scale);
    // Validity follows the scale and not the size: the 0 x 200 object under fmNone keeps scale 1
    // and so has a valid frame.
    EXPECT_EQ(o->FrameValid, c.Scale != 0);
  }
}

TEST(TZelObject, PlacedIntoTheSlideItCoversIt) {
  TSlide slide = MakeSlide();
  TTestObject* o = AddObject(slide.Get(), 400, 300);
  slide->UpdateTransform(true);
  const auto c = Corners(o);
  ExpectPoint(c[0], 0, 0);
  ExpectPoint(c[1], 800, 0);
  ExpectPoint(c[2], 800, 600);
  ExpectPoint(c[3], 0, 600);
  // The margin is in slide pixels, not in the object's own: at scale 2 a margin of 2 moves the
  // corner from 0 to -2, not to -4.
  const auto grown = Corners(o, 2);
  ExpectPoint(grown[0], -2, -2);
  ExpectPoint(grown[2], 802, 602);
}

TEST(TZelObject, ZeroSizedContainerGivesNoScale) {
  TSlide slide = MakeSlide();
  TTestObject* box = AddObject(slide.Get(), 0, 100);
  // Under fmNone the box itself keeps scale 1, so the zero below comes from its width: the inner
  // object's ratios are 0/50 and 100/50, and the smaller one counts.
  box->FitMode = fmNone;
  TTestObject* inner = AddObject(box, 50, 50);
  slide->UpdateTransform(true);
  EXPECT_EQ(inner->EffScaleX, 0);
  EXPECT_FALSE(inner->FrameValid);
}

TEST(TZelObject, PositionAndCentre) {
  TSlide slide = MakeSlide();
  TTestObject* o = AddObject(slide.Get(), 100, 50);
  o->FitMode = fmNone;
  // A reference into the live key values: the edits below take effect at the next UpdateTransform.
  TKeyValues& v = o->Keys()->Current;
  v.Position = {100, 0};  // percent of the half size: half the container's width
  slide->UpdateTransform(true);
  // The middle of the slide is at 400, and 100 % of half its width adds 400.
  ExpectPoint(o->Frame.Origin, 800, 300);
  o->PosMode = pmAbsolute;
  slide->UpdateTransform(true);
  // Now the same 100 is in pixels: 400 + 100.
  ExpectPoint(o->Frame.Origin, 500, 300);
  v.ZPos = 100;  // percent of the container's half height, along the depth-scaled z
  slide->DepthFactor = 0.5f;
  slide->UpdateTransform(true);
  // 100 % of the half height 300, times the depth factor 0.5, is 150. ZPos stays a percentage
  // although PosMode is absolute.
  ExpectPoint(o->Frame.Origin, 500, 300, 150);

  v.ZPos = 0;
  v.CenterPos = {-100, -100};  // the top-left corner is the centre of rotation
  v.Angle = Degrees90;
  slide->UpdateTransform(true);
  const auto c = Corners(o);
  // The centre of rotation is what stays at the position, so the top-left corner now sits at 500,
  // 300 whatever the angle.
  ExpectPoint(c[0], 500, 300);
  ExpectPoint(c[1], 500, 400);  // the top edge turned downwards
  // RectOrigin is the rectangle's top-left corner measured from the centre of rotation, hence 0
  // when the two coincide.
  EXPECT_EQ(o->RectOrigin.X, 0);

  o->CenterMode = pmAbsolute;  // the centre in pixels from the middle
  v.CenterPos = {10, 20};
  slide->UpdateTransform(true);
  // Half the width plus the centre's offset, negated: -(50 + 10). For the height it is -(25 + 20).
  EXPECT_EQ(o->RectOrigin.X, -60);
  EXPECT_EQ(o->RectOrigin.Y, -45);
}

TEST(TZelObject, MatrixIsTheProductWithTheParents) {
  TSlide slide = MakeSlide();
  slide->DepthFactor = 0.5f;
  TTestObject* parent = AddObject(slide.Get(), 10, 10);
  parent->FitMode = fmNone;
  parent->Keys()->Current.Angle = Degrees90;
  // Scales are percentages. The child has no scale of its own set, so the half length seen in its
  // axes comes from the parent.
  parent->Keys()->Current.ScaleX = parent->Keys()->Current.ScaleY = 50;
  TTestObject* child = AddObject(parent, 10, 10);
  child->FitMode = fmNone;
  child->Keys()->Current.Angle = Degrees90;
  TTestObject* turned = AddObject(slide.Get(), 10, 10);
  turned->FitMode = fmNone;
  turned->Keys()->Current.AngleY = Degrees90;
  slide->UpdateTransform(true);
  // The parent's x axis points down at half length; the child's turns on to
  // point left.
  ExpectPoint(parent->Frame.XAxis, 0, 0.5f);
  ExpectPoint(child->Frame.XAxis, -0.5f, 0);
  ExpectPoint(child->Frame.YAxis, 0, -0.5f);
  // The child's own quarter turn alone would give 0 here; -0.5 needs the parent's turn and scale
  // multiplied in.
  EXPECT_NEAR(child->Matrix[0][0], -0.5f, 1e-6);
  // Turned about the vertical axis, the x axis runs into the depth, scaled by
  // the depth factor (the matrix keeps it unscaled).
  ExpectPoint(turned->Frame.XAxis, 0, 0, 0.5f);
  EXPECT_NEAR(turned->Matrix[0][2], 1, 1e-6);
}

TEST(TZelObject, NonFiniteKeyValuesGiveNoFrame) {
  for (float bad : {INFINITY, NAN}) {
    TSlide slide = MakeSlide();
    TTestObject* o = AddObject(slide.Get(), 100, 100);
    // The bad values go in one at a time, with the earlier one set back first, so that each check
    // has a single cause.
    o->Keys()->Current.Position = {bad, 0};
    slide->UpdateTransform(true);
    EXPECT_FALSE(o->FrameValid);
    o->Keys()->Current.Position = {0, 0};
    o->Keys()->Current.ScaleY = bad;
    slide->UpdateTransform(true);
    EXPECT_FALSE(o->FrameValid);
    TPointF local;
    // The point is the middle of the slide, where the object would lie if its scale were finite;
    // without a frame it cannot be hit.
    EXPECT_EQ(slide->FindObjectAt(400, 300, nullptr, nullptr, local), nullptr);
    // A centre beyond a single leaves the axes sound but puts the rectangle
    // nowhere: no corners to draw either.
    o->Keys()->Current.ScaleY = 100;
    o->Keys()->Current.CenterPos = {0, bad};
    slide->UpdateTransform(true);
    EXPECT_FALSE(o->FrameValid);
    // A finite centre again gives the frame back.
    o->Keys()->Current.CenterPos = {0, 0};
    slide->UpdateTransform(true);
    EXPECT_TRUE(o->FrameValid);
  }
}

TEST(TZelObject, OpacityIsTheObjectsOwnTimesTheSlidesFactor) {
  TSlide slide = MakeSlide();
  TTestObject* parent = AddObject(slide.Get(), 10, 10);
  parent->Keys()->Current.Opacity = 50;
  TTestObject* child = AddObject(parent, 10, 10);
  EXPECT_EQ(child->GetOpacity(), 100);  // the parent's 50 % does not enter
  slide->FadeLevel = 40;                // a dialog's fade scales every object
  EXPECT_EQ(child->GetOpacity(), 40);
  // 50 % of the slide's 40 % is 20.
  EXPECT_EQ(parent->GetOpacity(), 20);
}

// The section name must match the u"Slide1" that the tests look up.
TOwned<TIniFile> SlideText(const std::string& objects) { return LoadSettings("[Slide1]\n" + objects); }

// The two tables amount to two flags: 1 hides the back, 2 hides the front, and 3 hides both.
TEST(TZelObject, HideModeAfterAHalfTurn) {
  // Visible from the camera for HideMode 0..3, unturned and turned by 180
  // degrees about the vertical axis.
  const bool front[] = {true, true, false, false};
  const bool back[] = {true, false, true, false};
  TFactoryScope factory;
  for (int32_t mode = 0; mode < 4; mode++) {
    TSlide slide = MakeSlide();
    TOwned<TIniFile> ini = SlideText("object o: box\n  HideMode=" + std::to_string(mode) + "\nend\n");
    slide->ReadChildren(ini->FindSection(u"Slide1"));
    TZelObject* o = slide->Child(0);
    // The block gives no size, so it is set by hand before the transform needs it.
    o->Width = o->Height = 100;
    slide->UpdateTransform(true);
    EXPECT_EQ(o->IsFacingVisible(), front[mode]) << mode;
    o->Keys()->Current.AngleY = Degrees180;
    slide->UpdateTransform(true);
    EXPECT_EQ(o->IsFacingVisible(), back[mode]) << mode;
  }
}

// With HideBack and a half turn the parent itself is out of sight in both rounds. Hidden is a
// separate state: it is set only with ChildInvis, and then reaches down to the grandchild.
TEST(TZelObject, ChildInvisHidesTheWholeSubtree) {
  for (bool childInvis : {false, true}) {
    TSlide slide = MakeSlide();
    TTestObject* parent = AddObject(slide.Get(), 100, 100);
    TTestObject* child = AddObject(parent, 100, 100);
    TTestObject* grandchild = AddObject(child, 100, 100);
    parent->HideBack = true;
    parent->ChildInvis = childInvis;
    parent->Keys()->Current.AngleY = Degrees180;
    slide->UpdateTransform(true);
    EXPECT_FALSE(parent->IsFacingVisible());
    EXPECT_EQ(parent->Hidden, childInvis);
    EXPECT_EQ(child->Hidden, childInvis);
    EXPECT_EQ(grandchild->Hidden, childInvis);
  }
}

// The object shows from 500 to 4000 - 1000 = 3000, and both ends belong to the span.
TEST(TZelObject, VisibleTimeWithoutTheCutEnds) {
  TSlide slide = MakeSlide();
  slide->Origins[3] = 4000;
  TTestObject* o = AddObject(slide.Get(), 10, 10);
  o->DeltaTime1 = 500;
  o->DeltaTime2 = 1000;
  const struct {
    double T;
    bool Visible;
  } cases[] = {{499, false}, {500, true}, {3000, true}, {3000.5, false}};
  for (const auto& c : cases) {
    // Cleared for each case, so that a flag found afterwards was raised by this SetTime. It must
    // be raised exactly when the visibility flips, and not when it stays the same.
    o->Changed[zcPlacement] = 0;
    const bool wasVisible = o->Visible;
    EXPECT_TRUE(slide->SetTime(true, c.T));  // the slide shows until 4000
    EXPECT_EQ(o->Visible, c.Visible) << c.T;
    EXPECT_EQ(o->Changed[zcPlacement] != 0, wasVisible != c.Visible) << c.T;
  }
}

// The first block sets keys to readable values; the second gives values that do not read, or
// leaves keys out, to show the defaults.
TEST(TZelObject, ReadsItsKeys) {
  TFactoryScope factory;
  TSlide slide = MakeSlide();
  TOwned<TIniFile> ini = SlideText(
      "object Title: box\n"
      "  FitMode=cover\n  PosMode=Absolute\n  CenterMode=Absolute\n  DeltaTime1=250.5\n  DeltaTime2=10\n"
      "  TranspForClick=1\n  TreeNode=0\n  PerspectiveCorrection=1\n  ShadowEnable=1\n  ShadowSize=4\n"
      "  ShadowColor=300, -5, 7\n  ShadowOpacity=80\n  ShadowDistance=3\n  ShadowAngle=90\n"
      "  ShadowSpreadIndex=2\n  3DShadow=1\n  HideMode=3\n  ChildInvis=1\n  Action=Next\n"
      "  RotateSpeed=2;0;1000;1;0;1;0.5;0.5;\n"
      "  object k: keypoint\n    Time=0\n  end\n  object k: keypoint\n    Time=1000\n  end\n"
      "end\n"
      "object Plain: box\n  FitMode=Stretch\n  PosMode=percent\n  ShadowColor=1,2\nend\n");
  slide->ReadChildren(ini->FindSection(u"Slide1"));
  // An ASSERT, because Child gives null beyond the end and the result is dereferenced below.
  ASSERT_EQ(slide->ChildCount(), 2);
  TZelObject* t = slide->Child(0);
  EXPECT_EQ(t->Name, u"Title");
  EXPECT_EQ(t->FitMode, fmCover);
  EXPECT_EQ(t->PosMode, pmAbsolute);
  EXPECT_EQ(t->CenterMode, pmAbsolute);
  EXPECT_EQ(t->DeltaTime1, 250.5);
  EXPECT_EQ(t->DeltaTime2, 10);
  EXPECT_TRUE(t->TranspForClick);
  EXPECT_FALSE(t->TreeNode);
  EXPECT_TRUE(t->Keys()->PerspectiveCorrection);
  EXPECT_TRUE(t->ShadowEnable);
  EXPECT_EQ(t->ShadowRequest.Blur, 4);
  // Colour parts are clamped to 0..255: 300 becomes 255 and -5 becomes 0.
  EXPECT_EQ(t->ShadowRequest.Color.R, 255);
  EXPECT_EQ(t->ShadowRequest.Color.G, 0);
  EXPECT_EQ(t->ShadowRequest.Color.B, 7);
  EXPECT_EQ(t->ShadowRequest.Opacity, 80);
  EXPECT_EQ(t->ShadowDistance, 3);
  EXPECT_EQ(t->ShadowAngle, 90);
  EXPECT_EQ(t->ShadowRequest.Contour, 2);
  EXPECT_TRUE(t->Shadow3D);
  EXPECT_TRUE(t->HideFront);
  EXPECT_TRUE(t->HideBack);
  EXPECT_TRUE(t->ChildInvis);
  EXPECT_EQ(t->Action, u"Next");
  EXPECT_EQ(t->Keys()->Count(), 2);
  // The block gave eight numbers; the curve writes itself back with 0;1 added at the end.
  EXPECT_EQ(t->Keys()->GetRotateSpeed()->ToText(), u"2;0;1000;1;0;1;0.5;0.5;0;1;");
  EXPECT_EQ(t->Keys()->GetPanSpeed()->ToText(), u"2;0;1000;1;0;1;0;1;0;1;");  // made linear
  // 36 characters of GUID text plus the two braces.
  EXPECT_EQ(t->Guid.size(), 38u);  // a new GUID for a block without one
  EXPECT_EQ(t->Guid[0], u'{');

  TZelObject* p = slide->Child(1);
  EXPECT_EQ(p->FitMode, fmPlaceInto);  // the defaults for what does not read
  EXPECT_EQ(p->PosMode, pmPercent);    // the modes compare exactly
  EXPECT_EQ(p->ShadowRequest.Blur, 16);
  EXPECT_EQ(p->ShadowRequest.Opacity, 59);
  // Two numbers do not make a colour, so the 1 is not taken over either.
  EXPECT_EQ(p->ShadowRequest.Color.R, 0);
  EXPECT_EQ(p->ShadowDistance, 1.5f);
  EXPECT_FALSE(p->ShadowEnable);
  EXPECT_FALSE(p->HideFront);
  EXPECT_NE(p->Guid, t->Guid);
}

TEST(TZelObject, ReadingAgainReusesChildrenByGuid) {
  TFactoryScope factory;
  TSlide slide = MakeSlide();
  TOwned<TIniFile> first = SlideText(
      "object a: box\n  GUID={A}\n  object k: keypoint\n  end\nend\n"
      "object b: box\n  GUID={B}\nend\n"
      "object c: box\nend\n"
      "object x: unknown\nend\n");
  slide->ReadChildren(first->FindSection(u"Slide1"));
  ASSERT_EQ(slide->ChildCount(), 3);  // the kind nobody makes is skipped
  TZelObject* a = slide->Child(0);
  TZelObject* b = slide->Child(1);
  EXPECT_EQ(a->Guid, u"{A}");

  // The order is swapped and "a" is renamed, so neither place nor name can be what finds the old
  // objects. "c" had no GUID in its block, so nothing here can match it.
  TOwned<TIniFile> second = SlideText(
      "object b: box\n  GUID={B}\n  object k: keypoint\n  end\n  object k: keypoint\n    Time=5\n  end\nend\n"
      "object a2: box\n  GUID={A}\n  object k: keypoint\n  end\nend\n"
      "object d: box\nend\n");
  slide->ReadChildren(second->FindSection(u"Slide1"));
  ASSERT_EQ(slide->ChildCount(), 3);
  EXPECT_EQ(slide->Child(0), b);  // reused, in the order of the blocks
  EXPECT_EQ(slide->Child(1), a);
  EXPECT_EQ(a->Name, u"a2");
  // One key point in each reading: without the clearing there would be 2.
  EXPECT_EQ(a->Keys()->Count(), 1);  // cleared, then read again
  EXPECT_EQ(b->Keys()->Count(), 2);
  EXPECT_EQ(slide->Child(2)->Name, u"d");  // "c" was freed (ASan sees a leak otherwise)
  EXPECT_EQ(b->IndexInParent(), 0);
  EXPECT_EQ(slide->Child(3), nullptr);
}

// A slide that counts the questions about its time origins: what reading and
// animating many key points cost.
class TCountingSlide : public TTestSlide {
public:
  TCountingSlide() : TTestSlide(800, 600) {}
  // Counts and then answers as the ordinary test slide does, so times come out the same as without
  // the counting.
  double OriginTime(uint8_t origin) override {
    Questions++;
    return TTestSlide::OriginTime(origin);
  }
  int64_t Questions = 0;
};

// Writes the blocks in the order given, without sorting, since that order is what the callers
// test. They go inside an object block, so the caller adds its header and end.
std::string KeyPointBlocks(const std::vector<std::pair<double, int32_t>>& keys) {
  std::string text;
  for (const auto& [time, opacity] : keys)
    text += "  object k: keypoint\n    Time=" + std::to_string(time) + "\n    Opacity=" + std::to_string(opacity) + "\n  end\n";
  return text;
}

TEST(TZelObject, ManyKeyPointsCostTheirNumberNotItsSquare) {
  TFactoryScope factory;
  constexpr int32_t count = 3000;
  std::vector<std::pair<double, int32_t>> keys;
  // The times run from 3000 down to 1, so each key point belongs in front of those before it.
  // Sorted, the key at index k has the time k + 1.
  for (int32_t k = 0; k < count; k++) keys.emplace_back(count - k, 0);  // the worst order: backwards
  TOwned<TIniFile> ini = SlideText("object o: box\n" + KeyPointBlocks(keys) + "end\n");
  TOwned<TCountingSlide> slide = MakeOwned<TCountingSlide>();
  slide->ReadChildren(ini->FindSection(u"Slide1"));
  ASSERT_EQ(slide->ChildCount(), 1);
  TKeyPoints* read = slide->Child(0)->Keys();
  ASSERT_EQ(read->Count(), count);
  for (int32_t k = 0; k < count; k++) ASSERT_EQ(read->Get(k)->GetTime(), k + 1);
  // The limit is 300,000, while sorting after each key point would ask about 4.5 million times.
  EXPECT_LT(slide->Questions, 100 * count);  // sorted once each key point: about count^2 / 2

  // The extents pass sets every key time once: each a look-up among the keys.
  slide->Questions = 0;
  slide->ComputeExtents();
  // The limit of 600,000 leaves room for a look-up of some dozen steps per key, but not for a walk
  // through all 3000.
  EXPECT_LT(slide->Questions, 200 * count);
}

TEST(TZelObject, KeyPointsReadKeepTheOrderOfSettingThem) {
  // Read from a block they come in the order added one by one gives.
  TFactoryScope factory;
  // The opacities 1 to 6 are labels that tell apart keys of equal time. Such keys keep the order
  // they came in, so the sorted labels are 2, 5, 4, 1, 3, 6.
  const std::vector<std::pair<double, int32_t>> keys = {{500, 1}, {0, 2}, {500, 3}, {250, 4}, {0, 5}, {1000, 6}};
  TOwned<TIniFile> ini = SlideText("object o: box\n" + KeyPointBlocks(keys) + "end\n");
  TSlide slide = MakeSlide();
  slide->ReadChildren(ini->FindSection(u"Slide1"));
  TSlide other = MakeSlide();
  TTestObject* added = AddObject(other.Get(), 10, 10);
  for (const auto& [time, opacity] : keys) {
    // StoreToKey puts the current values into the key point just added, so the opacity has to be
    // set first.
    added->Keys()->Current.Opacity = static_cast<float>(opacity);
    added->Keys()->StoreToKey(added->Keys()->AddKeyPoint(0, time));
  }
  TKeyPoints* read = slide->Child(0)->Keys();
  ASSERT_EQ(read->Count(), added->Keys()->Count());
  for (int32_t k = 0; k < read->Count(); k++)
    EXPECT_EQ(read->Get(k)->Values().Opacity, added->Keys()->Get(k)->Values().Opacity) << k;
  EXPECT_EQ(read->Get(0)->Values().Opacity, 2);  // 0, 0, 250, 500, 500, 1000
  EXPECT_EQ(read->Get(1)->Values().Opacity, 5);
  EXPECT_EQ(read->GetPanSpeed()->ToText(), u"6;0;0;250;500;500;1000;1;0;5;0;1;0;1;");
}

TEST(TZelObject, KeyPointsBeyondTheBoundAreSkipped) {
  TFactoryScope factory;
  std::vector<std::pair<double, int32_t>> keys;
  // The time equals the index, so the last key's time shows that the surplus five were dropped
  // from the end. The remainder keeps the opacity within 0..99.
  for (int32_t k = 0; k < MaxObjectKeyPoints + 5; k++) keys.emplace_back(k, k % 100);
  TOwned<TIniFile> ini = SlideText("object o: box\n" + KeyPointBlocks(keys) + "end\n");
  TSlide slide = MakeSlide();
  slide->ReadChildren(ini->FindSection(u"Slide1"));
  ASSERT_EQ(slide->ChildCount(), 1);
  TKeyPoints* read = slide->Child(0)->Keys();
  ASSERT_EQ(read->Count(), MaxObjectKeyPoints);  // the first ones
  EXPECT_EQ(read->Get(MaxObjectKeyPoints - 1)->GetTime(), MaxObjectKeyPoints - 1);
  EXPECT_EQ(read->GetPanSpeed()->KeyCount(), MaxObjectKeyPoints);
}

TEST(TZelObject, NestingBeyondTheBoundIsSkipped) {
  TFactoryScope factory;
  std::string text;
  // The 200 must stay above MaxBlockNesting, or nothing would be cut off and the test would prove
  // nothing.
  for (int32_t d = 0; d < 200; d++) text += "object b: box\n";
  for (int32_t d = 0; d < 200; d++) text += "end\n";
  TOwned<TIniFile> ini = SlideText(text);
  TSlide slide = MakeSlide();
  slide->ReadChildren(ini->FindSection(u"Slide1"));
  int32_t depth = 0;
  // Each object here has at most one child, so following the first child measures the full depth.
  for (TZelObject* o = slide.Get(); o->ChildCount() > 0; o = o->Child(0)) depth++;
  EXPECT_EQ(depth, MaxBlockNesting - 1);
  slide->SetTimeAndUpdate(true, 0);  // every walk stays within the bound
}

TEST(TZelObject, DrawsTheTreeInOrderThroughTheDrawer) {
  TSlide slide = MakeSlide();
  std::vector<WideString> drawn;
  TTestObject* a = AddObject(slide.Get(), 10, 10, u"a");
  TTestObject* a1 = AddObject(a, 10, 10, u"a1");
  TTestObject* a2 = AddObject(a, 10, 10, u"a2");
  TTestObject* b = AddObject(slide.Get(), 10, 10, u"b");
  for (TTestObject* o : {a, a1, a2, b}) o->Drawn = &drawn;
  a->Throws = true;  // its children are drawn all the same
  TOwned<TFakeDrawer> drawer = MakeOwned<TFakeDrawer>();
  // The second frame shows that a new time and opacity raise the change flags again after the
  // first drawing cleared them.
  for (int32_t frame = 0; frame < 2; frame++) {
    drawn.clear();
    // Both records are emptied, so the counts below hold for one frame.
    drawer->ClearCalls();
    slide->Keys()->Current.Opacity = frame == 0 ? 100 : 60;
    slide->SetTimeAndUpdate(true, frame * 40.0);
    EXPECT_TRUE(slide->IsChanged());
    drawer->Draw(slide.Get());
    EXPECT_EQ(drawn, (std::vector<WideString>{u"a", u"a1", u"a2", u"b"}));
    std::vector<TDrawItem*> items;
    for (const TFakeDrawer::TCall& c : drawer->CallsOf(TDrawerSlot::Paint))
      if (c.Code == PaintBeforeItem) items.push_back(c.Item);
    // The slide is in this list but not in the names above, as it is not a test object. The
    // failing "a" still gets its paint call.
    EXPECT_EQ(items, (std::vector<TDrawItem*>{slide.Get(), a, a1, a2, b}));
    EXPECT_EQ(drawer->Count(TDrawerSlot::BeginDraw), 1u);  // one frame, the children nested in it
    EXPECT_EQ(drawer->Count(TDrawerSlot::EndDraw), 1u);
    EXPECT_FALSE(slide->IsChanged());  // drawing cleared every flag
    EXPECT_EQ(slide->DrawnOpacity, frame == 0 ? 100 : 60);
    EXPECT_EQ(a2->AfterDraws, frame + 1);
  }
}

// A new fake drawer is not ready, and the first call must then reach no object. Once it is ready,
// one call on the slide goes down to the nested object too.
TEST(TZelObject, PreloadsOnlyIntoAReadyDrawer) {
  TSlide slide = MakeSlide();
  TTestObject* box = AddObject(slide.Get(), 10, 10);
  TTestObject* inner = AddObject(box, 10, 10);
  TOwned<TFakeDrawer> drawer = MakeOwned<TFakeDrawer>();
  slide->Preload(drawer.Get());
  EXPECT_EQ(box->Preloads, 0);
  drawer->DeviceReady = true;
  slide->Preload(drawer.Get());
  EXPECT_EQ(box->Preloads, 1);
  EXPECT_EQ(inner->Preloads, 1);
}

TEST(TZelObject, RootThatIsNoSlideIsAnAssertion) {
  // It has no parent to free it, so the test owns it.
  TOwned<TTestObject> root(New<TTestObject>(nullptr));
  EXPECT_THROW(root->GetSlide(), EAbort);
  EXPECT_THROW(root->OriginTime(0), EAbort);
  TSlide slide = MakeSlide();
  TTestObject* o = AddObject(slide.Get(), 10, 10);
  EXPECT_EQ(o->GetSlide(), slide.Get());
  EXPECT_EQ(o->GetHost(), nullptr);
  EXPECT_EQ(o->IndexInParent(), 0);
  // -1 stands for having no parent, so it cannot be mistaken for a first child.
  EXPECT_EQ(slide->IndexInParent(), -1);
}

TEST(TZelObject, GuidsAreNewTexts) {
  const WideString a = NewGuidText(), b = NewGuidText();
  EXPECT_EQ(a.size(), 38u);
  EXPECT_NE(a, b);
  TGUID parsed;
  // Parsing the text back shows that it is well formed, which the length alone does not.
  EXPECT_TRUE(StringToGUIDW(a, parsed));
}

}  // namespace
