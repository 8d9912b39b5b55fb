// The Direct3D drawer on the machine's device (under Wine: llvmpipe) against
// bare Direct3D 9 loops doing the same work, in one run (tools/bench.sh --wine
// runs it in a test environment and prints the ratios):
//   BM_WinTestSlideFrame: one frame of the drawers' test slide (640 x 480):
//     drawn, presented and waited for. Its limit draws the same quads on a
//     bare device whose textures were made once: the background, the photo,
//     the tinted lettering, nine gradients, the turned sprite, and the video
//     frame through the same shader with its planes written as the slide
//     writes them. Limit 1.5 x.
//   BM_WinPreloadPicture: a 4000 x 3000 picture preloaded (every tile
//     filled, uploaded and preloaded) after its textures were unloaded. Its
//     limit locks textures of the same tiles' sizes (made once, as the
//     drawer's pools keep theirs) and copies the tiles' rows in with memcpy.
//     Limit 1.3 x. Preloading pauses 1 ms after each tile, so beside that
//     limit BM_WinPreloadPicture_LimitPausing runs the same loop with the
//     same pause after each tile: the drawer's own cost is its time against
//     that one. The pauses cost more than their length: under Wine the lock
//     after each pause waits for the device's worker thread, which the loop
//     without pauses keeps busy; on a loaded machine those waits take about
//     as long again as the pauses. The counter pauses_ms gives what the 192
//     pauses alone take.
// Each iteration waits until the device has done what it was asked, so the
// device's own work counts on both sides.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <d3d9.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "DrawManager3D.h"
#include "VideoShaders.h"
#include "kxDrawerTestSlide.h"
#include "qpTime.h"
#include "qpUnits.h"
#include "winApplication.h"
#include "winDXDev3D.h"
#include "winDeviceFinish.h"

namespace {

constexpr int32_t SlideWidth = TDrawerTestSlide::Width, SlideHeight = TDrawerTestSlide::Height;
constexpr int32_t PictureWidth = 4000, PictureHeight = 3000;

void StartUnits() {
  static const bool started = (InitializeUnits(), CreateApplication()->Initialize(), true);
  (void)started;
}

HWND NewWindow() {
  return CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, SlideWidth, SlideHeight, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

int32_t Paint(void*, TDeviceDrawer*, TDrawItem*, int32_t) { return DrawResultOk; }

// The drawer on a window of the slide's size.
struct TDrawerSetup {
  HWND Window = NewWindow();
  TOwned<TD3DApp> App{New<TD3DApp>()};
  TOwned<TD3DDrawer> Drawer{New<TD3DDrawer>(App.Get())};
  TOwned<TSysDevice> Device{New<TSysDevice>(Window)};
  TDrawerSetup() {
    Drawer->OnPaint = TPaintCallback(&Paint, nullptr);  // frames begin only with a paint callback
    Drawer->InitDevice(Device.Get(), {0, 0, SlideWidth, SlideHeight}, false);
  }
  ~TDrawerSetup() {
    Drawer.Reset();
    Device.Reset();
    App.Reset();
    DestroyWindow(Window);
  }
  IDirect3DDevice9* D3DDevice() {
    return dynamic_cast<T3DRenderer9*>(Drawer->Screen()->GetRenderer())->Device();
  }
};

void BM_WinTestSlideFrame(benchmark::State& state) {
  StartUnits();
  TDrawerSetup setup;
  if (!setup.Drawer->DeviceReady) return state.SkipWithError("no device");
  TDrawerTestSlide slide;
  auto frame = [&] {
    setup.Drawer->BeginDraw();
    slide.Draw(setup.Drawer.Get());
    setup.Drawer->EndDraw();
    FinishDevice(setup.D3DDevice());
    slide.FrameNumber = (slide.FrameNumber + 1) % 24;
  };
  frame();  // the first frame uploads the slide's textures and compiles the device's programs
  for (auto _ : state) frame();
}
BENCHMARK(BM_WinTestSlideFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- The bare device -----------------------------------------------------------------------

struct TBareDevice {
  HWND Window = NewWindow();
  IDirect3D9* D3D = Direct3DCreate9(D3D_SDK_VERSION);
  IDirect3DDevice9* Device = nullptr;
  TBareDevice() {
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = SlideWidth;
    params.BackBufferHeight = SlideHeight;
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    params.BackBufferCount = 1;
    params.SwapEffect = D3DSWAPEFFECT_COPY;
    params.Windowed = TRUE;
    params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (D3D)
      D3D->CreateDevice(0, D3DDEVTYPE_HAL, Window, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                        &params, &Device);
  }
  ~TBareDevice() {
    if (Device) Device->Release();
    if (D3D) D3D->Release();
    DestroyWindow(Window);
  }
  // A managed texture of the format, filled with a pattern.
  IDirect3DTexture9* Texture(UINT width, UINT height, D3DFORMAT format, int32_t bytesPerTexel) {
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(Device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr))) return nullptr;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
      for (UINT y = 0; y < height; ++y)
        std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, static_cast<int>(y * 7),
                    width * bytesPerTexel);
      texture->UnlockRect(0);
    }
    return texture;
  }
};

