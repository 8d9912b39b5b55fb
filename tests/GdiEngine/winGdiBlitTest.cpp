// The software drawer's window side on a real window: the surface's runs of
// cells, its alternate rows and the whole surface blitted, margins filled, and
// a drawer frame read back from the screen by BitBlt.
#include <gtest/gtest.h>

#include <windows.h>

#include "AffinnBridge2.h"
#include "Dev3DCore.h"
#include "kxPixelFormat.h"
#include "kxZelRootItem.h"
#include "winGdiBlit.h"
#include "winTestWindow.h"

namespace {

class TBlitWindow {
public:
  TBlitWindow(int w, int h) {
    FHandle = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 30, 40, w, h, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    Settle();
  }
  ~TBlitWindow() { DestroyWindow(FHandle); }
  TBlitWindow(const TBlitWindow&) = delete;
  TBlitWindow& operator=(const TBlitWindow&) = delete;
  // Paints what is pending, so that nothing paints over a blit.
  // The window is mapped and exposed asynchronously: pump until it has been
  // painted, then keep it from painting again.
  void Settle() const {
    for (int i = 0; i < 10; ++i) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      UpdateWindow(FHandle);
      Sleep(30);
    }
    ValidateRect(FHandle, nullptr);
    GdiFlush();
  }
  HWND Handle() const { return FHandle; }
  // The colour at a client point as GDI reads it back from the screen (0xRRGGBB).
  uint32_t ReadBack(int x, int y) const { return ReadScreenPixel(FHandle, x, y); }
  // Paints the client area one colour.
  void Paint(COLORREF colour) const {
    HDC dc = GetDC(FHandle);
    HBRUSH brush = CreateSolidBrush(colour);
    RECT r{0, 0, 4000, 4000};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    ReleaseDC(FHandle, dc);
    Settle();
  }

private:
  HWND FHandle;
};

// A 32 x 24 surface whose pixel (x, y) is (blue x 8, green y 8, red 100).
TGdiEffSurface* PatternSurface() {
  TGdiEffSurface* s = New<TGdiEffSurface>();
  TEffDIB* dib = New<TEffDIB>(32, 24);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      uint8_t* p = dib->Row(y) + x * 3;
      p[0] = static_cast<uint8_t>(8 * x), p[1] = static_cast<uint8_t>(8 * y), p[2] = 100;
    }
  s->SetDIB(dib);
  s->ResetCells();
  return s;
}
uint32_t PatternAt(int32_t x, int32_t y) { return (100u << 16) | (8u * y << 8) | 8u * x; }

}  // namespace

TEST(winGdiBlit, TheThreeBlitsReachTheWindow) {
  TBlitWindow window(64, 48);
  TOwned<TGdiEffSurface> s(PatternSurface());
  const TRect clip{0, 0, 64, 48};
  // Runs of cells: cell (1, 1) only, at origin (10, 5).
  window.Paint(RGB(0, 0, 0));
  {
    std::unique_ptr<TBlitTarget> target = OpenWindowBlit(window.Handle());
    ASSERT_TRUE(target);
    s->MarkDirty({8, 8, 9, 9});
    EXPECT_TRUE(s->BlitCells(*target, 10, clip, 5));
  }
  window.Settle();
  EXPECT_EQ(window.ReadBack(10 + 9, 5 + 10), PatternAt(9, 10));
  EXPECT_EQ(window.ReadBack(10 + 15, 5 + 15), PatternAt(15, 15));
  EXPECT_EQ(window.ReadBack(10 + 4, 5 + 4), 0u);  // cell (0, 0) was clean
  // Alternate rows: the odd ones.
  window.Paint(RGB(0, 0, 0));
  {
    std::unique_ptr<TBlitTarget> target = OpenWindowBlit(window.Handle());
    EXPECT_TRUE(s->BlitInterlaced(*target, 0, true, clip, 0));
  }
  window.Settle();
  EXPECT_EQ(window.ReadBack(3, 1), PatternAt(3, 1));
  EXPECT_EQ(window.ReadBack(3, 2), 0u);
  // The whole surface, clipped.
  window.Paint(RGB(0, 0, 0));
  {
    std::unique_ptr<TBlitTarget> target = OpenWindowBlit(window.Handle());
    EXPECT_TRUE(s->BlitWhole(*target, 0, {0, 0, 20, 48}, 0));
    EXPECT_TRUE(target->Fill({40, 30, 50, 40}, {30, 20, 10}));
  }
  window.Settle();
  EXPECT_EQ(window.ReadBack(19, 23), PatternAt(19, 23));
  EXPECT_EQ(window.ReadBack(21, 3), 0u);
  EXPECT_EQ(window.ReadBack(45, 35), 0x0A141Eu);
}

