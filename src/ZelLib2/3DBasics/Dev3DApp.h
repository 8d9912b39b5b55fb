// The Direct3D basics over the device layer: the application object that owns
// the engine, the screen (one initialised renderer with its frame operations,
// view set-up and render-target stack), the vertex batches through which every
// triangle is drawn, and the textures that make their device texture on demand
// and fill it from level 0 down the mip chain.
//
// Device-bound objects hang in their owner's list (screens under the
// application, batches and textures under their screen). Their device objects
// live in the draw device's store: when it goes, the lost-device callbacks drop
// them, and they are made again on the next request.
//
// Every device call is checked: a failure raises ED3DError with the
// operation's name and the layer's result code (2: the device is lost).
//
// Textures are upright: texture row 0 is the picture's top row, as in the
// bitmaps, and v runs from the top.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "Dev3DCore.h"
#include "kxGeometry.h"
#include "qpTime.h"
#include "qpTypes.h"

class ED3DError : public TCommonException {
public:
  ED3DError(std::string operation, int32_t code) : TCommonException(std::move(operation)), Code(code) {}
  int32_t Code;
};

class TD3DObjectList;

class TD3DObject : public TCommonObject {
public:
  // Releases the object's device resources (lists extend it to their children).
  virtual void ReleaseAll() { ReleaseResources(); }
  virtual TD3DObjectList* GetOwner() = 0;
  // The owner is going away or unlinked this object: forget it.
  virtual void OwnerGone() = 0;
  // Drops every device object held.
  virtual void ReleaseResources() = 0;

  // Joins the owner's list at its end.
  void AfterConstruction() override;
  // Leaves the owner's list; asserts that the links agree with the owner's ends.
  void Unlink();

  TD3DObject* Next() const { return FNext; }

protected:
  void Dispose() override;

private:
  friend class TD3DObjectList;
  TD3DObject* FPrev = nullptr;
  TD3DObject* FNext = nullptr;
  TD3DObjectList* FLinkedOwner = nullptr;
};

class TD3DObjectList : public TD3DObject {
public:
  // Own resources, then each child's, first to last (one level).
  void ReleaseAll() override;
  // Unlinks the first child until none is left.
  void RemoveAll();
  TD3DObject* First() const { return FFirst; }
  TD3DObject* Last() const { return FLast; }

private:
  friend class TD3DObject;
  TD3DObject* FFirst = nullptr;
  TD3DObject* FLast = nullptr;
};

class TD3DApp;
class TD3DScreen;
class TVertexBuffer;
class TCustomTexture;

// Makes a screen's renderer; the default asks the engine.
using TRendererHook = std::function<T3DRenderer*(TD3DApp* app, TDrawDevice* device, const T3DRendererParams& params)>;
// Runs a screen's release procedure; the default runs it at once.
using TDeviceCallHook = std::function<void(const std::function<void()>& procedure, TD3DScreen* screen)>;

class TD3DApp : public TD3DObjectList {
public:
  // Asks EngineFactory for the engine (none when it is unset or gives none).
  TD3DApp();

  // True for an existing application that has an engine.
  static bool IsUsable(const TD3DApp* app) { return app && app->FEngine; }
  T3DEngine* Engine() const { return FEngine; }
  // The adapter's display mode; on a failure the engine is dropped for good.
  bool CheckDisplayMode(T3DDisplayMode& mode, int32_t adapter);

  TRendererHook RendererHook;
  TDeviceCallHook DeviceCallHook;

  TD3DObjectList* GetOwner() override { return nullptr; }
  void OwnerGone() override {}
  void ReleaseResources() override { FreeAndNil(FEngine); }

protected:
  void Dispose() override;

private:
  T3DEngine* FEngine = nullptr;
};

class TRenderTargetWrapper : public TCommonObject {
public:
  TRenderTargetWrapper(TPoint offset, T3DSurface* surface) : Offset(offset), Surface(surface) {}
  TPoint Offset;
  T3DSurface* Surface;
};

class TD3DScreen : public TD3DObjectList {
public:
  // Asserts an application with an engine.
  explicit TD3DScreen(TD3DApp* app);

  // Releases what an earlier initialisation made, then makes a renderer for the
  // draw device: windowed with rect's size, or exclusive with the display
  // mode's. Raises ED3DError when no renderer can be made.
  void Init(TDrawDevice* device, const TRect& rect, bool exclusive);
  // Frees the batch, the renderer and the render-target stack; children keep
  // their device objects.
  void Release() { ReleaseAll(); }

