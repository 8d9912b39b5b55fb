/*
 * Puts the program's 3-D engine interface on top of Direct3D 9. winDXDev3DInitialize has to run
 * before anything else, because it makes the lock that guards the device and installs the engine
 * factory. The engine finds or makes the device store of a draw device, gives the new renderer a
 * swap chain on the store's device and hands the renderer out; textures and vertex lists made by
 * it are registered with the same store. A frame then runs from BeginScene through the draws to
 * EndScene and Present. Failed Direct3D calls become a result code kept in the object called, and
 * once the store's device is gone its objects live on and answer rcDeviceLost.
 */
#include "winDXDev3D.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "kxScreen.h"
#include "qpSysInfo.h"
#include "winDumbWindow.h"
#include "winSessionInformation.h"
#include "winSysUtils.h"

// Exists from winDXDev3DInitialize to winDXDev3DFinalize. The guards dereference it without a
// test, so objects of this unit must be used and disposed within that span.
TCriticalSection* DeviceLock = nullptr;
// Index into the table in PresentInterval: 0 is the default interval, 1 immediate, 2 one refresh.
// Make copies it into the engine, so a change reaches engines made afterwards and leaves existing
// ones as they are.
uint8_t PresentIntervalMode = 0;
// Nonzero asks for hardware vertex processing and an automatic depth buffer. MakeChain reads it
// for each renderer, but the vertex mode takes effect only where that call also makes the device.
uint8_t HardwareVertexMode = 0;

namespace {

using TDeviceGuard = TLockGuard<TCriticalSection>;

// The hidden 16 x 16 window of the test device, made by the first engine that needs one.
TDumbWindow* TestWindow = nullptr;

// The caller's pointer is null before Release runs, so a repeated call does nothing and the
// reference is given back once.
template <class T>
void ReleaseCom(T*& object) {
  if (T* old = std::exchange(object, nullptr)) old->Release();
}

// Null when the store is null, is of another kind, or has no device at the moment.
IDirect3DDevice9* DeviceOf(const TDeviceStore* store) {
  auto* devStore = dynamic_cast<const TDevStore*>(store);
  return devStore ? devStore->Device() : nullptr;
}

// Kinds not listed get 32 bits with alpha, the alpha render target among them. tkTarget has no
// stored alpha, which BindStage has to allow for.
constexpr D3DFORMAT FormatOfKind(uint8_t kind) {
  switch (kind) {
    case tkTarget:
      return D3DFMT_X8R8G8B8;
    case tkLuminance:
      return D3DFMT_L8;
    case tkColor16:
      return D3DFMT_R5G6B5;
    default:
      return D3DFMT_A8R8G8B8;
  }
}

constexpr bool IsTargetKind(uint8_t kind) { return kind == tkTarget || kind == tkTargetAlpha; }

// An unknown mode wraps.
DWORD AddressOf(uint8_t mode) {
  switch (mode) {
    case amClamp:
      return D3DTADDRESS_CLAMP;
    case amMirror:
      return D3DTADDRESS_MIRROR;
    default:
      return D3DTADDRESS_WRAP;
  }
}

// Direct3D takes sampler states as DWORDs, and a float state wants the bits of the number, not its
// converted value: 1.0f has to arrive as 0x3F800000, not as 1.
DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

RECT RectOf(const TRect& r) { return {r.Left, r.Top, r.Right, r.Bottom}; }

// The vertices that count primitives of the type take; -1 for a negative count.
int64_t VerticesOf(uint8_t type, int32_t count) {
  // Ten triangles take 30 vertices as a list but 12 as a strip or fan, where neighbours share
  // them. The 64-bit result keeps three times a large count from overflowing, so DrawVertexList
  // can compare it directly.
  if (count < 0) return -1;
  switch (type) {
    case ptPointList:
      return count;
    case ptLineList:
      return 2 * int64_t{count};
    case ptLineStrip:
      return count + int64_t{1};
    case ptTriangleList:
      return 3 * int64_t{count};
    default:  // strip and fan
      return count + int64_t{2};
  }
}

}  // namespace

// Compares with D3D_OK itself, so another success code also ends as rcOther and counts as a
// failure to callers that test for rcOk.
T3DResultCode ResultCodeOf(HRESULT result) {
  if (result == D3D_OK) return rcOk;
  if (result == D3DERR_DEVICELOST) return rcDeviceLost;
  if (result == D3DERR_INVALIDCALL) return rcInvalidCall;
  return rcOther;
}

// --- Store ------------------------------------------------------------------------

T3DSurface9* TDevStore::CopyToSystemSurface(IDirect3DSurface9* surface, T3DResultCode& code) {
  // GetRenderTargetData needs a system-memory surface of the same size and format as the target,
  // hence the description is read first. The steps hang on one result, so the first failure is the
  // one reported and the later steps are skipped.
  KX_ASSERT(surface);
  TDeviceGuard guard(*DeviceLock);
  D3DSURFACE_DESC desc;
  IDirect3DSurface9* copy = nullptr;
  HRESULT result = surface->GetDesc(&desc);
  if (SUCCEEDED(result))
    result = FDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                  nullptr);
  if (SUCCEEDED(result)) result = FDevice->GetRenderTargetData(surface, copy);
  code = ResultCodeOf(result);
  if (code != rcOk) {
    ReleaseCom(copy);
    return nullptr;
  }
  // The copy has no owner, so Usable accepts it without asking for an attached one. It takes over
  // the surface reference, and the caller has to free the object.
  return New<T3DSurface9>(copy, nullptr);
}

// Detaching comes while the device still exists, so that renderers and textures can give up their
// Direct3D objects before the store drops its device reference.
void TDevStore::Dispose() {
  TDeviceGuard guard(*DeviceLock);
  DetachAll();
  ReleaseCom(FDevice);
  TDeviceStore::Dispose();
}

// --- Surfaces -----------------------------------------------------------------------

void T3DSurface9::ReleaseSurface() { ReleaseCom(FSurface); }

void T3DSurface9::Dispose() {
  ReleaseSurface();
  T3DSurface::Dispose();
}

// A surface without an owner, such as a system-memory copy, needs just its Direct3D surface; one
// that belongs to a texture or renderer also needs that owner to be attached still.
bool T3DSurface9::Usable() {
  if (FSurface && (!FOwner || FOwner->Attached())) return true;
  return SetResult(rcDeviceLost);
}

// A released surface answers an empty size and leaves the last result as it was.
TSize T3DSurface9::GetSize() {
  D3DSURFACE_DESC desc;
  if (!FSurface || FAILED(FSurface->GetDesc(&desc))) return {};
  return {static_cast<int32_t>(desc.Width), static_cast<int32_t>(desc.Height)};
}

