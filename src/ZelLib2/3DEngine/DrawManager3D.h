// The Direct3D drawer: the show's frames through the Direct3D basics.
//
// Pictures are multi-textures (tiles from pools) kept with the shared picture,
// one per way of drawing it; rectangles and gradients are coloured quads, the
// larger ones with a soft edge; video frames are three planes on the device
// turned into RGB by pixel shaders (one grey plane where the device has none);
// an optional unsharp-mask pass goes over the whole frame.
//
// Threads and locks. The device is made, re-made and released on the GUI
// thread (InitDevice, CloseDevice, ReleaseDevice, Dispose); frames are drawn on
// the engine thread; pictures are preloaded and unloaded on the slide loader's.
// The drawer lock is held by all of them, drawing included, so the screen and
// its objects are only ever used by one thread at a time; a preload leaves it
// in the pause after each tile. Lock order: the draw controller's lock, the
// drawer lock, the picture's store lock or the frame-image lock, a frame
// image's monitor, the device layer's lock.
//
// Device errors become the drawing interface's two exceptions: a lost device
// releases the device object and raises EDeviceLost, anything else raises
// EDeviceError; the window's draw controller initialises again. A texture
// that cannot be made (video memory) is skipped for that frame, and a present
// that fails otherwise is tried again with the next frame: neither ends the show.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Dev3DApp.h"
#include "Dev3DBoxExt.h"
#include "Dev3DBuffer.h"
#include "Dev3DEffects.h"
#include "Dev3DExt.h"
#include "kxDrawManager2.h"
#include "kxVideoSource.h"

class TD3DDrawer;
class T3DYUV;

// The global Direct3D application object, made on the first call with create
// set; null when none was made or Direct3D cannot be used.
TD3DApp* GetD3DApp(bool create);

// Turns a device error caught at place into the drawer's exceptions: nothing
// for code 0; code 2 marks the drawer's device lost (the GUI thread releases
// it before it initialises again), logs "raise device lost: " + place and
// raises EDeviceLost; any other code raises EDeviceError. Both carry the
// error's operation ("Can`t Init": no device can be made now).
void RaiseDeviceError(const ED3DError& error, TD3DDrawer* drawer, const std::string& place);

// One way of drawing a picture: its multi-texture under its key.
class TTextureWrapper : public TCommonObject {
public:
  TTextureWrapper(WideString key, TMultiTexture6* texture) : Key(std::move(key)), Texture(texture) {}
  const WideString Key;
  TMultiTexture6* const Texture;

protected:
  void Dispose() override;
};

// The multi-textures of one picture made by one drawer; kept in the attached
// objects of the picture's shared store. Used under that store's lock.
class TTextureStore2 : public TCommonObject {
public:
  explicit TTextureStore2(uint64_t drawerId) : DrawerId(drawerId) {}
  TMultiTexture6* Find(const WideString& key) const;
  void Add(const WideString& key, TMultiTexture6* texture);
  int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
  const uint64_t DrawerId;

protected:
  void Dispose() override;

private:
  std::vector<TTextureWrapper*> FEntries;
};

// "MultiTexID: " + mip level + ":" + columns + ":" + rows + ":" + smooth edges
// (1/0) + ":" + mip flag (1/0).
WideString MultiTextureKey(const TImageDrawParams& params);
// Opacity, filtering and mip settings of the parameters into the multi-texture.
void ApplyImageParams(TMultiTexture6* texture, const TImageDrawParams& params);
// Opacity in percent, clamped to 0..100, as an alpha byte (2.55 per percent,
// to nearest, ties to even).
uint8_t OpacityToAlpha(float opacity);

// A plane texture of a frame image: written by locking, never filled or
// uploaded from a picture; when its device texture goes, the frame's content
// is marked lost (not yet valid).
class TFramePlaneTexture : public TCustomTexture {
public:
  T3DYUV* Frame = nullptr;  // under the frame-image lock
  void Upload() override {}
  void ReleaseResources() override;

protected:
  TFramePlaneTexture(TD3DScreen* screen, uint8_t kind, int32_t width, int32_t height);
  void FillTopLevel(TSysBitmap* bitmap) override {}
};

