// Quads through the screen's vertex batches against a bare Direct3D 9 loop
// that draws the same quads (same vertices, same batch size of 1024 triangles,
// same states), on the machine's device (under Wine: llvmpipe). Each iteration
// draws 2000 quads in a scene and waits for the device to finish, so the
// device's own work counts on both sides; the limit is 1.3 x.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "Dev3DApp.h"
#include "qpUnits.h"
#include "winApplication.h"
#include "winDXDev3D.h"
#include "winDeviceFinish.h"

namespace {

constexpr int32_t Quads = 2000;
constexpr int32_t Width = 320, Height = 240;

// The units and the application, which the renderers ask whether the workstation is locked.
void StartUnits() {
  static const bool started = (InitializeUnits(), CreateApplication()->Initialize(), true);
  (void)started;
}

HWND BenchWindow() {
  static HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, Width, Height, nullptr, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
  return window;
}

TPointF QuadCorner(int32_t i, int32_t corner) {
  const float x = static_cast<float>((i * 37) % (Width - 16)), y = static_cast<float>((i * 53) % (Height - 16));
  return {x + (corner & 1 ? 16.0f : 0.0f), y + (corner & 2 ? 16.0f : 0.0f)};
}

struct TScreenSetup {
  TOwned<TD3DApp> App{New<TD3DApp>()};
  TOwned<TSysDevice> Device{New<TSysDevice>(BenchWindow())};
  TOwned<TD3DScreen> Screen{New<TD3DScreen>(App.Get())};
  TScreenSetup() { Screen->Init(Device.Get(), {0, 0, Width, Height}, false); }
  IDirect3DDevice9* D3DDevice() { return dynamic_cast<T3DRenderer9*>(Screen->GetRenderer())->Device(); }
};

void BM_WinVertexBufferQuads(benchmark::State& state) {
  StartUnits();
  TScreenSetup setup;
  TOwned<TVertexBuffer> batch(New<TVertexBuffer>(setup.Screen.Get()));
  for (auto _ : state) {
    setup.Screen->BeginScene(false);
    batch->BeginUntextured();
    for (int32_t i = 0; i < Quads; ++i) {
      const uint32_t color = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
      batch->AddMappedTriangle({QuadCorner(i, 0), QuadCorner(i, 1), QuadCorner(i, 2)}, {color, color, color});
      batch->AddMappedTriangle({QuadCorner(i, 1), QuadCorner(i, 2), QuadCorner(i, 3)}, {color, color, color});
    }
    batch->Flush();
    setup.Screen->EndScene(false);
    FinishDevice(setup.D3DDevice());
  }
  state.counters["quads/s"] = benchmark::Counter(static_cast<double>(Quads) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WinVertexBufferQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same quads written straight into a managed vertex buffer of 1024
// triangles and drawn with the states the batch's untextured draw sets.
void BM_WinVertexBufferQuads_Limit(benchmark::State& state) {
  StartUnits();
  TScreenSetup setup;  // the same device, swap chain and view
  IDirect3DDevice9* device = setup.D3DDevice();
  struct TVertex {
    float X, Y, Z;
    DWORD Color;
  };
  constexpr UINT Triangles = 1024;
  IDirect3DVertexBuffer9* buffer = nullptr;
  device->CreateVertexBuffer(Triangles * 3 * sizeof(TVertex), 0, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_MANAGED, &buffer,
                             nullptr);
  std::vector<TVertex> vertices;
  vertices.reserve(Triangles * 3);
  auto clip = [](const TPointF& p) { return TPointF{2 * p.X / Width - 1, 1 - 2 * p.Y / Height}; };
  auto drawCollected = [&] {
    if (vertices.empty()) return;
    void* data = nullptr;
    buffer->Lock(0, static_cast<UINT>(vertices.size() * sizeof(TVertex)), &data, 0);
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(TVertex));
    buffer->Unlock();
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->SetStreamSource(0, buffer, 0, sizeof(TVertex));
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices.size() / 3));
    vertices.clear();
  };
  auto add = [&](const TPointF& a, const TPointF& b, const TPointF& c, DWORD color) {
    if (vertices.size() == Triangles * 3) drawCollected();
    for (const TPointF& p : {a, b, c}) {
      const TPointF q = clip(p);
      vertices.push_back({q.X, q.Y, 0, color});
    }
  };
  for (auto _ : state) {
    device->BeginScene();
    for (int32_t i = 0; i < Quads; ++i) {
      const DWORD color = 0xFF000000u | static_cast<DWORD>(i * 2654435761u >> 8);
      add(QuadCorner(i, 0), QuadCorner(i, 1), QuadCorner(i, 2), color);
      add(QuadCorner(i, 1), QuadCorner(i, 2), QuadCorner(i, 3), color);
    }
    drawCollected();
    device->EndScene();
    FinishDevice(device);
  }
  buffer->Release();
  state.counters["quads/s"] = benchmark::Counter(static_cast<double>(Quads) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WinVertexBufferQuads_Limit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
