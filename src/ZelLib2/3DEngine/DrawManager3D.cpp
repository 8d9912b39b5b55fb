/*
 * Draws pictures, gradients and video through a TD3DScreen, and combines masked slides and
 * transitions by way of off-screen tiles. InitDevice builds the composition targets, shaders and
 * unsharp target and reopens the frame images; BeginDraw and EndDraw then bracket each frame. A
 * composed item travels from Draw or DrawTransition through RenderItemToTiles to DrawTileCallback,
 * which draws it once more, now with DrawViewPort allowed to combine masks. FLock covers work on
 * the device, while FrameImageLock covers the links between drawers and frame images, which other
 * threads may dispose. A lost device is marked and raised, and the next CloseDevice or InitDevice
 * releases it; other failures are raised, or logged once and the drawing skipped.
 */
#include "DrawManager3D.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "UnsharpShaders.h"
#include "TileBitmap.h"
#include "VideoShaders.h"
#include "kxDrawFilter2.h"
#include "kxLog.h"
#include "kxSaturate.h"
#include "qpLoadCallBack.h"
#include "qpThreads2.h"
#include "qpTime.h"

namespace {

// Made by the first GetD3DApp call that asks for creation and freed by DrawManager3DFinalize.
// Access goes through GlobalAppLock.
TD3DApp* GlobalApp = nullptr;
TCriticalSection* GlobalAppLock = nullptr;
// Guards every drawer's list of frame images and left textures, and the
// images' drawer pointers: images go on any thread.
TCriticalSection* FrameImageLock = nullptr;
// Each drawer takes a distinct id, starting at 1. The id marks the drawer's own texture store
// among the tags of a picture that several drawers may share.
std::atomic<uint64_t> NextDrawerId{1};

// Widens char by char, without decoding multibyte text.
WideString Wide(const std::string& text) { return {text.begin(), text.end()}; }

void LogLine(const std::string& text) {
  if (TLog* log = GetLog()) log->Add(Wide(text));
}

TPoint3F Add3(const TPoint3F& a, const TPoint3F& b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }
TPoint3F Scale3(const TPoint3F& v, float s) { return {v.X * s, v.Y * s, v.Z * s}; }

// The per-channel floor of the average of two colours.
TColorARGB AverageColor(TColorARGB a, TColorARGB b) {
  TColorARGB result = 0;
  // Each channel is added up on its own at the bottom of the word, so a sum of up to 510 cannot
  // carry into its neighbour. 0xFF and 0x00 give 0x7F.
  for (int32_t shift = 0; shift < 32; shift += 8)
    result |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
  return result;
}

// The colour's alpha times the opacity (percent, below 100), truncated.
TColorARGB WithOpacity(TColorARGB color, float opacity) {
  if (opacity >= 100) return color;
  // With opacity 50 and alpha 255 the product is 127.5, which becomes 127. The colour's own alpha
  // is scaled, so a half transparent colour gets fainter still.
  const uint32_t alpha = static_cast<uint32_t>(TruncToInt32(opacity * static_cast<double>(color >> 24) * 0.01));
  return (color & 0x00FFFFFFu) | std::min(alpha, 255u) << 24;
}

// NaN is caught first because std::clamp would hand it back unchanged; it counts as fully
// transparent.
float ClampedOpacity(float opacity) { return std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 100.0f); }

// A shader constant register holds four floats, so the two unused ones are sent as zero. The final
// 1 is the number of registers, not of floats.
void SetConstant(T3DRenderer* renderer, int32_t reg, float x, float y = 0) {
  const float value[4] = {x, y, 0, 0};
  renderer->SetPixelShaderConstants(reg, value, 1);
}

// The code of a failed renderer call: its own, or "Other" when it kept none.
int32_t FailedCode(T3DRenderer* renderer) { return renderer->LastResult() != rcOk ? renderer->LastResult() : rcOther; }

// A side of 800 becomes 1024, one of 1025 becomes 2048, and anything below 32, zero and negative
// sizes included, becomes 32.
int32_t RenderTargetSide(int32_t n) { return std::max(NextPowerOfTwo(std::max(n, 1)), 32); }

// Raises the drawer's exceptions for anything but the drawing interface's own.
template <class F>
void WithDeviceErrors(TD3DDrawer* drawer, const char* place, F&& body) {
  // The handlers are ordered: the drawing interface's own exceptions and EAbort are rethrown with
  // their type kept, before the last handler turns whatever Exception remains into an EDeviceError
  // that carries only the message.
  try {
    body();
  } catch (const ED3DError& e) {
    // This throws for every code but rcOk. An error that carries rcOk ends here, and the caller
    // goes on as if the body had finished.
    RaiseDeviceError(e, drawer, place);
  } catch (const EDeviceLost&) {
    throw;
  } catch (const EDeviceError&) {
    throw;
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& e) {
    throw EDeviceError(e.Message);
  }
}

}  // namespace

// Must run before GetD3DApp is called or a drawer is used, since both locks are dereferenced
// without a test.
void DrawManager3DInitialize() {
  GlobalAppLock = New<TCriticalSection>();
  FrameImageLock = New<TCriticalSection>();
}

// The application goes first, while both locks still exist. Drawers and frame images have to be
// gone by then, because their Dispose methods take FrameImageLock.
void DrawManager3DFinalize() {
  FreeAndNil(GlobalApp);
  FreeAndNil(FrameImageLock);
  FreeAndNil(GlobalAppLock);
}

// Creates the shared application at most once. One that turns out not to be usable stays in
// GlobalApp, so callers get nullptr and it is not built again with each call.
TD3DApp* GetD3DApp(bool create) {
  TLockGuard<TCriticalSection> lock(*GlobalAppLock);
  if (!GlobalApp && create) GlobalApp = New<TD3DApp>();
  return TD3DApp::IsUsable(GlobalApp) ? GlobalApp : nullptr;
}

// Turns a renderer error into the exceptions callers of the drawer expect: EDeviceLost for a lost
// device, EDeviceError for the rest. With rcOk it returns normally, so code after a call can still
// run. The drawer may be null, in which case nothing is marked.
void RaiseDeviceError(const ED3DError& error, TD3DDrawer* drawer, const std::string& place) {
  if (error.Code == rcOk) return;
  if (error.Code == rcDeviceLost) {
    // The device object is released on the GUI thread, by the next
    // initialisation or close: this may be the engine's thread.
    if (drawer) drawer->MarkDeviceLost();
    LogLine("raise device lost: " + place);
    throw EDeviceLost(error.Message);
  }
  throw EDeviceError(error.Message);
}

// --- Texture stores -----------------------------------------------------------------

void TTextureWrapper::Dispose() {
  Free(Texture);
  TCommonObject::Dispose();
}

// A linear search for the exact key; the first match wins.
TMultiTexture6* TTextureStore2::Find(const WideString& key) const {
  for (const TTextureWrapper* entry : FEntries)
    if (entry->Key == key) return entry->Texture;
  return nullptr;
}

// The store takes over the texture. Duplicate keys are not checked for, and Find would not reach a
// second entry, so look the key up first, as GetImageTexture does.
void TTextureStore2::Add(const WideString& key, TMultiTexture6* texture) {
  FEntries.push_back(New<TTextureWrapper>(key, texture));
}

void TTextureStore2::Dispose() {
  for (TTextureWrapper* entry : FEntries) Free(entry);
  FEntries.clear();
  TCommonObject::Dispose();
}

WideString MultiTextureKey(const TImageDrawParams& params) {
  // Holds the values that change the texture itself, such as "MultiTexID: 0:1:1:1:0" for level 0,
  // one frame and smooth edges without mip levels. Opacity, filtering and tint are left out
  // because they are set on the texture at each draw. The mip flag must stay the last character:
  // FindMultiTexture overwrites it.
  const std::string key = "MultiTexID: " + std::to_string(params.MipLevel) + ":" + std::to_string(params.FrameColumns) +
                          ":" + std::to_string(params.FrameRows) + ":" + (params.SmoothEdges ? "1" : "0") + ":" +
                          (params.MipFlag ? "1" : "0");
  return Wide(key);
}

// Maps percent to a byte by rounding: 20 gives 51 and 100 gives 255. Values outside 0 to 100 are
// clamped and NaN gives 0.
uint8_t OpacityToAlpha(float opacity) {
  return static_cast<uint8_t>(std::clamp(RoundToInt32(ClampedOpacity(opacity) * 2.55), 0, 255));
}

// One cached texture serves draws with different settings, so these have to be set again before
// each draw; otherwise the values of the previous one would still apply.
void ApplyImageParams(TMultiTexture6* texture, const TImageDrawParams& params) {
  texture->Alpha = OpacityToAlpha(params.Opacity);
  texture->PointSampling = params.Filtering == 0;
  texture->MipFlag = params.MipFlag;
  texture->LevelBias = params.LevelBias;
}

// --- Video textures ----------------------------------------------------------------

TFramePlaneTexture::TFramePlaneTexture(TD3DScreen* screen, uint8_t kind, int32_t width, int32_t height)
    : TCustomTexture(screen) {
  SetKind(kind);
  SetSize(width, height);
}

