// The 3-D device layer: the abstract engine, renderer, surface, texture and
// vertex list through which the Direct3D basics and the Direct3D drawer reach
// the graphics platform, and the draw devices that name a drawer's window.
//
// The layer never raises for a platform failure: every object keeps the code of
// its last call and answers false or null. Programming errors are assertions.
//
// Ownership: renderers, textures and vertex lists belong to the store that the
// implementation attaches to the draw device (TDeviceStore). When the draw
// device is freed its stores go, and each object they hold is detached: its
// platform objects are released, textures and vertex lists run their lost-device
// callback, and every later operation answers result code 2.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "SysBitmap.h"
#include "kxGeometry.h"
#include "kxMessages.h"
#include "qpTypes.h"

using T3DResultCode = uint8_t;
constexpr T3DResultCode rcOk = 0;
constexpr T3DResultCode rcInvalidCall = 1;
constexpr T3DResultCode rcDeviceLost = 2;
constexpr T3DResultCode rcOther = 3;

// "Ok", "InvalidCall", "DeviceLost", "Other"; empty above 3.
std::string ResultCodeText(T3DResultCode code);

// Texture kinds.
constexpr uint8_t tkColorAlpha = 0;     // A8R8G8B8, managed, may have mip levels
constexpr uint8_t tkTarget = 1;         // render target without alpha (X8R8G8B8)
constexpr uint8_t tkTargetAlpha = 2;    // render target with alpha (A8R8G8B8)
constexpr uint8_t tkLuminance = 3;      // L8
constexpr uint8_t tkColor16 = 4;        // R5G6B5
constexpr uint8_t tkLastKind = 4;

// Address modes and filters of textures.
constexpr uint8_t amWrap = 0, amClamp = 1, amMirror = 2;
constexpr uint8_t tfPoint = 0, tfLinear = 1;

// Optional vertex components.
constexpr uint32_t vcDiffuse = 1, vcNormal = 2, vcSpecular = 4;
constexpr int32_t MaxTexCoordSets = 8;

// Primitive types.
constexpr uint8_t ptPointList = 0, ptLineList = 1, ptLineStrip = 2, ptTriangleList = 3, ptTriangleStrip = 4,
                  ptTriangleFan = 5;

// Draw flags.
constexpr uint32_t dfTextured = 1;     // the given textures are bound, one per stage
constexpr uint32_t dfModulateColor = 2;  // colour = texture colour x vertex colour; Gouraud, solid fill
constexpr uint32_t dfModulateAlpha = 4;  // alpha = texture alpha x vertex alpha
constexpr uint32_t dfLighting = 8;

// Blend operations, transform kinds, clear flags.
constexpr uint8_t boAdd = 0, boMax = 1;
constexpr uint8_t tkWorld = 0, tkView = 1, tkProjection = 2;
constexpr uint32_t cfTarget = 1, cfDepth = 2;

struct T3DRendererParams {
  uint8_t Windowed = 1;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t RefreshRate = 0;
  int32_t Format = 0;  // the platform's back-buffer format number
  int32_t Unused = 0;
  int32_t Adapter = 0;
};

struct T3DDisplayMode {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t RefreshRate = 0;
  int32_t Format = 0;
};

struct T3DTexCoord {
  float U = 0, V = 0;
};

// The source record of vertex lists and vertex batches.
struct T3DVertex {
  float X = 0, Y = 0, Z = 0;
  T3DTexCoord Tex[MaxTexCoordSets];
  uint32_t Diffuse = 0;
  uint32_t Specular = 0;
  float NX = 0, NY = 0, NZ = 0;
};
static_assert(sizeof(T3DVertex) == 96);

// A 4 x 4 matrix for row vectors (a point is multiplied on the left), element
// (row r, column c), both from 1, at index (r - 1) x 4 + c - 1.
using T3DMatrix = std::array<float, 16>;
T3DMatrix IdentityMatrix();

// Called when the device that holds a texture or vertex list goes away.
using TLostDeviceCallback = std::function<void()>;

class TDeviceStore;

// The last-result byte that every class of the layer keeps.
class T3DLayerObject : public TCommonObject {
public:
  T3DResultCode LastResult() const { return FLastResult; }
  virtual std::string GetLastErrorText() { return ResultCodeText(FLastResult); }

protected:
  // Stores the code and answers whether it is 0.
  bool SetResult(T3DResultCode code) {
    FLastResult = code;
    return code == rcOk;
  }
  T3DResultCode FLastResult = rcOk;
};