// A wide surface whose width is no multiple of the widening's step, sent
// whole and by runs of cells: every band of rows lands where it belongs and
// the last pixels of each row arrive.
TEST(winGdiBlit, WideSurfacesArriveBandByBand) {
  const int32_t w = 1203, h = 40;
  TBlitWindow window(w, h);
  TOwned<TGdiEffSurface> s(New<TGdiEffSurface>());
  TEffDIB* dib = New<TEffDIB>(w, h);
  const auto colour = [](int32_t x, int32_t y) {
    return (static_cast<uint32_t>(y * 5) << 16) | (static_cast<uint32_t>(x % 251) << 8) | static_cast<uint32_t>(x / 5);
  };
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      uint8_t* p = dib->Row(y) + x * 3;
      p[0] = static_cast<uint8_t>(c), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c >> 16);
    }
  s->SetDIB(dib);
  const int32_t xs[] = {0, 15, 16, 17, 47, 48, 640, 1201, 1202};
  const int32_t ys[] = {0, 1, 11, 12, 13, 24, 38, 39};
  // The points at or beyond (from, from).
  const auto check = [&](int32_t from) {
    for (const int32_t y : ys)
      for (const int32_t x : xs)
        if (x >= from && y >= from) {
          EXPECT_EQ(window.ReadBack(x, y), colour(x, y)) << x << ", " << y;
        }
  };
  window.Paint(RGB(0, 0, 0));
  {
    std::unique_ptr<TBlitTarget> target = OpenWindowBlit(window.Handle());
    EXPECT_TRUE(s->BlitWhole(*target, 0, {0, 0, w, h}, 0));
  }
  window.Settle();
  check(0);
  window.Paint(RGB(0, 0, 0));
  {
    // Rows of cells 1 to 4, all but the first column of cells.
    std::unique_ptr<TBlitTarget> target = OpenWindowBlit(window.Handle());
    s->ResetCells();
    s->MarkDirty({8, 8, w, h});
    EXPECT_TRUE(s->BlitCells(*target, 0, {0, 0, w, h}, 0));
  }
  window.Settle();
  EXPECT_EQ(window.ReadBack(3, 20), 0u);
  EXPECT_EQ(window.ReadBack(20, 3), 0u);
  check(8);
}

namespace {

class TPictureItem : public TDrawItem {
public:
  explicit TPictureItem(TImage* image) : FImage(image) {}
  void Draw(TDeviceDrawer* d) override {
    d->DrawImage(FImage, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, TImageDrawParams{});
  }

private:
  TImage* FImage;
};
class TEmptyItem : public TDrawItem {
public:
  void Draw(TDeviceDrawer*) override {}
};

int32_t PaintOk(void*, TDeviceDrawer*, TDrawItem*, int32_t) { return DrawResultOk; }

}  // namespace

// A frame of the drawer on the window: the view rectangle shows the slide,
// the margins the root's colour.
TEST(winGdiBlit, ADrawerFrameOnTheWindow) {
  TBlitWindow window(80, 60);
  TSysBitmap* bitmap = CreateSysBitmap(64, 48, A8R8G8B8);
  bitmap->FillRect({0, 0, 64, 48}, 0xFF204060u);
  bitmap->FillRect({16, 16, 32, 32}, 0xFFFF8000u);
  TImage* image = ImageFromBitmap(bitmap, true, u"");
  TAffinnDrawer* drawer = New<TAffinnDrawer>();
  drawer->OnPaint = TPaintCallback(&PaintOk, nullptr);
  TOwned<TSysDevice> device(New<TSysDevice>(window.Handle()));
  drawer->InitDevice(device.Get(), {0, 0, 80, 60}, false);
  drawer->SetViewRect({8, 6, 72, 54});
  TPictureItem slide(image);
  TEmptyItem overlay;
  TRootItem root(true);
  root.MarginColor = 0x102030;
  root.SetItem(0, &slide);
  root.SetItem(1, &overlay);
  drawer->Draw(&root);
  window.Settle();
  EXPECT_EQ(window.ReadBack(8 + 2, 6 + 2), 0x204060u);
  EXPECT_EQ(window.ReadBack(8 + 20, 6 + 20), 0xFF8000u);
  EXPECT_EQ(window.ReadBack(2, 2), 0x102030u);
  EXPECT_EQ(window.ReadBack(76, 57), 0x102030u);
  Free(drawer);
  Free(image);
}
