/*
 * Stands in for the 3D engine without a graphics device: objects keep their pixels and vertices in
 * memory and report to one shared recorder. Most operations go through the recorder's Call, which
 * logs them and decides whether they succeed, fail with an injected code or find the device lost.
 * State such as the viewport, transforms and draws is copied to the recorder only after success,
 * so a test reads there what took effect. CreateRenderer builds the device and chain in a store on
 * the draw device, and the renderer registers its textures and vertex lists in that store. A
 * TFakeEngineScope makes the engine factory produce this engine for as long as the scope lives.
 */
#include "kxFake3DEngine.h"

#include <algorithm>
#include <cctype>

#include "SysBitmap.h"

// The first skip calls of that name pass, then the code is returned: once, or on each later call
// when persistent. With skip 2 the third call fails.
void TFake3DRecorder::Inject(const std::string& call, T3DResultCode code, int32_t skip, bool persistent) {
  FInjections.push_back({call, code, skip, persistent});
}

// The name must end at a space or at the line's end; otherwise counting Clear would also count
// ClearPixelShader.
int32_t TFake3DRecorder::CallCount(const std::string& name) const {
  int32_t count = 0;
  for (const std::string& line : Log)
    if (line.compare(0, name.size(), name) == 0 && (line.size() == name.size() || line[name.size()] == ' ')) ++count;
  return count;
}