  TD3DApp* App() const { return FApp; }
  // The engine, or null once the application dropped it.
  T3DEngine* GetEngine() const { return FApp ? FApp->Engine() : nullptr; }
  T3DRenderer* GetRenderer() const { return FRenderer; }
  TVertexBuffer* Batch() const { return FBatch; }
  int32_t RenderTargetDepth() const { return static_cast<int32_t>(FStack.size()); }
  TRect GetTargetRect();
  const TRect& ScreenRect() const { return FScreenRect; }
  int32_t BackBufferWidth() const { return FBackWidth; }
  int32_t BackBufferHeight() const { return FBackHeight; }
  int32_t MaxTextureWidth() const { return FMaxTexWidth; }
  int32_t MaxTextureHeight() const { return FMaxTexHeight; }
  int32_t Adapter() const { return FAdapter; }
  bool Exclusive() const { return FExclusive; }
  const T3DDisplayMode& DisplayMode() const { return FDisplayMode; }
  const T3DRendererParams& RendererParams() const { return FParams; }
  TPoint TargetOffset() const { return FOffset; }
  int32_t LastResult() const { return FLastResult; }
  const std::string& LastOperation() const { return FLastOperation; }
  // The shader level of the screen's adapter; 0 once the engine is gone.
  int32_t GetShaderLevel();

  void Clear(uint32_t color);
  void ClearRect(const TRect& rect, uint32_t color);
  void ClearZ(uint32_t color);
  void BeginScene(bool clear);
  void EndScene(bool present);
  void SetViewport(const TRect& rect, float minDepth, float maxDepth);
  void SetView2D(float left, float top, float width, float height);
  void SetView3D(float left, float top, float width, float height, float refWidth, float refHeight);
  TPoint3F PixelToClip(const TPoint3F& point) const;
  void PushRenderTarget(TCustomTexture* texture) { SetRenderTarget(texture, 0, 0); }
  // With a texture: pushes its level 0 as the target showing the area at (x, y);
  // with null: pops back to the previous target (the back buffer stays).
  void SetRenderTarget(TCustomTexture* texture, int32_t x, int32_t y);
  // Stores the operation and code; raises ED3DError unless the code is 0.
  void CheckResult(const std::string& operation, const std::string& text, int32_t code);

  // The drawing operations; each flushes the screen's batch at its end.
  void DrawColorQuad(const TPoint3F& p1, const TPoint3F& p2, const TPoint3F& p3, const TPoint3F& p4, uint32_t c1,
                     uint32_t c2, uint32_t c3, uint32_t c4);
  // Corner (x, y) of the quad = origin + (x - anchor.X) a + (y - anchor.Y) b for
  // the first source rectangle; texture i takes its own rectangle's corners.
  void DrawTextures(std::span<TCustomTexture* const> textures, const TPoint3F& origin, const TPointF& anchor,
                    const TPoint3F& a, const TPoint3F& b, std::span<const TRectF> sourceRects, uint32_t c1,
                    uint32_t c2, uint32_t c3, uint32_t c4);
  // A 4 x 4 grid of three textures: points 0..15 for texture 0, 16..31 for
  // textures 1 and 2; the four inner points in inner, the rest in border.
  void DrawGrid(std::span<TCustomTexture* const> textures, const TPoint3F& origin, const TPointF& anchor,
                const TPoint3F& a, const TPoint3F& b, std::span<const TPointF> texels, uint32_t inner,
                uint32_t border);
  void DrawTexture(TCustomTexture* texture, const TPoint3F& origin, const TPointF& anchor, const TPoint3F& a,
                   const TPoint3F& b, const TRectF& sourceRect);

  TD3DObjectList* GetOwner() override { return FApp; }
  void OwnerGone() override { FApp = nullptr; }
  // Only the screen's own device objects.
  void ReleaseAll() override { ReleaseResources(); }
  void ReleaseResources() override;

protected:
  void Dispose() override;

private:
  void FreeDeviceObjects();
  void ReadAdapter(const TRect& rect);
  void MakeRenderer(TDrawDevice* device);
  void ApplyTargetView();
  T3DRenderer* CheckedRenderer(const char* operation);
  void CheckRenderer(const std::string& operation, bool ok);

