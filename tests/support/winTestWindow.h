// A visible pop-up window for the Direct3D tests: frames are presented to it
// and read back from the screen with GDI.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The colour at a client point of the window as GDI reads it from the screen
// (0x00RRGGBB): what the screen shows there, whichever window painted it.
inline uint32_t ReadScreenPixel(HWND window, int x, int y) {
    POINT at{x, y};
    ClientToScreen(window, &at);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 1, 1);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, 1, 1, screen, at.x, at.y, SRCCOPY);
    const COLORREF c = GetPixel(memory, 0, 0);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// The window's client area of width x height as the screen shows it, read in one
// BitBlt: 0x00RRGGBB per pixel, rows top down. Empty when GDI cannot give it.
inline std::vector<uint32_t> ReadScreenArea(HWND window, int32_t width, int32_t height) {
    std::vector<uint32_t> pixels;
    POINT at{0, 0};
    ClientToScreen(window, &at);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, at.x, at.y, SRCCOPY);
        GdiFlush();
        const auto* p = static_cast<const uint32_t*>(bits);
        pixels.assign(p, p + static_cast<size_t>(width) * height);
        for (uint32_t& c : pixels) c &= 0xFFFFFF;
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// A visible pop-up window of the size, for presenting and reading back.
class TTestWindow {
public:
  TTestWindow(int x, int y, int w, int h) {
    FHandle = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    Pump();
  }
  // Paints what is pending, so that nothing paints over a presented frame.
  void Settle() const {
    Pump();
    ValidateRect(FHandle, nullptr);
  }
  ~TTestWindow() { DestroyWindow(FHandle); }
  HWND Handle() const { return FHandle; }
  static void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  // The colour at a client point as GDI reads it from the screen (0x00RRGGBB).
  uint32_t ReadBack(int x, int y) const { return ReadScreenPixel(FHandle, x, y); }

private:
  HWND FHandle;
};

// The process's visible top-level window on the screen, of at least 200 x 200
// and not a message box: the player keeps its window off the screen until its
// first frame. Null when there is none.
inline HWND WindowOnScreenOf(DWORD processId) {
  struct TSearch {
    DWORD ProcessId;
    HWND Found;
  } search{processId, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<TSearch*>(data);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        char className[32] = {};
        GetClassNameA(window, className, sizeof(className));
        RECT r{};
        if (pid != s->ProcessId || !IsWindowVisible(window) || std::string(className) == "#32770" ||
            !GetWindowRect(window, &r))
          return TRUE;
        if (r.left < 0 || r.top < 0 || r.right - r.left < 200 || r.bottom - r.top < 200) return TRUE;
        s->Found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}
