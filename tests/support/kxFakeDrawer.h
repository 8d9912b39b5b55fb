// A drawer that draws nothing and records every call with its arguments, in
// order, so tests check whole frames; and a draw item that records its own draws
// through it. Any slot can be made to raise (OnCall), BeginDraw to refuse and
// CopyToBitmap to fail.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kxDrawManager2.h"

enum class TDrawerSlot {
  BeginDraw, FinishDraw, EndDraw, SetViewRect, GetDeviceRect, InitDevice, CloseDevice, PreloadImage,
  UnloadImage, ReleaseShapeCache, SetShowSize, Invalidate, Clear, ClearRect, ClearZ, SetOffset,
  DrawTransition, DrawImage, DrawGradient, CreateYUVImage, DrawYUVImage, FillRect, DrawViewPort,
  BeginUnsharp, EndUnsharp, CopyToBitmap, Screenshot, SetViewport, ReleaseDevice, MapFrameRect,
  // Not slots: the paint callback (Code 1 and 2 around an item) and the test items.
  Paint, ItemDraw, ItemAfterDraw,
};

class TFakeDrawer : public TDeviceDrawer {
public:
  // One call; only the arguments of its slot are filled.
  struct TCall {
    TCall(TDrawerSlot slot) : Slot(slot) {}
    TDrawerSlot Slot;
    TDrawItem* Item = nullptr;  // Draw's item, DrawTransition's first, DrawViewPort's, the paint callback's
    TDrawItem* Second = nullptr;
    TZelFilter* Filter = nullptr;
    double FilterPosition = 0;  // the filter's position at the call
    bool Flag = false;          // noEffect, exclusive, fill
    int32_t Code = 0;           // the paint code; the count of layers
    TColorARGB Color = 0;
    TRect Rect{};
    TSize Size{};
    float Value = 0;  // ClearZ's value, EndUnsharp's amount
    uint8_t Threshold = 0;
    TPointF Point1, Point2;  // FillRect's corners, SetOffset's offset
    TImage* Image = nullptr;
    TYUVImage* Frame = nullptr;
    TCommonObject* Device = nullptr;
    TPoint3F Position;
    TPointF Anchor;
    TPoint3F XAxis, YAxis;
    TImageDrawParams ImageParams;
    TShapeFillParams Fill;
    TVideoDrawParams VideoParams;
    std::vector<TViewPortLayer> Layers;
  };
  // The picture calls as the shadow and object tests read them.
  struct TDrawCall {
    TImage* Image;
    TPoint3F Position;
    TPointF Anchor;
    TPoint3F XAxis, YAxis;
    TImageDrawParams Params;
  };
  struct TPreloadCall {
    TImage* Image;
    TImageDrawParams Params;
  };

  TFakeDrawer() {
    OnPaint = TPaintCallback::Of<&TFakeDrawer::Paint>(this);
    DeviceRect = {0, 0, 640, 480};
  }

  std::vector<TCall> Calls;
  std::vector<TPreloadCall> Preloads;
  std::vector<TImage*> Unloads;
  std::vector<TDrawCall> Draws;

  // Only one thread calls (a benchmark's frames): the calls are recorded without
  // the lock, whose cost would otherwise be most of what such a frame measures.
  bool OneThread = false;
  // Runs once the slot's call is recorded: a test makes a slot raise here.
  std::map<TDrawerSlot, std::function<void()>> OnCall;
  int32_t BeginDrawResult = DrawResultOk;
  bool CopyResult = true;
  uint32_t CopyFillPixel = 0xFF102030;  // what a successful copy writes

  // The slots of the calls, in order.
  std::vector<TDrawerSlot> Slots() const {
    const auto lock = Guard();
    std::vector<TDrawerSlot> slots;
    for (const TCall& c : Calls) slots.push_back(c.Slot);
    return slots;
  }
  // The calls of one slot, in order.
  std::vector<TCall> CallsOf(TDrawerSlot slot) const {
    const auto lock = Guard();
    std::vector<TCall> out;
    for (const TCall& c : Calls)
      if (c.Slot == slot) out.push_back(c);
    return out;
  }
  size_t Count(TDrawerSlot slot) const { return CallsOf(slot).size(); }
  void ClearCalls() {
    const auto lock = Guard();
    Calls.clear();
    Preloads.clear();
    Unloads.clear();
    Draws.clear();
  }
  // Records a call of a test item (or of anything else a test wants in the order).
  void Record(TCall call) {
    const TDrawerSlot slot = call.Slot;
    {
      const auto lock = Guard();
      Calls.push_back(std::move(call));
    }
    auto hook = OnCall.find(slot);
    if (hook != OnCall.end() && hook->second) hook->second();
  }