  TD3DApp* FApp;
  T3DRenderer* FRenderer = nullptr;
  TVertexBuffer* FBatch = nullptr;
  T3DDisplayMode FDisplayMode;
  T3DRendererParams FParams;
  int32_t FAdapter = 0;
  int32_t FMaxTexWidth = 0, FMaxTexHeight = 0;
  int32_t FLastResult = 0;
  std::string FLastOperation;
  bool FExclusive = false;
  TRect FScreenRect{};
  int32_t FBackWidth = 0, FBackHeight = 0;
  std::vector<TRenderTargetWrapper*> FStack;
  TPoint FOffset{};
  uint32_t FClearColor = 0;  // never set
};

// The diagnostic log of failed device calls ("dxdbg.log" in the current
// folder), a build setting that is off in this build.
#ifdef KX_D3D_DIAGNOSTIC_LOG
constexpr bool DiagnosticLogOn = true;
#else
constexpr bool DiagnosticLogOn = false;
#endif
// The three lines of a failure: the text; two spaces, the time stamp
// ("dd Mon yyyy hh:mm:ss", the day padded with a blank), " at " and the
// quoted operation; an empty line.
std::string DiagnosticLogLines(const std::string& text, const std::string& operation, const TSystemTime& time);
// Appends them to the file, made when it can't be opened for appending.
void AppendDiagnosticLog(const std::string& fileName, const std::string& text, const std::string& operation);

using TTriangle2D = std::array<TPointF, 3>;
using TTriangle3D = std::array<TPoint3F, 3>;
using TTriangleColors = std::array<uint32_t, 3>;

class TVertexBuffer : public TD3DObject {
public:
  static constexpr int32_t MaxTextures = 7;
  static constexpr int32_t DefaultCapacity = 1024;

  // Raises ED3DError ("Screen Not Assigned", 3) without a screen.
  explicit TVertexBuffer(TD3DScreen* screen);

  // Room for n triangles with sets texture coordinate sets: a list that holds
  // n already only lowers its limit.
  void Allocate(int32_t triangles, int32_t sets);
  void BeginBatch(std::span<TCustomTexture* const> textures, const TPointF& origin, const TPointF& xAxis,
                  const TPointF& yAxis);
  void BeginUntextured() { BeginBatch({}, {}, {}, {}); }
  void BeginTexture(TCustomTexture* texture, const TPointF& origin, const TPointF& xAxis, const TPointF& yAxis);
  // Draws the collected triangles in one call (its result is not reported) and
  // empties the batch.
  void Flush();

  // p: pixel points; s: frame-space points of texture set 0.
  void AddTriangle(const TTriangle2D& p, const TTriangle2D& s, const TTriangleColors& c);
  void AddMappedTriangle(const TTriangle2D& p, const TTriangleColors& c);
  // Base colour with alpha trunc(a) (0..255).
  void AddAlphaTriangle(const TTriangle2D& p, const std::array<float, 3>& a);
  void AddTriangle3D(const TTriangle3D& p, const TTriangle2D& s, const TTriangleColors& c);
  // Points already in normalised space, set 0 stored unchanged; no flush.
  void AddClipTriangle(const TTriangle3D& p, const std::array<T3DTexCoord, 3>& uv, const TTriangleColors& c);
  // Set `set` of the three vertices at the current triangle, then the next one.
  void SetTexCoords(int32_t set, const std::array<T3DTexCoord, 3>& uv);
  // texels[j]: one texel point per texture for vertex j, k entries each.
  void AddMultiTriangle(const TTriangle3D& p, const std::array<std::span<const TPointF>, 3>& texels,
                        const TTriangleColors& c, int32_t k);

  TD3DScreen* Screen() const { return FScreen; }
  T3DVertexList* VertexList() const { return FList; }
  int32_t Capacity() const { return FCapacity; }
  int32_t Limit() const { return FLimit; }
  int32_t Count() const { return FCount; }
  int32_t TextureCount() const { return FTexCount; }

  bool AlphaModulation = true;
  bool AlternativeBlend = false;
  uint32_t BaseColor = 0xFF000000;