// Several Direct3D formats share one of the program's formats: X8R8G8B8 is treated as A8R8G8B8,
// A1R5G5B5 as X1R5G5B5, and the two one-byte formats both as Y8. A new texture format in
// FormatOfKind needs a case here before its surfaces can be locked.
TCommonPixelFormat* T3DSurface9::GetPixelFormat() {
  D3DSURFACE_DESC desc;
  KX_ASSERT(FSurface && SUCCEEDED(FSurface->GetDesc(&desc)));
  switch (desc.Format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return A8R8G8B8;
    case D3DFMT_R5G6B5:
      return R5G6B5;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      return PixelFormatFactory("X1R5G5B5");
    case D3DFMT_A8:
    case D3DFMT_L8:
      return Y8;
    default:
      KX_ASSERT_MSG(false, "Assertion failure");
      return nullptr;
  }
}

// Returns a bitmap whose rows point straight into the locked surface memory. The surface stays
// locked until the bitmap goes back through Unlock; freeing the bitmap alone would leave it
// locked.
TSysBitmap* T3DSurface9::Lock(const TRect& rect, bool readOnly) {
  if (!Usable()) return nullptr;
  TCommonPixelFormat* format = GetPixelFormat();
  D3DLOCKED_RECT locked;
  const RECT r = RectOf(rect);
  // A read-only lock marks nothing as changed, so Direct3D has no reason to upload a managed
  // texture again. D3DLOCK_NOSYSLOCK keeps a long lock from holding up the rest of the system.
  const DWORD flags = readOnly ? D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK | D3DLOCK_NO_DIRTY_UPDATE : D3DLOCK_NOSYSLOCK;
  if (!SetResult(ResultCodeOf(FSurface->LockRect(&locked, &r, flags)))) return nullptr;
  const TSize size{rect.Right - rect.Left, rect.Bottom - rect.Top};
  TScanLines rows(static_cast<size_t>(size.Height));
  // Rows lie Pitch bytes apart, which may be more than the pixels need: a row of 100 pixels at 4
  // bytes is 400 bytes, but with a pitch of 448 row 2 starts at byte 896.
  for (int32_t k = 0; k < size.Height; ++k) rows[static_cast<size_t>(k)] = static_cast<uint8_t*>(locked.pBits) + k * locked.Pitch;
  return New<TRefBitmap>(size, format, std::move(rows), nullptr, false);
}

// The bitmap goes first because its rows point into memory that is invalid after UnlockRect. The
// caller's pointer is set to null as well.
bool T3DSurface9::Unlock(TSysBitmap*& bitmap) {
  KX_ASSERT(FSurface && bitmap);
  FreeAndNil(bitmap);
  return SetResult(ResultCodeOf(FSurface->UnlockRect()));
}

// Reads the whole surface into the bitmap's top left corner. Unlock also frees the view that Lock
// made, and its outcome is the answer.
bool T3DSurface9::CopyLockedTo(TSysBitmap* bitmap) {
  const TSize size = GetSize();
  TSysBitmap* locked = Lock({0, 0, size.Width, size.Height}, true);
  if (!locked) return false;
  bitmap->CopyRect({0, 0, size.Width, size.Height}, locked, {0, 0});
  return Unlock(locked);
}

bool T3DSurface9::CopyToBitmap(TSysBitmap* bitmap) { return CopyLockedTo(bitmap); }

// A render target in the default pool cannot be locked, so the pixels are first brought into a
// system-memory surface and read from there. The temporary surface is freed on return.
bool T3DSurfaceRT::CopyToBitmap(TSysBitmap* bitmap) {
  if (!Usable()) return false;
  auto* store = dynamic_cast<TDevStore*>(FOwner ? FOwner->Store() : nullptr);
  if (!store) return SetResult(rcDeviceLost);
  T3DResultCode code = rcOk;
  TOwned<T3DSurface9> copy(store->CopyToSystemSurface(FSurface, code));
  if (!copy) return SetResult(code);
  const bool copied = copy->CopyToBitmap(bitmap);
  // The caller asks this surface for the last result, not the temporary copy, so the copy's code
  // is carried over before the copy goes.
  return SetResult(copy->LastResult()) && copied;
}

// --- Textures -------------------------------------------------------------------------

T3DSurface* T3DTexture9::GetSurface(int32_t level) {
  // Level surfaces are made on first request and kept in FLevels, so repeated calls return the
  // same object. It belongs to the texture, which frees it in Dispose.
  if (!FTexture || !Attached()) {
    SetResult(rcDeviceLost);
    return nullptr;
  }
  if (level < 0 || static_cast<DWORD>(level) >= FTexture->GetLevelCount()) {
    SetResult(rcInvalidCall);
    return nullptr;
  }
  // Grows just as far as the level asked for: a first request for level 3 makes four entries, of
  // which 0 to 2 stay null until they are requested.
  if (FLevels.size() <= static_cast<size_t>(level)) FLevels.resize(static_cast<size_t>(level) + 1, nullptr);
  T3DSurface9*& kept = FLevels[static_cast<size_t>(level)];
  if (!kept) {
    IDirect3DSurface9* surface = nullptr;
    // GetSurfaceLevel adds a reference, which the new surface object takes over and gives back in
    // ReleaseSurface. On failure the slot stays null and a later call tries again.
    if (!SetResult(ResultCodeOf(FTexture->GetSurfaceLevel(static_cast<UINT>(level), &surface)))) return nullptr;
    // Levels of a render target need the class that reads pixels through a system-memory copy,
    // since they cannot be locked directly.
    if (IsTargetKind(FKind))
      kept = New<T3DSurfaceRT>(surface, this);
    else
      kept = New<T3DSurface9>(surface, this);
  }
  return kept;
}

int32_t T3DTexture9::GetLevelCount() { return FTexture ? static_cast<int32_t>(FTexture->GetLevelCount()) : 0; }

void T3DTexture9::Preload() {
  if (FTexture) FTexture->PreLoad();
}

// The level surfaces stay as objects (callers may hold them) without their
// Direct3D surfaces, so the device can go.
void T3DTexture9::ReleasePlatform() {
  for (T3DSurface9* level : FLevels)
    if (level) level->ReleaseSurface();
  ReleaseCom(FTexture);
}

// ReleasePlatform walks FLevels, so the level objects are freed after the base class has finished,
// and the list is then emptied so that no freed pointer remains.
void T3DTexture9::Dispose() {
  TDeviceGuard guard(*DeviceLock);
  T3DTexture::Dispose();
  for (T3DSurface9* level : FLevels) Free(level);
  FLevels.clear();
}

