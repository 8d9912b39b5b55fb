/*
 * Draws textured and coloured triangles through a 3D engine. The application owns the engine; a
 * screen owns the renderer, one vertex batch and a stack of render targets; textures create their
 * device object when it is first asked for. Batches and textures link themselves into their
 * screen's list, so that device resources can be released together and made again later. A draw
 * call goes from texture to screen to batch, which turns pixels into clip coordinates, collects
 * triangles and hands them to the renderer on Flush. Init must succeed before drawing, and
 * failures pass through CheckResult, which raises ED3DError.
 */
#include "Dev3DApp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "SysBilinearUtils.h"
#include "kxSaturate.h"

namespace {

// A failure answered with code 0 still fails.
int32_t FailureCode(T3DResultCode code) { return code == rcOk ? rcOther : code; }

// One pixel more on every side, for clears that must cover a whole target: {0, 0, 800, 600}
// becomes {-1, -1, 801, 601}.
TRect GrownRect(const TRect& r) { return {r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1}; }

// trunc(a) kept to 0..255 (NaN gives 0).
uint32_t AlphaByte(float a) {
  // Written as a negated comparison because every comparison with NaN is false; the cast below
  // would be undefined for it.
  if (!(a > 0)) return 0;
  return a >= 255 ? 255 : static_cast<uint32_t>(a);
}

void NoTextureCreationHook(const TDefFuncs&, uint8_t, bool) {}

const TDefFuncs DefFuncs;

}  // namespace

// Starts as a function that does nothing, so GetDeviceTexture can call the hook without a null
// test.
TTextureCreationHook TextureCreationHook = NoTextureCreationHook;

// --- Owner lists ----------------------------------------------------------------

void TD3DObject::AfterConstruction() {
  TCommonObject::AfterConstruction();
  // The owner is known only once the derived constructor has stored its screen, so linking waits
  // until construction is over.
  TD3DObjectList* owner = GetOwner();
  if (!owner) return;
  // The owner is remembered here, so Unlink takes the object out of the same list without asking
  // GetOwner again.
  FLinkedOwner = owner;
  FPrev = owner->FLast;
  if (FPrev)
    FPrev->FNext = this;
  else
    owner->FFirst = this;
  owner->FLast = this;
}

// Runs from Dispose and from the owner's RemoveAll. Clearing FLinkedOwner makes a second call
// harmless, and OwnerGone comes last, when the object is already out of the list.
void TD3DObject::Unlink() {
  TD3DObjectList* owner = FLinkedOwner;
  if (!owner) return;
  if (FPrev) {
    FPrev->FNext = FNext;
  } else {
    KX_ASSERT_MSG(owner->FFirst == this, ClassName() + ".Owner.First<>Self");
    owner->FFirst = FNext;
  }
  if (FNext) {
    FNext->FPrev = FPrev;
  } else {
    KX_ASSERT_MSG(owner->FLast == this, ClassName() + ".Owner.Last<>Self");
    owner->FLast = FPrev;
  }
  FPrev = FNext = nullptr;
  FLinkedOwner = nullptr;
  OwnerGone();
}

void TD3DObject::Dispose() {
  Unlink();
  TCommonObject::Dispose();
}

// Children stay linked. The loop reads FNext after the child's release, so a child's
// ReleaseResources must not unlink or free that child.
void TD3DObjectList::ReleaseAll() {
  ReleaseResources();
  for (TD3DObject* child = FFirst; child; child = child->FNext) child->ReleaseResources();
}

// Each Unlink moves FFirst on to the next child, which ends the loop. The children are only
// detached, not freed.
void TD3DObjectList::RemoveAll() {
  while (FFirst) FFirst->Unlink();
}

// --- Application ----------------------------------------------------------------

TD3DApp::TD3DApp() {
  // Without a factory the engine stays null, and CheckDisplayMode then answers false.
  FEngine = EngineFactory ? EngineFactory() : nullptr;
  RendererHook = [](TD3DApp* app, TDrawDevice* device, const T3DRendererParams& params) {
    return app->Engine()->CreateRenderer(device, params);
  };
  DeviceCallHook = [](const std::function<void()>& procedure, TD3DScreen*) { procedure(); };
}

// A failed query frees the engine, so a pointer to it taken before the call dangles afterwards.
// ReadAdapter holds such a pointer and therefore raises at once on false.
bool TD3DApp::CheckDisplayMode(T3DDisplayMode& mode, int32_t adapter) {
  if (!FEngine) return false;
  if (FEngine->GetDisplayMode(mode, adapter)) return true;
  FreeAndNil(FEngine);
  return false;
}

void TD3DApp::Dispose() {
  RemoveAll();
  FreeAndNil(FEngine);
  TD3DObjectList::Dispose();
}

// --- Screen ----------------------------------------------------------------------

TD3DScreen::TD3DScreen(TD3DApp* app) : FApp(app) { KX_ASSERT(TD3DApp::IsUsable(app)); }

// The order of the steps matters: ReadAdapter fills the sizes and the display mode that
// MakeRenderer turns into parameters, and the batch needs the renderer to create its vertex list.
// Any step may raise and leave the screen partly set up.
void TD3DScreen::Init(TDrawDevice* device, const TRect& rect, bool exclusive) {
  Release();
  FExclusive = exclusive;
  // An engine dropped after a failed display-mode query stays unusable.
  T3DEngine* engine = GetEngine();
  if (!engine) CheckResult("InitDevice", "", rcOther);
  if (!engine->CanInit()) CheckResult("Can`t Init", "fD3DApp.fD3D.CanInit", rcDeviceLost);
  ReadAdapter(rect);
  MakeRenderer(device);
  FBatch = New<TVertexBuffer>(this);
  FBatch->AlphaModulation = false;
  // Room for 32 triangles with two sets of texture coordinates. DrawGrid's 18 triangles fit, but
  // its three textures make BeginBatch replace the list by one with three sets.
  FBatch->Allocate(32, 2);
  SetView2D(0, 0, static_cast<float>(FBackWidth), static_cast<float>(FBackHeight));
  SetViewport(FScreenRect, 0, 1);
  FRenderer->SetCullNone(true);
  FOffset = {};
  // The bottom entry is the renderer's own target. SetRenderTarget returns to it and never pops
  // it.
  FStack.push_back(New<TRenderTargetWrapper>(TPoint{}, FRenderer->GetRenderTarget()));
}