// A pre-transformed vertex with a colour and three texture coordinate sets.
struct TBareVertex {
  float X, Y, Z, W;
  DWORD Color;
  float Tex[3][2];
};
constexpr DWORD BareFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX3;

// A quad at origin with edges x and y (pixels), texture coordinates (0..u, 0..v)
// in every set, corner colours in the order of the corners.
void DrawQuad(IDirect3DDevice9* device, float ox, float oy, float xx, float xy, float yx, float yy, float u, float v,
              const DWORD (&colors)[4]) {
  const float corners[4][4] = {{0, 0, 0, 0}, {1, 0, u, 0}, {0, 1, 0, v}, {1, 1, u, v}};
  TBareVertex quad[4];
  for (int32_t i = 0; i < 4; ++i) {
    const float a = corners[i][0], b = corners[i][1];
    quad[i] = {ox + a * xx + b * yx - 0.5f, oy + a * xy + b * yy - 0.5f, 0, 1, colors[i], {}};
    for (auto& set : quad[i].Tex) {
      set[0] = corners[i][2];
      set[1] = corners[i][3];
    }
  }
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TBareVertex));
}

void Plain(IDirect3DDevice9* device, float x, float y, float w, float h, const DWORD (&colors)[4]) {
  DrawQuad(device, x, y, w, 0, 0, h, 0, 0, colors);
}

// The test slide's video planes, written as the slide writes them each frame.
void WritePlane(IDirect3DTexture9* texture, int32_t w, int32_t h, int32_t frame, int32_t plane) {
  D3DLOCKED_RECT locked;
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) return;
  for (int32_t r = 0; r < h; ++r) {
    uint8_t* row = static_cast<uint8_t*>(locked.pBits) + r * locked.Pitch;
    for (int32_t x = 0; x < w; ++x)
      row[x] = static_cast<uint8_t>(plane == 0   ? 16 + (x + r + 10 * frame) % 220
                                    : plane == 1 ? 60 + 4 * (x / 8 % 30)
                                                 : 200 - 4 * (r / 8 % 30));
  }
  texture->UnlockRect(0);
}