  TD3DObjectList* GetOwner() override;
  void OwnerGone() override { FScreen = nullptr; }
  void ReleaseResources() override;

protected:
  void Dispose() override;

private:
  void MakeList(int32_t triangles, int32_t sets);
  // Flushes a full batch and goes on with the same textures and frame.
  void MakeRoom();
  T3DVertex* NextTriangle();
  void AddFramed(const TTriangle3D& p, const TTriangle2D& s, const TTriangleColors& c);
  uint32_t DrawFlags() const;

  TD3DScreen* FScreen;
  T3DVertexList* FList = nullptr;
  int32_t FSets = 0;
  int32_t FCapacity = 0;
  int32_t FLimit = 0;
  int32_t FCount = 0;
  std::vector<TCustomTexture*> FTextures;
  int32_t FTexCount = 0;
  TFrame2D FFrame;
  std::vector<T3DVertex> FVertices;
};

// The class handed to the texture-creation hook.
class TDefFuncs {};
// Called by every GetDeviceTexture: created is true after an attempt to make
// the device texture, false when it existed or the size is 0.
using TTextureCreationHook = void (*)(const TDefFuncs& funcs, uint8_t kind, bool created);
extern TTextureCreationHook TextureCreationHook;

class TCustomTexture : public TD3DObject {
public:
  // Raises ED3DError ("Screen Not Assigned", 3) without a screen.
  explicit TCustomTexture(TD3DScreen* screen);

  void SetKind(uint8_t kind);
  void SetSize(int32_t width, int32_t height);
  void SetMips(bool flag);
  // Makes the device texture when there is none and the screen has a renderer
  // (kind 0 is filled at once); null without a renderer.
  virtual T3DTexture* GetDeviceTexture();
  // Locks rect (clipped to the level) of a level as a bitmap, rows from the top.
  bool LockLevel(const TRect& rect, TSysBitmap*& bitmap, int32_t level);
  // Fills level 0 (FillTopLevel) and reduces every lower level from the one above.
  virtual void Upload();
  virtual void Preload();
  void Draw(const TPointF& position, const TPointF& anchor, const TPointF& xAxis, const TPointF& yAxis,
            const TRectF& sourceRect);
  void Draw3D(const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis, const TPoint3F& yAxis,
              const TRectF& sourceRect);
  void SetTexCoord(T3DVertex& vertex, int32_t set, float u, float v) const;

  TD3DScreen* Screen() const { return FScreen; }
  T3DTexture* DeviceTexture() const { return FDevTex; }
  uint8_t Kind() const { return FKind; }
  int32_t PictureWidth() const { return FPicWidth; }
  int32_t PictureHeight() const { return FPicHeight; }
  int32_t TextureWidth() const { return FTexWidth; }
  int32_t TextureHeight() const { return FTexHeight; }
  double StepX() const { return FStepX; }
  double StepY() const { return FStepY; }
  bool Mips() const { return FMips; }

  float LodBias = 0;
  bool AlphaFlag = false;
  bool PointSampling = false;
  uint8_t Alpha = 255;

  TD3DObjectList* GetOwner() override;
  void OwnerGone() override { FScreen = nullptr; }
  void ReleaseResources() override { FreeAndNil(FDevTex); }

protected:
  void Dispose() override;
  // Writes the picture into the locked level-0 bitmap.
  virtual void FillTopLevel(TSysBitmap* bitmap) = 0;

private:
  // LockLevel, also giving the surface that was locked.
  bool LockLevelSurface(const TRect& rect, TSysBitmap*& bitmap, int32_t level, T3DSurface*& surface);
  TD3DScreen* FScreen;
  T3DTexture* FDevTex = nullptr;
  uint8_t FKind = tkColorAlpha;
  int32_t FPicWidth = 0, FPicHeight = 0;
  int32_t FTexWidth = 0, FTexHeight = 0;
  double FStepX = 0, FStepY = 0;
  bool FMips = false;
  bool FMipsAsked = false;
};

// NextPowerOfTwo(n), at least 32, with step = 1 / the result; 0 and step 0 for
// n of 0 or less.
int32_t TextureSizeFor(int32_t n, double& step);
// min, 2 min, 4 min, ... up to max.
std::vector<int32_t> PowerOfTwoSizes(int32_t min, int32_t max);
// Covers length with allowed sizes (ascending), largest first, the last piece
// overhanging when none fits; equal last pieces merge while twice is allowed.
std::vector<int32_t> SplitIntoPowerOfTwo(int32_t length, std::span<const int32_t> allowed);