// --- Vertex lists -----------------------------------------------------------------------

TVertexLayout::TVertexLayout(uint32_t components, int32_t sets) : Components(components), Sets(sets) {
  // The fields follow the order Direct3D prescribes for its vertex formats: position, normal,
  // diffuse, specular, texture coordinates. With the 12 bytes of the position in front, a vertex
  // with normal, diffuse and one texture set has its normal at 12, diffuse at 24, texture
  // coordinates at 28 and a stride of 36. Reordering these lines would make the data disagree with
  // FVF.
  if (components & vcNormal) FVF |= D3DFVF_NORMAL, NormalOffset = Stride, Stride += 12;
  if (components & vcDiffuse) FVF |= D3DFVF_DIFFUSE, DiffuseOffset = Stride, Stride += 4;
  if (components & vcSpecular) FVF |= D3DFVF_SPECULAR, SpecularOffset = Stride, Stride += 4;
  TexOffset = Stride;
  // The number of texture sets sits in bits 8 to 11 of the format code, so two sets add 0x200. A
  // set is two floats, hence 8 bytes.
  FVF += static_cast<DWORD>(sets) * 0x100;
  Stride += static_cast<UINT>(sets) * 8;
}

// Packs full vertex records into the list's own memory, leaving out components the layout lacks.
// No Direct3D call is made; DrawVertexList passes the bytes on later. The caller must supply at
// least firstRecord + count records, as their number is not known here.
bool T3DVertexList9::WriteVertices(int32_t firstVertex, const T3DVertex* records, int32_t count, int32_t firstRecord) {
  if (!Attached()) return SetResult(rcDeviceLost);
  if (count <= 0) return SetResult(rcOk);
  // The sum is taken in 64 bits so that a large start cannot wrap past the test. An exact fit is
  // allowed: 10 vertices from 90 on in a list of 100.
  if (firstVertex < 0 || firstRecord < 0 || int64_t{firstVertex} + count > VertexCount()) return SetResult(rcInvalidCall);
  const TVertexLayout& l = FLayout;
  uint8_t* out = FData.data() + static_cast<size_t>(firstVertex) * l.Stride;
  for (int32_t i = 0; i < count; ++i, out += l.Stride) {
    const T3DVertex& v = records[firstRecord + i];
    // Copies X, Y and Z in one go, so the three floats must stay next to each other in T3DVertex;
    // the same goes for the normal below.
    std::memcpy(out, &v.X, 12);
    if (l.Components & vcNormal) std::memcpy(out + l.NormalOffset, &v.NX, 12);
    if (l.Components & vcDiffuse) std::memcpy(out + l.DiffuseOffset, &v.Diffuse, 4);
    if (l.Components & vcSpecular) std::memcpy(out + l.SpecularOffset, &v.Specular, 4);
    std::memcpy(out + l.TexOffset, v.Tex, static_cast<size_t>(l.Sets) * 8);
  }
  return SetResult(rcOk);
}

void T3DVertexList9::Dispose() {
  TDeviceGuard guard(*DeviceLock);
  T3DVertexList::Dispose();
}

// --- Renderer ------------------------------------------------------------------------------

IDirect3DDevice9* T3DRenderer9::Device() const { return DeviceOf(FStore); }

// Methods that use Device() call this first while holding DeviceLock. TDevStore::Dispose takes the
// same lock, so the device cannot be released between this test and its use.
bool T3DRenderer9::Attached2() {
  if (Device()) return true;
  return SetResult(rcDeviceLost);
}

// Can run more than once, first when the store goes and again in Dispose. The back buffer object
// survives without its surface because callers may hold it, and the shader list keeps its length
// with null entries.
void T3DRenderer9::ReleasePlatform() {
  if (FBackBuffer) FBackBuffer->ReleaseSurface();
  FTarget = FBackBuffer;
  for (IDirect3DPixelShader9*& shader : FShaders) ReleaseCom(shader);
  ReleaseCom(FWarmUp);
  ReleaseCom(FSwapChain);
}

void T3DRenderer9::StoreGone() { ReleasePlatform(); }

void T3DRenderer9::Dispose() {
  TDeviceGuard guard(*DeviceLock);
  ReleasePlatform();
  FreeAndNil(FBackBuffer);
  // ReleasePlatform has pointed FTarget at the back buffer object, which was freed just now.
  FTarget = nullptr;
  T3DRenderer::Dispose();
}

// Starts a scene on the renderer's own target. True means that the scene began and the target was
// set; the results of the state calls and the small draw after them do not count.
bool T3DRenderer9::BeginScene() {
  TDeviceGuard guard(*DeviceLock);
  KX_ASSERT(FSwapChain || !Attached());
  if (!Attached2()) return false;
  IDirect3DDevice9* device = Device();
  auto* target = dynamic_cast<T3DSurface9*>(FTarget);
  if (!Check(device->BeginScene())) return false;
  // Renderers of one store share its device, so the target set there may be another renderer's.
  // Without this the scene would be drawn into that one.
  if (target && !Check(device->SetRenderTarget(0, target->Surface()))) return false;
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  // The stream is set again for each scene because DrawPrimitiveUP, used by DrawVertexList, leaves
  // stream 0 empty. The 16 bytes are the size of TPoint16 in MakeWarmUpStrip: three floats and a
  // colour.
  device->SetStreamSource(0, FWarmUp, 0, 16);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // Two triangles from the four vertices of the strip. Their colours are 0, alpha included, and
  // under the blending set above a source alpha of 0 leaves the target's pixel unchanged.
  device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  return true;
}

bool T3DRenderer9::EndScene() {
  TDeviceGuard guard(*DeviceLock);
  if (!Attached2()) return false;
  return Check(Device()->EndScene());
}

bool T3DRenderer9::Present(const TRect* sourceRects, const TRect* destRects, int32_t count) {
  if (!FSwapChain || !Attached()) return SetResult(rcDeviceLost);
  // Direct3D accepts rectangles only for a chain with the copy swap effect. MakeChain gives that
  // to windowed renderers and discard to full-screen ones, so the latter present the whole
  // picture.
  if (FFullScreen || count <= 0) return Check(FSwapChain->Present(nullptr, nullptr, nullptr, nullptr, 0));
  const RECT source = RectOf(sourceRects[0]), dest = RectOf(destRects[0]);
  return Check(FSwapChain->Present(&source, &dest, nullptr, nullptr, 0));
}

