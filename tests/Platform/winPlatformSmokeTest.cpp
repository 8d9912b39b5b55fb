// Proves that the machine the tests run on can show pictures through Direct3D 9
// and keep time with DirectSound: the player relies on both. A missing display,
// a software renderer that draws nothing, or a sound device whose clock is not
// real time fails here, with the failing call's HRESULT in the message.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>  // WAVEFORMATEX, which WIN32_LEAN_AND_MEAN leaves out
#include <d3d9.h>
#include <dsound.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using Microsoft::WRL::ComPtr;

// A plain top-level window for the device and for DirectSound's focus. It stays
// hidden: without a window manager, hiding a shown window waits seconds under Wine.
class TSmokeWindow {
public:
  TSmokeWindow() {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = ClassName;
    RegisterClassExW(&wc);  // fails harmlessly when a previous test registered it
    FHandle = CreateWindowExW(0, ClassName, L"Platform smoke test", WS_OVERLAPPEDWINDOW, 0, 0,
                              Width * 2, Height * 2, nullptr, nullptr, wc.hInstance, nullptr);
  }
  ~TSmokeWindow() {
    if (FHandle) DestroyWindow(FHandle);
  }
  TSmokeWindow(const TSmokeWindow&) = delete;
  TSmokeWindow& operator=(const TSmokeWindow&) = delete;

  HWND Handle() const { return FHandle; }

  static constexpr UINT Width = 64;
  static constexpr UINT Height = 64;

private:
  static constexpr const wchar_t* ClassName = L"KxPlatformSmokeWindow";
  HWND FHandle = nullptr;
};

struct TScreenVertex {
  float X, Y, Z, Rhw;
  D3DCOLOR Colour;
};
constexpr DWORD ScreenVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

constexpr D3DCOLOR ClearColour = D3DCOLOR_XRGB(0x20, 0x40, 0x80);
constexpr D3DCOLOR TriangleColour = D3DCOLOR_XRGB(0xF0, 0xC0, 0x10);

// The colour of one pixel of a locked X8R8G8B8 surface, without the unused byte.
D3DCOLOR PixelAt(const D3DLOCKED_RECT& locked, UINT x, UINT y) {
  const auto* row = static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
  uint32_t pixel;
  std::memcpy(&pixel, row + static_cast<size_t>(x) * 4, sizeof(pixel));
  return pixel & 0x00FFFFFF;
}

TEST(PlatformSmoke, Direct3D9DrawsATriangleThatReadsBack) {
  TSmokeWindow window;
  ASSERT_NE(window.Handle(), nullptr) << "CreateWindowExW failed, error " << GetLastError();

  ComPtr<IDirect3D9> d3d;
  d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
  ASSERT_NE(d3d, nullptr) << "Direct3DCreate9 returned no object";

  D3DPRESENT_PARAMETERS pp = {};
  pp.BackBufferWidth = TSmokeWindow::Width;
  pp.BackBufferHeight = TSmokeWindow::Height;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = window.Handle();
  pp.Windowed = TRUE;
  ComPtr<IDirect3DDevice9> device;
  ASSERT_HRESULT_SUCCEEDED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window.Handle(),
                                             D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device));

  ASSERT_HRESULT_SUCCEEDED(device->Clear(0, nullptr, D3DCLEAR_TARGET, ClearColour, 1.0f, 0));
  ASSERT_HRESULT_SUCCEEDED(device->BeginScene());
  ASSERT_HRESULT_SUCCEEDED(device->SetRenderState(D3DRS_LIGHTING, FALSE));
  ASSERT_HRESULT_SUCCEEDED(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE));
  ASSERT_HRESULT_SUCCEEDED(device->SetFVF(ScreenVertexFvf));
  const TScreenVertex triangle[3] = {
      {8.0f, 56.0f, 0.5f, 1.0f, TriangleColour},
      {32.0f, 8.0f, 0.5f, 1.0f, TriangleColour},
      {56.0f, 56.0f, 0.5f, 1.0f, TriangleColour},
  };
  ASSERT_HRESULT_SUCCEEDED(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(TScreenVertex)));
  ASSERT_HRESULT_SUCCEEDED(device->EndScene());

  // Read the frame back before Present: a discarded back buffer is undefined after it.
  ComPtr<IDirect3DSurface9> target;
  ASSERT_HRESULT_SUCCEEDED(device->GetRenderTarget(0, &target));
  D3DSURFACE_DESC desc;
  ASSERT_HRESULT_SUCCEEDED(target->GetDesc(&desc));
  ASSERT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  ComPtr<IDirect3DSurface9> copy;
  ASSERT_HRESULT_SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                               D3DPOOL_SYSTEMMEM, &copy, nullptr));
  ASSERT_HRESULT_SUCCEEDED(device->GetRenderTargetData(target.Get(), copy.Get()));
  D3DLOCKED_RECT locked;
  ASSERT_HRESULT_SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
  const D3DCOLOR corner = PixelAt(locked, 0, 0);
  const D3DCOLOR centre = PixelAt(locked, 32, 40);  // the triangle's centroid
  ASSERT_HRESULT_SUCCEEDED(copy->UnlockRect());
  EXPECT_EQ(corner, ClearColour & 0x00FFFFFF) << std::hex << "corner pixel 0x" << corner;
  EXPECT_EQ(centre, TriangleColour & 0x00FFFFFF) << std::hex << "triangle pixel 0x" << centre;

  EXPECT_HRESULT_SUCCEEDED(device->Present(nullptr, nullptr, nullptr, nullptr));
}