// An object that belongs to a device store; detached once the store went.
class T3DStoreMember : public T3DLayerObject {
public:
  TDeviceStore* Store() const { return FStore; }
  bool Attached() const { return FStore != nullptr; }

protected:
  friend class TDeviceStore;
  // The store is going: release the platform objects. The store pointer is
  // already cleared.
  virtual void StoreGone() {}
  // Leaves the store (the member is being freed).
  void LeaveStore();
  TDeviceStore* FStore = nullptr;
};

class T3DSurface : public T3DLayerObject {
public:
  // Copies the whole surface into bitmap's rectangle (0, 0, width, height).
  virtual bool CopyToBitmap(TSysBitmap* bitmap) = 0;
  virtual TSize GetSize() = 0;
  virtual TCommonPixelFormat* GetPixelFormat() = 0;
  // A bitmap over the locked rows of rect (row 0 is rect's top row), or null.
  virtual TSysBitmap* Lock(const TRect& rect, bool readOnly) = 0;
  // Unlocks, frees the bitmap and clears the variable.
  virtual bool Unlock(TSysBitmap*& bitmap) = 0;
};

class T3DTexture : public T3DStoreMember {
public:
  uint8_t Kind() const { return FKind; }
  void SetLostDeviceCallback(TLostDeviceCallback callback) { FOnLostDevice = std::move(callback); }

  virtual T3DSurface* GetSurface(int32_t level) = 0;
  virtual int32_t GetLevelCount() = 0;
  virtual void Preload() = 0;
  // The sampling settings of the draws only store their values.
  virtual void SetAddressMode(uint8_t u, uint8_t v) {
    FAddressU = u;
    FAddressV = v;
  }
  virtual void GetAddressMode(uint8_t& u, uint8_t& v) {
    u = FAddressU;
    v = FAddressV;
  }
  virtual void SetFilter(uint8_t filter) { FFilter = filter; }
  virtual uint8_t GetFilter() { return FFilter; }
  virtual void SetUseMips(bool flag) { FUseMips = flag; }
  bool UseMips() const { return FUseMips; }
  virtual void SetLodBias(float bias) { FLodBias = bias; }
  float LodBias() const { return FLodBias; }

protected:
  explicit T3DTexture(uint8_t kind) : FKind(kind) {}
  void Dispose() override;
  // Runs the lost-device callback once the platform objects are gone.
  void StoreGone() override;
  // Releases the platform objects (on detach and on free).
  virtual void ReleasePlatform() {}

  uint8_t FKind;
  uint8_t FAddressU = amWrap, FAddressV = amWrap;
  uint8_t FFilter = tfPoint;
  bool FUseMips = false;
  float FLodBias = 0;
  TLostDeviceCallback FOnLostDevice;
};

class T3DVertexList : public T3DStoreMember {
public:
  void SetLostDeviceCallback(TLostDeviceCallback callback) { FOnLostDevice = std::move(callback); }

  virtual bool SetDrawRange(int32_t startVertex, int32_t primitiveCount, uint8_t primitiveType) {
    FStartVertex = startVertex;
    FPrimitiveCount = primitiveCount;
    FPrimitiveType = primitiveType;
    return true;
  }
  // Writes count records from records[firstRecord] to the list from firstVertex.
  virtual bool WriteVertices(int32_t firstVertex, const T3DVertex* records, int32_t count, int32_t firstRecord) = 0;

  int32_t StartVertex() const { return FStartVertex; }
  int32_t PrimitiveCount() const { return FPrimitiveCount; }
  uint8_t PrimitiveType() const { return FPrimitiveType; }

protected:
  void Dispose() override;
  void StoreGone() override;
  virtual void ReleasePlatform() {}

  int32_t FStartVertex = 0;
  int32_t FPrimitiveCount = 0;
  uint8_t FPrimitiveType = ptTriangleList;
  TLostDeviceCallback FOnLostDevice;
};

class T3DRenderer : public T3DStoreMember {
public:
  // 8-bit luminance textures can be made.
  bool Luminance() const { return FLuminance; }