// Once the resources are gone the frame's pixels are too, so the image is flagged and DrawYUVImage
// skips it. The lock is needed because the image may be disposed on another thread, which clears
// Frame under the same lock.
void TFramePlaneTexture::ReleaseResources() {
  TCustomTexture::ReleaseResources();
  TLockGuard<TCriticalSection> lock(*FrameImageLock);
  if (Frame) Frame->ContentLost = true;
}

// --- Frame images --------------------------------------------------------------------

namespace {

// min(n + 8, the smallest power of two not below n).
int32_t PaddedSide(int32_t n) { return std::min(n + 8, NextPowerOfTwo(std::max(n, 1))); }

// Holds an image's monitor for a scope.
struct TDrawMonitorScope {
  explicit TDrawMonitorScope(TMonitor* monitor) : Monitor(monitor) { Monitor->Enter(); }
  ~TDrawMonitorScope() { Monitor->Leave(); }
  TMonitor* Monitor;
};

}  // namespace

// The padded size leaves room for the repeated edge texels. A width of 720 becomes 728, while 60
// becomes 64, because the power of two comes before 68.
T3DYUV::T3DYUV(int32_t width, int32_t height)
    : TYUVImage(width, height), FPaddedWidth(PaddedSide(width)), FPaddedHeight(PaddedSide(height)) {}

// Hands the textures over to the image and links each back to it. Either the three video planes or
// the grey one is expected, and GreyOnly follows from which. Call it under FrameImageLock, which
// guards the drawer pointer and the back links.
void T3DYUV::SetPlanes(TD3DDrawer* drawer, TVideoTexture* y, TVideoTexture* u, TVideoTexture* v,
                       TGrayScaleTexture* grey) {
  FDrawer = drawer;
  FTextures[0] = y;
  FTextures[1] = u;
  FTextures[2] = v;
  FGrey = grey;
  GreyOnly = grey != nullptr;
  for (TVideoTexture* t : FTextures)
    if (t) t->Frame = this;
  if (grey) grey->Frame = this;
}

// May return null, for a plane that this kind of image does not have or after the textures were
// freed.
TCustomTexture* T3DYUV::PlaneTexture(int32_t plane) const {
  KX_ASSERT(plane >= ypY && plane <= ypGrey);
  return plane == ypGrey ? static_cast<TCustomTexture*>(FGrey) : FTextures[plane];
}

// The chroma planes are half as large in each direction: a padded frame of 728 x 584 locks 364 x
// 292 for U and V. This is the padded size, not the part that the frame fills.
TSize T3DYUV::LockSize(int32_t plane) const {
  if (plane == ypU || plane == ypV) return {FPaddedWidth / 2, FPaddedHeight / 2};
  return {FPaddedWidth, FPaddedHeight};
}

// Opens a plane for writing and returns the address of its first row and the pitch. After true the
// caller must call Unlock for the same plane, since releasing the device waits for that. False
// means there is nothing to write to: the image is released, the plane is already locked, or it
// has no surface or no size.
bool T3DYUV::LockPlane(int32_t plane, TPlaneLock& lock) {
  TDrawMonitorScope inside(this);
  lock = {};
  if (FReleased) return false;
  TCustomTexture* texture = PlaneTexture(plane);
  if (FLocked[plane]) return false;  // a plane is written by one writer at a time
  // The device texture is made by the drawer on the GUI thread; a plane
  // without one is skipped.
  T3DTexture* device = texture ? texture->DeviceTexture() : nullptr;
  T3DSurface* surface = device ? device->GetSurface(0) : nullptr;
  if (!surface) return false;
  const TSize size = LockSize(plane);
  if (size.Width <= 0 || size.Height <= 0) return false;  // a one-pixel frame has no chroma to write
  TSysBitmap* bitmap = surface->Lock({0, 0, size.Width, size.Height}, false);
  if (!bitmap) return false;
  FLocked[plane] = bitmap;
  FLockedSurface[plane] = surface;
  // Counted only once the surface is really locked, so a failed attempt cannot hold up SetReleased
  // or FreeTextures, which wait for zero.
  ++FLockCount;
  lock.Bits = bitmap->ScanLine(0);
  // The distance between two rows is measured, since rows may lie further apart than their pixels
  // need. A single row has no second one to measure against, so its own byte length is used.
  lock.Pitch = bitmap->Height() > 1 ? static_cast<int32_t>(bitmap->ScanLine(1) - bitmap->ScanLine(0))
                                    : bitmap->Width() * bitmap->BytesPerPixel();
  return true;
}

// Repeats the last written column and row out to the locked size, one byte per texel. With 720 of
// 728 columns written, bytes 720 to 727 of each row take the value of byte 719. Rows must hold a
// pointer for each locked row.
void T3DYUV::PadPlane(uint8_t* const* rows, const TSize& written, const TSize& locked) {
  const int32_t w = std::min(written.Width, locked.Width), h = std::min(written.Height, locked.Height);
  if (w <= 0 || h <= 0) return;
  for (int32_t y = 0; y < h; ++y) std::memset(rows[y] + w, rows[y][w - 1], static_cast<size_t>(locked.Width - w));
  // The lower rows take the whole padded row: bilinear sampling at the frame's
  // corner reads the texel beyond both edges.
  for (int32_t y = h; y < locked.Height; ++y) std::memcpy(rows[y], rows[h - 1], static_cast<size_t>(locked.Width));
}

// Pads the plane, gives the surface back and lowers the count. FReleased is set only after the
// count has reached zero, so a lock that is still open does not meet the early return. False is
// returned as well for a plane that is not locked or when the surface's unlock fails.
bool T3DYUV::Unlock(int32_t plane) {
  TDrawMonitorScope inside(this);
  if (FReleased) return false;
  KX_ASSERT(FLockCount > 0);
  KX_ASSERT(plane >= ypY && plane <= ypGrey);
  // A reference into the array, so that setting it to null below frees the slot for the next
  // LockPlane.
  TSysBitmap*& bitmap = FLocked[plane];
  if (!bitmap) return false;
  if (plane != ypGrey) {
    // The size of the real picture, without the padding; odd sizes round down for chroma, so a
    // width of 719 has 359 chroma columns. The grey plane is left as it was written.
    const TSize written = plane == ypY ? TSize{Width, Height} : TSize{Width / 2, Height / 2};
    PadPlane(bitmap->ScanLines().data(), written, bitmap->Size());
  }
  const bool unlocked = FLockedSurface[plane]->Unlock(bitmap);
  bitmap = nullptr;
  FLockedSurface[plane] = nullptr;
  --FLockCount;  // the lock is given back either way
  return unlocked;
}

// Preloads the planes once the frame has been written. The monitor keeps SetReleased from changing
// the state in the middle of it; planes without a device texture are passed over.
void T3DYUV::FinishFrame() {
  TDrawMonitorScope inside(this);
  if (FReleased) return;
  for (TCustomTexture* t : {static_cast<TCustomTexture*>(FTextures[0]), static_cast<TCustomTexture*>(FTextures[1]),
                            static_cast<TCustomTexture*>(FTextures[2]), static_cast<TCustomTexture*>(FGrey)})
    if (t && t->DeviceTexture()) t->DeviceTexture()->Preload();
}

// Closes the image to writers or opens it again, after waiting until no plane is locked.
// ReleaseDevice calls this with FLock and FrameImageLock held, so a writer must not ask for either
// of them between LockPlane and Unlock, or both threads would wait for ever.
void T3DYUV::SetReleased(bool released) {
  TDrawMonitorScope inside(this);
  if (released == FReleased) return;
  while (FLockCount > 0) Wait();
  FReleased = released;
}

// Used when the drawer goes before the image. The image lives on without textures: PlaneTexture
// then returns null, LockPlane returns false, and the cleared FDrawer tells Dispose that nothing
// is left to hand over.
void T3DYUV::FreeTextures() {
  TDrawMonitorScope inside(this);
  while (FLockCount > 0) Wait();
  for (TVideoTexture*& t : FTextures) FreeAndNil(t);
  FreeAndNil(FGrey);
  FDrawer = nullptr;
}

// May run on any thread, so the textures are only moved to the drawer's orphan list here. The
// drawer frees them at its next InitDevice or BeginDraw, or in its own Dispose. No plane may be
// locked any more.
void T3DYUV::Dispose() {
  KX_ASSERT(FLockCount == 0);
  {
    // The textures belong to the drawer's screen, which another thread may be
    // using: the drawer frees them under its own lock.
    TLockGuard<TCriticalSection> lock(*FrameImageLock);
    // Null when the drawer has already freed the textures, or when CreateYUVImage failed before
    // SetPlanes.
    if (FDrawer) {
      auto& images = FDrawer->FFrameImages;
      images.erase(std::remove(images.begin(), images.end(), this), images.end());
      for (TVideoTexture*& t : FTextures)
        if (t) {
          // The texture outlives the image for a while. Without this, its ReleaseResources would
          // write ContentLost into a freed image.
          t->Frame = nullptr;
          FDrawer->FOrphans.push_back(std::exchange(t, nullptr));
        }
      if (FGrey) {
        FGrey->Frame = nullptr;
        FDrawer->FOrphans.push_back(std::exchange(FGrey, nullptr));
      }
      FDrawer = nullptr;
    }
  }
  TYUVImage::Dispose();
}

// --- The drawer ------------------------------------------------------------------------