bool T3DRenderer9::Clear(const TRect* rects, int32_t count, uint32_t color, float depth, uint32_t flags) {
  TDeviceGuard guard(*DeviceLock);
  if (!Attached2()) return false;
  DWORD d3dFlags = 0;
  if (flags & cfTarget) d3dFlags |= D3DCLEAR_TARGET;
  // Direct3D refuses the whole clear when asked for a depth buffer that is not there, so the flag
  // is dropped and the colour is still cleared.
  if ((flags & cfDepth) && FHasDepthBuffer) d3dFlags |= D3DCLEAR_ZBUFFER;
  // A negative count becomes 0 instead of a huge size. No rectangles means a null pointer below,
  // which clears the full viewport.
  std::vector<D3DRECT> d3dRects(static_cast<size_t>(std::max(count, 0)));
  for (size_t i = 0; i < d3dRects.size(); ++i)
    d3dRects[i] = {rects[i].Left, rects[i].Top, rects[i].Right, rects[i].Bottom};
  return Check(Device()->Clear(static_cast<DWORD>(d3dRects.size()), d3dRects.empty() ? nullptr : d3dRects.data(),
                               d3dFlags, color, depth, 0));
}

bool T3DRenderer9::SetRenderTarget(T3DSurface* surface) {
  auto* target = dynamic_cast<T3DSurface9*>(surface);
  KX_ASSERT(!surface || target);
  TDeviceGuard guard(*DeviceLock);
  if (!Attached2()) return false;
  if (!Check(Device()->SetRenderTarget(0, target ? target->Surface() : nullptr))) return false;
  // Remembered only after Direct3D has accepted it, because BeginScene sets FTarget again. The
  // surface is not owned here and must outlive its use as target.
  FTarget = surface;
  return true;
}

// Wraps buffer 0 of the swap chain once and returns that same object from then on. The renderer
// owns it, so callers must not free it.
bool T3DRenderer9::GetBackBuffer(T3DSurface*& surface) {
  surface = nullptr;
  if (!FSwapChain) {
    KX_ASSERT(!Attached());
    return SetResult(rcDeviceLost);
  }
  if (!FBackBuffer) {
    IDirect3DSurface9* back = nullptr;
    if (!Check(FSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back))) return false;
    FBackBuffer = New<T3DSurfaceRT>(back, this);
  }
  surface = FBackBuffer;
  return SetResult(rcOk);
}

// Direct3D resets the viewport to full size when a new render target is set, so this belongs after
// SetRenderTarget, not before it.
bool T3DRenderer9::SetViewport(const TRect& rect, float minDepth, float maxDepth) {
  TDeviceGuard guard(*DeviceLock);
  if (!Attached2()) return false;
  D3DVIEWPORT9 viewport{static_cast<DWORD>(rect.Left), static_cast<DWORD>(rect.Top),
                        static_cast<DWORD>(rect.Right - rect.Left), static_cast<DWORD>(rect.Bottom - rect.Top),
                        minDepth, maxDepth};
  return Check(Device()->SetViewport(&viewport));
}

// Sets up one texture stage: picture, addressing, filters, then how colour and alpha combine with
// the previous stage. DrawVertexList calls it with the lock held and the device checked. It stops
// at the first failure, leaving the stage partly set.
bool T3DRenderer9::BindStage(DWORD stage, T3DTexture* texture, uint32_t flags) {
  IDirect3DDevice9* device = Device();
  auto* texture9 = dynamic_cast<T3DTexture9*>(texture);
  if (!Check(device->SetTexture(stage, texture9 ? texture9->Texture() : nullptr))) return false;
  if (!texture9) {  // no picture for this stage: pass the colour on
    return Check(device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_SELECTARG1)) &&
           Check(device->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_CURRENT)) &&
           Check(device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1)) &&
           Check(device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_CURRENT));
  }
  uint8_t u, v;
  texture->GetAddressMode(u, v);
  const bool linear = texture->GetFilter() == tfLinear;
  const DWORD filter = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  bool ok = Check(device->SetSamplerState(stage, D3DSAMP_ADDRESSU, AddressOf(u))) &&
            Check(device->SetSamplerState(stage, D3DSAMP_ADDRESSV, AddressOf(v))) &&
            Check(device->SetSamplerState(stage, D3DSAMP_MINFILTER, filter)) &&
            Check(device->SetSamplerState(stage, D3DSAMP_MAGFILTER, filter));
  if (!ok) return false;
  // Must follow the plain filters above, since it replaces the minifying filter. Anisotropy needs
  // a capable card, linear filtering and a texture with smaller levels, and CreateTexture makes
  // those levels under the same FAnisotropy test.
  if (FAnisotropy && texture->UseMips() && linear) {
    ok = Check(device->SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, FMaxAnisotropy)) &&
         Check(device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR)) &&
         Check(device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC)) &&
         (!FMipBias || Check(device->SetSamplerState(stage, D3DSAMP_MIPMAPLODBIAS, FloatBits(texture->LodBias()))));
  } else {
    // Sampler states outlast a draw, so the filter between levels has to be switched off here or
    // an earlier texture's setting would remain.
    ok = Check(device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE));
  }
  if (!ok) return false;
  // Modulating multiplies the texel by the colour from the previous stage, or the vertex colour at
  // stage 0: 0.5 times 0.5 gives 0.25. Otherwise the texel replaces that colour.
  if (flags & dfModulateColor)
    ok = Check(device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE)) &&
         Check(device->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE)) &&
         Check(device->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT));
  else
    ok = Check(device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_SELECTARG1)) &&
         Check(device->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE));
  if (!ok) return false;
  if (!(flags & dfModulateAlpha))
    return Check(device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1)) &&
           Check(device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE));
  // A tkTarget texture has no alpha of its own (X8R8G8B8), so the alpha of the previous stage goes
  // through unchanged instead of being multiplied.
  if (texture->Kind() == tkTarget)
    return Check(device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1)) &&
           Check(device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_CURRENT));
  return Check(device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE)) &&
         Check(device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE)) &&
         Check(device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT));
}

