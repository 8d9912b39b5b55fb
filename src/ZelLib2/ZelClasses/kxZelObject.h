// The slide object base: every drawable thing on a slide (the slide itself,
// images, texts, buttons, boxes, frames, viewports, masks, videos) is a
// TZelObject, a node of a tree that reads its settings from one object block
// of the project settings, carries a key-point list, turns the current key
// values into a 3-D frame in slide space, decides whether it shows at the
// current show time and from the camera, finds itself under a screen point
// (kxObjectPicking.cpp) and draws itself and its children through the drawer.
//
// Slide space: x to the right and y downwards in slide pixels, z away from the
// viewer; the screen plane is z = 0 and the camera sits in front of it, at a
// negative z. The kinds override the virtual operations; the slide, the root
// of the tree, answers for the whole tree what lies outside it: time origins,
// camera, depth factor, opacity factor, its own size and base frame.
//
// Threads: a tree is built and preloaded on the slide loader thread, then
// updated and drawn on the engine thread; it is handed over whole and has no
// lock.
#pragma once

#include <cstdint>
#include <vector>

#include "ShadowParams.h"
#include "kxBitmap.h"
#include "kxDrawManager2.h"
#include "kxKeyPoints.h"

class TCommonIniSection;
class TZelObject;
class TZelParams;
class TZelSlideHost;

// The key points of an object: their origins are the object's.
class TKeyPoints : public TKeyPointList {
public:
  explicit TKeyPoints(TZelParams* owner) : Owner(owner) {}
  // The owner's OriginTime; 0 without an owner.
  double OriginTime(uint8_t origin) override;

  TZelParams* Owner;
};

class TZelParams : public TDrawItem {
public:
  TZelParams() : FKeys(New<TKeyPoints>(this)) {}

  TKeyPoints* Keys() const { return FKeys.Get(); }
  // The current key values.
  const TKeyValues& Current() const { return FKeys->Current; }

  // The opacity the object is drawn with (percent).
  virtual float GetOpacity() { return Current().Opacity; }
  // Computes the frame from the current values; true when it is valid.
  virtual bool UpdateTransform(bool recursive) = 0;
  // The show time of a time origin (0..3).
  virtual double OriginTime(uint8_t origin) = 0;

protected:
  void Dispose() override;

private:
  TOwned<TKeyPoints> FKeys;
};

// Asked by the click search for every object hit; true to take it.
using TObjectFilter = bool (*)(void* data, TZelObject* object);

// Makes an object of a settings block's kind (lower case) as the last child of
// parent, or answers null for a kind it does not make. Installed by the unit
// of the slide; units of further kinds keep the factory they find and ask it
// for the kinds they do not make.
using TZelObjectFactory = TZelObject* (*)(const WideString& kind, TZelObject* parent, const WideString& guid);
extern TZelObjectFactory ZelObjectFactory;

// How an object fits its own size into its container's.
enum : uint8_t { fmNone = 0, fmPlaceInto = 1, fmCover = 2 };
// How Position (PosMode) and CenterPos (CenterMode) are given.
enum : uint8_t { pmAbsolute = 0, pmPercent = 1 };

// Indexes of the two change flags of a draw item.
enum : uint8_t {
  zcSettings = 0,   // a setting changed
  zcPlacement = 1,  // placement, opacity or visibility changed
};

// A new GUID text: 38 characters, braces and upper-case hexadecimal digits.
WideString NewGuidText();

class TZelObject : public TZelParams {
public:
  // Joins the parent's children at the end (a root without parent). Runs
  // ResetDefaults once the object is made.
  TZelObject(TZelObject* parent, const WideString& guid);
  // The same with a new GUID.
  explicit TZelObject(TZelObject* parent) : TZelObject(parent, NewGuidText()) {}
  void AfterConstruction() override;

  TZelObject* Parent() const { return FParent; }
  int32_t ChildCount() const { return static_cast<int32_t>(FChildren.size()); }
  // Null outside the children.
  TZelObject* Child(int32_t index) const;
  // -1 without a parent.
  int32_t IndexInParent() const;

  double StartTime() { return OriginTime(0) + DeltaTime1; }
  double EndTime() { return OriginTime(3) - DeltaTime2; }
  // Whether the side that faces the camera may show (HideMode).
  bool IsFacingVisible();
  // Setters of the kinds; the first change flag rises when the value differs.
  void SetShadowEnable(bool value);
  void SetShadowDistance(float value);
  void SetShadowAngle(double value);