TD3DDrawer::TD3DDrawer(TD3DApp* app)
    : FApp(app), FLock(MakeOwned<TCriticalSection>()), FId(NextDrawerId.fetch_add(1)) {
  FScreen = New<TD3DScreen>(app);
}

// Takes things down from the users to the used: frame images, device, orphaned textures, picture
// textures and composition targets, and the screen they were made on last.
void TD3DDrawer::Dispose() {
  DropFilterEffects();
  {
    TLockGuard<TCriticalSection> lock(*FrameImageLock);
    // This also clears each image's pointer to the drawer, so an image disposed later does not
    // reach back into a drawer that is gone.
    for (T3DYUV* image : FFrameImages) image->FreeTextures();
    FFrameImages.clear();
  }
  ReleaseDevice();
  FreeOrphans();
  if (FTextureManager) FTextureManager->Close();
  FTextureManager.Reset();
  FreeAndNil(FAntialiaser);
  FreeAndNil(FEffecter);
  FreeAndNil(FContentBuffer);
  FreeAndNil(FMaskBuffer);
  FreeAndNil(FUnsharpTarget);
  FreeAndNil(FScreen);
  TDeviceDrawer::Dispose();
}

int32_t TD3DDrawer::FrameImageCount() {
  TLockGuard<TCriticalSection> lock(*FrameImageLock);
  return static_cast<int32_t>(FFrameImages.size());
}

// The list is swapped out under the lock and freed outside it, so a thread that disposes an image
// waits only for the swap. InitDevice and BeginDraw call this while they hold FLock.
void TD3DDrawer::FreeOrphans() {
  std::vector<TCustomTexture*> orphans;
  {
    TLockGuard<TCriticalSection> lock(*FrameImageLock);
    orphans.swap(FOrphans);
  }
  for (TCustomTexture* t : orphans) Free(t);
}

int32_t TD3DDrawer::GetShaderLevel() { return FScreen->GetShaderLevel(); }

void TD3DDrawer::GetDeviceRect(TRect& rect) { rect = FScreen->GetTargetRect(); }

// Sets flags only, so it can be called in the middle of drawing. DeviceReady turning false also
// ends a running PreloadImage, and FDeviceLost makes the next CloseDevice release the device
// object.
void TD3DDrawer::MarkDeviceLost() {
  DeviceReady = false;
  FDeviceLost = true;
}

void TD3DDrawer::ReleaseLostDevice() {
  if (!FDeviceLost) return;
  // Cleared before the release, so one loss leads to one attempt even if the release throws.
  FDeviceLost = false;
  ReleaseDevice();
}

// Closes the screen and opens it again for the given window and rectangle. The device object is
// kept when neither the window nor the exclusive flag changed, and is replaced otherwise. The
// drawer keeps an object of its own made from the window, not the one passed in.
void TD3DDrawer::InitDevice(TCommonObject* device, const TRect& rect, bool exclusive) {
  // FLock has to be recursive: CloseDevice and ReleaseDevice take it again on this thread.
  TLockGuard<TCriticalSection> lock(*FLock);
  CloseDevice();
  TSysDevice* given = dynamic_cast<TSysDevice*>(device);
  KX_ASSERT(given);
  TSysDevice* fresh = New<TSysDevice>(given->TargetWindow());
  // Read only after CloseDevice, which may have released the device object.
  TSysDevice* kept = dynamic_cast<TSysDevice*>(DeviceObject);
  if (!kept || kept->TargetWindow() != fresh->TargetWindow() || exclusive != FExclusive) {
    ReleaseDevice();
    DeviceObject = fresh;
    FExclusive = exclusive;
  } else {
    Free(fresh);
  }
  // With an empty rectangle the device object is in place but the screen is not opened, and
  // DeviceReady stays false.
  if (RectIsEmpty(rect)) return;
  WithDeviceErrors(this, "init", [&] {
    FreeOrphans();
    // The order matters: the targets are sized from the screen rectangle that Init sets up, the
    // shaders need its renderer, and MakeUnsharpTarget looks at the result of MakeShaders.
    FScreen->Init(static_cast<TSysDevice*>(DeviceObject), rect, exclusive);
    DeviceRect = FScreen->ScreenRect();
    MakeCompositionTargets();
    MakeShaders();
    MakeUnsharpTarget();
    RestoreFrameImages();
    // Set last, so a failure in any step above leaves the drawer not ready.
    DeviceReady = true;
  });
}

void TD3DDrawer::MakeShaders() {
  // -1 stands for a program that was not made. DrawYUVImage and MakeUnsharpTarget test for it, so
  // it must be in place before the early return.
  FUnsharpShader = FProgressiveShader = FFieldShader = -1;
  const int32_t level = GetShaderLevel();
  if (level == 0) return;  // version-2 programs cannot be made: grey video, no unsharp pass
  T3DRenderer* renderer = FScreen->GetRenderer();
  // Makes one program and throws through CheckResult when the renderer refuses it, which makes the
  // whole InitDevice fail.
  auto make = [&](const std::string& code, int32_t& index) {
    FScreen->CheckResult("CreatePixelShader", renderer->GetLastErrorText(),
                         renderer->CreatePixelShader(code, index) ? rcOk : FailedCode(renderer));
  };
  if (level == 2) make(UnsharpShader(), FUnsharpShader);
  make(ProgressiveYUVShader(), FProgressiveShader);
  make(FieldYUVShader(), FFieldShader);
}

// Makes the texture that a frame is drawn into before the unsharp pass. A back buffer of 1280 x
// 720 needs 2048 x 1024; if that exceeds the device's largest texture there is no target, and
// BeginUnsharp and EndUnsharp do nothing.
void TD3DDrawer::MakeUnsharpTarget() {
  FreeAndNil(FUnsharpTarget);
  if (GetShaderLevel() != 2 || FUnsharpShader < 0) return;
  const int32_t width = RenderTargetSide(FScreen->BackBufferWidth());
  const int32_t height = RenderTargetSide(FScreen->BackBufferHeight());
  if (width > FScreen->MaxTextureWidth() || height > FScreen->MaxTextureHeight()) return;
  FUnsharpTarget = New<TRenderTargetTexture>(FScreen, false, width, height);
  try {
    // The device texture is asked for now, so that a failure shows here and not in the first
    // frame. Errors other than a lost device fall through to the release below.
    if (FUnsharpTarget->GetDeviceTexture()) return;
  } catch (const ED3DError& e) {
    if (e.Code == rcDeviceLost) throw;
  }
  FreeAndNil(FUnsharpTarget);  // no target: frames are drawn without the unsharp pass
}

// The objects are made once and resized at each InitDevice. All three cover the same screen
// rectangle, which lets the drawing code use one tile index for the effecter and both buffers.
void TD3DDrawer::MakeCompositionTargets() {
  const TRect& screen = FScreen->ScreenRect();
  if (!FEffecter) FEffecter = New<TRenderTargetD3DEffecter>(FScreen);
  FEffecter->Init(screen);
  const int32_t w = SaturatedExtent(screen.Left, screen.Right), h = SaturatedExtent(screen.Top, screen.Bottom);
  if (!FContentBuffer) FContentBuffer = New<TD3DBuffer>(FScreen, false);
  if (!FMaskBuffer) FMaskBuffer = New<TD3DBuffer>(FScreen, true);
  FContentBuffer->SetSize(w, h);
  FMaskBuffer->SetSize(w, h);
}

// Brings the planes back before SetReleased(false) lets writers in, so that they find a surface to
// lock. The old pixels do not return: an image flagged ContentLost is still skipped when drawn.
void TD3DDrawer::RestoreFrameImages() {
  TLockGuard<TCriticalSection> lock(*FrameImageLock);
  for (T3DYUV* image : FFrameImages) {
    for (TCustomTexture* t : {static_cast<TCustomTexture*>(image->FTextures[0]),
                              static_cast<TCustomTexture*>(image->FTextures[1]),
                              static_cast<TCustomTexture*>(image->FTextures[2]), static_cast<TCustomTexture*>(image->FGrey)})
      if (t) {
        try {
          t->GetDeviceTexture();
        } catch (const ED3DError& e) {
          if (e.Code == rcDeviceLost) throw;  // a plane without texture is skipped by the decoder
        }
      }
    image->SetReleased(false);
  }
}

// Shuts the screen but keeps a device object that is not exclusive, so InitDevice can use it again
// for the same window. A lost or exclusive device is released as well.
void TD3DDrawer::CloseDevice() {
  TLockGuard<TCriticalSection> lock(*FLock);
  ReleaseLostDevice();
  WithDeviceErrors(this, "close", [&] {
    DeviceReady = false;
    if (FExclusive) ReleaseDevice();
    FScreen->Release();
    // The indices belong to the closed screen. At -1 they keep DrawYUVImage off the shader path
    // until MakeShaders has run again.
    FUnsharpShader = FProgressiveShader = FFieldShader = -1;
  });
}

// Waits for the writers of all frame images and shuts them out before the base class lets the
// device go. Locks are taken in the order FLock, FrameImageLock, image monitor.
void TD3DDrawer::ReleaseDevice() {
  TLockGuard<TCriticalSection> lock(*FLock);
  {
    TLockGuard<TCriticalSection> images(*FrameImageLock);
    for (T3DYUV* image : FFrameImages) image->SetReleased(true);
  }
  DeviceReady = false;
  TDeviceDrawer::ReleaseDevice();
}