void TD3DScreen::ReadAdapter(const TRect& rect) {
  T3DEngine* engine = GetEngine();
  // The rectangle picks the adapter in both modes; its size counts only when the screen is not
  // exclusive.
  FAdapter = engine->FindAdapterForRect(rect);
  if (!FApp->CheckDisplayMode(FDisplayMode, FAdapter)) CheckResult("InitDevice", "", rcOther);
  // Unreadable caps would only show later as pictures without tiles.
  auto readSize = [&](const char* name) {
    const int32_t size = engine->GetCaps(name, FAdapter);
    if (size <= 0) CheckResult("InitDevice", engine->GetLastErrorText(), FailureCode(engine->LastResult()));
    return size;
  };
  FMaxTexWidth = readSize("MaxTexWidth");
  FMaxTexHeight = readSize("MaxTexHeight");
  if (FExclusive) {
    FBackWidth = FDisplayMode.Width;
    FBackHeight = FDisplayMode.Height;
  } else {
    FBackWidth = rect.Right - rect.Left;
    FBackHeight = rect.Bottom - rect.Top;
  }
  FScreenRect = {0, 0, FBackWidth, FBackHeight};
}

// The renderer decides: an adapter without luminance textures still draws (the
// renderer's flag tells the drawer to show grey video), although the engine's
// last result is then the failed probe's.
void TD3DScreen::MakeRenderer(TDrawDevice* device) {
  FParams = {};
  FParams.Windowed = FExclusive ? 0 : 1;
  FParams.Width = FDisplayMode.Width;
  FParams.Height = FDisplayMode.Height;
  FParams.RefreshRate = FDisplayMode.RefreshRate;
  FParams.Format = FDisplayMode.Format;
  FParams.Adapter = FAdapter;
  FRenderer = FApp->RendererHook(FApp, device, FParams);
  T3DEngine* engine = GetEngine();
  CheckResult("InitDevice", engine->GetLastErrorText(), FRenderer ? rcOk : FailureCode(engine->LastResult()));
}

// The batch goes before the renderer that created its vertex list. Freeing it also unlinks it from
// this screen, so ReleaseAll does not meet it when it walks the children afterwards.
void TD3DScreen::FreeDeviceObjects() {
  FreeAndNil(FBatch);
  FreeAndNil(FRenderer);
  for (TRenderTargetWrapper* entry : FStack) Free(entry);
  FStack.clear();
  FOffset = {};
}

// With a live renderer the work goes through DeviceCallHook, so an installed hook decides how
// device calls are run. The default hook calls the procedure directly.
void TD3DScreen::ReleaseResources() {
  if (FRenderer && FApp)
    FApp->DeviceCallHook([this] { FreeDeviceObjects(); }, this);
  else
    FreeDeviceObjects();
}

void TD3DScreen::Dispose() {
  Release();
  RemoveAll();
  TD3DObjectList::Dispose();
}

int32_t TD3DScreen::GetShaderLevel() {
  T3DEngine* engine = GetEngine();
  return engine ? engine->GetShaderLevel(FAdapter) : 0;
}

// The target's place in screen pixels: a 256 x 128 texture set at (100, 50) gives {100, 50, 356,
// 178}. Without a renderer or target it is the whole screen.
TRect TD3DScreen::GetTargetRect() {
  T3DSurface* target = FRenderer ? FRenderer->GetRenderTarget() : nullptr;
  if (!target) return FScreenRect;
  const TSize size = target->GetSize();
  return {FOffset.X, FOffset.Y, FOffset.X + size.Width, FOffset.Y + size.Height};
}

// Raises instead of returning null, so callers can use the result at once.
T3DRenderer* TD3DScreen::CheckedRenderer(const char* operation) {
  if (!FRenderer) CheckResult(operation, "", rcDeviceLost);
  return FRenderer;
}

void TD3DScreen::CheckRenderer(const std::string& operation, bool ok) {
  CheckResult(operation, FRenderer->GetLastErrorText(), ok ? rcOk : FailureCode(FRenderer->LastResult()));
}

void TD3DScreen::Clear(uint32_t color) {
  // Without a renderer this is a silent no-op, unlike ClearRect and ClearZ, which raise.
  if (!FRenderer) return;
  const TRect r = GetTargetRect();
  // The renderer clears in the target's own pixels, so the screen offset is taken out and only the
  // size is kept.
  const TRect rect = GrownRect({0, 0, r.Right - r.Left, r.Bottom - r.Top});
  CheckRenderer("Clear", FRenderer->Clear(&rect, 1, color, 0, cfTarget));
}

void TD3DScreen::ClearRect(const TRect& rect, uint32_t color) {
  CheckRenderer("Clear", CheckedRenderer("Clear")->Clear(&rect, 1, color, 0, cfTarget));
}