void BM_WinTestSlideFrame_Limit(benchmark::State& state) {
  StartUnits();
  TBareDevice bare;
  IDirect3DDevice9* device = bare.Device;
  if (!device) return state.SkipWithError("no device");
  IDirect3DTexture9* photo = bare.Texture(256, 256, D3DFMT_A8R8G8B8, 4);
  IDirect3DTexture9* lettering = bare.Texture(128, 64, D3DFMT_A8R8G8B8, 4);
  IDirect3DTexture9* sprite = bare.Texture(128, 64, D3DFMT_A8R8G8B8, 4);
  IDirect3DTexture9* planes[3] = {bare.Texture(256, 128, D3DFMT_L8, 1), bare.Texture(128, 64, D3DFMT_L8, 1),
                                  bare.Texture(128, 64, D3DFMT_L8, 1)};
  const std::string tokens = ProgressiveYUVShader();
  IDirect3DPixelShader9* shader = nullptr;
  device->CreatePixelShader(reinterpret_cast<const DWORD*>(tokens.data() + 4), &shader);
  const float constants[7][4] = {{VideoCrv}, {VideoCgv}, {VideoCgu}, {VideoCbu}, {VideoScy}, {128, 1.0f / 128}, {}};
  device->SetFVF(BareFVF);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  for (DWORD s = 0; s < 3; ++s) {
    device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  }
  const DWORD white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  const DWORD tint[4] = {0xFFFFC828, 0xFFFFC828, 0xFFFFC828, 0xFFFFC828};
  const DWORD background[4] = {0xFF203040, 0xFF203040, 0xFF203040, 0xFF203040};
  const DWORD gradient[4] = {0xFFF04010, 0xFF808080, 0xFF808080, 0xFF1030E0};
  int32_t frame = 0;
  auto draw = [&] {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
    device->BeginScene();
    device->SetTexture(0, nullptr);
    Plain(device, 0, 0, SlideWidth, SlideHeight, background);
    for (int32_t kind = 0; kind < 9; ++kind) Plain(device, 16.0f + kind * 68, 240, 60, 60, gradient);
    device->SetTexture(0, photo);
    DrawQuad(device, 16, 16, 256, 0, 0, 192, 1, 0.75f, white);
    device->SetTexture(0, lettering);
    DrawQuad(device, 300, 16, 78, 0, 0, 42, 78 / 128.0f, 42 / 64.0f, tint);
    const double angle = (10 + 15 * frame) * 3.14159265358979 / 180;
    const float c = static_cast<float>(80 * std::cos(angle)), s = static_cast<float>(80 * std::sin(angle));
    device->SetTexture(0, sprite);
    DrawQuad(device, 440 - (c - s) / 2, 150 - (s + c) / 2, c, s, -s, c, 0.5f, 1, white);
    for (int32_t p = 0; p < 3; ++p) WritePlane(planes[p], p == 0 ? 160 : 80, p == 0 ? 96 : 48, frame, p);
    for (DWORD p = 0; p < 3; ++p) device->SetTexture(p, planes[p]);
    device->SetPixelShader(shader);
    device->SetPixelShaderConstantF(0, &constants[0][0], 7);
    DrawQuad(device, 16, 320, 160, 0, 0, 96, 160 / 256.0f, 96 / 128.0f, white);
    device->SetPixelShader(nullptr);
    device->SetTexture(1, nullptr);
    device->SetTexture(2, nullptr);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    FinishDevice(device);
    frame = (frame + 1) % 24;
  };
  draw();  // as the drawer's first frame: the device compiles its programs
  for (auto _ : state) draw();
  if (shader) shader->Release();
  for (IDirect3DTexture9* t : {photo, lettering, sprite, planes[0], planes[1], planes[2]})
    if (t) t->Release();
}
BENCHMARK(BM_WinTestSlideFrame_Limit)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Preloading -----------------------------------------------------------------------------

TOwned<TImage> LargePicture() {
  TSysBitmap* bitmap = CreateSysBitmap(PictureWidth, PictureHeight, A8R8G8B8);
  for (int32_t y = 0; y < PictureHeight; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(bitmap->ScanLine(y));
    for (int32_t x = 0; x < PictureWidth; ++x) row[x] = 0xFF000000u | static_cast<uint32_t>(x * 0x010203 + y * 0x030201);
  }
  return TOwned<TImage>(ImageFromBitmap(bitmap, true, u"large"));
}