// Opens the scene after dropping textures left by disposed images, which is done here because
// FLock is held and the frame has not begun.
int32_t TD3DDrawer::BeginDraw() {
  TLockGuard<TCriticalSection> lock(*FLock);
  FreeOrphans();
  if (FEffecter) FEffecter->SetClipRect(GetViewRect());
  WithDeviceErrors(this, "BeginDraw", [&] { FScreen->BeginScene(false); });
  // The whole view is the default. A show size that was set is centred again for each frame,
  // because the view may have changed since.
  FShowRect = GetViewRect();
  if (FShowSizeSet) SetShowSize(FShowSize);
  return TDeviceDrawer::BeginDraw();
}

// Closes the frame. Capturing turns off the flag given to EndScene, and CopyToBitmap reads the
// back buffer in that mode. Only a lost device is raised, so one bad frame does not stop the show.
void TD3DDrawer::EndDraw() {
  TLockGuard<TCriticalSection> lock(*FLock);
  try {
    FScreen->EndScene(!Capturing);
  } catch (const ED3DError& e) {
    if (e.Code == rcDeviceLost) RaiseDeviceError(e, this, "EndDraw");
    // Anything else is tried again with the next frame.
    if (!FPresentFailureLogged) LogLine("EndDraw failed: " + e.Message);
    FPresentFailureLogged = true;
  }
}

// Centres the show in the view: a width of 1440 in a view from 0 to 1920 gives 240 to 1680. The
// size is remembered before the test for an empty view, so BeginDraw can apply it once there is
// one.
void TD3DDrawer::SetShowSize(const TSize& size) {
  FShowSize = size;
  FShowSizeSet = true;
  const TRect v = GetViewRect();
  if (RectIsEmpty(v)) return;
  // The sum is formed in double, so two large coordinates cannot overflow an int.
  const int32_t x = RoundToInt32((static_cast<double>(v.Left) + v.Right - size.Width) / 2);
  const int32_t y = RoundToInt32((static_cast<double>(v.Top) + v.Bottom - size.Height) / 2);
  FShowRect = {x, y, SaturatedSum(x, size.Width), SaturatedSum(y, size.Height)};
}

void TD3DDrawer::SetViewport(const TRect& rect, const TSize& size) {
  TDeviceDrawer::SetViewport(rect, size);
  try {
    // At another depth the screen's view is left alone here; SetTargetView derives it from the
    // viewport and the target in use.
    if (FScreen->RenderTargetDepth() == 1)
      FScreen->SetView3D(static_cast<float>(rect.Left), static_cast<float>(rect.Top),
                         static_cast<float>(rect.Right - rect.Left), static_cast<float>(rect.Bottom - rect.Top),
                         static_cast<float>(size.Width), static_cast<float>(size.Height));
  } catch (const Exception&) {
    // The view stays as it was; the next frame sets it again.
  }
}

void TD3DDrawer::Clear(TColorARGB color) {
  TLockGuard<TCriticalSection> lock(*FLock);
  WithDeviceErrors(this, "clear", [&] { FScreen->Clear(color); });
}

void TD3DDrawer::ClearRect(TColorARGB color, const TRect& rect) {
  TLockGuard<TCriticalSection> lock(*FLock);
  WithDeviceErrors(this, "clearEx", [&] { FScreen->ClearRect(rect, color); });
}

void TD3DDrawer::ClearZ(float value) {
  TLockGuard<TCriticalSection> lock(*FLock);
  // Rounded in 64 bits and then clamped to the 32-bit range, so a negative value gives 0 and a
  // huge one 0xFFFFFFFF without wrapping.
  const TColorARGB color = static_cast<TColorARGB>(std::clamp<int64_t>(RoundToInt64(value), 0, 0xFFFFFFFF));
  WithDeviceErrors(this, "clearZ", [&] { FScreen->ClearZ(color); });
}

// Called from a catch block: a lost device is raised, anything else costs only the one drawing.
// The flag limits the log to a single line for each drawer, since the same failure may come back
// with every frame.
void TD3DDrawer::DrawingFailed(const ED3DError& error, const char* place) {
  if (error.Code == rcDeviceLost) RaiseDeviceError(error, this, place);
  if (!FDrawingFailureLogged) LogLine(std::string(place) + " skipped: " + error.Message);
  FDrawingFailureLogged = true;
}

// --- Pictures ----------------------------------------------------------------------------

TMultiTexture6* TD3DDrawer::CreateImageTexture(TSysBitmap* bitmap, const TImageDrawParams& params) {
  // The manager is made with the first picture and then shared by all picture textures of this
  // drawer.
  if (!FTextureManager) FTextureManager = TRef<TTextureManager6>::Adopt(New<TTextureManager6>(FScreen));
  TMultiTexture6* texture = New<TMultiTexture6>(FTextureManager.Get());
  // Rows are passed before columns here, while MultiTextureKey writes the columns first.
  texture->SetBitmap(bitmap, false, params.FrameRows, params.FrameColumns, !params.SmoothEdges,
                     {0, 0, bitmap->Width(), bitmap->Height()});
  return texture;
}

namespace {

// One made with mip levels serves a request without.
TMultiTexture6* FindMultiTexture(const TTextureStore2* textures, const TImageDrawParams& params) {
  const WideString key = MultiTextureKey(params);
  TMultiTexture6* found = textures->Find(key);
  if (found || params.MipFlag) return found;
  WideString withMips = key;
  // Turns a key that ends in ":0" into the one ending in ":1". This works only while the mip flag
  // is the key's last character.
  withMips.back() = u'1';
  return textures->Find(withMips);
}

}  // namespace

// Finds this drawer's store among the tags, where other drawers may have left theirs. The caller
// must hold the store's lock.
TTextureStore2* TD3DDrawer::TextureStore(TBitmapStore* store) const {
  TList* tags = store->GetTags();
  for (int32_t i = 0; i < tags->Count(); ++i) {
    TTextureStore2* candidate = dynamic_cast<TTextureStore2*>(tags->Get(i));
    if (candidate && candidate->DrawerId == FId) return candidate;
  }
  return nullptr;
}

// Looks a texture up without making one. PreloadImage needs that after a pause, as GetImageTexture
// would upload a picture again that has just been unloaded.
TMultiTexture6* TD3DDrawer::FindImageTexture(TImage* image, const TImageDrawParams& params) const {
  TBitmapStore* store = image->Store();
  TLockGuard<TCriticalSection> storeLock(store->Lock());
  const TTextureStore2* textures = TextureStore(store);
  return textures ? FindMultiTexture(textures, params) : nullptr;
}

// Returns the cached texture or makes one from the bitmap of the wanted level; null means there
// are no pixels to draw. The store lock is held throughout, so the same texture is not made twice.
// The result belongs to the store and lasts only until UnloadImage, so use it under FLock.
TMultiTexture6* TD3DDrawer::GetImageTexture(TImage* image, const TImageDrawParams& params) {
  TBitmapStore* store = image->Store();
  TLockGuard<TCriticalSection> storeLock(store->Lock());
  TTextureStore2* textures = TextureStore(store);
  if (!textures) {
    textures = New<TTextureStore2>(FId);
    store->GetTags()->Add(textures);
  }
  if (TMultiTexture6* found = FindMultiTexture(textures, params)) return found;
  TSysBitmap* bitmap = dynamic_cast<TSysBitmap*>(store->GetBitmap(params.MipLevel, nullptr, &TSysBitmap::ClassInfo));
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return nullptr;
  TMultiTexture6* made = CreateImageTexture(bitmap, params);
  textures->Add(MultiTextureKey(params), made);
  return made;
}

// Loads a picture tile by tile and lets others use the drawer between tiles. Nothing is done while
// the device is not ready.
void TD3DDrawer::PreloadImage(TImage* image, const TImageDrawParams& params) {
  if (!image) return;
  TLockGuard<TCriticalSection> lock(*FLock);
  if (!DeviceReady) return;
  WithDeviceErrors(this, "PreloadImage", [&] {
    TMultiTexture6* texture = GetImageTexture(image, params);
    // Kept outside the loop so that the position survives a pause, in which the texture itself may
    // have to be looked up again.
    int32_t next = 0;
    while (texture) {
      texture->MipFlag = params.MipFlag;
      if (!texture->PreloadTile(next)) return;
      PausePreload();
      // The pause let the picture be unloaded or the device be released: the
      // texture is found again, and the preload ends when it or the device went.
      texture = DeviceReady ? FindImageTexture(image, params) : nullptr;
    }
  });
}

// Gives FLock up for a moment so that other threads get their turn. The caller must hold it
// exactly once; if it were held twice, the single Leave would let nobody in.
void TD3DDrawer::PausePreload() {
  FLock->Leave();
  // The destructor takes the lock back even if the callback throws, because the caller's guard is
  // going to leave it once more.
  struct TRetake {
    TCriticalSection& Lock;
    ~TRetake() { Lock.Enter(); }
  } retake{*FLock};
  SleepMs(1);
  CallLoadCallBack(this);
}