void TD3DScreen::ClearZ(uint32_t color) {
  const TRect r = GetTargetRect();
  const TRect rect = GrownRect({0, 0, r.Right - r.Left, r.Bottom - r.Top});
  // Depth is reset to 1, the far end of the range that SetView3D's projection produces.
  CheckRenderer("Clear", CheckedRenderer("Clear")->Clear(&rect, 1, color, 1.0f, cfTarget | cfDepth));
}

void TD3DScreen::BeginScene(bool clear) {
  CheckRenderer("Begin Scene", CheckedRenderer("Begin Scene")->BeginScene());
  if (!clear) return;
  // The area comes from the screen rectangle, not from the current target's size as in Clear.
  const TRect rect = GrownRect(FScreenRect);
  CheckRenderer("Clear", FRenderer->Clear(&rect, 1, FClearColor, 0, cfTarget));
}

void TD3DScreen::EndScene(bool present) {
  CheckRenderer("End Scene", CheckedRenderer("End Scene")->EndScene());
  if (present) CheckRenderer("Present", FRenderer->Present(&FScreenRect, &FScreenRect, 1));
}

void TD3DScreen::SetViewport(const TRect& rect, float minDepth, float maxDepth) {
  CheckRenderer("SetViewPort", CheckedRenderer("SetViewPort")->SetViewport(rect, minDepth, maxDepth));
}

// The back buffer is the reference size, matching PixelToClip, which divides by the same width and
// height.
void TD3DScreen::SetView2D(float left, float top, float width, float height) {
  SetView3D(left, top, width, height, static_cast<float>(FBackWidth), static_cast<float>(FBackHeight));
}

// Shows the window left, top, width, height of a reference area across the whole viewport.
// Vertices arrive in clip units of the full area, the view matrix moves the window's centre to 0
// and the projection scales it up. With refWidth 800, left 0 and width 400, view[8] is 0.5 and
// projection[0] is 2: pixel 0 goes from -1 to -0.5 to -1, and pixel 400 from 0 to 0.5 to 1.
void TD3DScreen::SetView3D(float left, float top, float width, float height, float refWidth, float refHeight) {
  T3DRenderer* renderer = CheckedRenderer("SetWorld");
  const TPointF pixel = renderer->GetPixelOffset();
  const float dx = -2 * pixel.X / refWidth, dy = 2 * pixel.Y / refHeight;
  T3DMatrix world = IdentityMatrix();
  // The pixel offset stands in rows 3 and 4, so it adds dx * (z + 1). The later division by that
  // same depth leaves a constant shift at every distance.
  world[8] = dx;  // (3,1)
  world[9] = dy;  // (3,2)
  world[12] = dx;
  world[13] = dy;
  // Moves Z 0 to depth 1. The projection copies depth into w, so flat pictures are divided by 1
  // and keep their size, while larger Z shrinks towards the window's centre.
  world[14] = 1;  // (4,3)
  CheckRenderer("SetWorld", renderer->SetTransform(tkWorld, world));
  T3DMatrix view = IdentityMatrix();
  view[8] = 1 - (2 * left + width) / refWidth;
  view[9] = (2 * top + height) / refHeight - 1;
  CheckRenderer("SetView", renderer->SetTransform(tkView, view));
  constexpr float Near = 0.01f, Far = 1000000.0f;
  // With q and -q * Near, depth Near comes out as 0 and depth Far as 1 after the division.
  const float q = Far / (Far - Near);
  T3DMatrix projection = IdentityMatrix();
  projection[0] = refWidth / width;
  projection[5] = refHeight / height;
  projection[10] = q;
  projection[11] = 1;  // (3,4)
  projection[14] = -q * Near;
  projection[15] = 0;
  CheckRenderer("SetProjection", renderer->SetTransform(tkProjection, projection));
}

// Y is flipped because pixels count downwards: on an 800 x 600 screen (200, 150) becomes (-0.5,
// 0.5). Z is divided by the height as well, so it is measured in pixels too.
TPoint3F TD3DScreen::PixelToClip(const TPoint3F& point) const {
  const float w = static_cast<float>(FBackWidth), h = static_cast<float>(FBackHeight);
  return {2 * point.X / w - 1, 1 - 2 * point.Y / h, point.Z / h};
}

// The viewport starts at the target's own origin, while the view window stays at the offset in
// screen pixels. Drawing code therefore keeps using screen coordinates when a texture is the
// target.
void TD3DScreen::ApplyTargetView() {
  const TRect r = GetTargetRect();
  const int32_t width = r.Right - r.Left, height = r.Bottom - r.Top;
  SetViewport({r.Left - FOffset.X, r.Top - FOffset.Y, r.Right - FOffset.X, r.Bottom - FOffset.Y}, 0, 1);
  SetView2D(static_cast<float>(FOffset.X), static_cast<float>(FOffset.Y), static_cast<float>(width),
            static_cast<float>(height));
}

// A texture pushes a new target with its offset; null pops back to the one before. Further null
// calls stay on the bottom entry, so pushes and pops may be nested.
void TD3DScreen::SetRenderTarget(TCustomTexture* texture, int32_t x, int32_t y) {
  T3DRenderer* renderer = CheckedRenderer("Set RenderTarget");
  if (texture) {
    T3DTexture* device = texture->GetDeviceTexture();
    T3DSurface* surface = device ? device->GetSurface(0) : nullptr;
    // A missing device texture counts as a lost device; a texture without a surface reports the
    // texture's own last result.
    if (!surface) CheckResult("Set RenderTarget", "", device ? FailureCode(device->LastResult()) : rcDeviceLost);
    FOffset = {x, y};
    FStack.push_back(New<TRenderTargetWrapper>(FOffset, surface));
    CheckRenderer("Set RenderTarget", renderer->SetRenderTarget(surface));
  } else {
    if (FStack.size() > 1) {
      Free(FStack.back());
      FStack.pop_back();
    }
    KX_ASSERT(!FStack.empty());
    CheckRenderer("Set RenderTarget", renderer->SetRenderTarget(FStack.back()->Surface));
    FOffset = FStack.back()->Offset;
  }
  ApplyTargetView();
}