bool T3DRenderer9::DrawVertexList(std::span<T3DTexture* const> textures, uint32_t flags, T3DVertexList* list) {
  auto* list9 = dynamic_cast<T3DVertexList9*>(list);
  KX_ASSERT(list9 && list->PrimitiveType() <= ptTriangleFan);
  TDeviceGuard guard(*DeviceLock);
  if (!Attached2()) return false;
  if (!list9->Attached()) return SetResult(rcDeviceLost);
  const int64_t start = list->StartVertex(), vertices = VerticesOf(list->PrimitiveType(), list->PrimitiveCount());
  // The vertices read must lie within the list, as DrawPrimitiveUP takes a bare pointer and cannot
  // check. In a list of 100 with start 90, a strip of 8 triangles needs 10 vertices and passes,
  // while 9 triangles need 11 and are refused.
  if (start < 0 || vertices < 0 || start + vertices > list9->VertexCount()) return SetResult(rcInvalidCall);
  IDirect3DDevice9* device = Device();
  if (!Check(device->SetFVF(list9->FVF()))) return false;
  const bool textured = (flags & dfTextured) != 0;
  // Direct3D 9 has eight texture stages; textures beyond the eighth are left out.
  const DWORD stages = textured ? static_cast<DWORD>(std::min<size_t>(textures.size(), 8)) : 0;
  // Unbinds the stages on every way out, early failures included. The device holds a reference to
  // a bound texture, so without this a released texture would live on, or a texture could still be
  // bound when it becomes the render target.
  struct TUnbind {
    IDirect3DDevice9* Device;
    DWORD Stages;
    ~TUnbind() {
      for (DWORD i = 0; i < Stages; ++i) Device->SetTexture(i, nullptr);
    }
  } unbind{device, stages};
  for (DWORD i = 0; i < stages; ++i)
    if (!BindStage(i, textures[i], flags)) return false;
  // The stage after the last texture ends the chain a draw with more textures left.
  if (textured && stages < 8 && !Check(device->SetTextureStageState(stages, D3DTSS_COLOROP, D3DTOP_DISABLE)))
    return false;
  // These states are set for each draw because BeginScene and other renderers on the device change
  // them too. SetBlendOp takes effect here: boMax keeps the larger of source and target per
  // channel, other modes add them weighted by the source alpha.
  const bool ok = Check(device->SetRenderState(D3DRS_LIGHTING, (flags & dfLighting) ? TRUE : FALSE)) &&
                  (!(flags & dfModulateColor) || (Check(device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD)) &&
                                                  Check(device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID)))) &&
                  Check(device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE)) &&
                  Check(device->SetRenderState(D3DRS_BLENDOP, FBlendMode == boMax ? D3DBLENDOP_MAX : D3DBLENDOP_ADD)) &&
                  Check(device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA)) &&
                  Check(device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA)) &&
                  Check(device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE));
  if (!ok) return false;
  // Direct3D numbers its primitive types from 1 in the same order, one above the program's, so the
  // two lists must stay in step.
  const auto type = static_cast<D3DPRIMITIVETYPE>(list->PrimitiveType() + 1);
  // Draws straight from the list's memory, so no vertex buffer is needed. The start is turned into
  // bytes: vertex 10 at a stride of 28 begins at byte 280.
  return Check(device->DrawPrimitiveUP(type, static_cast<UINT>(list->PrimitiveCount()),
                                       list9->Data() + static_cast<size_t>(start) * list9->Stride(), list9->Stride()));
}

T3DTexture* T3DRenderer9::CreateTexture(uint8_t kind, int32_t width, bool mips, int32_t height) {
  KX_ASSERT(kind <= tkLastKind);
  TDeviceGuard guard(*DeviceLock);
  if (!Attached2()) return nullptr;
  const bool target = IsTargetKind(kind);
  // 0 asks Direct3D for the full chain of levels down to 1 x 1, nine of them for 256 x 256; 1
  // makes the top level alone. Targets get one level, as do cards without anisotropy, because
  // BindStage would not use the smaller ones.
  const UINT levels = !target && mips && FAnisotropy ? 0 : 1;
  IDirect3DTexture9* texture = nullptr;
  // Render targets must lie in the default pool, while the others are managed by Direct3D, which
  // keeps a lockable copy in system memory.
  if (!Check(Device()->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), levels,
                                     target ? D3DUSAGE_RENDERTARGET : 0, FormatOfKind(kind),
                                     target ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &texture, nullptr)))
    return nullptr;
  auto* result = New<T3DTexture9>(kind, texture);
  // Registering ties the texture to the store, so that it can be detached when the device goes.
  FStore->AddTexture(result);
  return result;
}

// The list is plain memory with no Direct3D object behind it, but it still joins the store:
// WriteVertices and DrawVertexList refuse it once it is detached.
T3DVertexList* T3DRenderer9::CreateVertexList(int32_t vertexCount, uint32_t components, int32_t texCoordSets) {
  KX_ASSERT(texCoordSets >= 0 && texCoordSets <= MaxTexCoordSets && vertexCount > 0);
  TDeviceGuard guard(*DeviceLock);
  if (!Attached2()) return nullptr;
  auto* list = New<T3DVertexList9>(vertexCount, TVertexLayout(components, texCoordSets));
  FStore->AddVertexList(list);
  SetResult(rcOk);
  return list;
}

bool T3DRenderer9::StretchRect(T3DSurface* source, T3DSurface* dest, const TRect* sourceRects,
                               const TRect* destRects, int32_t count) {
  auto* from = dynamic_cast<T3DSurface9*>(source);
  auto* to = dynamic_cast<T3DSurface9*>(dest);
  KX_ASSERT(from && to && count > 0);
  TDeviceGuard guard(*DeviceLock);
  if (!Attached2()) return false;
  const RECT s = RectOf(sourceRects[0]), d = RectOf(destRects[0]);
  // Direct3D stretches between surfaces of the default pool, so a level of a managed texture from
  // CreateTexture is refused.
  return Check(Device()->StretchRect(from->Surface(), &s, to->Surface(), &d, D3DTEXF_NONE));
}

// Just remembers the mode; the next DrawVertexList sends it to the device. It therefore works
// without a device and cannot fail.
bool T3DRenderer9::SetBlendOp(uint8_t mode) {
  FBlendMode = mode;
  return true;
}

bool T3DRenderer9::SetTransform(uint8_t kind, const T3DMatrix& matrix) {
  KX_ASSERT(kind <= tkProjection);
  TDeviceGuard guard(*DeviceLock);
  if (!Attached2()) return false;
  // Indexed by kind, so the order must match the transform kinds, and a new kind needs an entry
  // here as well as a change to the assertion.
  static const D3DTRANSFORMSTATETYPE States[] = {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION};
  D3DMATRIX m;
  static_assert(sizeof m == sizeof matrix);
  std::memcpy(&m, matrix.data(), sizeof m);
  return Check(Device()->SetTransform(States[kind], &m));
}

bool T3DRenderer9::SetCullNone(bool flag) {
  TDeviceGuard guard(*DeviceLock);
  if (!Attached2()) return false;
  return Check(Device()->SetRenderState(D3DRS_CULLMODE, flag ? D3DCULL_NONE : D3DCULL_CCW));
}