  int32_t BeginDraw() override {
    Record({TDrawerSlot::BeginDraw});
    TDeviceDrawer::BeginDraw();
    return BeginDrawResult;
  }
  void FinishDraw(TDrawItem* topItem) override {
    TCall c{TDrawerSlot::FinishDraw};
    c.Item = topItem;
    Record(c);
  }
  void EndDraw() override { Record({TDrawerSlot::EndDraw}); }
  void SetViewRect(const TRect& rect) override {
    TCall c{TDrawerSlot::SetViewRect};
    c.Rect = rect;
    Record(c);
    TDeviceDrawer::SetViewRect(rect);
  }
  void GetDeviceRect(TRect& rect) override {
    Record({TDrawerSlot::GetDeviceRect});
    rect = DeviceRect;
  }
  void InitDevice(TCommonObject* device, const TRect& rect, bool exclusive) override {
    TCall c{TDrawerSlot::InitDevice};
    c.Device = device;
    c.Rect = rect;
    c.Flag = exclusive;
    Record(c);
    DeviceRect = rect;
    DeviceReady = true;
  }
  void CloseDevice() override {
    Record({TDrawerSlot::CloseDevice});
    DeviceReady = false;
  }
  void PreloadImage(TImage* image, const TImageDrawParams& params) override {
    TCall c{TDrawerSlot::PreloadImage};
    c.Image = image;
    c.ImageParams = params;
    Record(c);
    const auto lock = Guard();
    Preloads.push_back({image, params});
  }
  void UnloadImage(TImage* image) override {
    TCall c{TDrawerSlot::UnloadImage};
    c.Image = image;
    Record(c);
    const auto lock = Guard();
    Unloads.push_back(image);
  }
  void ReleaseShapeCache(TShapeFillParams& fill) override {
    TCall c{TDrawerSlot::ReleaseShapeCache};
    c.Fill = fill;
    Record(c);
  }
  void SetShowSize(const TSize& size) override {
    TCall c{TDrawerSlot::SetShowSize};
    c.Size = size;
    Record(c);
  }
  void Invalidate(const TRect& rect) override {
    TCall c{TDrawerSlot::Invalidate};
    c.Rect = rect;
    Record(c);
  }
  void Clear(TColorARGB color) override {
    TCall c{TDrawerSlot::Clear};
    c.Color = color;
    Record(c);
  }
  void ClearRect(TColorARGB color, const TRect& rect) override {
    TCall c{TDrawerSlot::ClearRect};
    c.Color = color;
    c.Rect = rect;
    Record(c);
  }
  void ClearZ(float value) override {
    TCall c{TDrawerSlot::ClearZ};
    c.Value = value;
    Record(c);
  }
  bool SetOffset(const TPointF& offset) override {
    TCall c{TDrawerSlot::SetOffset};
    c.Point1 = offset;
    Record(c);
    return TDeviceDrawer::SetOffset(offset);
  }
  void DrawTransition(TDrawItem* first, TDrawItem* second, TZelFilter* filter, bool noEffect) override {
    TCall c{TDrawerSlot::DrawTransition};
    c.Item = first;
    c.Second = second;
    c.Filter = filter;
    c.FilterPosition = filter ? filter->Position : 0;
    c.Flag = noEffect;
    Record(c);
    // As the drawers do: the slides are drawn as nested items.
    if (first) Draw(first);
    if (second && !noEffect) Draw(second);
  }
  void DrawImage(TImage* image, const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                 const TPoint3F& yAxis, const TImageDrawParams& params) override {
    TCall c = Placed(TDrawerSlot::DrawImage, position, anchor, xAxis, yAxis);
    c.Image = image;
    c.ImageParams = params;
    Record(c);
    const auto lock = Guard();
    Draws.push_back({image, position, anchor, xAxis, yAxis, params});
  }
  void DrawGradient(const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis, const TPoint3F& yAxis,
                    TShapeFillParams& fill) override {
    TCall c = Placed(TDrawerSlot::DrawGradient, position, anchor, xAxis, yAxis);
    c.Fill = fill;
    Record(c);
  }
  TYUVImage* CreateYUVImage(int32_t width, int32_t height) override;
  void DrawYUVImage(TYUVImage* frame, const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                    const TPoint3F& yAxis, const TVideoDrawParams& params) override {
    TCall c = Placed(TDrawerSlot::DrawYUVImage, position, anchor, xAxis, yAxis);
    c.Frame = frame;
    c.VideoParams = params;
    Record(c);
  }
  void FillRect(const TPointF& p1, const TPointF& p2, TColorARGB color) override {
    TCall c{TDrawerSlot::FillRect};
    c.Point1 = p1;
    c.Point2 = p2;
    c.Color = color;
    Record(c);
  }
  void DrawViewPort(TDrawItem* item, const TViewPortLayer* layers, int32_t count, TImage* background,
                    uint32_t backgroundColor, bool fill) override {
    TCall c{TDrawerSlot::DrawViewPort};
    c.Item = item;
    c.Layers.assign(layers, layers + count);
    c.Code = count;
    c.Image = background;
    c.Color = backgroundColor;
    c.Flag = fill;
    Record(c);
  }
  void BeginUnsharp() override { Record({TDrawerSlot::BeginUnsharp}); }
  void EndUnsharp(uint8_t threshold, float amount) override {
    TCall c{TDrawerSlot::EndUnsharp};
    c.Threshold = threshold;
    c.Value = amount;
    Record(c);
  }
  bool CopyToBitmap(TSysBitmap* bitmap) override;
  TImage* Screenshot() override {
    Record({TDrawerSlot::Screenshot});
    return TDeviceDrawer::Screenshot();
  }
  void SetViewport(const TRect& rect, const TSize& size) override {
    TCall c{TDrawerSlot::SetViewport};
    c.Rect = rect;
    c.Size = size;
    Record(c);
    TDeviceDrawer::SetViewport(rect, size);
  }
  void ReleaseDevice() override {
    Record({TDrawerSlot::ReleaseDevice});
    TDeviceDrawer::ReleaseDevice();
  }
  void MapFrameRect(TRect& frameRect, int32_t column, int32_t row) override {
    TCall c{TDrawerSlot::MapFrameRect};
    c.Rect = frameRect;
    c.Point1 = {static_cast<float>(column), static_cast<float>(row)};
    Record(c);
  }