std::string DiagnosticLogLines(const std::string& text, const std::string& operation, const TSystemTime& time) {
  static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month outside 1 to 12 prints as nothing instead of reading outside the table.
  const char* month = time.Month >= 1 && time.Month <= 12 ? Months[time.Month - 1] : "";
  return text + "\r\n" +
         Exception::Fmt("  %2u %s %u %02u:%02u:%02u at \"", time.Day, month, time.Year, time.Hour, time.Minute,
                        time.Second) +
         operation + "\"\r\n\r\n";
}

void AppendDiagnosticLog(const std::string& fileName, const std::string& text, const std::string& operation) {
  TSystemTime now;
  GetLocalSystemTime(now);
  const std::string lines = DiagnosticLogLines(text, operation, now);
  // Binary mode keeps the CR LF pairs as written. A file that cannot be opened is skipped, so
  // logging never hides the failure being reported.
  if (std::FILE* file = std::fopen(fileName.c_str(), "ab")) {
    std::fwrite(lines.data(), 1, lines.size(), file);
    std::fclose(file);
  }
}

// Operation and code are stored on success too, so they describe the latest checked call. The text
// reaches only the diagnostic log; the exception carries the operation and the code.
void TD3DScreen::CheckResult(const std::string& operation, const std::string& text, int32_t code) {
  FLastOperation = operation;
  FLastResult = code;
  if (code == 0) return;
  if constexpr (DiagnosticLogOn) AppendDiagnosticLog("dxdbg.log", text, operation);
  throw ED3DError(operation, code);
}

// --- Screen drawing ---------------------------------------------------------------

namespace {

// The anchor is the texel that lands on origin, and a and b are the steps for one texel. With
// origin (100, 100, 0), anchor (8, 8) and steps of 2 along each axis, texel (0, 0) lands on (84,
// 84, 0).
TPoint3F QuadCorner(const TPoint3F& origin, const TPointF& anchor, const TPoint3F& a, const TPoint3F& b, float x,
                    float y) {
  return CombineThreeVectors3F(origin, a, b, 1, x - anchor.X, y - anchor.Y);
}

TPointF XY(const TPoint3F& p) { return {p.X, p.Y}; }

// Clears the batch's alternative blend also when drawing raised.
struct TAlternativeBlendScope {
  explicit TAlternativeBlendScope(TVertexBuffer* batch) : Batch(batch) { Batch->AlternativeBlend = true; }
  ~TAlternativeBlendScope() { Batch->AlternativeBlend = false; }
  TVertexBuffer* Batch;
};

}  // namespace

void TD3DScreen::DrawColorQuad(const TPoint3F& p1, const TPoint3F& p2, const TPoint3F& p3, const TPoint3F& p4,
                               uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4) {
  // The two triangles share the edge p2-p3, so the corners must come in zigzag order, not around
  // the outline.
  KX_ASSERT(FBatch);
  FBatch->BeginUntextured();
  FBatch->AddTriangle3D({p1, p2, p3}, {}, {c1, c2, c3});
  FBatch->AddTriangle3D({p2, p3, p4}, {}, {c2, c3, c4});
  FBatch->Flush();
}

void TD3DScreen::DrawTextures(std::span<TCustomTexture* const> textures, const TPoint3F& origin,
                              const TPointF& anchor, const TPoint3F& a, const TPoint3F& b,
                              std::span<const TRectF> sourceRects, uint32_t c1, uint32_t c2, uint32_t c3,
                              uint32_t c4) {
  // The first rectangle is needed even without textures, since it gives the quad its shape. The
  // others only choose what part of their own texture is laid over it.
  KX_ASSERT(FBatch && !sourceRects.empty() && sourceRects.size() >= textures.size());
  const int32_t k = static_cast<int32_t>(textures.size());
  FBatch->BeginBatch(textures, XY(origin), XY(a), XY(b));
  // Set after BeginBatch, which may still have to draw the previous batch under its own flags, and
  // kept until the Flush at the end has drawn this one.
  TAlternativeBlendScope scope(FBatch);
  const TRectF& r = sourceRects[0];
  const TPoint3F lb = QuadCorner(origin, anchor, a, b, r.Left, r.Bottom);
  const TPoint3F lt = QuadCorner(origin, anchor, a, b, r.Left, r.Top);
  const TPoint3F rb = QuadCorner(origin, anchor, a, b, r.Right, r.Bottom);
  const TPoint3F rt = QuadCorner(origin, anchor, a, b, r.Right, r.Top);
  std::vector<TPointF> texLB, texLT, texRB, texRT;
  for (int32_t i = 0; i < k; ++i) {
    const TRectF& s = sourceRects[static_cast<size_t>(i)];
    texLB.push_back({s.Left, s.Bottom});
    texLT.push_back({s.Left, s.Top});
    texRB.push_back({s.Right, s.Bottom});
    texRT.push_back({s.Right, s.Top});
  }
  FBatch->AddMultiTriangle({lb, lt, rb}, {texLB, texLT, texRB}, {c1, c2, c3}, k);
  FBatch->AddMultiTriangle({rb, lt, rt}, {texRB, texLT, texRT}, {c3, c2, c4}, k);
  FBatch->Flush();
}