// One byte of luminance per texel.
class TVideoTexture : public TFramePlaneTexture {
public:
  TVideoTexture(TD3DScreen* screen, int32_t width, int32_t height)
      : TFramePlaneTexture(screen, tkLuminance, width, height) {}
};

// The single plane of a grey frame image: 16-bit 5-6-5 texels.
class TGrayScaleTexture : public TFramePlaneTexture {
public:
  TGrayScaleTexture(TD3DScreen* screen, int32_t width, int32_t height)
      : TFramePlaneTexture(screen, tkColor16, width, height) {}
};

// A video frame image whose planes are device textures that the decoder
// writes by locking them. Lock, unlock, finish and release run inside the
// image's monitor; a release waits until no plane is locked, so the device
// never goes under a plane being written. Drawing takes no monitor.
class T3DYUV : public TYUVImage {
public:
  T3DYUV(int32_t width, int32_t height);

  bool LockPlane(int32_t plane, TPlaneLock& lock) override;
  void UnlockPlane(int32_t plane, const TPlaneLock& lock) override { Unlock(plane); }
  // False while released, or when the plane's texture or its lock is gone.
  bool Unlock(int32_t plane);
  void FinishFrame() override;
  // Waits until no plane is locked, then stores the flag (true: no plane can
  // be locked or preloaded).
  void SetReleased(bool released);

  TVideoTexture* YTexture() const { return FTextures[0]; }
  TVideoTexture* UTexture() const { return FTextures[1]; }
  TVideoTexture* VTexture() const { return FTextures[2]; }
  TGrayScaleTexture* GreyTexture() const { return FGrey; }
  TD3DDrawer* Drawer() const { return FDrawer; }
  int32_t LockCount() const { return FLockCount; }
  bool Released() const { return FReleased; }
  int32_t PaddedWidth() const { return FPaddedWidth; }
  int32_t PaddedHeight() const { return FPaddedHeight; }

  // The plane's padding: every row's last written byte repeated to the lock's
  // width, then the last row, padded, repeated down to the lock's height.
  // written: the plane's frame size.
  static void PadPlane(uint8_t* const* rows, const TSize& written, const TSize& locked);

protected:
  void Dispose() override;

private:
  friend class TD3DDrawer;
  // The drawer's set-up: planes made by CreateYUVImage.
  void SetPlanes(TD3DDrawer* drawer, TVideoTexture* y, TVideoTexture* u, TVideoTexture* v, TGrayScaleTexture* grey);
  // Waits until no plane is locked, frees the textures, forgets the drawer.
  // Caller holds the frame-image lock.
  void FreeTextures();
  TCustomTexture* PlaneTexture(int32_t plane) const;
  TSize LockSize(int32_t plane) const;

  TD3DDrawer* FDrawer = nullptr;
  TVideoTexture* FTextures[3] = {};
  TGrayScaleTexture* FGrey = nullptr;
  TSysBitmap* FLocked[4] = {};
  T3DSurface* FLockedSurface[4] = {};
  int32_t FLockCount = 0;
  int32_t FPaddedWidth, FPaddedHeight;
  bool FReleased = false;
};

// The colour constants of the video shaders.
constexpr float VideoCrv = 1.596f, VideoCgv = 0.813f, VideoCgu = 0.391f, VideoCbu = 2.018f, VideoScy = 1.1643835f;

// A single flat mask over a full-screen viewport multiplies the content
// straight into the target instead of through the mask buffer (a build setting).
constexpr bool MaskedViewportDirectPathOn = true;

class TD3DDrawer : public TDeviceDrawer {
public:
  explicit TD3DDrawer(TD3DApp* app);