void TD3DDrawer::UnloadImage(TImage* image) {
  TLockGuard<TCriticalSection> lock(*FLock);
  if (!image) return;
  // This drawer's textures hang in the shared picture's store: they go, and
  // another handle on the same picture uploads it again when it draws.
  TBitmapStore* store = image->Store();
  TLockGuard<TCriticalSection> storeLock(store->Lock());
  TList* tags = store->GetTags();
  // Runs backwards, since deleting an entry moves the later ones down.
  for (int32_t i = tags->Count() - 1; i >= 0; --i) {
    TTextureStore2* textures = dynamic_cast<TTextureStore2*>(tags->Get(i));
    if (!textures || textures->DrawerId != FId) continue;
    tags->Delete(i);
    Free(textures);
  }
}

void TD3DDrawer::DrawImage(TImage* image, const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                           const TPoint3F& yAxis, const TImageDrawParams& params) {
  TLockGuard<TCriticalSection> lock(*FLock);
  if (!image) return;
  try {
    DrawImageTexture(image, position, anchor, xAxis, yAxis, params);
  } catch (const ED3DError& e) {
    DrawingFailed(e, "DrawImage");
  }
}

namespace {

// The anchor, in picture pixels, moved into the sprite layout of the texture,
// where the source rectangle already is (MapFrameRect): the frame that holds
// the rectangle lies 2 x column + 1 and 2 x row + 1 texels further on, past
// the borders of the frames before it. Without it a sprite frame lands that
// far up and left of its place.
TPointF FrameAnchor(const TMultiTexture6* texture, const TRect& sourceRect, const TPointF& anchor) {
  const TTileBitmap* layout = dynamic_cast<const TTileBitmap*>(texture->View());
  if (!layout || RectIsEmpty(sourceRect)) return anchor;
  // With frames 100 texels wide a bordered frame takes 102. A rectangle mapped from column 2
  // starts at 200 + 5 = 205, and 205 / 102 gives 2 again, so the anchor also moves by 5. The clamp
  // keeps a rectangle outside the sheet on an existing frame.
  const int64_t column = std::clamp<int64_t>(sourceRect.Left / (int64_t{layout->FrameWidth()} + 2), 0, layout->Columns() - 1);
  const int64_t row = std::clamp<int64_t>(sourceRect.Top / (int64_t{layout->FrameHeight()} + 2), 0, layout->Rows() - 1);
  return {anchor.X + static_cast<float>(2 * column + 1), anchor.Y + static_cast<float>(2 * row + 1)};
}

}  // namespace

// Draws without catching, so that ComposeViewPort's failures reach its own handler; DrawImage adds
// the catch for single pictures. The caller holds FLock.
void TD3DDrawer::DrawImageTexture(TImage* image, const TPoint3F& position, const TPointF& anchor,
                                  const TPoint3F& xAxis, const TPoint3F& yAxis, const TImageDrawParams& params) {
  const TPoint3F placed{position.X + DrawOffset.X, position.Y + DrawOffset.Y, position.Z};
  // A texture left with the image handle (a rendered picture) is drawn once, directly.
  int32_t index;
  if (image->GetTags()->FindFirstOfClass<TCustomTexture>(index)) {
    TCustomTexture* texture = static_cast<TCustomTexture*>(image->GetTags()->Extract(index));
    texture->AlphaFlag = params.Opacity < 100;
    texture->Alpha = OpacityToAlpha(params.Opacity);
    const TRect& r = params.SourceRect;
    // An empty source rectangle stands for the whole picture.
    const TRectF source = RectIsEmpty(r) ? TRectF{0, 0, static_cast<float>(image->Width()), static_cast<float>(image->Height())}
                                         : TRectF{static_cast<float>(r.Left), static_cast<float>(r.Top),
                                                  static_cast<float>(r.Right), static_cast<float>(r.Bottom)};
    if (!(texture->AlphaFlag && texture->Alpha == 0)) FScreen->DrawTexture(texture, placed, anchor, xAxis, yAxis, source);
    return;
  }
  // The level's texels are 2^level picture pixels wide.
  const int32_t level = std::clamp(params.MipLevel, 0, 30);
  // At level 3 a texel covers 8 pixels, so the anchor is divided by 8 and the axes are multiplied
  // by 8, which leaves the size on screen the same. The source rectangle is passed on unscaled and
  // must already be in texels of the level.
  const float s = static_cast<float>(int64_t{1} << level);
  TMultiTexture6* texture = GetImageTexture(image, params);
  if (!texture) return;
  texture->TintOn = params.TintOn;
  texture->TintColor = params.TintColor;
  ApplyImageParams(texture, params);
  const TPointF levelAnchor = FrameAnchor(texture, params.SourceRect, {anchor.X / s, anchor.Y / s});
  const TPoint3F x = Scale3(xAxis, s), y = Scale3(yAxis, s);
  if (RectIsEmpty(params.SourceRect))
    texture->Draw(placed, levelAnchor, x, y);
  else
    texture->DrawRect(placed, levelAnchor, params.SourceRect, x, y);
}

// Moves a rectangle from the plain sheet into the texture, where each frame has a border one texel
// wide on every side. Column 0 moves by 1 and column 3 by 7. FrameAnchor makes the matching move
// for the anchor.
void TD3DDrawer::MapFrameRect(TRect& frameRect, int32_t column, int32_t row) {
  const int32_t dx = SaturateToInt32(2 * static_cast<int64_t>(column) + 1);
  const int32_t dy = SaturateToInt32(2 * static_cast<int64_t>(row) + 1);
  frameRect = {SaturatedSum(frameRect.Left, dx), SaturatedSum(frameRect.Top, dy), SaturatedSum(frameRect.Right, dx),
               SaturatedSum(frameRect.Bottom, dy)};
}

// --- Shapes ----------------------------------------------------------------------------------

void TD3DDrawer::DrawQuad(const TPoint3F& tl, const TPoint3F& tr, const TPoint3F& bl, const TPoint3F& br,
                          TColorARGB ctl, TColorARGB ctr, TColorARGB cbl, TColorARGB cbr) {
  FScreen->DrawColorQuad(tl, tr, bl, br, ctl, ctr, cbl, cbr);
}

// Fills a parallelogram with a gradient given by its four corner colours. The antialiased path
// writes the factors it works out back into fill.
void TD3DDrawer::DrawGradient(const TPoint3F& position, const TPointF& anchor, const TPoint3F& xAxis,
                              const TPoint3F& yAxis, TShapeFillParams& fill) {
  TLockGuard<TCriticalSection> lock(*FLock);
  const float opacity = ClampedOpacity(fill.Opacity);
  if (!(opacity > 0)) return;
  // The anchor is measured along the axes, so it is taken back through them from the position to
  // reach the top left corner.
  const TPoint3F tl{position.X + DrawOffset.X - (anchor.X * xAxis.X + anchor.Y * yAxis.X),
                    position.Y + DrawOffset.Y - (anchor.X * xAxis.Y + anchor.Y * yAxis.Y),
                    position.Z - (anchor.X * xAxis.Z + anchor.Y * yAxis.Z)};
  const TPoint3F ex = Scale3(xAxis, static_cast<float>(fill.Width)), ey = Scale3(yAxis, static_cast<float>(fill.Height));
  const TPoint3F tr = Add3(tl, ex), bl = Add3(tl, ey), br = Add3(tr, ey);
  const TColorARGB c1 = WithOpacity(fill.Color1, opacity), c2 = WithOpacity(fill.Color2, opacity);
  // The diagonal patterns put the average on the two corners off the diagonal, so the colour
  // changes evenly from one end to the other.
  const TColorARGB avg = AverageColor(c1, c2);
  TColorARGB c[4];  // top left, top right, bottom left, bottom right
  // Patterns 0 to 3 run from corner to corner, 4 and 5 from top to bottom, 6 and 7 from left to
  // right. In each of these pairs, as in 0 and 2 or 1 and 3, the second swaps the colours.
  switch (fill.Pattern) {
    case 0: c[0] = c1, c[1] = avg, c[2] = avg, c[3] = c2; break;
    case 1: c[0] = avg, c[1] = c1, c[2] = c2, c[3] = avg; break;
    case 2: c[0] = c2, c[1] = avg, c[2] = avg, c[3] = c1; break;
    case 3: c[0] = avg, c[1] = c2, c[2] = c1, c[3] = avg; break;
    case 4: c[0] = c2, c[1] = c2, c[2] = c1, c[3] = c1; break;
    case 5: c[0] = c1, c[1] = c1, c[2] = c2, c[3] = c2; break;
    case 6: c[0] = c1, c[1] = c2, c[2] = c1, c[3] = c2; break;
    case 7: c[0] = c2, c[1] = c1, c[2] = c2, c[3] = c1; break;
    default: c[0] = c[1] = c[2] = c[3] = c1; break;  // 8, and any kind a show names beyond it: solid in colour 1
  }
  const float lx = Vector3FLength(ex), ly = Vector3FLength(ey);
  try {
    // A side of 3 or less leaves no room for soft margins. The test also keeps a zero length out
    // of the divisions below.
    if (!fill.Antialiasing || !(std::min(lx, ly) > 3)) {
      DrawQuad(tl, tr, bl, br, c[0], c[1], c[2], c[3]);
      return;
    }
    if (!FAntialiaser) FAntialiaser = New<TBoxAntialiaser>(FScreen);
    // Two margin texels become about two pixels on both axes.
    const float ratio = lx / ly;
    // Each factor times its side comes to 266. For 400 x 100, ratio is 4 and k is 0.665, so factor
    // 1, for the x side, is 0.665 and factor 0, for the y side, is 2.66.
    const float k = 200 / std::max(lx, ly) * 1.33f;
    fill.AntialiasFactors[1] = ratio > 1 ? k : k / ratio;
    fill.AntialiasFactors[0] = ratio > 1 ? ratio * k : k;
    FAntialiaser->Draw(tl, ex, ey, c[0], c[1], c[2], c[3], fill);
  } catch (const ED3DError& e) {
    DrawingFailed(e, "DrawGradient");
  }
}