// Gives each name once, in the order of first use. A line without a space is a name as a whole.
std::vector<std::string> TFake3DRecorder::CallNames() const {
  std::vector<std::string> names;
  for (const std::string& line : Log) {
    std::string name = line.substr(0, line.find(' '));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// The order matters: the call is logged even if it fails, then the countdown to a loss runs, and
// injections are looked at last. While the device is lost they are not reached, so their skip
// counts stand still.
T3DResultCode TFake3DRecorder::Call(const std::string& name, const std::string& detail) {
  Log.push_back(detail.empty() ? name : name + " " + detail);
  // With 2 calls before the loss, two calls pass while the count goes 2, 1, 0 and the third sets
  // FLost. The count then rests at -1, which means no countdown, but the loss remains.
  if (FCallsBeforeLoss >= 0 && FCallsBeforeLoss-- == 0) FLost = true;
  if (FLost) return rcDeviceLost;
  for (auto it = FInjections.begin(); it != FInjections.end(); ++it) {
    if (it->Call != name) continue;
    // A skipping entry does not end the search, so a later entry of the same name can fire in the
    // same call. With skips 1 and 0, the second entry answers the first call and the first entry
    // the next.
    if (it->Skip > 0) {
      --it->Skip;
      continue;
    }
    // Copied first, because erasing invalidates the iterator.
    const T3DResultCode code = it->Code;
    if (!it->Persistent) FInjections.erase(it);
    return code;
  }
  return rcOk;
}

TFake3DRecorderRef NewFake3DRecorder() {
  auto recorder = std::make_shared<TFake3DRecorder>();
  // Only adapter 0 is known at the start. The keys are in lower case because GetCaps lowers the
  // name it looks up. The raster value contains the bit 0x20000 that Anisotropic tests, so mip
  // chains are on by default.
  recorder->Caps[0] = {{"pixelshaderversion", static_cast<int32_t>(0xFFFF0300)},
                       {"maxtexwidth", 4096},
                       {"maxtexheight", 4096},
                       {"maxanisotropy", 16},
                       {"raster", 0x22000},
                       {"vendor", 0x10DE}};
  recorder->Modes[0] = {1280, 1024, 60, 22};
  return recorder;
}

namespace {

std::string Lower(std::string text) {
  // std::tolower is undefined for negative values, which a plain char may have.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string RectText(const TRect& r) { return Exception::Fmt("%d,%d,%d,%d", r.Left, r.Top, r.Right, r.Bottom); }

TCommonPixelFormat* FormatOfKind(uint8_t kind) {
  switch (kind) {
    case tkLuminance:
      return Y8;
    case tkColor16:
      return R5G6B5;
    default:
      return A8R8G8B8;
  }
}

// Counts itself among the recorder's live objects.
class TLiveCount {
public:
  // As a member, it counts its owner from construction to destruction. A test can thus see from
  // LiveObjects whether everything was released.
  explicit TLiveCount(TFake3DRecorderRef recorder) : FRecorder(std::move(recorder)) { ++FRecorder->LiveObjects; }
  ~TLiveCount() { --FRecorder->LiveObjects; }
  TFake3DRecorder& Recorder() const { return *FRecorder; }

private:
  // A shared reference, so the recorder exists until the last counted object has lowered the
  // count.
  TFake3DRecorderRef FRecorder;
};

// Counts twice on purpose: once for the store itself and once for the device, which can be
// released while the store stays.
class TFakeStore : public TDeviceStore {
public:
  explicit TFakeStore(TFake3DRecorderRef recorder) : FLive(std::move(recorder)) {}
  // The device of the draw device, a live object; null while it has none.
  std::unique_ptr<TLiveCount> Device;

private:
  TLiveCount FLive;
};

// A surface: a memory bitmap; its owner answers whether it is still attached.
class TFakeSurface : public T3DSurface {
public:
  // The owner is the texture or renderer that holds this surface. The pointer is not owning, so
  // the owner must outlive the surface.
  TFakeSurface(TFake3DRecorderRef recorder, T3DStoreMember* owner, TSize size, TCommonPixelFormat* format)
      : FLive(std::move(recorder)), FOwner(owner) {
    FPixels.Reset(New<TSysDirectWrapper>(New<TDirectBitmap>(size.Width, size.Height, format), true));
  }

  bool CopyToBitmap(TSysBitmap* bitmap) override {
    if (!Check("CopyToBitmap")) return false;
    bitmap->CopyRect({0, 0, FPixels->Width(), FPixels->Height()}, FPixels.Get(), {0, 0});
    return true;
  }
  TSize GetSize() override { return FPixels->Size(); }
  TCommonPixelFormat* GetPixelFormat() override { return FPixels->Format(); }
  // The bitmap returned is a crop over the surface's own pixels, to be handed back through Unlock.
  // readOnly changes only the log line.
  TSysBitmap* Lock(const TRect& rect, bool readOnly) override {
    if (!Check("LockRect", RectText(rect) + (readOnly ? " read" : " write"))) return nullptr;
    return New<TCropBitmap>(rect, FPixels.Get(), false);
  }
  bool Unlock(TSysBitmap*& bitmap) override {
    KX_ASSERT(bitmap);
    // Freed before the check, so the bitmap is gone and the caller's pointer null even when the
    // call reports a failure.
    FreeAndNil(bitmap);
    return Check("UnlockRect");
  }
  TSysBitmap* Pixels() const { return FPixels.Get(); }

private:
  // The call is logged and uses up injections even when the owner is detached; the result is then
  // a lost device whatever the recorder answered.
  bool Check(const std::string& name, const std::string& detail = {}) {
    const T3DResultCode code = FLive.Recorder().Call(name, detail);
    return SetResult(FOwner->Attached() ? code : rcDeviceLost);
  }
  TLiveCount FLive;
  T3DStoreMember* FOwner;
  TOwned<TSysDirectWrapper> FPixels;
};

class TFakeTexture : public T3DTexture {
public:
  // The recorder is copied into FLive first and moved into FRecorder after; members are
  // initialised in the order of their declaration.
  TFakeTexture(TFake3DRecorderRef recorder, uint8_t kind, TSize size, int32_t levels)
      : T3DTexture(kind), FLive(recorder), FRecorder(std::move(recorder)), FSize(size), FLevels(levels) {}

  // Surfaces are made on first use and kept, so asking again for a level gives the same object
  // until ReleasePlatform. A detached texture fails without a log line.
  T3DSurface* GetSurface(int32_t level) override {
    if (!SetResult(Attached() ? FLive.Recorder().Call("GetSurfaceLevel", std::to_string(level)) : rcDeviceLost))
      return nullptr;
    if (level < 0 || level >= FLevels) return nullptr;
    // Changes nothing after the first time, but brings the slots back once ReleasePlatform has
    // emptied the list.
    FSurfaces.resize(static_cast<size_t>(FLevels));
    TOwned<TFakeSurface>& surface = FSurfaces[static_cast<size_t>(level)];
    if (!surface) {
      // Each level halves both sides, down to 1 at least. Level 7 of 256 x 64 is 2 x 1, since 64
      // >> 7 would be 0.
      const TSize size{std::max(FSize.Width >> level, 1), std::max(FSize.Height >> level, 1)};
      surface.Reset(New<TFakeSurface>(FRecorder, this, size, FormatOfKind(FKind)));
    }
    return surface.Get();
  }
  int32_t GetLevelCount() override { return Attached() ? FLevels : 0; }
  void Preload() override { SetResult(Attached() ? FLive.Recorder().Call("PreLoad") : rcDeviceLost); }

protected:
  // Destroys the surfaces, so pointers obtained from GetSurface end here.
  void ReleasePlatform() override { FSurfaces.clear(); }

private:
  TLiveCount FLive;
  TFake3DRecorderRef FRecorder;
  TSize FSize;
  int32_t FLevels;
  std::vector<TOwned<TFakeSurface>> FSurfaces;
};

class TFakeVertexList : public T3DVertexList {
public:
  TFakeVertexList(TFake3DRecorderRef recorder, int32_t count, int32_t sets)
      : FLive(std::move(recorder)), FVertices(static_cast<size_t>(count)), FSets(sets) {}

  // firstVertex is a place in this list, firstRecord one in the caller's array. Writing 4 records
  // at vertex 4 fills 4..7 and needs a list of at least 8. A failed call leaves the vertices as
  // they were.
  bool WriteVertices(int32_t firstVertex, const T3DVertex* records, int32_t count, int32_t firstRecord) override {
    const T3DResultCode code = FLive.Recorder().Call("WriteVertices", Exception::Fmt("%d %d", firstVertex, count));
    if (!SetResult(Attached() ? code : rcDeviceLost)) return false;
    KX_ASSERT(firstVertex >= 0 && static_cast<size_t>(firstVertex + count) <= FVertices.size());
    std::copy(records + firstRecord, records + firstRecord + count, FVertices.begin() + firstVertex);
    return true;
  }
  const std::vector<T3DVertex>& Vertices() const { return FVertices; }
  int32_t Sets() const { return FSets; }

private:
  TLiveCount FLive;
  std::vector<T3DVertex> FVertices;
  int32_t FSets;
};

class TFakeRenderer : public T3DRenderer {
public:
  // The back buffer has the renderer as its owner, so it reports a lost device once the renderer
  // is detached. It is also the render target until another is set.
  TFakeRenderer(TFake3DRecorderRef recorder, TSize size) : FLive(recorder), FRecorder(std::move(recorder)) {
    FLuminance = FRecorder->HasLuminance;
    FBackBuffer.Reset(New<TFakeSurface>(FRecorder, this, size, A8R8G8B8));
    FTarget = FBackBuffer.Get();
  }

  bool BeginScene() override { return Locked("BeginScene"); }
  bool EndScene() override { return Locked("EndScene"); }
  bool Present(const TRect* sourceRects, const TRect* destRects, int32_t count) override {
    // Only the first pair of rectangles gets into the log; without any, the line is the bare name.
    return Locked("Present", count > 0 ? RectText(sourceRects[0]) + " " + RectText(destRects[0]) : "");
  }
  bool Clear(const TRect* rects, int32_t count, uint32_t color, float depth, uint32_t flags) override {
    return Locked("Clear", (count > 0 ? RectText(rects[0]) : "") +
                               Exception::Fmt(" color=%08X depth=%g flags=%u", color, depth, flags));
  }
  bool SetRenderTarget(T3DSurface* surface) override {
    // On failure the old target stays. The surface is kept as a plain pointer and not owned.
    if (!Locked("SetRenderTarget")) return false;
    FTarget = surface;
    return true;
  }
  T3DSurface* GetRenderTarget() override { return FTarget; }
  // The surface is handed out even when detached; only the result tells the difference. The call
  // is not logged.
  bool GetBackBuffer(T3DSurface*& surface) override {
    surface = FBackBuffer.Get();
    return SetResult(Attached() ? rcOk : rcDeviceLost);
  }
  bool SetViewport(const TRect& rect, float minDepth, float maxDepth) override {
    // The recorder keeps the last viewport that was accepted, so a refused call must return before
    // the values are stored.
    if (!Locked("SetViewport", RectText(rect))) return false;
    FRecorder->Viewport = rect;
    FRecorder->ViewportMin = minDepth;
    FRecorder->ViewportMax = maxDepth;
    return true;
  }
  bool DrawVertexList(std::span<T3DTexture* const> textures, uint32_t flags, T3DVertexList* list) override;
  T3DTexture* CreateTexture(uint8_t kind, int32_t width, bool mips, int32_t height) override;
  T3DVertexList* CreateVertexList(int32_t vertexCount, uint32_t components, int32_t texCoordSets) override;
  bool StretchRect(T3DSurface* source, T3DSurface* dest, const TRect* sourceRects, const TRect* destRects,
                   int32_t count) override {
    if (!Locked("StretchRect", count > 0 ? RectText(sourceRects[0]) + " " + RectText(destRects[0]) : "")) return false;
    // Unlike the log line, the record keeps all pairs. A negative count is taken as none.
    const size_t n = static_cast<size_t>(std::max(count, 0));
    FRecorder->Stretches.push_back(
        {source, dest, std::vector<TRect>(sourceRects, sourceRects + n), std::vector<TRect>(destRects, destRects + n)});
    return true;
  }
  // Neither logged nor able to fail. The mode stays in force and is copied into each later draw.
  bool SetBlendOp(uint8_t mode) override {
    FBlendOp = mode;
    return true;
  }
  bool SetTransform(uint8_t kind, const T3DMatrix& matrix) override {
    KX_ASSERT(kind <= tkProjection);
    if (!Locked("SetTransform", std::to_string(kind))) return false;
    FRecorder->Transforms[kind] = matrix;
    return true;
  }
  bool SetCullNone(bool flag) override {
    if (!Locked("SetCullNone", flag ? "1" : "0")) return false;
    FRecorder->CullNone = flag;
    return true;
  }
  TPointF GetPixelOffset() override { return {0.5f, 0.5f}; }
  bool CreatePixelShader(const std::string& code, int32_t& index) override {
    // The slot is added before the call, so a failed shader uses up an index too. If the first
    // creation fails and the second succeeds, the second gets index 1 and slot 0 stays marked as
    // unusable.
    FShaders.push_back(false);
    index = -1;
    if (!Locked("CreatePixelShader", std::to_string(code.size()))) return false;
    FShaders.back() = true;
    index = static_cast<int32_t>(FShaders.size()) - 1;
    return true;
  }
  bool SetPixelShader(int32_t index) override {
    // Checked before the call is logged: the index must come from a successful CreatePixelShader.
    KX_ASSERT_MSG(index >= 0 && index < static_cast<int32_t>(FShaders.size()) && FShaders[static_cast<size_t>(index)],
                  "Shader don't Exist!");
    if (!Locked("SetPixelShader", std::to_string(index))) return false;
    FRecorder->Shader = index;
    return true;
  }
  bool ClearPixelShader() override {
    if (!Locked("ClearPixelShader")) return false;
    FRecorder->Shader = -1;
    return true;
  }
  bool SetPixelShaderConstants(int32_t firstRegister, const float* data, int32_t registerCount) override {
    if (!Locked("SetPixelShaderConstantF", Exception::Fmt("%d %d", firstRegister, registerCount))) return false;
    // A register holds 4 floats. ShaderConstants keeps only the latest call's data, while
    // ShaderRegisters collects over all calls: first register 2 with count 3 copies 12 floats into
    // registers 2..4.
    FRecorder->ShaderConstants.assign(data, data + 4 * registerCount);
    for (int32_t i = 0; i < registerCount; ++i)
      std::copy(data + 4 * i, data + 4 * i + 4, FRecorder->ShaderRegisters[firstRegister + i].begin());
    return true;
  }

private:
  // A call the Direct3D renderer makes under its lock: detached, code 2 without a call.
  bool Locked(const std::string& name, const std::string& detail = {}) {
    // Returning here leaves no log line and uses up neither an injection nor the countdown to a
    // loss.
    if (!Attached()) return SetResult(rcDeviceLost);
    return SetResult(FRecorder->Call(name, detail));
  }
  // Looks at adapter 0 whatever adapter the renderer was made for. A missing raster entry reads as
  // 0, so no.
  bool Anisotropic() const {
    auto caps = FRecorder->Caps.find(0);
    return caps != FRecorder->Caps.end() && (caps->second["raster"] & 0x20000) != 0;
  }

  TLiveCount FLive;
  TFake3DRecorderRef FRecorder;
  TOwned<TFakeSurface> FBackBuffer;
  T3DSurface* FTarget;
  uint8_t FBlendOp = boAdd;
  std::vector<bool> FShaders;
};

// Takes a snapshot of everything the draw depends on. Textures, blend mode, shader and vertices
// may change afterwards, and the record must still show what held at this call.
bool TFakeRenderer::DrawVertexList(std::span<T3DTexture* const> textures, uint32_t flags, T3DVertexList* list) {
  if (!Locked("DrawVertexList", Exception::Fmt("flags=%u textures=%d", flags, static_cast<int>(textures.size())))) return false;
  auto* fake = dynamic_cast<TFakeVertexList*>(list);
  KX_ASSERT(fake && list->PrimitiveType() <= ptTriangleFan);
  TFakeDraw draw;
  draw.Flags = flags;
  // A null texture still gets a stage, with the defaults, so that stage numbers match the caller's
  // positions.
  for (T3DTexture* texture : textures) {
    TFakeDraw::TStage stage;
    stage.Texture = texture;
    if (texture) {
      stage.Kind = texture->Kind();
      texture->GetAddressMode(stage.AddressU, stage.AddressV);
      stage.Filter = texture->GetFilter();
      stage.UseMips = texture->UseMips();
      stage.LodBias = texture->LodBias();
    }
    draw.Stages.push_back(stage);
  }
  draw.BlendOp = FBlendOp;
  draw.PrimitiveCount = list->PrimitiveCount();
  draw.PrimitiveType = list->PrimitiveType();
  draw.TexCoordSets = fake->Sets();
  // A triangle list takes three vertices per primitive: 2 primitives copy 6, from the start vertex
  // on.
  const int32_t perPrimitive = list->PrimitiveType() == ptTriangleList ? 3 : 1;
  const auto first = fake->Vertices().begin() + list->StartVertex();
  draw.Vertices.assign(first, first + perPrimitive * list->PrimitiveCount());
  draw.Shader = FRecorder->Shader;
  FRecorder->Draws.push_back(std::move(draw));
  return true;
}

T3DTexture* TFakeRenderer::CreateTexture(uint8_t kind, int32_t width, bool mips, int32_t height) {
  KX_ASSERT(kind <= tkLastKind);
  if (!Locked("CreateTexture", Exception::Fmt("kind=%u %dx%d mips=%d", kind, width, height, mips ? 1 : 0)))
    return nullptr;
  int32_t levels = 1;
  // More than one level needs all three: one of these kinds, the caller's wish for mips, and the
  // capability bit. Otherwise the texture has a single level.
  const bool managed = kind == tkColorAlpha || kind == tkLuminance || kind == tkColor16;
  if (managed && mips && Anisotropic())
    for (int32_t side = std::max(width, height); side > 1; side >>= 1) ++levels;
  // The longer side sets the length of the chain: 256 x 64 is halved eight times to reach 1, which
  // makes 9 levels.
  auto* texture = New<TFakeTexture>(FRecorder, kind, TSize{width, height}, levels);
  // Registered with the renderer's store, as CreateVertexList does with its lists.
  Store()->AddTexture(texture);
  return texture;
}

T3DVertexList* TFakeRenderer::CreateVertexList(int32_t vertexCount, uint32_t components, int32_t texCoordSets) {
  // The components appear only in the log; the list keeps full vertices and the number of
  // coordinate sets.
  if (!Locked("CreateVertexBuffer", Exception::Fmt("%d components=%u sets=%d", vertexCount, components, texCoordSets)))
    return nullptr;
  auto* list = New<TFakeVertexList>(FRecorder, vertexCount, texCoordSets);
  Store()->AddVertexList(list);
  return list;
}

}  // namespace

// Counts itself by hand, with Dispose as the counterpart. A code from Prepare becomes the engine's
// first result; without one the result is left alone.
TFake3DEngine::TFake3DEngine(TFake3DRecorderRef recorder) : FRecorder(std::move(recorder)) {
  ++FRecorder->LiveObjects;
  if (const std::optional<T3DResultCode> code = FInitCheck.Prepare(FRecorder->WindowsVersion)) SetResult(*code);
}

void TFake3DEngine::Dispose() {
  // Done before the base's Dispose, so that no member is used after it.
  --FRecorder->LiveObjects;
  T3DEngine::Dispose();
}

int32_t TFake3DEngine::FindAdapterForRect(const TRect& rect) {
  // The answer is the recorder's setting even when the call is told to fail; the call still counts
  // for the log and the countdown.
  FRecorder->Call("FindAdapterForRect", RectText(rect));
  return FRecorder->AdapterForRect;
}

// Returns 0 for a failed call, an unknown adapter and an unknown name alike. Only the failed call
// leaves an error code. Letter case in the name does not matter.
int32_t TFake3DEngine::GetCaps(const std::string& name, int32_t adapter) {
  if (!SetResult(FRecorder->Call("GetDeviceCaps", std::to_string(adapter)))) return 0;
  auto caps = FRecorder->Caps.find(adapter);
  if (caps == FRecorder->Caps.end()) return 0;
  auto value = caps->second.find(Lower(name));
  return value == caps->second.end() ? 0 : value->second;
}

// An adapter without an entry counts as an invalid call. The caller's mode is written only on
// success.
bool TFake3DEngine::GetDisplayMode(T3DDisplayMode& mode, int32_t adapter) {
  if (!SetResult(FRecorder->Call("GetAdapterDisplayMode", std::to_string(adapter)))) return false;
  auto found = FRecorder->Modes.find(adapter);
  if (found == FRecorder->Modes.end()) return SetResult(rcInvalidCall);
  mode = found->second;
  return true;
}

// The answer comes from the init check alone; the code returned by Call is dropped, so an
// injection here has no effect on it.
bool TFake3DEngine::CanInit() {
  FRecorder->Call("CanInit");
  return FInitCheck.CanInit();
}

namespace {

// The Direct3D engine's calls for a renderer's chain, on the recorder, each
// with the renderer's detail; the code of the last one is the engine's result.
class TFakeChainMaker : public TChainMaker {
public:
  // Refers to the store without owning it, which is enough because the maker lives only within
  // CreateRenderer.
  TFakeChainMaker(TFake3DRecorderRef recorder, TFakeStore& store, std::string detail)
      : FRecorder(std::move(recorder)), FStore(store), FDetail(std::move(detail)) {}
  T3DResultCode LastResult() const { return FLastResult; }

protected:
  bool CreateDevice() override {
    if (!Call("CreateDevice")) return false;
    // Set only after the call succeeded, so a failed creation adds no live object. A null Device
    // is how CreateRenderer knows that there is none yet.
    FStore.Device = std::make_unique<TLiveCount>(FRecorder);
    return true;
  }
  bool CreateChain(bool windowed) override { return Call(windowed ? "CreateAdditionalSwapChain" : "GetSwapChain"); }
  void ReleaseDevice() override { FStore.Device.reset(); }

private:
  bool Call(const char* name) {
    // Each call overwrites the code, so after Make it is that of the last step tried.
    FLastResult = FRecorder->Call(name, FDetail);
    return FLastResult == rcOk;
  }
  TFake3DRecorderRef FRecorder;
  TFakeStore& FStore;
  std::string FDetail;
  T3DResultCode FLastResult = rcOk;
};

}  // namespace

// One store per draw device; full screen needs a device without one, as on Direct3D.
T3DRenderer* TFake3DEngine::CreateRenderer(TDrawDevice* device, const T3DRendererParams& params) {
  // Stores hang on a TSysDevice, so another kind of draw device is not accepted.
  auto* sys = dynamic_cast<TSysDevice*>(device);
  KX_ASSERT(sys);
  // A second renderer on the same draw device finds the store of the first, and with it the device
  // already made.
  auto* store = sys->FindStore<TFakeStore>();
  if (!store) {
    store = New<TFakeStore>(FRecorder);
    sys->AddStore(store);
  }
  TFakeChainMaker chain(FRecorder, *store, Exception::Fmt("windowed=%u adapter=%d", params.Windowed, params.Adapter));
  const bool made = chain.Make(params.Windowed != 0, store->Device != nullptr);
  // Set before the early return, so that a caller who gets null finds the reason in the last
  // result.
  SetResult(chain.LastResult());
  if (!made) return nullptr;
  // A windowed renderer takes the recorder's window size and ignores the width and height of the
  // parameters; full screen uses those.
  const TSize size = params.Windowed ? FRecorder->WindowSize : TSize{params.Width, params.Height};
  auto* renderer = New<TFakeRenderer>(FRecorder, size);
  store->AddRenderer(renderer);
  // The engine's last result is the luminance probe's, as on Direct3D.
  SetResult(FRecorder->HasLuminance ? rcOk : rcOther);
  return renderer;
}

namespace {
// MakeScopeEngine takes no arguments, so the recorder reaches it through this variable.
TFake3DRecorderRef ScopeRecorder;
T3DEngine* MakeScopeEngine() { return New<TFake3DEngine>(ScopeRecorder); }
}  // namespace

TFakeEngineScope::TFakeEngineScope(TFake3DRecorderRef recorder)
    : FRecorder(std::move(recorder)), FPrevious(EngineFactory) {
  // FPrevious has taken the old factory by now. The recorder is set before the factory, so the
  // factory finds it in place.
  ScopeRecorder = FRecorder;
  EngineFactory = MakeScopeEngine;
}

TFakeEngineScope::~TFakeEngineScope() {
  // Engines already made have their own reference to the recorder and do not need this variable
  // any more.
  EngineFactory = FPrevious;
  ScopeRecorder.reset();
}