  virtual bool BeginScene() = 0;
  virtual bool EndScene() = 0;
  virtual bool Present(const TRect* sourceRects, const TRect* destRects, int32_t count) = 0;
  virtual bool Clear(const TRect* rects, int32_t count, uint32_t color, float depth, uint32_t flags) = 0;
  virtual bool SetRenderTarget(T3DSurface* surface) = 0;
  virtual T3DSurface* GetRenderTarget() = 0;
  virtual bool GetBackBuffer(T3DSurface*& surface) = 0;
  virtual bool SetViewport(const TRect& rect, float minDepth, float maxDepth) = 0;
  virtual bool DrawVertexList(std::span<T3DTexture* const> textures, uint32_t flags, T3DVertexList* list) = 0;
  virtual T3DTexture* CreateTexture(uint8_t kind, int32_t width, bool mips, int32_t height) = 0;
  virtual T3DVertexList* CreateVertexList(int32_t vertexCount, uint32_t components, int32_t texCoordSets) = 0;
  virtual bool StretchRect(T3DSurface* source, T3DSurface* dest, const TRect* sourceRects, const TRect* destRects,
                           int32_t count) = 0;
  virtual bool SetBlendOp(uint8_t mode) = 0;
  virtual bool SetTransform(uint8_t kind, const T3DMatrix& matrix) = 0;
  virtual bool SetCullNone(bool flag) = 0;
  virtual TPointF GetPixelOffset() = 0;
  // code: a 32-bit length, then the shader's tokens.
  virtual bool CreatePixelShader(const std::string& code, int32_t& index) = 0;
  virtual bool SetPixelShader(int32_t index) = 0;
  virtual bool ClearPixelShader() = 0;
  virtual bool SetPixelShaderConstants(int32_t firstRegister, const float* data, int32_t registerCount) = 0;

protected:
  void Dispose() override;
  bool FLuminance = false;
};

class TDrawDevice;
class T3DEngine : public T3DLayerObject {
public:
  virtual int32_t FindAdapterForRect(const TRect& rect) = 0;
  // "pixelshaderversion", "maxtexwidth", "maxtexheight", "maxanisotropy",
  // "raster", "vendor"; 0 for any other name or a failing adapter.
  virtual int32_t GetCaps(const std::string& name, int32_t adapter) = 0;
  virtual bool GetDisplayMode(T3DDisplayMode& mode, int32_t adapter) = 0;
  virtual T3DRenderer* CreateRenderer(TDrawDevice* device, const T3DRendererParams& params) = 0;
  virtual bool CanInit() { return true; }
  // 0 no version-2 pixel shaders; 1 version 2 on an Intel adapter without
  // version 3; 2 full.
  virtual int32_t GetShaderLevel(int32_t adapter);
};

// The objects that an implementation attaches to a draw device; freeing the
// store detaches its members (textures last first, then vertex lists, then
// renderers).
class TDeviceStore : public TCommonObject {
public:
  void AddRenderer(T3DRenderer* renderer) { Add(renderer, FRenderers); }
  void AddTexture(T3DTexture* texture) { Add(texture, FTextures); }
  void AddVertexList(T3DVertexList* list) { Add(list, FVertexLists); }
  void Remove(T3DStoreMember* member);

  const std::vector<T3DStoreMember*>& Renderers() const { return FRenderers; }
  const std::vector<T3DStoreMember*>& Textures() const { return FTextures; }
  const std::vector<T3DStoreMember*>& VertexLists() const { return FVertexLists; }

protected:
  void Dispose() override;
  // Detaches every member; the implementation's platform device goes after this.
  void DetachAll();

private:
  void Add(T3DStoreMember* member, std::vector<T3DStoreMember*>& list);
  static void DetachList(std::vector<T3DStoreMember*>& list);
  std::vector<T3DStoreMember*> FRenderers, FTextures, FVertexLists;
};

class TDrawDevice : public TCommonObject {
public:
  // The device takes the store; it is freed with the device.
  void AddStore(TCommonObject* store) { FStores.push_back(store); }
  const std::vector<TCommonObject*>& Stores() const { return FStores; }
  // The first store of class T, or null.
  template <class T>
  T* FindStore() const {
    for (TCommonObject* store : FStores)
      if (T* found = dynamic_cast<T*>(store)) return found;
    return nullptr;
  }

protected:
  void Dispose() override;

private:
  std::vector<TCommonObject*> FStores;
};

// The draw device of a window.
class TSysDevice : public TDrawDevice {
public:
  explicit TSysDevice(TWindowHandle targetWindow) : FTargetWindow(targetWindow) {}
  virtual void SetBounds(const TRect& rect) { FBounds = rect; }
  TWindowHandle TargetWindow() const { return FTargetWindow; }
  // A second window on which an implementation may keep the presentation chain.
  TWindowHandle DeviceWindow() const { return FDeviceWindow; }
  const TRect& Bounds() const { return FBounds; }

protected:
  TWindowHandle FTargetWindow;
  TWindowHandle FDeviceWindow = nullptr;
  TRect FBounds{};
};

// Installed by the platform's unit at start; null where there is none.
using TEngineFactory = T3DEngine* (*)();
extern TEngineFactory EngineFactory;
// Makes a draw device over hidden windows; installed at start where windows exist.
using TOffscreenDeviceFactory = TSysDevice* (*)();
extern TOffscreenDeviceFactory OffscreenDeviceFactory;