void TD3DDrawer::FillRect(const TPointF& p1, const TPointF& p2, TColorARGB color) {
  TLockGuard<TCriticalSection> lock(*FLock);
  // The alpha is forced to full, so whatever the caller's colour holds there is ignored. The
  // points are used as given, without DrawOffset.
  const TColorARGB c = color | 0xFF000000u;
  try {
    DrawQuad({p1.X, p1.Y, 0}, {p2.X, p1.Y, 0}, {p1.X, p2.Y, 0}, {p2.X, p2.Y, 0}, c, c, c, c);
  } catch (const ED3DError& e) {
    DrawingFailed(e, "FillRect");
  }
}

// --- Video -------------------------------------------------------------------------------------

TYUVImage* TD3DDrawer::CreateYUVImage(int32_t width, int32_t height) {
  // Returns null when the size is not allowed or a texture cannot be made; otherwise the image is
  // entered in the drawer's list so that it follows the device's releases and restarts.
  TLockGuard<TCriticalSection> lock(*FLock);
  if (!BitmapSizeAllowed(width, height, 1)) return nullptr;
  T3DYUV* image = New<T3DYUV>(width, height);
  TVideoTexture* planes[3] = {};
  TGrayScaleTexture* grey = nullptr;
  try {
    T3DRenderer* renderer = FScreen->GetRenderer();
    // Colour needs both the shaders and luminance textures. Without either, one grey texture takes
    // the place of the three planes.
    if (GetShaderLevel() != 0 && renderer && renderer->Luminance()) {
      // The shaders read the chroma planes at the luma plane's coordinates:
      // their textures are exactly half the luma texture, which is at least 64
      // texels so that half of it is a texture size too.
      planes[0] = New<TVideoTexture>(FScreen, std::max(width, 33), std::max(height, 33));
      const int32_t cw = planes[0]->TextureWidth() / 2, ch = planes[0]->TextureHeight() / 2;
      planes[1] = New<TVideoTexture>(FScreen, cw, ch);
      planes[2] = New<TVideoTexture>(FScreen, cw, ch);
      // Asked for at once, so that a device short of memory is noticed here and the caller gets
      // null instead of an image that cannot be filled.
      for (TVideoTexture* p : planes) p->GetDeviceTexture();
    } else {
      grey = New<TGrayScaleTexture>(FScreen, width, height);
      grey->GetDeviceTexture();
    }
  } catch (const Exception&) {
    // SetPlanes has not run yet, so the image knows nothing of these textures and they must be
    // freed here.
    for (TVideoTexture* p : planes) Free(p);
    Free(grey);
    ReleaseObject(image);
    return nullptr;
  }
  // Taken while FLock is held, the same order as in ReleaseDevice.
  TLockGuard<TCriticalSection> images(*FrameImageLock);
  image->SetPlanes(this, planes[0], planes[1], planes[2], grey);
  FFrameImages.push_back(image);
  return image;
}

// Picks the shader path for images with three planes and the plain grey path for the rest. The
// frame must come from CreateYUVImage and the source rectangle must not be empty; both are
// asserted.
void TD3DDrawer::DrawYUVImage(TYUVImage* frame, const TPoint3F& position, const TPointF& anchor,
                              const TPoint3F& xAxis, const TPoint3F& yAxis, const TVideoDrawParams& params) {
  TLockGuard<TCriticalSection> lock(*FLock);
  T3DYUV* image = dynamic_cast<T3DYUV*>(frame);
  KX_ASSERT(image);
  const TRect& r = params.SourceRect;
  KX_ASSERT(!RectIsEmpty(r));
  if (image->ContentLost) return;  // nothing valid was written since the device came back
  // White, with the opacity as alpha. It is truncated here, so 50 percent gives 127.
  const TColorARGB color = 0x00FFFFFFu | static_cast<TColorARGB>(TruncToInt32(ClampedOpacity(params.Opacity) * 2.55)) << 24;
  try {
    if (!image->GreyOnly && image->YTexture() && FProgressiveShader >= 0) {
      DrawShaderFrame(image, position, anchor, xAxis, yAxis, params, color);
      return;
    }
    TCustomTexture* grey = image->GreyTexture();
    if (!grey) return;
    TCustomTexture* const textures[] = {grey};
    const TRectF rects[] = {{static_cast<float>(r.Left), static_cast<float>(r.Top), static_cast<float>(r.Right),
                             static_cast<float>(r.Bottom)}};
    FScreen->DrawTextures(textures, position, anchor, xAxis, yAxis, rects, color, color, color, color);
  } catch (const ED3DError& e) {
    DrawingFailed(e, "DrawYUVImage");
  }
}

// Draws the three planes through a YUV program. The caller has checked that the planes and the
// programs exist, holds FLock and catches renderer errors.
void TD3DDrawer::DrawShaderFrame(T3DYUV* image, const TPoint3F& position, const TPointF& anchor,
                                 const TPoint3F& xAxis, const TPoint3F& yAxis, const TVideoDrawParams& params,
                                 TColorARGB color) {
  T3DRenderer* renderer = FScreen->GetRenderer();
  if (!renderer) return;
  KX_ASSERT(params.Field <= 2);
  const TRect& r = params.SourceRect;
  const TRectF luma{static_cast<float>(r.Left), static_cast<float>(r.Top), static_cast<float>(r.Right),
                    static_cast<float>(r.Bottom)};
  // Integer halves, so an odd luma edge of 5 maps to the chroma texel 2.
  const TRectF chroma{static_cast<float>(r.Left / 2), static_cast<float>(r.Top / 2), static_cast<float>(r.Right / 2),
                      static_cast<float>(r.Bottom / 2)};
  FScreen->CheckResult("SetPixelShader", renderer->GetLastErrorText(),
                       renderer->SetPixelShader(params.Field == 0 ? FProgressiveShader : FFieldShader)
                           ? rcOk
                           : FailedCode(renderer));
  // Takes the program off again on every way out, exceptions included; later pictures would
  // otherwise be drawn through it.
  struct TClearShader {
    T3DRenderer* Renderer;
    ~TClearShader() { Renderer->ClearPixelShader(); }
  } clearShader{renderer};
  // The register numbers have to agree with the ones the shader programs read.
  SetConstant(renderer, 0, VideoCrv);
  SetConstant(renderer, 1, VideoCgv);
  SetConstant(renderer, 2, VideoCgu);
  SetConstant(renderer, 3, VideoCbu);
  SetConstant(renderer, 4, VideoScy);
  const float texHeight = static_cast<float>(image->YTexture()->TextureHeight());
  SetConstant(renderer, 5, texHeight, 1 / texHeight);
  // Tells the two fields apart for the field program: field 2 sends 1 and -1, field 1 sends zeros.
  if (params.Field == 2)
    SetConstant(renderer, 6, 1.0f, -1.0f);
  else
    SetConstant(renderer, 6, 0, 0);
  TCustomTexture* const textures[] = {image->YTexture(), image->UTexture(), image->VTexture()};
  const float w = luma.Right - luma.Left, h = luma.Bottom - luma.Top;
  // The lengths of the drawn rectangle's sides after the axes have scaled it.
  const float lw = Vector3FLength(Scale3(xAxis, w)), lh = Vector3FLength(Scale3(yAxis, h));
  if (params.Antialiasing && std::min(lw, lh) > 3) {
    // Insets of about one screen pixel, in texels, for a soft transparent edge.
    const float q = (lw / w) / (lh / h);
    // For 720 x 576 texels shown at 1440 x 576, q is 2 and g is 0.5. That gives insets of 0.5
    // texel across and 1 texel down, which is one pixel each way.
    const float g = std::max(w, h) / std::max(lh, lw);
    const float ix = q > 1 ? g : g / q, iy = q > 1 ? q * g : g;
    const float xs[4] = {luma.Left, luma.Left + ix, luma.Right - ix, luma.Right};
    const float ys[4] = {luma.Top, luma.Top + iy, luma.Bottom - iy, luma.Bottom};
    // Sixteen luma points row by row, then sixteen chroma points at half the coordinates.
    TPointF texels[32];
    for (int32_t j = 0; j < 4; ++j)
      for (int32_t i = 0; i < 4; ++i) {
        texels[4 * j + i] = {xs[i], ys[j]};
        texels[16 + 4 * j + i] = {xs[i] / 2, ys[j] / 2};
      }
    // The second colour is the same with alpha 0, which lets the frame fade out towards its rim.
    FScreen->DrawGrid(textures, position, anchor, xAxis, yAxis, texels, color, color & 0x00FFFFFFu);
  } else {
    const TRectF rects[] = {luma, chroma, chroma};
    FScreen->DrawTextures(textures, position, anchor, xAxis, yAxis, rects, color, color, color, color);
  }
}

