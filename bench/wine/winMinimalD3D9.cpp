// The least a Direct3D 9 program does to show one frame: a borderless window of
// the demo's size, a device on it, one clear and one present; then it waits to
// be closed (Escape or WM_CLOSE). The limit of winDemoBench's time to the
// first frame, and of its memory beside the player's.
//   winMinimalD3D9.exe
#include <windows.h>

#include <d3d9.h>

namespace {

constexpr int Width = 800, Height = 600;
// A colour no screen shows before the frame: winDemoBench waits for it.
constexpr D3DCOLOR FrameColour = D3DCOLOR_XRGB(0x20, 0xC0, 0x60);

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_DESTROY || (message == WM_KEYDOWN && w == VK_ESCAPE)) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"MinimalD3D9";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, L"MinimalD3D9", L"Minimal Direct3D 9", WS_POPUP | WS_VISIBLE, 100, 100, Width,
                                Height, nullptr, nullptr, instance, nullptr);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!window || !d3d) return 1;
  D3DPRESENT_PARAMETERS params = {};
  params.Windowed = TRUE;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.BackBufferFormat = D3DFMT_UNKNOWN;
  params.BackBufferWidth = Width;
  params.BackBufferHeight = Height;
  params.hDeviceWindow = window;
  IDirect3DDevice9* device = nullptr;
  if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params,
                               &device))) {
    d3d->Release();
    return 2;
  }
  device->Clear(0, nullptr, D3DCLEAR_TARGET, FrameColour, 1.0f, 0);
  device->Present(nullptr, nullptr, nullptr, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  device->Release();
  d3d->Release();
  return 0;
}