  int32_t BeginDraw() override;
  void EndDraw() override;
  void GetDeviceRect(TRect& rect) override;
  void InitDevice(TCommonObject* device, const TRect& rect, bool exclusive) override;
  void CloseDevice() override;
  void PreloadImage(TImage* image, const TImageDrawParams& params) override;
  void UnloadImage(TImage* image) override;
  void ReleaseShapeCache(TShapeFillParams& fill) override {}
  void SetShowSize(const TSize& size) override;
  void Clear(TColorARGB color) override;
  void ClearRect(TColorARGB color, const TRect& rect) override;
  void ClearZ(float value) override;
  // An item with the masked-composition flag is rendered into the effecter's
  // tiles and copied to the screen, unless it is drawn inside a tile pass.
  void Draw(TDrawItem* item) override;
  void DrawTransition(TDrawItem* first, TDrawItem* second, TZelFilter* filter, bool noEffect) override;
  void DrawImage(TImage* image, const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                 const TPoint3F& yAxis, const TImageDrawParams& params) override;
  void DrawGradient(const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis, const TPoint3F& yAxis,
                    TShapeFillParams& fill) override;
  TYUVImage* CreateYUVImage(int32_t width, int32_t height) override;
  void DrawYUVImage(TYUVImage* frame, const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                    const TPoint3F& yAxis, const TVideoDrawParams& params) override;
  void FillRect(const TPointF& p1, const TPointF& p2, TColorARGB color) override;
  void DrawViewPort(TDrawItem* item, const TViewPortLayer* layers, int32_t count, TImage* background,
                    uint32_t backgroundColor, bool fill) override;
  void BeginUnsharp() override;
  void EndUnsharp(uint8_t threshold, float amount) override;
  bool CopyToBitmap(TSysBitmap* bitmap) override;
  void SetViewport(const TRect& rect, const TSize& size) override;
  void ReleaseDevice() override;
  void MapFrameRect(TRect& frameRect, int32_t column, int32_t row) override;

  // 0 no version-2 pixel shaders, 1 an Intel adapter without version 3, 2 full.
  int32_t GetShaderLevel();
  // The picture's multi-texture for these parameters, made and stored on
  // first use; null when the picture has no bitmap at the mip level.
  TMultiTexture6* GetImageTexture(TImage* image, const TImageDrawParams& params);

  // Whether a single flat full-screen mask may skip the mask buffer; the
  // build's setting, switched off only to compare the two paths.
  bool DirectViewPortPath = MaskedViewportDirectPathOn;

