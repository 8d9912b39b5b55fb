// The device layer on Direct3D 9: one Direct3D device per draw device (kept in
// the device's store), an additional swap chain per windowed renderer, managed
// textures, vertex lists in system memory, and the sampler, stage and blend
// states of every draw. DeviceLock serialises the device calls (presenting excepted).
//
// Textures, surfaces and vertex lists reach the device through their store,
// never through the renderer that made them: a windowed re-initialisation frees
// that renderer while they stay.
#pragma once

#include <d3d9.h>

#include <vector>

#include "Dev3DCore.h"
#include "Dev3DInitCheck.h"
#include "qpThreads2.h"

// Around every device call except presenting; made and freed with the unit. A
// process-local lock: a frame takes it for every draw, and taking a mutex is a
// call to the system each time (under Wine a round trip to its server).
extern TCriticalSection* DeviceLock;
// 0 default, 1 immediate, 2 one vertical blank per present; 0 in this build.
extern uint8_t PresentIntervalMode;
// Hardware vertex processing with an automatic 24-bit depth buffer; written by
// the entry point, false in this build.
extern uint8_t HardwareVertexMode;

// 0 -> 0, device lost -> 2, invalid call -> 1, any other -> 3.
T3DResultCode ResultCodeOf(HRESULT result);

class T3DRenderer9;

// The capabilities of one adapter, read once.
struct TCapsWrapper {
  UINT Adapter = 0;
  D3DCAPS9 Caps{};
  D3DADAPTER_IDENTIFIER9 Identifier{};
};

class T3DSurface9;

// The Direct3D device of one draw device and what was made on it.
class TDevStore : public TDeviceStore {
public:
  IDirect3DDevice9* Device() const { return FDevice; }
  // Takes over the reference.
  void SetDevice(IDirect3DDevice9* device) { FDevice = device; }
  // A copy of a render target in system memory (for reading), null with code.
  T3DSurface9* CopyToSystemSurface(IDirect3DSurface9* surface, T3DResultCode& code);

protected:
  void Dispose() override;

private:
  IDirect3DDevice9* FDevice = nullptr;
};

class T3DSurface9 : public T3DSurface {
public:
  // owner: the texture or renderer whose attachment the surface follows (null
  // for a system-memory copy). Takes over the reference.
  T3DSurface9(IDirect3DSurface9* surface, T3DStoreMember* owner) : FSurface(surface), FOwner(owner) {}

  bool CopyToBitmap(TSysBitmap* bitmap) override;
  TSize GetSize() override;
  TCommonPixelFormat* GetPixelFormat() override;
  TSysBitmap* Lock(const TRect& rect, bool readOnly) override;
  bool Unlock(TSysBitmap*& bitmap) override;

  IDirect3DSurface9* Surface() const { return FSurface; }
  // Drops the Direct3D surface (its owner was detached).
  void ReleaseSurface();

protected:
  void Dispose() override;
  bool CopyLockedTo(TSysBitmap* bitmap);
  // False with code 2 once the surface is gone.
  bool Usable();

  IDirect3DSurface9* FSurface;
  T3DStoreMember* FOwner;
};

// A render-target or back-buffer surface: read through a system-memory copy.
class T3DSurfaceRT : public T3DSurface9 {
public:
  using T3DSurface9::T3DSurface9;
  bool CopyToBitmap(TSysBitmap* bitmap) override;
};

class T3DTexture9 : public T3DTexture {
public:
  T3DTexture9(uint8_t kind, IDirect3DTexture9* texture) : T3DTexture(kind), FTexture(texture) {}

  T3DSurface* GetSurface(int32_t level) override;
  int32_t GetLevelCount() override;
  void Preload() override;
  IDirect3DTexture9* Texture() const { return FTexture; }

protected:
  void Dispose() override;
  void ReleasePlatform() override;

private:
  IDirect3DTexture9* FTexture;
  std::vector<T3DSurface9*> FLevels;
};

// The flexible vertex format of a component set: position, normal, diffuse,
// specular, then the texture coordinate sets.
struct TVertexLayout {
  TVertexLayout(uint32_t components, int32_t sets);
  uint32_t Components;
  int32_t Sets;
  DWORD FVF = D3DFVF_XYZ;
  UINT Stride = 12;
  UINT NormalOffset = 0, DiffuseOffset = 0, SpecularOffset = 0, TexOffset = 0;
};

// The vertices stay in system memory in the layout's format and reach the device
// with each draw (DrawPrimitiveUP): the runtime streams them through a buffer of
// its own that it appends to without waiting. A vertex buffer of the list's own,
// rewritten for every batch, would make each write wait until the device had
// drawn the batch before.
class T3DVertexList9 : public T3DVertexList {
public:
  T3DVertexList9(int32_t vertexCount, const TVertexLayout& layout)
      : FData(static_cast<size_t>(vertexCount) * layout.Stride), FLayout(layout) {}

  bool WriteVertices(int32_t firstVertex, const T3DVertex* records, int32_t count, int32_t firstRecord) override;
  DWORD FVF() const { return FLayout.FVF; }
  UINT Stride() const { return FLayout.Stride; }
  int32_t VertexCount() const { return static_cast<int32_t>(FData.size() / FLayout.Stride); }
  // The vertices as the device reads them: VertexCount() x Stride() bytes.
  const uint8_t* Data() const { return FData.data(); }

protected:
  void Dispose() override;

private:
  std::vector<uint8_t> FData;
  TVertexLayout FLayout;
};