// The code is a 32-bit length and then the tokens; a length beyond the string
// or not in whole tokens makes no shader.
bool T3DRenderer9::CreatePixelShader(const std::string& code, int32_t& index) {
  TDeviceGuard guard(*DeviceLock);
  // The slot is taken before anything can fail, so a failed shader uses up an index too: if the
  // first one fails, the next success gets index 1. The caller sees -1 for the failed one.
  FShaders.push_back(nullptr);
  index = -1;
  if (!Attached2()) return false;
  uint32_t length = 0;
  if (code.size() >= 4) std::memcpy(&length, code.data(), 4);
  // The size test stands before the subtraction, which would wrap for strings under 4 bytes. In a
  // string of 12 bytes, lengths 4 and 8 pass, 6 is not whole tokens and 12 exceeds the 8 bytes
  // left.
  if (code.size() < 8 || length > code.size() - 4 || length % 4 != 0 || length == 0) return SetResult(rcInvalidCall);
  // Copied into DWORDs because Direct3D reads whole tokens and the bytes inside a string need not
  // be aligned for that.
  std::vector<DWORD> tokens(length / 4);
  std::memcpy(tokens.data(), code.data() + 4, length);
  IDirect3DPixelShader9* shader = nullptr;
  if (!Check(Device()->CreatePixelShader(tokens.data(), &shader))) return false;
  FShaders.back() = shader;
  index = static_cast<int32_t>(FShaders.size()) - 1;
  return true;
}

// A detached renderer has released its shaders: it answers code 2 for the
// index it handed out, like every other operation, instead of asserting.
bool T3DRenderer9::SetPixelShader(int32_t index) {
  TDeviceGuard guard(*DeviceLock);
  if (!Attached2()) return false;
  KX_ASSERT_MSG(index >= 0 && static_cast<size_t>(index) < FShaders.size() && FShaders[static_cast<size_t>(index)],
                "Shader don't Exist!");
  return Check(Device()->SetPixelShader(FShaders[static_cast<size_t>(index)]));
}

bool T3DRenderer9::ClearPixelShader() {
  TDeviceGuard guard(*DeviceLock);
  if (!Attached2()) return false;
  return Check(Device()->SetPixelShader(nullptr));
}

// A register is four floats, so 3 registers read 12 floats from data; the caller must provide that
// many.
bool T3DRenderer9::SetPixelShaderConstants(int32_t firstRegister, const float* data, int32_t registerCount) {
  TDeviceGuard guard(*DeviceLock);
  if (!Attached2()) return false;
  return Check(Device()->SetPixelShaderConstantF(static_cast<UINT>(firstRegister), data,
                                                 static_cast<UINT>(registerCount)));
}

// Fills the small vertex buffer that BeginScene draws. The renderer must already be in a store,
// because Device() is used untested, and CreateRenderer holds the lock around the call. A buffer
// left by a later failure is released with the renderer.
bool T3DRenderer9::MakeWarmUpStrip() {
  struct TPoint16 {
    float X, Y, Z;
    DWORD Color;
  };
  static const TPoint16 Points[] = {{-0.05f, -0.05f, 0, 0}, {-0.05f, -0.0f, 0, 0}, {-0.0f, -0.05f, 0, 0},
                                    {-0.0f, -0.0f, 0, 0}};
  static_assert(sizeof Points == 64);
  if (!Check(Device()->CreateVertexBuffer(64, 0, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_MANAGED, &FWarmUp, nullptr)))
    return false;
  void* data = nullptr;
  if (!Check(FWarmUp->Lock(0, 64, &data, 0))) return false;
  std::memcpy(data, Points, 64);
  return Check(FWarmUp->Unlock());
}

// --- Engine ------------------------------------------------------------------------------

namespace {

using TDirect3DCreate9 = IDirect3D9*(WINAPI*)(UINT);

// Direct3D's library is bound by the first engine, not when the program loads:
// a program that draws in software never maps it (and what it brings in: the
// platform's 3-D runtime and its OpenGL layer). It stays for the process.
TDirect3DCreate9 Direct3DCreator() {
  // Runs once per process and keeps the outcome, so a library that failed to load is not tried
  // again.
  static const TDirect3DCreate9 create = [] {
    HMODULE library = LoadLibraryW(L"d3d9.dll");
    return library ? reinterpret_cast<TDirect3DCreate9>(
                         reinterpret_cast<void*>(GetProcAddress(library, "Direct3DCreate9")))
                   : nullptr;
  }();
  return create;
}

}  // namespace

// Null means that Direct3D 9 is not available. A code from Prepare does not prevent the engine: it
// is returned with that code as its last result, and CanInit tells whether it can be used.
T3DEngine* T3DEngine9::Make() {
  const TDirect3DCreate9 create = Direct3DCreator();
  IDirect3D9* d3d = create ? create(D3D_SDK_VERSION) : nullptr;
  if (!d3d) return nullptr;
  auto* engine = New<T3DEngine9>(d3d);
  engine->FIntervalMode = PresentIntervalMode;
  if (const std::optional<T3DResultCode> code = engine->FInitCheck.Prepare(GetWindowsVersion()))
    engine->SetResult(*code);
  return engine;
}

void T3DEngine9::Dispose() {
  // The test device was made through the Direct3D object, so it is let go first.
  FInitCheck.Release();
  ReleaseCom(FD3D);
  T3DEngine::Dispose();
}

bool T3DEngine9::CanInit() { return FInitCheck.CanInit(); }

// --- Test device ------------------------------------------------------------------------

bool TDXInitCheck::TestWindowReady() {
  // One window serves the checks of all engines. It outlives them and is freed in
  // winDXDev3DFinalize.
  if (!TestWindow) {
    TestWindow = New<TDumbWindow>();
    TestWindow->SetBounds({0, 0, 16, 16});
  }
  return TestWindow->Handle() != nullptr;
}

// Needs TestWindowReady to have succeeded, since the window's handle is used here. If the display
// mode cannot be read, the format stays 0, which Direct3D takes as the desktop's format for a
// windowed device.
T3DResultCode TDXInitCheck::CreateTestDevice() {
  D3DDISPLAYMODE mode{};
  FD3D->GetAdapterDisplayMode(0, &mode);
  FParams = {};
  FParams.BackBufferWidth = 16;
  FParams.BackBufferHeight = 16;
  FParams.BackBufferFormat = mode.Format;
  FParams.BackBufferCount = 1;
  FParams.SwapEffect = D3DSWAPEFFECT_COPY;
  FParams.Windowed = TRUE;
  FParams.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  // Direct3D may write into the parameters it is given. The copy keeps FParams as asked for, so
  // ResetTestDevice starts from the same request.
  D3DPRESENT_PARAMETERS params = FParams;
  return ResultCodeOf(FD3D->CreateDevice(
      0, D3DDEVTYPE_HAL, TestWindow->Handle(),
      D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE, &params, &FDevice));
}