  TD3DScreen* Screen() const { return FScreen; }
  const TRect& ShowRect() const { return FShowRect; }
  TRenderTargetTexture* UnsharpTarget() const { return FUnsharpTarget; }
  TRenderTargetD3DEffecter* Effecter() const { return FEffecter; }
  TD3DBuffer* ContentBuffer() const { return FContentBuffer; }
  TD3DBuffer* MaskBuffer() const { return FMaskBuffer; }
  bool InTilePass() const { return FInTilePass; }
  // Renders the item into every tile of the effecter; the controller for the
  // effect's mesh.
  TD3DTriController* RenderItemToTiles(TDrawItem* item, bool edgeCopy);
  bool Exclusive() const { return FExclusive; }
  int32_t FrameImageCount();
  // Set by a lost device until the next initialisation or close releases it.
  bool DeviceLost() const { return FDeviceLost; }
  void MarkDeviceLost();
  TCriticalSection& Lock() { return *FLock; }
  uint64_t Id() const { return FId; }

protected:
  void Dispose() override;

private:
  friend class T3DYUV;
  TMultiTexture6* CreateImageTexture(TSysBitmap* bitmap, const TImageDrawParams& params);
  // This drawer's textures in the picture's store, or null. Caller holds the store lock.
  TTextureStore2* TextureStore(TBitmapStore* store) const;
  // The picture's multi-texture for these parameters when one was made, else null.
  TMultiTexture6* FindImageTexture(TImage* image, const TImageDrawParams& params) const;
  // The pause after each preloaded tile (1 ms and the load callback, with the
  // drawer as sender), out of the drawer lock, so that frames and device work
  // go on while a large picture is preloaded. Caller holds the lock once.
  void PausePreload();
  void ApplyUnsharp(uint8_t threshold, float amount);
  void ReleaseLostDevice();
  void MakeShaders();
  void MakeUnsharpTarget();
  // The effecter and the two composition buffers for the screen's rectangle.
  void MakeCompositionTargets();
  // Draws the item being rendered into the effecter's current tile.
  void DrawTileCallback(TCustomD3DEffecter* effecter, const TRect& clip);
  // The view of the current render target: the viewport's corner moved by the
  // target's, the target's size, the viewport size as reference.
  void SetTargetView();
  // The transition's frame once its effect is known and running.
  void DrawEffectFrame(TDrawItem* first, TDrawItem* second, TDrawFilter* effect);
  // The item rendered into the tiles and drawn back through the effect's mesh.
  void DrawThroughEffect(TDrawItem* item, TDrawFilter* effect);
  // The viewport's masks over its content in the effecter's current tile.
  void ComposeViewPort(TDrawItem* item, const TViewPortLayer* layers, int32_t count, TImage* background,
                       uint32_t backgroundColor, bool fill);
  void DrawViewPortBackground(int32_t tile, TImage* background, uint32_t backgroundColor, bool fill);
  // One flat mask over a full-screen viewport, with the direct path allowed.
  bool TakesDirectViewPortPath(const TViewPortLayer* layers, int32_t count) const;
  // A render target that cannot be made (video memory) only skips the
  // composition of the frame, logged once; a lost device raises.
  void CompositionFailed(const ED3DError& error, const char* place);
  // Device textures for the frame images made before this initialisation.
  void RestoreFrameImages();
  // Frees the textures that frame images left behind when they went.
  void FreeOrphans();
  // A device error inside a drawing operation: a lost device raises; anything
  // else (a texture that could not be made) skips the drawing, logged once.
  void DrawingFailed(const ED3DError& error, const char* place);
  void DrawQuad(const TPoint3F& tl, const TPoint3F& tr, const TPoint3F& bl, const TPoint3F& br, TColorARGB ctl,
                TColorARGB ctr, TColorARGB cbl, TColorARGB cbr);
  void DrawImageTexture(TImage* image, const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                        const TPoint3F& yAxis, const TImageDrawParams& params);
  void DrawShaderFrame(T3DYUV* frame, const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                       const TPoint3F& yAxis, const TVideoDrawParams& params, TColorARGB color);

  TD3DApp* FApp;
  TD3DScreen* FScreen = nullptr;
  TRef<TTextureManager6> FTextureManager;
  TBoxAntialiaser* FAntialiaser = nullptr;
  std::vector<T3DYUV*> FFrameImages;          // under the frame-image lock
  std::vector<TCustomTexture*> FOrphans;      // under the frame-image lock
  TSize FShowSize{};
  TRect FShowRect{};
  bool FShowSizeSet = false;
  TOwned<TCriticalSection> FLock;
  bool FExclusive = false;
  TRenderTargetTexture* FUnsharpTarget = nullptr;
  TRenderTargetD3DEffecter* FEffecter = nullptr;
  TD3DBuffer* FContentBuffer = nullptr;
  TD3DBuffer* FMaskBuffer = nullptr;
  TDrawItem* FRenderedItem = nullptr;
  bool FInTilePass = false;
  bool FCompositionFailureLogged = false;
  int32_t FUnsharpShader = -1, FProgressiveShader = -1, FFieldShader = -1;
  uint64_t FId;
  bool FDeviceLost = false;
  bool FDrawingFailureLogged = false;
  bool FPresentFailureLogged = false;
};

void DrawManager3DInitialize();
void DrawManager3DFinalize();