void BM_WinPreloadPicture(benchmark::State& state) {
  StartUnits();
  TDrawerSetup setup;
  if (!setup.Drawer->DeviceReady) return state.SkipWithError("no device");
  TOwned<TImage> image = LargePicture();
  // Once before: the pools then hold the tiles' textures, as the limit's are made before it is timed.
  setup.Drawer->PreloadImage(image.Get(), DefaultImageDrawParams);
  setup.Drawer->UnloadImage(image.Get());
  for (auto _ : state) {
    setup.Drawer->PreloadImage(image.Get(), DefaultImageDrawParams);
    FinishDevice(setup.D3DDevice());
    state.PauseTiming();
    setup.Drawer->UnloadImage(image.Get());
    state.ResumeTiming();
  }
  setup.Drawer->PreloadImage(image.Get(), DefaultImageDrawParams);
  TMultiTexture6* texture = setup.Drawer->GetImageTexture(image.Get(), DefaultImageDrawParams);
  const int32_t tiles = texture ? texture->TileCount() : 0;
  state.counters["tiles"] = tiles;
  // Preloading pauses 1 ms after each tile to keep the machine responsive:
  // what those pauses take here, for reading the figure.
  const auto start = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < tiles; ++i) SleepMs(1);
  state.counters["pauses_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
BENCHMARK(BM_WinPreloadPicture)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Locks and copies the tiles; with pausing, pauses after each tile as preloading does.
void PreloadLimit(benchmark::State& state, bool pausing) {
  StartUnits();
  // The tiles the drawer lays the picture out in.
  TDrawerSetup layout;
  TOwned<TImage> image = LargePicture();
  TMultiTexture6* multi = layout.Drawer->GetImageTexture(image.Get(), DefaultImageDrawParams);
  if (!multi) return state.SkipWithError("no texture");
  multi->Layout();
  struct TTile {
    int32_t X, Y, Width, Height;
    IDirect3DTexture9* Texture;
  };
  TBareDevice bare;
  if (!bare.Device) return state.SkipWithError("no device");
  std::vector<TTile> tiles;
  for (int32_t i = 0; i < multi->TileCount(); ++i) {
    const TTextureTile* tile = multi->Tile(i);
    IDirect3DTexture9* texture = nullptr;
    bare.Device->CreateTexture(static_cast<UINT>(tile->TextureWidth()), static_cast<UINT>(tile->TextureHeight()), 1, 0,
                               D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    tiles.push_back({tile->OriginX, tile->OriginY, tile->UsedWidth, tile->UsedHeight, texture});
  }
  const TSysBitmap* picture = dynamic_cast<TSysBitmap*>(image->Store()->GetBitmap(0));
  auto upload = [&] {
    for (const TTile& tile : tiles) {
      D3DLOCKED_RECT locked;
      if (!tile.Texture || FAILED(tile.Texture->LockRect(0, &locked, nullptr, 0))) continue;
      // Rows inside the picture; the tile's ring beyond its edge is left out.
      const int32_t x0 = std::max(tile.X, 0), y0 = std::max(tile.Y, 0);
      const int32_t x1 = std::min(tile.X + tile.Width, PictureWidth), y1 = std::min(tile.Y + tile.Height, PictureHeight);
      for (int32_t y = y0; y < y1; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + (y - tile.Y) * locked.Pitch + 4 * (x0 - tile.X),
                    picture->ScanLine(y) + 4 * x0, static_cast<size_t>(x1 - x0) * 4);
      tile.Texture->UnlockRect(0);
      tile.Texture->PreLoad();
      if (pausing) SleepMs(1);
    }
    FinishDevice(bare.Device);
  };
  upload();  // as the drawer's pools, the device has the textures before the timing
  for (auto _ : state) upload();
  for (const TTile& tile : tiles)
    if (tile.Texture) tile.Texture->Release();
  state.counters["tiles"] = static_cast<double>(tiles.size());
}
void BM_WinPreloadPicture_Limit(benchmark::State& state) { PreloadLimit(state, false); }
void BM_WinPreloadPicture_LimitPausing(benchmark::State& state) { PreloadLimit(state, true); }
// A few seconds each: one preload takes about half a second with its pauses.
BENCHMARK(BM_WinPreloadPicture_Limit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_WinPreloadPicture_LimitPausing)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