bool TDXInitCheck::ResetTestDevice() {
  D3DPRESENT_PARAMETERS params = FParams;
  return SUCCEEDED(FDevice->Reset(&params));
}

bool TDXInitCheck::SessionLocked() { return IsSessionLocked(); }

void TDXInitCheck::Release() { ReleaseCom(FDevice); }

// Asks Direct3D once per adapter and answers from FCaps afterwards. An entry is added only when
// both queries succeed, so a failure is tried again next time. Use the pointer before the next
// call, which may add an entry.
const TCapsWrapper* T3DEngine9::CapsOf(int32_t adapter) {
  KX_ASSERT(FD3D);
  for (const TCapsWrapper& caps : FCaps)
    if (caps.Adapter == static_cast<UINT>(adapter)) return &caps;
  TCapsWrapper caps;
  caps.Adapter = static_cast<UINT>(adapter);
  if (!Check(FD3D->GetDeviceCaps(caps.Adapter, D3DDEVTYPE_HAL, &caps.Caps)) ||
      !Check(FD3D->GetAdapterIdentifier(caps.Adapter, 0, &caps.Identifier)))
    return nullptr;
  FCaps.push_back(caps);
  return &FCaps.back();
}

// Names match in any letter case. 0 stands for an unknown name as well as a failed query, so it
// cannot tell the two apart.
int32_t T3DEngine9::GetCaps(const std::string& name, int32_t adapter) {
  const TCapsWrapper* caps = CapsOf(adapter);
  if (!caps) return 0;
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The version comes as Direct3D encodes it, with the upper half filled: 3.0 is 0xFFFF0300,
  // negative as an int32_t. Compare the low 16 bits.
  if (lower == "pixelshaderversion") return static_cast<int32_t>(caps->Caps.PixelShaderVersion);
  if (lower == "maxtexwidth") return static_cast<int32_t>(caps->Caps.MaxTextureWidth);
  if (lower == "maxtexheight") return static_cast<int32_t>(caps->Caps.MaxTextureHeight);
  if (lower == "maxanisotropy") return static_cast<int32_t>(caps->Caps.MaxAnisotropy);
  if (lower == "raster") return static_cast<int32_t>(caps->Caps.RasterCaps);
  if (lower == "vendor") return static_cast<int32_t>(caps->Identifier.VendorId);
  return 0;
}

// Picks the adapter whose monitor shares the largest area with the rectangle. One 400 x 100 in
// size that starts 120 pixels before the right edge of the first monitor covers 12000 pixels there
// and 28000 on its right neighbour, which wins. On a tie the lower number stays, and without
// overlap the answer is 0.
int32_t T3DEngine9::FindAdapterForRect(const TRect& rect) {
  int32_t best = 0;
  int64_t bestArea = 0;
  const UINT count = FD3D->GetAdapterCount();
  for (UINT adapter = 0; adapter < count; ++adapter) {
    TRect monitor;
    GetMonitorRect(FD3D->GetAdapterMonitor(adapter), monitor);
    const int64_t width = std::min(rect.Right, monitor.Right) - static_cast<int64_t>(std::max(rect.Left, monitor.Left));
    const int64_t height = std::min(rect.Bottom, monitor.Bottom) - static_cast<int64_t>(std::max(rect.Top, monitor.Top));
    // Both sides have to be tested before multiplying, since two negative ones would give a
    // positive area: -10 times -20 is 200.
    if (width <= 0 || height <= 0) continue;
    if (width * height > bestArea) {
      bestArea = width * height;
      best = static_cast<int32_t>(adapter);
    }
  }
  return best;
}

bool T3DEngine9::GetDisplayMode(T3DDisplayMode& mode, int32_t adapter) {
  D3DDISPLAYMODE d3dMode;
  if (!Check(FD3D->GetAdapterDisplayMode(static_cast<UINT>(adapter), &d3dMode))) return false;
  mode = {static_cast<int32_t>(d3dMode.Width), static_cast<int32_t>(d3dMode.Height),
          static_cast<int32_t>(d3dMode.RefreshRate), static_cast<int32_t>(d3dMode.Format)};
  return true;
}

// A windowed chain under desktop composition gets the default interval whatever the engine's mode,
// since the desktop then decides when the picture appears. Otherwise the mode picks from the
// table.
DWORD T3DEngine9::PresentInterval(bool windowed) {
  BOOL composition = FALSE;
  if (windowed && SUCCEEDED(DwmIsCompositionEnabled(&composition)) && composition) return D3DPRESENT_INTERVAL_DEFAULT;
  KX_ASSERT(FIntervalMode <= 2);
  static const DWORD Intervals[] = {D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_IMMEDIATE,
                                    D3DPRESENT_INTERVAL_ONE};
  return Intervals[FIntervalMode];
}

// The Direct3D side of a renderer's chain (Dev3DInitCheck.h): the present
// parameters are the chain's, on the target window.
class T3DEngine9::TDXChainMaker : public TChainMaker {
public:
  // Keeps references, among them one to the caller's parameters, so it must not outlive the
  // MakeChain call that builds it. The chain reference is the renderer's own field, which
  // CreateChain fills directly.
  TDXChainMaker(T3DEngine9& engine, TDevStore& store, const TSysDevice& device, IDirect3DSwapChain9*& chain,
                UINT adapter, DWORD behaviour, const D3DPRESENT_PARAMETERS& params)
      : FEngine(engine), FStore(store), FDevice(device), FChain(chain), FAdapter(adapter), FBehaviour(behaviour),
        FParams(params) {}

protected:
  // A windowed device keeps its own chain on the draw device's second window.
  bool CreateDevice() override {
    D3DPRESENT_PARAMETERS params = FParams;
    if (params.Windowed) params.hDeviceWindow = static_cast<HWND>(FDevice.DeviceWindow());
    IDirect3DDevice9* made = nullptr;
    if (!FEngine.Check(FEngine.FD3D->CreateDevice(FAdapter, D3DDEVTYPE_HAL, static_cast<HWND>(FDevice.TargetWindow()),
                                                  FBehaviour, &params, &made)))
      return false;
    FStore.SetDevice(made);
    return true;
  }
  bool CreateChain(bool windowed) override {
    // In full screen the renderer uses the chain that came with the device. In a window it gets an
    // additional one, so several renderers can draw through one device to their own windows.
    if (!windowed) return FEngine.Check(FStore.Device()->GetSwapChain(0, &FChain));
    D3DPRESENT_PARAMETERS params = FParams;
    return FEngine.Check(FStore.Device()->CreateAdditionalSwapChain(&params, &FChain));
  }
  void ReleaseDevice() override {
    // Taken out before the store forgets it, so the store no longer points at the device when the
    // reference is released.
    IDirect3DDevice9* made = FStore.Device();
    FStore.SetDevice(nullptr);
    ReleaseCom(made);
  }

private:
  T3DEngine9& FEngine;
  TDevStore& FStore;
  const TSysDevice& FDevice;
  IDirect3DSwapChain9*& FChain;
  UINT FAdapter;
  DWORD FBehaviour;
  const D3DPRESENT_PARAMETERS& FParams;
};