// Draws a 4 x 4 grid of points as nine cells. The first 16 texels place the points and serve
// texture 0; the second 16 serve textures 1 and 2 alike. The four middle points take the inner
// colour, so the colours blend across the border cells.
void TD3DScreen::DrawGrid(std::span<TCustomTexture* const> textures, const TPoint3F& origin, const TPointF& anchor,
                          const TPoint3F& a, const TPoint3F& b, std::span<const TPointF> texels, uint32_t inner,
                          uint32_t border) {
  KX_ASSERT(FBatch && textures.size() == 3 && texels.size() == 32);
  FBatch->BeginBatch(textures, XY(origin), XY(a), XY(b));
  TAlternativeBlendScope scope(FBatch);
  TPoint3F points[16];
  uint32_t colors[16];
  std::array<TPointF, 3> perPoint[16];
  for (size_t i = 0; i < 16; ++i) {
    points[i] = QuadCorner(origin, anchor, a, b, texels[i].X, texels[i].Y);
    const bool isInner = i == 5 || i == 6 || i == 9 || i == 10;
    colors[i] = isInner ? inner : border;
    perPoint[i] = {texels[i], texels[i + 16], texels[i + 16]};
  }
  // The upper left point of each cell; 3, 7 and 11 are left out because they end a row. Cell 5
  // gives the triangles 9, 5, 10 and 10, 5, 6.
  for (size_t c : {0u, 1u, 2u, 4u, 5u, 6u, 8u, 9u, 10u}) {
    const std::array<size_t, 3> triangles[] = {{c + 4, c, c + 5}, {c + 5, c, c + 1}};
    for (const std::array<size_t, 3>& t : triangles)
      FBatch->AddMultiTriangle({points[t[0]], points[t[1]], points[t[2]]},
                               {perPoint[t[0]], perPoint[t[1]], perPoint[t[2]]},
                               {colors[t[0]], colors[t[1]], colors[t[2]]}, 3);
  }
  FBatch->Flush();
}

void TD3DScreen::DrawTexture(TCustomTexture* texture, const TPoint3F& origin, const TPointF& anchor,
                             const TPoint3F& a, const TPoint3F& b, const TRectF& sourceRect) {
  // Alpha counts only with AlphaFlag set: 128 then gives the colour 80FFFFFF, otherwise the
  // picture is drawn opaque.
  const uint32_t alpha = texture && texture->AlphaFlag ? texture->Alpha : 255;
  const uint32_t color = (alpha << 24) | 0x00FFFFFF;
  TCustomTexture* const textures[] = {texture};
  DrawTextures(textures, origin, anchor, a, b, {&sourceRect, 1}, color, color, color, color);
}

// --- Vertex batches ----------------------------------------------------------------

TVertexBuffer::TVertexBuffer(TD3DScreen* screen) : FScreen(screen) {
  if (!screen) throw ED3DError("Screen Not Assigned", rcOther);
}

TD3DObjectList* TVertexBuffer::GetOwner() { return FScreen; }

// FCapacity is left as it is, so the next BeginBatch makes a list as large as the lost one.
void TVertexBuffer::ReleaseResources() {
  FreeAndNil(FList);
  FSets = 0;
  FTextures.clear();
  FTexCount = 0;
  FCount = 0;
}

void TVertexBuffer::Dispose() {
  ReleaseResources();
  TD3DObject::Dispose();
}

void TVertexBuffer::MakeList(int32_t triangles, int32_t sets) {
  FreeAndNil(FList);
  FSets = 0;
  FCapacity = FLimit = triangles;
  T3DRenderer* renderer = FScreen ? FScreen->GetRenderer() : nullptr;
  if (!renderer) throw ED3DError("TVertexBuffer: Create Vertex Buffer", rcDeviceLost);
  FList = renderer->CreateVertexList(3 * triangles, vcDiffuse, sets);
  FScreen->CheckResult("TVertexBuffer: Create Vertex Buffer", renderer->GetLastErrorText(),
                       FList ? rcOk : FailureCode(renderer->LastResult()));
  FSets = sets;
  // When the device is lost the batch drops its list and triangles by itself, and BeginBatch finds
  // FList null and makes a new one.
  FList->SetLostDeviceCallback([this] { ReleaseResources(); });
}

// Waiting triangles are drawn first, because a new list would replace theirs. A list that is large
// enough is kept, with only the limit changed; it also keeps its number of sets, which BeginBatch
// checks.
void TVertexBuffer::Allocate(int32_t triangles, int32_t sets) {
  Flush();
  if (FList && FCapacity >= triangles) {
    FLimit = triangles;
    return;
  }
  MakeList(triangles, sets);
}

void TVertexBuffer::BeginBatch(std::span<TCustomTexture* const> textures, const TPointF& origin,
                               const TPointF& xAxis, const TPointF& yAxis) {
  const int32_t k = static_cast<int32_t>(textures.size());
  if (!FList) {
    Allocate(FCapacity > 0 ? FCapacity : DefaultCapacity, k);
  } else {
    Flush();  // the triangles of the batch before are drawn with its own textures
    if (FSets < k) MakeList(FCapacity, k);  // a list without a set per texture would drop the others' coordinates
  }
  FVertices.resize(3 * static_cast<size_t>(FCapacity));
  if (k == 1 && textures[0] && textures[0]->AlphaFlag) AlphaModulation = true;
  // The span must not point into FTextures: Flush has emptied that vector by now. MakeRoom passes
  // a copy for this reason.
  FTextures.assign(textures.begin(), textures.end());
  if (k > 0) InitFrame2D(FFrame, origin, xAxis, yAxis);
  FTexCount = k;
}

void TVertexBuffer::BeginTexture(TCustomTexture* texture, const TPointF& origin, const TPointF& xAxis,
                                 const TPointF& yAxis) {
  TCustomTexture* const textures[] = {texture};
  BeginBatch(textures, origin, xAxis, yAxis);
}