// Seconds on the performance counter, the clock the player measures frames with.
double CounterSeconds() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

TEST(PlatformSmoke, DirectSoundPlayCursorAdvancesInRealTime) {
  TSmokeWindow window;
  ASSERT_NE(window.Handle(), nullptr) << "CreateWindowExW failed, error " << GetLastError();

  ComPtr<IDirectSound8> sound;
  ASSERT_HRESULT_SUCCEEDED(DirectSoundCreate8(nullptr, &sound, nullptr));
  ASSERT_HRESULT_SUCCEEDED(sound->SetCooperativeLevel(window.Handle(), DSSCL_PRIORITY));

  WAVEFORMATEX format = {};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(format.nChannels * format.wBitsPerSample / 8);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  // Two seconds, so the one-second measurement wraps at most once between two samples.
  DSBUFFERDESC bufferDesc = {};
  bufferDesc.dwSize = sizeof(bufferDesc);
  bufferDesc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
  bufferDesc.dwBufferBytes = 2 * format.nAvgBytesPerSec;
  bufferDesc.lpwfxFormat = &format;
  ComPtr<IDirectSoundBuffer> buffer;
  ASSERT_HRESULT_SUCCEEDED(sound->CreateSoundBuffer(&bufferDesc, &buffer, nullptr));

  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD size1 = 0, size2 = 0;
  ASSERT_HRESULT_SUCCEEDED(buffer->Lock(0, 0, &part1, &size1, &part2, &size2, DSBLOCK_ENTIREBUFFER));
  std::memset(part1, 0, size1);  // silence
  ASSERT_HRESULT_SUCCEEDED(buffer->Unlock(part1, size1, part2, size2));
  ASSERT_HRESULT_SUCCEEDED(buffer->Play(0, 0, DSBPLAY_LOOPING));

  // Start the clock at the cursor's first step, so start-up latency is not counted.
  DWORD start = 0, cursor = 0;
  ASSERT_HRESULT_SUCCEEDED(buffer->GetCurrentPosition(&start, nullptr));
  const double waitUntil = CounterSeconds() + 2.0;
  do {
    Sleep(1);
    ASSERT_HRESULT_SUCCEEDED(buffer->GetCurrentPosition(&cursor, nullptr));
  } while (cursor == start && CounterSeconds() < waitUntil);
  ASSERT_NE(cursor, start) << "the play cursor did not move within 2 s";

  const double startTime = CounterSeconds();
  double elapsed = 0.0;
  uint64_t played = 0;
  DWORD previous = cursor;
  while (elapsed < 1.0) {
    Sleep(10);
    ASSERT_HRESULT_SUCCEEDED(buffer->GetCurrentPosition(&cursor, nullptr));
    elapsed = CounterSeconds() - startTime;
    played += (cursor + bufferDesc.dwBufferBytes - previous) % bufferDesc.dwBufferBytes;
    previous = cursor;
  }
  EXPECT_HRESULT_SUCCEEDED(buffer->Stop());

  const double ratio = static_cast<double>(played) / format.nAvgBytesPerSec / elapsed;
  RecordProperty("CursorSpeedRatio", std::to_string(ratio));
  EXPECT_NEAR(ratio, 1.0, 0.1) << "the play cursor moved " << played << " bytes in " << elapsed
                               << " s at " << format.nAvgBytesPerSec << " bytes/s";
}

}  // namespace