  // The base's effect clean-up, for the tests of filters.
  using TDeviceDrawer::DropFilterEffects;

private:
  static TCall Placed(TDrawerSlot slot, const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                      const TPoint3F& yAxis) {
    TCall c{slot};
    c.Position = position;
    c.Anchor = anchor;
    c.XAxis = xAxis;
    c.YAxis = yAxis;
    return c;
  }
  int32_t Paint(TDeviceDrawer*, TDrawItem* item, int32_t code) {
    if (code == PaintBeforeItem || code == PaintAfterItem) {
      TCall c{TDrawerSlot::Paint};
      c.Item = item;
      c.Code = code;
      Record(c);
    }
    return DrawResultOk;
  }

  std::unique_lock<std::mutex> Guard() const {
    return OneThread ? std::unique_lock<std::mutex>() : std::unique_lock<std::mutex>(FLock);
  }

  mutable std::mutex FLock;
};

// A drawer that cannot make video frames' images.
class TNoFramesDrawer : public TFakeDrawer {
public:
  TYUVImage* CreateYUVImage(int32_t, int32_t) override { return nullptr; }
};

// An item that records its draws in a fake drawer, draws its children nested,
// and may fail while drawing (Failure raises what the test wants).
class TFakeDrawItem : public TDrawItem {
public:
  explicit TFakeDrawItem(std::string name = {}) : Name(std::move(name)) {}

  bool IsChanged() override { return ReportChanged || TDrawItem::IsChanged(); }
  void Draw(TDeviceDrawer* drawer) override;
  void AfterDraw(TDeviceDrawer* drawer) override;

  std::string Name;
  std::vector<TDrawItem*> Children;  // not owned
  std::function<void()> Failure;
  bool ReportChanged = false;
  int32_t Draws = 0, AfterDraws = 0;
};