// --- Unsharp mask and capture ----------------------------------------------------------------------

void TD3DDrawer::BeginUnsharp() {
  TLockGuard<TCriticalSection> lock(*FLock);
  // EndUnsharp makes the same test, so without a target the two calls do nothing as a pair and the
  // frame is drawn directly.
  if (!FUnsharpTarget) return;
  WithDeviceErrors(this, "BeginUnsharp", [&] {
    FScreen->PushRenderTarget(FUnsharpTarget);
    FScreen->Clear(0);
    // The view covers the target's whole power-of-two size, as the back
    // buffer's covers the screen: the frame lands in it pixel for pixel, and the
    // pass draws it back at scale 1. The viewport's own size would stretch it
    // over the target, and the pass would show it enlarged.
    SetTargetView();
  });
}

void TD3DDrawer::EndUnsharp(uint8_t threshold, float amount) {
  TLockGuard<TCriticalSection> lock(*FLock);
  if (!FUnsharpTarget) return;
  WithDeviceErrors(this, "ApplyUnsharp", [&] { ApplyUnsharp(threshold, amount); });
}

// Draws the frame gathered since BeginUnsharp back through the unsharp program. The target is
// switched first, because a texture cannot be read while it is being rendered into.
void TD3DDrawer::ApplyUnsharp(uint8_t threshold, float amount) {
  FScreen->SetRenderTarget(nullptr, 0, 0);
  T3DRenderer* renderer = FScreen->GetRenderer();
  FScreen->CheckResult("SetPixelShader", renderer->GetLastErrorText(),
                       renderer->SetPixelShader(FUnsharpShader) ? rcOk : FailedCode(renderer));
  struct TClearShader {
    T3DRenderer* Renderer;
    ~TClearShader() { Renderer->ClearPixelShader(); }
  } clearShader{renderer};
  // Register 0 holds the size of a texel, so a target 2048 wide sends 1/2048. The threshold of 0
  // to 255 becomes a fraction of 256, so 8 is 0.03125, and the amount goes from percent to a
  // factor.
  SetConstant(renderer, 0, 1.0f / static_cast<float>(FUnsharpTarget->TextureWidth()),
              1.0f / static_cast<float>(FUnsharpTarget->TextureHeight()));
  SetConstant(renderer, 1, threshold / 256.0f);
  SetConstant(renderer, 2, amount / 100);
  const TRectF used{0, 0, static_cast<float>(FUnsharpTarget->PictureWidth()),
                    static_cast<float>(FUnsharpTarget->PictureHeight())};
  FUnsharpTarget->Draw({0, 0}, {0, 0}, {1, 0}, {0, 1}, used);
  SetTargetView();
}

// Sets the view for whichever target is in use: its extent comes from the target, its offset and
// logical size from the viewport. It has to be called again after each change of target.
void TD3DDrawer::SetTargetView() {
  const TRect v = GetViewportRect();
  const TRect target = FScreen->GetTargetRect();
  const TSize size = GetViewportSize();
  FScreen->SetView3D(static_cast<float>(v.Left + target.Left), static_cast<float>(v.Top + target.Top),
                     static_cast<float>(target.Right - target.Left), static_cast<float>(target.Bottom - target.Top),
                     static_cast<float>(size.Width), static_cast<float>(size.Height));
}

bool TD3DDrawer::CopyToBitmap(TSysBitmap* bitmap) {
  TLockGuard<TCriticalSection> lock(*FLock);
  // Outside capture mode this reports success and leaves the bitmap untouched.
  if (!Capturing) return true;
  T3DRenderer* renderer = FScreen->GetRenderer();
  T3DSurface* surface = nullptr;
  if (!renderer || !renderer->GetBackBuffer(surface) || !surface) return false;
  return surface->CopyToBitmap(bitmap);
}

// --- Composition -----------------------------------------------------------------------------------

namespace {

constexpr TPoint3F UnitX{1, 0, 0}, UnitY{0, 1, 0};

TRectF WholeTexture(const TCustomTexture* texture) {
  return {0, 0, static_cast<float>(texture->TextureWidth()), static_cast<float>(texture->TextureHeight())};
}

TPoint3F TileOrigin(const TRect& r) { return {static_cast<float>(r.Left), static_cast<float>(r.Top), 0}; }

// Sets the drawing offset for a scope and puts (0, 0) back at its end.
struct TOffsetScope {
  TOffsetScope(TDeviceDrawer* drawer, const TPointF& offset) : Drawer(drawer) { Drawer->SetOffset(offset); }
  // Zero is put back, not the offset that was there before, so these scopes must not be nested.
  ~TOffsetScope() { Drawer->SetOffset({0, 0}); }
  TDeviceDrawer* Drawer;
};

}  // namespace

// Raises a lost device; otherwise it returns, and the caller draws the item without composition.
// Logged once for each drawer.
void TD3DDrawer::CompositionFailed(const ED3DError& error, const char* place) {
  if (error.Code == rcDeviceLost) RaiseDeviceError(error, this, place);
  if (!FCompositionFailureLogged) LogLine(std::string(place) + " drawn without composition: " + error.Message);
  FCompositionFailureLogged = true;
}

// Called by the effecter while it renders the item to tiles. The flag sends Draw straight to the
// base class, so composition does not start over, and opens DrawViewPort for masks.
void TD3DDrawer::DrawTileCallback(TCustomD3DEffecter*, const TRect&) {
  FInTilePass = true;
  // Clears the flag even when drawing throws. If it stayed set, later items would no longer be
  // composed.
  struct TPassEnd {
    bool& Flag;
    ~TPassEnd() { Flag = false; }
  } passEnd{FInTilePass};
  SetTargetView();
  Draw(FRenderedItem);
}

// The callback receives no item, so it is left in FRenderedItem for the duration of the call and
// taken out again on every way out.
TD3DTriController* TD3DDrawer::RenderItemToTiles(TDrawItem* item, bool edgeCopy) {
  FRenderedItem = item;
  struct TForget {
    TDrawItem*& Item;
    ~TForget() { Item = nullptr; }
  } forget{FRenderedItem};
  return FEffecter->RenderToTiles(edgeCopy, TTileRenderCallback::Of<&TD3DDrawer::DrawTileCallback>(this));
}

// Renders an item with masks to the effecter's tiles and then puts the tiles on the current
// target. Items without masks, calls from within a tile pass, the outermost call and a missing
// effecter go to the base class.
void TD3DDrawer::Draw(TDrawItem* item) {
  // The outermost call draws the frame, whose nested calls come back here.
  if (!item || !item->MaskedComposition || FInTilePass || NestingCount() == 0 || !FEffecter ||
      !FEffecter->Initialised()) {
    TDeviceDrawer::Draw(item);
    return;
  }
  TLockGuard<TCriticalSection> lock(*FLock);
  try {
    RenderItemToTiles(item, false);
    // The effecter's tile k is placed by the rectangle of the content buffer's tile k, which
    // relies on both dividing the screen in the same way.
    for (int32_t k = 0; k < FContentBuffer->GetTileCount(); ++k) {
      TEffectRenderTargetTexture* texture = FEffecter->TileTexture(k);
      if (texture) FScreen->DrawTexture(texture, TileOrigin(FContentBuffer->GetTile(k)->Rect), {0, 0}, UnitX, UnitY,
                                        WholeTexture(texture));
    }
  } catch (const ED3DError& e) {
    CompositionFailed(e, "Draw");
    TDeviceDrawer::Draw(item);
  }
}

// Shows the first slide when there is no effect to run, the second once the effect is over or
// cannot be made, and a mix of both in between.
void TD3DDrawer::DrawTransition(TDrawItem* first, TDrawItem* second, TZelFilter* filter, bool noEffect) {
  // The effecter and its tiles are rebuilt under the lock on the GUI thread.
  TLockGuard<TCriticalSection> lock(*FLock);
  if (noEffect || !filter) {
    Draw(first);
    return;
  }
  // The effect is kept in the filter for this drawer, so it is set up on the first frame and used
  // again for the following ones.
  TDrawFilter* effect = dynamic_cast<TDrawFilter*>(filter->CachedEffect(this));
  if (!effect) {
    effect = SetupDrawFilter(FShowRect, filter->EffectType, filter->Variant, filter->Duration, filter->Options, first);
    if (effect) {
      effect->SetViewRect(GetViewRect());
      filter->SetCachedEffect(this, effect);
    }
  }
  if (effect) effect->SetPosition(static_cast<float>(filter->Position));
  // Written with negations so that a NaN position also counts as outside. With a duration of 1000,
  // position 999 still runs the effect and 1000 shows the second slide.
  if (!effect || !(filter->Position >= 0) || !(filter->Position < effect->Duration()) || !FEffecter ||
      !FEffecter->Initialised()) {
    Draw(second);
    return;
  }
  try {
    DrawEffectFrame(first, second, effect);
  } catch (const ED3DError& e) {
    CompositionFailed(e, "DrawTransition");
    Draw(second);
  }
}

void TD3DDrawer::DrawThroughEffect(TDrawItem* item, TDrawFilter* effect) {
  // The item is rendered to tiles first; the controller this returns is then given to the effect
  // to shape.
  effect->BuildMesh(RenderItemToTiles(item, effect->EdgeCopy()));
}