// The first match wins. Without AlternativeBlend a textured batch ignores the vertex colours,
// except that a single texture with AlphaModulation takes their alpha.
uint32_t TVertexBuffer::DrawFlags() const {
  if (FTexCount == 0) return dfModulateColor | dfModulateAlpha;
  if (AlternativeBlend) return dfTextured | dfModulateColor | dfModulateAlpha;
  if (FTexCount == 1 && AlphaModulation) return dfTextured | dfModulateAlpha;
  return dfTextured;
}

void TVertexBuffer::Flush() {
  // Empties the batch on every way out, also when drawing raises, so no triangle is drawn twice.
  // Without a list or renderer the waiting triangles are dropped.
  struct TEmptyAfter {
    TVertexBuffer* Batch;
    ~TEmptyAfter() {
      Batch->FTextures.clear();
      Batch->FTexCount = 0;
      Batch->FCount = 0;
    }
  } emptyAfter{this};
  if (!FList || FCount == 0) return;
  T3DRenderer* renderer = FScreen ? FScreen->GetRenderer() : nullptr;
  if (!renderer) return;
  FList->WriteVertices(0, FVertices.data(), 3 * FCount, 0);
  FList->SetDrawRange(0, FCount, ptTriangleList);
  T3DTexture* devices[MaxTextures + 1] = {};
  const int32_t bound = FTexCount < MaxTextures + 1 ? FTexCount : MaxTextures + 1;
  for (int32_t i = 0; i < bound; ++i) {
    TCustomTexture* texture = FTextures[static_cast<size_t>(i)];
    // This may create and fill the device texture in the middle of the flush. A null texture
    // leaves an empty slot, so the textures after it keep their places.
    T3DTexture* device = texture ? texture->GetDeviceTexture() : nullptr;
    devices[i] = device;
    if (!device) continue;
    device->SetAddressMode(amClamp, amClamp);
    device->SetFilter(texture->PointSampling ? tfPoint : tfLinear);
    device->SetUseMips(texture->Mips());
    device->SetLodBias(texture->LodBias);
  }
  renderer->DrawVertexList({devices, static_cast<size_t>(bound)}, DrawFlags(), FList);
}

void TVertexBuffer::MakeRoom() {
  KX_ASSERT(FList);
  if (FCount < FLimit) return;
  // Flush clears the textures, so they and the frame are copied first and the batch is then opened
  // again with them. A caller can thus add more triangles than the limit without noticing the
  // split.
  const std::vector<TCustomTexture*> textures = FTextures;
  const TFrame2D frame = FFrame;
  const TPointF origin = frame.Origin, xAxis = frame.XAxis, yAxis = frame.YAxis;
  Flush();
  BeginBatch(textures, origin, xAxis, yAxis);
  FFrame = frame;
}

// Takes the next three vertices and counts the triangle at once. The pointer is good only until
// FVertices is resized, so it must not be kept across BeginBatch.
T3DVertex* TVertexBuffer::NextTriangle() {
  KX_ASSERT(FList && FCount < FLimit && 3 * static_cast<size_t>(FCount + 1) <= FVertices.size());
  return &FVertices[3 * static_cast<size_t>(FCount++)];
}

void TVertexBuffer::AddFramed(const TTriangle3D& p, const TTriangle2D& s, const TTriangleColors& c) {
  // Has to come before NextTriangle, which only asserts that there is room.
  MakeRoom();
  T3DVertex* v = NextTriangle();
  const TCustomTexture* first = FTexCount > 0 ? FTextures[0] : nullptr;
  for (size_t j = 0; j < 3; ++j) {
    const TPoint3F clip = FScreen->PixelToClip(p[j]);
    v[j].X = clip.X;
    v[j].Y = clip.Y;
    v[j].Z = clip.Z;
    if (first) {
      // s is given in the space of the batch's origin and axes; the frame turns it into the
      // picture's own pixels. Only the first texture gets coordinates here.
      const TPointF local = Frame2DToLocal(FFrame, s[j]);
      first->SetTexCoord(v[j], 0, local.X, local.Y);
    }
    v[j].Diffuse = c[j];
  }
}

void TVertexBuffer::AddTriangle(const TTriangle2D& p, const TTriangle2D& s, const TTriangleColors& c) {
  AddFramed({Point3FromPointF(p[0], 0), Point3FromPointF(p[1], 0), Point3FromPointF(p[2], 0)}, s, c);
}

// The positions serve as source points too, so each point shows the part of the picture that the
// batch's frame puts there.
void TVertexBuffer::AddMappedTriangle(const TTriangle2D& p, const TTriangleColors& c) { AddTriangle(p, p, c); }

void TVertexBuffer::AddAlphaTriangle(const TTriangle2D& p, const std::array<float, 3>& a) {
  const uint32_t rgb = BaseColor & 0x00FFFFFF;
  // The alpha in BaseColor is replaced: with FF102030, an alpha of 128.7 gives 80102030.
  AddMappedTriangle(p, {rgb | AlphaByte(a[0]) << 24, rgb | AlphaByte(a[1]) << 24, rgb | AlphaByte(a[2]) << 24});
}

void TVertexBuffer::AddTriangle3D(const TTriangle3D& p, const TTriangle2D& s, const TTriangleColors& c) {
  AddFramed(p, s, c);
}

