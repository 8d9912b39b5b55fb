// A window stand-in for the software drawer: blits copy into a picture of the
// window's size and are listed, fills are listed and painted; either can be
// made to fail (GetDC refused, or every copy refused). Install() makes it the
// drawer's window blit until the recorder goes.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "AffinnBridge2.h"
#include "GdiEffTypes.h"

class TRecordingWindow {
public:
  TRecordingWindow(int32_t width, int32_t height) : Picture(New<TEffDIB>(width, height)) {
    FPrevious = WindowBlitFactory;
    Current() = this;
    WindowBlitFactory = &Open;
  }
  ~TRecordingWindow() {
    WindowBlitFactory = FPrevious;
    Current() = nullptr;
    Free(Picture);
  }
  TRecordingWindow(const TRecordingWindow&) = delete;
  TRecordingWindow& operator=(const TRecordingWindow&) = delete;

  void Forget() {
    Blits.clear();
    Fills.clear();
  }
  const uint8_t* Pixel(int32_t x, int32_t y) const { return Picture->Row(y) + static_cast<ptrdiff_t>(x) * 3; }
  // The pixels blitted since the last Forget.
  int64_t BlittedPixels() const {
    int64_t n = 0;
    for (const TRect& r : Blits) n += int64_t{r.Right - r.Left} * (r.Bottom - r.Top);
    return n;
  }

  TEffDIB* Picture;
  std::vector<TRect> Blits;
  std::vector<TRect> Fills;
  bool RefuseDC = false;
  bool RefuseCopies = false;
  int32_t Opened = 0;

private:
  class TTarget : public TBlitTarget {
  public:
    explicit TTarget(TRecordingWindow& w) : FWindow(w) {}
    bool Blit(const TEffDIB& dib, const TRect& rect, int32_t sourceX, int32_t sourceY) override {
      if (FWindow.RefuseCopies) return false;
      FWindow.Blits.push_back(rect);
      for (int32_t y = rect.Top; y < rect.Bottom; ++y)
        if (y >= 0 && y < FWindow.Picture->Height())
          for (int32_t x = rect.Left; x < rect.Right; ++x)
            if (x >= 0 && x < FWindow.Picture->Width())
              std::memcpy(FWindow.Picture->Row(y) + x * 3, dib.Row(sourceY + y - rect.Top) + (sourceX + x - rect.Left) * 3,
                          3);
      return true;
    }
    bool Fill(const TRect& rect, TColorTriple colour) override {
      if (FWindow.RefuseCopies) return false;
      FWindow.Fills.push_back(rect);
      return true;
    }

  private:
    TRecordingWindow& FWindow;
  };

  static TRecordingWindow*& Current() {
    static TRecordingWindow* current = nullptr;
    return current;
  }
  static std::unique_ptr<TBlitTarget> Open(TWindowHandle) {
    TRecordingWindow* w = Current();
    if (!w || w->RefuseDC) return nullptr;
    ++w->Opened;
    return std::make_unique<TTarget>(*w);
  }

  TWindowBlitFactory FPrevious;
};