// Chooses which slides go through the effect and in what order. What is drawn later lies on top.
void TD3DDrawer::DrawEffectFrame(TDrawItem* first, TDrawItem* second, TDrawFilter* effect) {
  const bool late = effect->T() >= 0.5f;
  const bool flip = dynamic_cast<TOverturnEffect*>(effect) != nullptr;
  const bool swap = dynamic_cast<TTwoSlidesEffect*>(effect) != nullptr;
  if (flip) {
    // One slide only: the side of the page that faces the viewer.
    DrawThroughEffect(late != effect->Reversed() ? second : first, effect);
    return;
  }
  if (swap) {
    // The farther slide first.
    const bool secondFirst = effect->Reversed() ? late : !late;
    DrawThroughEffect(secondFirst ? second : first, effect);
    DrawThroughEffect(secondFirst ? first : second, effect);
    return;
  }
  // A reversed effect takes the first slide away from above the second, which is drawn whole
  // underneath.
  if (effect->Reversed()) {
    Draw(second);
    DrawThroughEffect(first, effect);
    return;
  }
  if (const TPushFilter* push = dynamic_cast<const TPushFilter*>(effect)) {
    // The first slide is moved aside through the drawing offset. The scope ends before the second
    // slide is drawn, so that one is not shifted.
    TOffsetScope offset(this, PushOffset(push, GetViewRect()));
    Draw(first);
  } else {
    Draw(first);
  }
  DrawThroughEffect(second, effect);
}

void TD3DDrawer::DrawViewPort(TDrawItem* item, const TViewPortLayer* layers, int32_t count, TImage* background,
                              uint32_t backgroundColor, bool fill) {
  // Masks are combined only while a composed slide is being rendered.
  TLockGuard<TCriticalSection> lock(*FLock);
  if (!FInTilePass || !FEffecter || !FContentBuffer || !FMaskBuffer || !item) return;
  // A negative count is treated as no layers.
  WithDeviceErrors(this, "DrawViewPort",
                   [&] { ComposeViewPort(item, layers, std::max(count, 0), background, backgroundColor, fill); });
}

// True for a single mask that lies flat, with no Z in its position or axes, while the viewport
// covers the whole device at one unit per screen pixel. Only then do mask and content line up
// without the mask buffer.
bool TD3DDrawer::TakesDirectViewPortPath(const TViewPortLayer* layers, int32_t count) const {
  if (!DirectViewPortPath || count != 1) return false;
  const TViewPortLayer& l = layers[0];
  if (l.Position.Z != 0 || l.XAxis.Z != 0 || l.YAxis.Z != 0) return false;
  // Two empty rectangles count as equal whatever their coordinates are.
  const bool sameRect = ViewportRect == DeviceRect || (RectIsEmpty(ViewportRect) && RectIsEmpty(DeviceRect));
  const TRect& screen = FScreen->ScreenRect();
  return sameRect && SaturatedExtent(screen.Left, screen.Right) == ViewportSize.Width &&
         SaturatedExtent(screen.Top, screen.Bottom) == ViewportSize.Height;
}

// Fills the selected content tile with the picture if there is one, else with the colour, else
// with what the slide already shows at this place.
void TD3DDrawer::DrawViewPortBackground(int32_t tile, TImage* background, uint32_t backgroundColor, bool fill) {
  const TRect& r = FContentBuffer->GetTile(tile)->Rect;
  TCustomTexture* target = FContentBuffer->TileTexture();
  if (background) {
    // A picture without pixels has no pattern to repeat.
    const int32_t pw = background->Width(), ph = background->Height();
    if (pw <= 0 || ph <= 0) return;
    // One cell at the tile's origin, then the drawn part copied beside and
    // below itself, doubling: a tiny picture costs a few copies, not a draw
    // per cell.
    DrawImageTexture(background, TileOrigin(r), {0, 0}, UnitX, UnitY, DefaultImageDrawParams);
    const int32_t tw = target->TextureWidth(), th = target->TextureHeight();
    // With a picture 100 wide and a target of 512 the copies are 100, 200 and 112 wide, the last
    // one cut to fit. The rows below then copy the full width that this loop has filled.
    for (int32_t w = pw; w < tw; w *= 2) FEffecter->CopyStrips(target, 0, 0, std::min(w, tw - w), std::min(ph, th), w, 0);
    for (int32_t h = ph; h < th; h *= 2) FEffecter->CopyStrips(target, 0, 0, tw, std::min(h, th - h), 0, h);
  } else if (fill) {
    FScreen->Clear(backgroundColor | 0xFF000000u);
  } else if (TEffectRenderTargetTexture* slide = FEffecter->TileTexture(tile)) {
    FScreen->DrawTexture(slide, TileOrigin(r), {0, 0}, UnitX, UnitY, WholeTexture(slide));
  }
}

// Works on the one tile the effecter is rendering: background and item go into the content tile,
// the masks are laid over each other, and the product is drawn into the effecter's tile. Without
// layers the mask buffer stays as cleared.
void TD3DDrawer::ComposeViewPort(TDrawItem* item, const TViewPortLayer* layers, int32_t count, TImage* background,
                                 uint32_t backgroundColor, bool fill) {
  const int32_t k = FEffecter->CurrentTile();
  if (k < 0 || k >= FContentBuffer->GetTileCount() || k >= FMaskBuffer->GetTileCount()) return;
  struct TLayer {
    TMultiTexture6* Texture;
    TPointF Anchor;
    TPoint3F XAxis, YAxis;
  };
  // Textures are found or made before a buffer tile is selected. A layer without a texture keeps
  // its empty entry, so the indices still match those of the layers.
  std::vector<TLayer> masks;
  for (int32_t i = 0; i < count; ++i) {
    const TViewPortLayer& l = layers[i];
    TMultiTexture6* texture = l.Mask ? GetImageTexture(l.Mask, l.Params) : nullptr;
    const float s = static_cast<float>(int64_t{1} << std::clamp(l.Params.MipLevel, 0, 30));
    masks.push_back({texture, {l.Anchor.X / s, l.Anchor.Y / s}, Scale3(l.XAxis, s), Scale3(l.YAxis, s)});
  }
  auto drawMask = [&](int32_t i) {
    const TViewPortLayer& l = layers[i];
    TMultiTexture6* texture = masks[static_cast<size_t>(i)].Texture;
    if (!texture) return;
    // Two layers may share one cached texture, so its settings are made just before each draw and
    // not when the list is built.
    ApplyImageParams(texture, l.Params);
    const TPoint3F at{l.Position.X + DrawOffset.X, l.Position.Y + DrawOffset.Y, l.Position.Z};
    const TLayer& m = masks[static_cast<size_t>(i)];
    if (RectIsEmpty(l.Params.SourceRect))
      texture->Draw(at, m.Anchor, m.XAxis, m.YAxis);
    else
      texture->DrawRect(at, m.Anchor, l.Params.SourceRect, m.XAxis, m.YAxis);
  };
  const TRect& tileRect = FContentBuffer->GetTile(k)->Rect;
  TRenderTargetTexture* content = FContentBuffer->TileTexture();
  FContentBuffer->SelectTile(k);
  DrawViewPortBackground(k, background, backgroundColor, fill);
  SetTargetView();
  // FInTilePass is set here, so this goes to the base class and draws straight into the content
  // tile.
  Draw(item);
  // Ends rendering into the content tile, which is read as a texture from here on.
  FContentBuffer->SelectTile(-1);
  if (TakesDirectViewPortPath(layers, count)) {
    // One flat mask over the whole screen multiplies the content straight into
    // the effecter's tile: the mask buffer and its full-tile pass are skipped.
    if (TMultiTexture6* texture = masks[0].Texture) {
      texture->SetSecondTexture(content, {tileRect.Left, tileRect.Top}, tileRect);
      // The mask texture is cached and used again elsewhere, so the content has to be detached
      // even if drawing throws.
      struct TRemove {
        TMultiTexture6* Texture;
        ~TRemove() { Texture->SetSecondTexture(nullptr, {0, 0}, {}); }
      } remove{texture};
      drawMask(0);
    }
  } else {
    T3DRenderer* renderer = FScreen->GetRenderer();
    FMaskBuffer->SelectTile(k);
    // The tile starts from 0, so the content shows only where some mask is drawn.
    FScreen->ClearZ(0);
    renderer->SetBlendOp(1);  // overlapping masks keep their brightest value
    SetTargetView();
    for (int32_t i = 0; i < count; ++i) drawMask(i);
    FMaskBuffer->SelectTile(-1);
    // Blending goes back to its usual mode before the product is drawn.
    renderer->SetBlendOp(0);
    TCustomTexture* const textures[] = {FMaskBuffer->TileTexture(), content};
    const TRectF rects[] = {WholeTexture(textures[0]), WholeTexture(content)};
    FScreen->DrawTextures(textures, TileOrigin(tileRect), {0, 0}, UnitX, UnitY, rects, 0xFFFFFFFFu, 0xFFFFFFFFu,
                          0xFFFFFFFFu, 0xFFFFFFFFu);
  }
  // The target has changed several times, so the view is set again for whatever the slide draws
  // next into this tile.
  SetTargetView();
}
