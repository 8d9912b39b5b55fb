// The least a GDI program does to show one frame: a borderless window of the
// demo's size whose client a 32-bit DIB section of that size fills by BitBlt,
// as the software drawer shows its frames; then it waits to be closed (Escape or
// WM_CLOSE). The software drawer's limit in winDemoBench's memory figure, as
// winMinimalD3D9 is the Direct3D drawer's.
//   winMinimalGdi.exe
#include <windows.h>

#include <cstdint>

namespace {

constexpr int Width = 800, Height = 600;
// winMinimalD3D9's clear colour (0x00RRGGBB in the DIB): winDemoBench waits for it.
constexpr uint32_t FrameColour = 0x20C060;

HDC FrameDC = nullptr;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      BitBlt(dc, 0, 0, Width, Height, FrameDC, 0, 0, SRCCOPY);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_KEYDOWN:
      if (w != VK_ESCAPE) break;
      [[fallthrough]];
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = Width;
  info.bmiHeader.biHeight = -Height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP frame = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!frame) return 1;
  for (int i = 0; i < Width * Height; ++i) static_cast<uint32_t*>(bits)[i] = FrameColour;
  FrameDC = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(FrameDC, frame);

  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"MinimalGdi";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, L"MinimalGdi", L"Minimal GDI", WS_POPUP | WS_VISIBLE, 100, 100, Width, Height,
                                nullptr, nullptr, instance, nullptr);
  if (!window) return 2;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  SelectObject(FrameDC, old);
  DeleteDC(FrameDC);
  DeleteObject(frame);
  return 0;
}