// Expects positions already in clip units and makes no room itself, so the caller has to run
// MakeRoom first.
void TVertexBuffer::AddClipTriangle(const TTriangle3D& p, const std::array<T3DTexCoord, 3>& uv,
                                    const TTriangleColors& c) {
  T3DVertex* v = NextTriangle();
  for (size_t j = 0; j < 3; ++j) {
    v[j].X = p[j].X;
    v[j].Y = p[j].Y;
    v[j].Z = p[j].Z;
    v[j].Tex[0] = uv[j];
    v[j].Diffuse = c[j];
  }
}

void TVertexBuffer::SetTexCoords(int32_t set, const std::array<T3DTexCoord, 3>& uv) {
  KX_ASSERT(set >= 0 && set < MaxTexCoordSets);
  // Claims a triangle like any other adding method. To add a set to the triangle just written, the
  // caller must first step FCount back.
  T3DVertex* v = NextTriangle();
  for (size_t j = 0; j < 3; ++j) v[j].Tex[set] = uv[j];
}

void TVertexBuffer::AddMultiTriangle(const TTriangle3D& p, const std::array<std::span<const TPointF>, 3>& texels,
                                     const TTriangleColors& c, int32_t k) {
  // setOf indexes FTextures, so k must not exceed the textures the batch was begun with.
  KX_ASSERT(k >= 0 && k <= MaxTextures && k <= FTexCount);
  for (const std::span<const TPointF>& t : texels) KX_ASSERT(static_cast<int32_t>(t.size()) >= k);
  MakeRoom();
  TTriangle3D clip;
  for (size_t j = 0; j < 3; ++j) clip[j] = FScreen->PixelToClip(p[j]);
  auto setOf = [&](int32_t i) {
    std::array<T3DTexCoord, 3> uv;
    const TCustomTexture* texture = FTextures[static_cast<size_t>(i)];
    for (size_t j = 0; j < 3; ++j) {
      const TPointF& q = texels[j][static_cast<size_t>(i)];
      uv[j] = texture ? T3DTexCoord{static_cast<float>(q.X * texture->StepX()), static_cast<float>(q.Y * texture->StepY())}
                      : T3DTexCoord{};
    }
    return uv;
  };
  std::array<T3DTexCoord, 3> first;
  // Without textures, set 0 takes the clip position instead.
  if (k == 0)
    for (size_t j = 0; j < 3; ++j) first[j] = {clip[j].X, clip[j].Y};
  else
    first = setOf(0);
  AddClipTriangle(clip, first, c);
  for (int32_t i = 1; i < k; ++i) {
    // Gives the triangle back so that SetTexCoords claims the same one again: after all sets are
    // written, the count has grown by one.
    --FCount;
    SetTexCoords(i, setOf(i));
  }
}

// --- Textures ----------------------------------------------------------------------

TCustomTexture::TCustomTexture(TD3DScreen* screen) : FScreen(screen) {
  if (!screen) throw ED3DError("Screen Not Assigned", rcOther);
}

TD3DObjectList* TCustomTexture::GetOwner() { return FScreen; }

void TCustomTexture::Dispose() {
  ReleaseResources();
  TD3DObject::Dispose();
}

// The device texture was created for the old kind, so it is released and made anew on the next
// request. SetSize does the same.
void TCustomTexture::SetKind(uint8_t kind) {
  ReleaseResources();
  FKind = kind;
}

void TCustomTexture::SetSize(int32_t width, int32_t height) {
  ReleaseResources();
  FPicWidth = width;
  FPicHeight = height;
  FTexWidth = TextureSizeFor(width, FStepX);
  FTexHeight = TextureSizeFor(height, FStepY);
}

void TCustomTexture::SetMips(bool flag) {
  if (flag == FMips) return;
  // Only a change before mips were first asked for releases the device texture. After that,
  // switching keeps it and changes the flag that Flush hands to SetUseMips.
  if (!FMipsAsked) ReleaseResources();
  if (flag) FMipsAsked = true;
  FMips = flag;
}

T3DTexture* TCustomTexture::GetDeviceTexture() {
  T3DRenderer* renderer = FScreen ? FScreen->GetRenderer() : nullptr;
  // An existing texture is returned as it is, and an empty size yields null without raising. The
  // hook's last argument is false on this path.
  if (FDevTex || FTexWidth <= 0 || FTexHeight <= 0) {
    TextureCreationHook(DefFuncs, FKind, false);
    return FDevTex;
  }
  if (renderer) {
    FDevTex = renderer->CreateTexture(FKind, FTexWidth, FMips, FTexHeight);
    FScreen->CheckResult("CreateTexture", renderer->GetLastErrorText(),
                         FDevTex ? rcOk : FailureCode(renderer->LastResult()));
    FDevTex->SetLostDeviceCallback([this] { ReleaseResources(); });
    // FDevTex must be set by now, since Upload returns at once without it. Only this kind is
    // filled on creation.
    if (FKind == tkColorAlpha) Upload();
  }
  TextureCreationHook(DefFuncs, FKind, true);
  return FDevTex;
}

bool TCustomTexture::LockLevel(const TRect& rect, TSysBitmap*& bitmap, int32_t level) {
  T3DSurface* surface = nullptr;
  return LockLevelSurface(rect, bitmap, level, surface);
}

bool TCustomTexture::LockLevelSurface(const TRect& rect, TSysBitmap*& bitmap, int32_t level, T3DSurface*& surface) {
  bitmap = nullptr;
  surface = nullptr;
  T3DTexture* device = FDevTex ? FDevTex : GetDeviceTexture();
  // The upper bound on level keeps the shifts below defined for 32-bit sizes.
  if (!device || level < 0 || level > 30) return false;
  // No side falls below 1: a 256 x 64 texture has 2 x 1 at level 7.
  const int32_t width = std::max(FTexWidth >> level, 1), height = std::max(FTexHeight >> level, 1);
  const TRect r{std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, width),
                std::min(rect.Bottom, height)};
  // A rectangle outside the level answers false without raising. True means that bitmap is set and
  // must be unlocked through the same surface.
  if (RectIsEmpty(r)) return false;
  surface = device->GetSurface(level);
  if (!surface) {
    FScreen->CheckResult("Lock Texture", device->GetLastErrorText(), FailureCode(device->LastResult()));
    return false;
  }
  bitmap = surface->Lock(r, false);
  if (!bitmap) FScreen->CheckResult("Lock Texture", surface->GetLastErrorText(), FailureCode(surface->LastResult()));
  return true;
}