  // --- The virtual operations -----------------------------------------------------
  bool IsChanged() override;
  void AfterDraw(TDeviceDrawer* drawer) override;
  // DrawSelf (what it raises is logged), the flags cleared, then every child
  // through the drawer.
  void Draw(TDeviceDrawer* drawer) override;
  // The slide's opacity factor times the current opacity / 100; the parents'
  // opacities do not enter it.
  float GetOpacity() override;
  bool UpdateTransform(bool recursive) override;
  double OriginTime(uint8_t origin) override;
  // The parent's size and frame (the slide answers its own).
  virtual TSize GetContainerSize();
  virtual TFrame3D GetContainerFrame();
  // Whether the screen point hits the object's rectangle, seen from the
  // camera; local is the point in the object's plane (kxObjectPicking.cpp).
  virtual bool HitTest(const TPointF& screen, TPointF& local);
  virtual void DrawSelf(TDeviceDrawer* drawer) {}
  // A key-point block into the key list's current values.
  virtual void ReadKeyValues(const TCommonIniSection* block);
  // The nested blocks: key points and child objects.
  virtual void ReadChildren(const TCommonIniSection* block);
  // The object keys, the children, then the speed curves; reread is set when
  // a child is read again.
  virtual void ReadSettings(const TCommonIniSection* block, bool reread);
  // Sets the key time and the visibility; answers Visible.
  virtual bool SetTime(bool recursive, double time);
  // Called once the object is made (images set their defaults).
  virtual void ResetDefaults() {}
  virtual void SetPressed(bool pressed) { Pressed = pressed; }
  // The parent's host (the slide holds it).
  virtual TZelSlideHost* GetHost();
  // The root of the tree, which must be a slide.
  virtual TZelObject* GetSlide();
  // The host's optional object filter; false when none is set.
  virtual bool CanHitDegenerate();
  virtual bool IsAnimating();
  virtual void Preload(TDeviceDrawer* drawer);
  virtual void PrepareFrame(TDeviceDrawer* drawer, double time);
  virtual void Unload(TDeviceDrawer* drawer);
  // The topmost object of the subtree under the screen point that the filter
  // takes (kxObjectPicking.cpp).
  virtual TZelObject* FindObjectAt(float x, float y, TObjectFilter filter, void* filterData, TPointF& local);
  // With deep, FindObjectAt without a filter; otherwise this object alone.
  virtual TZelObject* HitTestAt(float x, float y, bool deep, TPointF& local);
  virtual void SetTimeAndUpdate(bool recursive, double time);
  virtual void ClearChanged(bool recursive);

  // --- Answered by the slide for the whole tree --------------------------------------
  // The others ask the slide; the slide overrides each of them.
  virtual TPoint3F GetCamera();
  // Multiplies the z of every axis.
  virtual float GetDepthFactor();
  // Every object's opacity is multiplied by it / 100 (a dialog's fade).
  virtual float OpacityFactor();
  // The host's object filter for an object whose frame is degenerate.
  virtual bool AcceptsDegenerateHit(TZelObject* object);

  // --- Picking and extents (kxObjectPicking.cpp) -------------------------------------
  // The rectangle's corners in slide space (top-left, top-right, bottom-right,
  // bottom-left), each moved outward by margin along the unit axes.
  void GetCorners(float margin, TPoint3F (&corners)[4]);
  // The corners projected from the camera onto the screen plane.
  void GetScreenQuad(float margin, TPointF (&quad)[4]);
  // On the slide: the largest edge lengths, the nearest depth and the
  // largest screen size of every object over all key times of the tree.
  void ComputeExtents();
  // The distinct key times of the subtree, ascending.
  void CollectKeyTimes(std::vector<double>& times);
  void ComputeScreenSize(float cameraZ);

  // --- Fields ---------------------------------------------------------------------
  WideString Name;
  WideString Guid;
  bool TranspForClick = false;  // skipped by the slide's click search
  WideString Action;            // action command text
  bool ShadowEnable = false;
  float ShadowDistance = 1.5f;
  double ShadowAngle = 45;  // degrees
  double MaxWidthExtent = 0, MaxHeightExtent = 0;
  double MinDepth = 1000000;
  double EffScaleX = 0, EffScaleY = 0;  // the key scales times the fit factor / 100
  TSizeF ScreenSize;                    // largest size on screen, for the picture level
  bool HideFront = false, HideBack = false;
  bool ChildInvis = false;  // hidden by HideMode: the children too
  bool TreeNode = true;     // kept; no effect on playback
  float Matrix[3][3] = {};  // rows: the local axes relative to the slide, before the depth factor
  TShadowParams ShadowRequest;
  bool Shadow3D = false;
  bool ShadowSprite = false;
  double DeltaTime1 = 0, DeltaTime2 = 0;  // cut from the start and the end of the visible time
  TPointF RectOrigin;                     // the rectangle's top-left relative to the centre point
  bool Visible = false;
  float DrawnOpacity = 0;
  TFrame3D Frame;
  bool Pressed = false;
  bool FrameValid = false;
  bool Hidden = false;
  uint8_t FitMode = fmPlaceInto;
  uint8_t PosMode = pmPercent;
  uint8_t CenterMode = pmPercent;
  int32_t Width = 0, Height = 0;
  bool Laying = false;  // an extents pass is setting times: none starts inside it

protected:
  void Dispose() override;
  // The factor of the key scales in the container: the fit of Width and
  // Height (texts scale to their line height instead).
  virtual double FitFactor(const TSize& container) const;

private:
  // Reads the keys of the object's own block.
  void ReadObjectKeys(const TCommonIniSection* block);
  // The number of objects above this one.
  int32_t Depth() const;
  // Takes the former child of that GUID out of former; null when none.
  static TZelObject* TakeFormer(std::vector<TZelObject*>& former, const WideString& guid);
  // Leaves the parent's children.
  void LeaveParent();
  // The slide, which must answer the question itself.
  TZelObject* SlideToAsk();

  TZelObject* FParent;
  std::vector<TZelObject*> FChildren;  // owned; drawn and searched in order
};