// The device of the store (made when it has none) and the renderer's swap chain
// on it.
bool T3DEngine9::MakeChain(T3DRenderer9* renderer, TDevStore* store, TSysDevice* device,
                           const T3DRendererParams& params) {
  const HWND target = static_cast<HWND>(device->TargetWindow());
  const bool windowed = params.Windowed != 0;
  D3DPRESENT_PARAMETERS pp{};
  RECT client{};
  // A windowed back buffer takes the size of the client area, not params.Width and params.Height;
  // those serve full screen and a window whose size cannot be read.
  if (windowed && target && GetClientRect(target, &client)) {
    pp.BackBufferWidth = static_cast<UINT>(client.right - client.left);
    pp.BackBufferHeight = static_cast<UINT>(client.bottom - client.top);
  } else {
    pp.BackBufferWidth = static_cast<UINT>(params.Width);
    pp.BackBufferHeight = static_cast<UINT>(params.Height);
  }
  pp.BackBufferFormat = static_cast<D3DFORMAT>(params.Format);
  pp.BackBufferCount = windowed ? 1 : FBackBufferCount;
  // The copy effect allows just one back buffer, hence the count above, and it is what lets
  // Present pass rectangles.
  pp.SwapEffect = windowed ? D3DSWAPEFFECT_COPY : D3DSWAPEFFECT_DISCARD;
  pp.Windowed = windowed ? TRUE : FALSE;
  // Direct3D demands a refresh rate of 0 for a windowed chain.
  pp.FullScreen_RefreshRateInHz = windowed ? 0 : static_cast<UINT>(params.RefreshRate);
  pp.PresentationInterval = PresentInterval(windowed);
  // D3DCREATE_MULTITHREADED has Direct3D guard its own calls, and D3DCREATE_FPU_PRESERVE stops it
  // from switching the thread's floating-point unit to single precision, which would spoil double
  // arithmetic elsewhere. The flags matter when a device is made; an existing one keeps its own.
  DWORD behaviour = D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE;
  if (HardwareVertexMode) {
    behaviour |= D3DCREATE_HARDWARE_VERTEXPROCESSING;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24X8;
  } else {
    behaviour |= D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  }
  pp.hDeviceWindow = target;
  TDXChainMaker maker(*this, *store, *device, renderer->FSwapChain, static_cast<UINT>(params.Adapter), behaviour, pp);
  return maker.Make(windowed, store->Device() != nullptr);
}

// Needs the swap chain in place, as it fetches the back buffer and makes it the first target. Then
// it records what the adapter can do, which CreateTexture and BindStage consult later.
void T3DEngine9::FinishRenderer(T3DRenderer9* renderer, const T3DRendererParams& params) {
  renderer->FFullScreen = params.Windowed == 0;
  renderer->FBlendMode = boAdd;
  T3DSurface* back = nullptr;
  renderer->GetBackBuffer(back);
  renderer->FTarget = back;
  const UINT adapter = static_cast<UINT>(params.Adapter);
  const DWORD raster = static_cast<DWORD>(GetCaps("raster", params.Adapter));
  // At most 4 even if the card offers 16; a card with 2 gets 2.
  renderer->FMaxAnisotropy = std::min<DWORD>(4, static_cast<DWORD>(GetCaps("maxanisotropy", params.Adapter)));
  renderer->FAnisotropy = (raster & D3DPRASTERCAPS_ANISOTROPY) != 0;
  renderer->FMipBias = (raster & D3DPRASTERCAPS_MIPMAPLODBIAS) != 0;
  const auto format = static_cast<D3DFORMAT>(params.Format);
  auto supports = [&](DWORD usage, D3DRESOURCETYPE type, D3DFORMAT candidate) {
    return Check(FD3D->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, format, usage, type, candidate));
  };
  // The 24-bit depth format is preferred and the 16-bit one is tried only when it is refused.
  if (supports(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X8))
    renderer->FDepthFormat = D3DFMT_D24X8;
  else if (supports(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16))
    renderer->FDepthFormat = D3DFMT_D16;
  supports(0, D3DRTYPE_TEXTURE, D3DFMT_A8);
  // The engine's last result ends as this probe's.
  renderer->FLuminance = supports(0, D3DRTYPE_TEXTURE, D3DFMT_L8);
}

T3DRenderer* T3DEngine9::CreateRenderer(TDrawDevice* device, const T3DRendererParams& params) {
  KX_ASSERT(FD3D);
  auto* sys = dynamic_cast<TSysDevice*>(device);
  KX_ASSERT(sys);
  // Declared before the guard so that on an early return the lock is released first; the
  // renderer's Dispose takes the lock itself.
  TOwned<T3DRenderer9> renderer(New<T3DRenderer9>());
  TDeviceGuard guard(*DeviceLock);
  TDevStore* store = sys->FindStore<TDevStore>();
  // A draw device keeps one store of this kind, so its later renderers find the same device. The
  // store stays with the draw device even if the chain below fails.
  if (!store) {
    store = New<TDevStore>();
    sys->AddStore(store);
  }
  if (!MakeChain(renderer.Get(), store, sys, params)) return nullptr;
  // Must come before MakeWarmUpStrip, which reaches the device through the renderer's store.
  store->AddRenderer(renderer.Get());
  const T3DResultCode chain = FLastResult;
  if (!renderer->MakeWarmUpStrip()) {
    SetResult(renderer->LastResult());
    return nullptr;
  }
  SetResult(chain);
  FinishRenderer(renderer.Get(), params);
  return renderer.Release();
}

// --- Unit ----------------------------------------------------------------------------------

void winDXDev3DInitialize() {
  // The lock has to exist before the factory can hand out an engine.
  DeviceLock = New<TCriticalSection>();
  EngineFactory = T3DEngine9::Make;
}

void winDXDev3DFinalize() {
  // Removes the factory only if it is still this one, so another engine installed since then
  // stays. Engines and renderers must be gone by now, because the test window and the lock go
  // next.
  if (EngineFactory == T3DEngine9::Make) EngineFactory = nullptr;
  FreeAndNil(TestWindow);
  FreeAndNil(DeviceLock);
}