class T3DEngine9;

class T3DRenderer9 : public T3DRenderer {
public:
  bool BeginScene() override;
  bool EndScene() override;
  bool Present(const TRect* sourceRects, const TRect* destRects, int32_t count) override;
  bool Clear(const TRect* rects, int32_t count, uint32_t color, float depth, uint32_t flags) override;
  bool SetRenderTarget(T3DSurface* surface) override;
  T3DSurface* GetRenderTarget() override { return FTarget; }
  bool GetBackBuffer(T3DSurface*& surface) override;
  bool SetViewport(const TRect& rect, float minDepth, float maxDepth) override;
  bool DrawVertexList(std::span<T3DTexture* const> textures, uint32_t flags, T3DVertexList* list) override;
  T3DTexture* CreateTexture(uint8_t kind, int32_t width, bool mips, int32_t height) override;
  T3DVertexList* CreateVertexList(int32_t vertexCount, uint32_t components, int32_t texCoordSets) override;
  bool StretchRect(T3DSurface* source, T3DSurface* dest, const TRect* sourceRects, const TRect* destRects,
                   int32_t count) override;
  bool SetBlendOp(uint8_t mode) override;
  bool SetTransform(uint8_t kind, const T3DMatrix& matrix) override;
  bool SetCullNone(bool flag) override;
  TPointF GetPixelOffset() override { return {0.5f, 0.5f}; }
  bool CreatePixelShader(const std::string& code, int32_t& index) override;
  bool SetPixelShader(int32_t index) override;
  bool ClearPixelShader() override;
  bool SetPixelShaderConstants(int32_t firstRegister, const float* data, int32_t registerCount) override;

  IDirect3DSwapChain9* SwapChain() const { return FSwapChain; }
  IDirect3DDevice9* Device() const;
  bool FullScreen() const { return FFullScreen; }
  bool AnisotropyUsable() const { return FAnisotropy; }
  DWORD MaxAnisotropy() const { return FMaxAnisotropy; }
  D3DFORMAT DepthFormat() const { return FDepthFormat; }

protected:
  void Dispose() override;
  void StoreGone() override;

private:
  friend class T3DEngine9;
  void ReleasePlatform();
  // False with code 2 when detached; otherwise stores the result of the call.
  bool Attached2();
  bool Check(HRESULT result) { return SetResult(ResultCodeOf(result)); }
  bool BindStage(DWORD stage, T3DTexture* texture, uint32_t flags);
  bool MakeWarmUpStrip();

  IDirect3DSwapChain9* FSwapChain = nullptr;
  bool FFullScreen = false;
  DWORD FMaxAnisotropy = 1;
  T3DSurface* FTarget = nullptr;
  T3DSurfaceRT* FBackBuffer = nullptr;
  uint8_t FBlendMode = boAdd;
  bool FAnisotropy = false;
  bool FMipBias = false;
  IDirect3DVertexBuffer9* FWarmUp = nullptr;
  bool FHasDepthBuffer = false;
  D3DFORMAT FDepthFormat = D3DFMT_UNKNOWN;
  std::vector<IDirect3DPixelShader9*> FShaders;
};

// The test device of an engine on Windows versions before XP (Dev3DInitCheck.h).
class TDXInitCheck : public TDeviceInitCheck {
public:
  explicit TDXInitCheck(IDirect3D9* d3d) : FD3D(d3d) {}
  // Releases the test device; the engine does this before its Direct3D object.
  void Release();

protected:
  bool TestWindowReady() override;
  T3DResultCode CreateTestDevice() override;
  bool ResetTestDevice() override;
  bool SessionLocked() override;

private:
  IDirect3D9* FD3D;
  IDirect3DDevice9* FDevice = nullptr;
  D3DPRESENT_PARAMETERS FParams{};
};

class T3DEngine9 : public T3DEngine {
public:
  // Null when Direct3D can't be made.
  static T3DEngine* Make();

  int32_t FindAdapterForRect(const TRect& rect) override;
  int32_t GetCaps(const std::string& name, int32_t adapter) override;
  bool GetDisplayMode(T3DDisplayMode& mode, int32_t adapter) override;
  T3DRenderer* CreateRenderer(TDrawDevice* device, const T3DRendererParams& params) override;
  bool CanInit() override;

  IDirect3D9* Direct3D() const { return FD3D; }
  // Takes over the reference.
  explicit T3DEngine9(IDirect3D9* d3d) : FD3D(d3d) {}

protected:
  void Dispose() override;

private:
  class TDXChainMaker;
  const TCapsWrapper* CapsOf(int32_t adapter);
  DWORD PresentInterval(bool windowed);
  bool Check(HRESULT result) { return SetResult(ResultCodeOf(result)); }
  bool MakeChain(T3DRenderer9* renderer, TDevStore* store, TSysDevice* device, const T3DRendererParams& params);
  void FinishRenderer(T3DRenderer9* renderer, const T3DRendererParams& params);

  IDirect3D9* FD3D;
  std::vector<TCapsWrapper> FCaps;
  TDXInitCheck FInitCheck{FD3D};
  uint8_t FIntervalMode = 0;
  UINT FBackBufferCount = 0;
};

// Unit start-up and shut-down: the lock and the engine factory; the hidden test
// window goes with the unit.
void winDXDev3DInitialize();
void winDXDev3DFinalize();