void TCustomTexture::Upload() {
  T3DTexture* device = FDevTex;
  if (!device) return;
  struct TLocked {
    T3DSurface* Surface;
    TSysBitmap* Bitmap;
  };
  std::vector<TLocked> locked;
  // Every level stays locked until the end because the next one is reduced from it. The destructor
  // unlocks them all, also when filling raises.
  struct TUnlockAll {
    std::vector<TLocked>& Levels;
    ~TUnlockAll() {
      for (TLocked& l : Levels) l.Surface->Unlock(l.Bitmap);
    }
  } unlockAll{locked};
  const int32_t levels = device->GetLevelCount();
  for (int32_t i = 0; i < levels; ++i) {
    // Only the picture's part of the texture is filled: a 100 x 60 picture in a 128 x 64 texture
    // locks 100 x 60, then 50 x 30.
    const TRect rect{0, 0, std::max(FPicWidth >> i, 1), std::max(FPicHeight >> i, 1)};
    TSysBitmap* bitmap = nullptr;
    T3DSurface* surface = nullptr;
    if (!LockLevelSurface(rect, bitmap, i, surface)) break;
    locked.push_back({surface, bitmap});  // the surface it locked: asking the device again may fail
    // The loop stops at the first level that cannot be locked, so locked[i - 1] is always the
    // level just above.
    if (i == 0)
      FillTopLevel(bitmap);
    else
      ReduceMipLevel(*locked[static_cast<size_t>(i - 1)].Bitmap, *bitmap);
  }
}

void TCustomTexture::Preload() {
  if (T3DTexture* device = GetDeviceTexture()) device->Preload();
}

void TCustomTexture::Draw(const TPointF& position, const TPointF& anchor, const TPointF& xAxis,
                          const TPointF& yAxis, const TRectF& sourceRect) {
  Draw3D(Point3FromPointF(position, 0), anchor, Vector3FromVectorF(xAxis, 0), Vector3FromVectorF(yAxis, 0),
         sourceRect);
}

void TCustomTexture::Draw3D(const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                            const TPoint3F& yAxis, const TRectF& sourceRect) {
  // A fully transparent picture returns before the batch is touched, so no device texture is
  // created for it either.
  if (AlphaFlag && Alpha == 0) return;
  KX_ASSERT(FScreen);
  FScreen->DrawTexture(this, position, anchor, xAxis, yAxis, sourceRect);
}

void TCustomTexture::SetTexCoord(T3DVertex& vertex, int32_t set, float u, float v) const {
  KX_ASSERT(set >= 0 && set < MaxTexCoordSets);
  vertex.Tex[set] = {static_cast<float>(u * FStepX), static_cast<float>(v * FStepY)};
}

// --- Sizes -------------------------------------------------------------------------

int32_t TextureSizeFor(int32_t n, double& step) {
  // An empty size gives 0 with step 0, which keeps GetDeviceTexture from creating anything and
  // avoids dividing by zero.
  if (n <= 0) {
    step = 0;
    return 0;
  }
  int32_t size = NextPowerOfTwo(n);
  // No side is smaller than 32: 20 gives 32 with step 1/32, while 100 gives 128 with step 1/128,
  // so texel 50 lies at 0.390625.
  if (size < 32) size = 32;
  step = 1.0 / size;
  return size;
}

std::vector<int32_t> PowerOfTwoSizes(int32_t min, int32_t max) {
  std::vector<int32_t> sizes;
  // The 64-bit counter cannot overflow when doubling past the int32 range, and a min of 0 gives an
  // empty list instead of an endless loop. From 32 to 200 the sizes are 32, 64 and 128.
  for (int64_t size = min; min > 0 && size <= max; size *= 2) sizes.push_back(static_cast<int32_t>(size));
  return sizes;
}

// Takes the largest allowed size that still fits, so allowed must be in ascending order. A rest
// below the smallest size still gets a whole smallest piece, and the pieces may together exceed
// length: 200 with 32, 64 and 128 gives 128, 64, 32.
std::vector<int32_t> SplitIntoPowerOfTwo(int32_t length, std::span<const int32_t> allowed) {
  std::vector<int32_t> pieces;
  if (allowed.empty() || allowed[0] <= 0) return pieces;
  for (int64_t rest = length; rest > 0;) {
    int32_t piece = allowed[0];
    for (int32_t size : allowed)
      if (size <= rest) piece = size;
    pieces.push_back(piece);
    rest -= piece;
  }
  auto allowedSize = [&](int64_t size) {
    for (int32_t a : allowed)
      if (a == size) return true;
    return false;
  };
  // Equal pieces at the end are joined while the double is allowed. For 250 the pieces 128, 64,
  // 32, 32 become 128, 64, 64 and then 128, 128, where it stops because 256 is not in the list.
  while (pieces.size() >= 2 && pieces[pieces.size() - 1] == pieces[pieces.size() - 2] &&
         allowedSize(2 * static_cast<int64_t>(pieces.back()))) {
    const int32_t merged = 2 * pieces.back();
    pieces.pop_back();
    pieces.back() = merged;
  }
  return pieces;
}
