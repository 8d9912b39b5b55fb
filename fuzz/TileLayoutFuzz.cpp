// Picture and sprite-grid sizes through the tiled textures, and video frame
// sizes through the frame images, on the tests' fake device. Besides no crash,
// overrun or hang, the results are checked against second paths:
// - the tiles' inner areas cover the picture's view exactly once;
// - every texel of every tile holds the view's pixel at its place (clamped
//   into the view at the picture's edge), the view's pixels being checked
//   against the frame layout written out here (source column of view column v:
//   frame v div (f + 2) at v mod (f + 2) - 1, clamped into the frame);
// - a frame image's planes take writes of their whole frame size, and read back
//   padded: each row's last byte repeated, the last padded row repeated downwards.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "DrawManager3D.h"
#include "Dev3DExt.h"
#include "TileBitmap.h"
#include "kxFake3DEngine.h"
#include "qpUnits.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

class TReader {
public:
  TReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
  int32_t Int16() { return static_cast<int16_t>(Byte() | Byte() << 8); }

private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

uint32_t Pixel(int32_t x, int32_t y) { return 0xFF000000u | static_cast<uint32_t>(x) << 12 | static_cast<uint32_t>(y); }

uint32_t At(const TSysBitmap& b, int32_t x, int32_t y) {
  uint32_t p;
  std::memcpy(&p, b.ScanLine(y) + 4 * x, 4);
  return p;
}

// The source index of view index v along an axis (the layout written out).
int32_t SourceOf(int32_t v, int32_t frameLength, int32_t sourceLength) {
  const int32_t stride = frameLength + 2, t = v / stride, d = v % stride;
  return std::min(t * frameLength + std::clamp(d - 1, 0, frameLength - 1), sourceLength - 1);
}

struct TRig {
  TFake3DRecorderRef Recorder = NewFake3DRecorder();
  TFakeEngineScope Scope{Recorder};
  TOwned<TD3DApp> App{New<TD3DApp>()};
  TOwned<TSysDevice> Device{New<TSysDevice>(reinterpret_cast<TWindowHandle>(0x1234))};
};

void FuzzTiles(TRig& rig, TReader& in) {
  const int32_t w = 1 + (in.Byte() | (in.Byte() & 3) << 8), h = 1 + (in.Byte() | (in.Byte() & 1) << 8);
  const int32_t columns = in.Int16(), rows = in.Int16();
  const bool noOuterEdge = in.Byte() & 1;
  TOwned<TD3DScreen> screen(New<TD3DScreen>(rig.App.Get()));
  screen->Init(rig.Device.Get(), {0, 0, 64, 64}, false);
  TRef<TTextureManager6> manager = TRef<TTextureManager6>::Adopt(New<TTextureManager6>(screen.Get()));
  TOwned<TSysBitmap> picture(CreateSysBitmap(w, h, A8R8G8B8));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = Pixel(x, y);
      std::memcpy(picture->ScanLine(y) + 4 * x, &p, 4);
    }
  TOwned<TMultiTexture6> texture(New<TMultiTexture6>(manager.Get()));
  texture->SetBitmap(picture.Get(), false, rows, columns, noOuterEdge, {0, 0, w, h});
  texture->Prepare();
  TBitmap* view = texture->View();
  const int32_t vw = view->Width(), vh = view->Height();
  const int32_t fc = TTileBitmap::EffectiveFrames(columns, w), fr = TTileBitmap::EffectiveFrames(rows, h);
  const bool grid = fc > 1 || fr > 1;
  Check(vw == (grid ? w + 2 * fc : w) && vh == (grid ? h + 2 * fr : h));
  // The view against the layout.
  std::vector<TColorARGB> row(static_cast<size_t>(vw));
  std::vector<uint32_t> viewPixels(static_cast<size_t>(vw) * vh);
  for (int32_t y = 0; y < vh; ++y) {
    Check(view->GetPixels32(row, 0, 0, y, vw) == 4 * vw);
    for (int32_t x = 0; x < vw; ++x) {
      uint32_t expected = Pixel(x, y);
      if (grid) {
        const int32_t fw = w / fc, fh = h / fr;
        expected = Pixel(SourceOf(x, fw, w), SourceOf(y, fh, h));
        if (x % (fw + 2) == 0 || x % (fw + 2) == fw + 1 || y % (fh + 2) == 0 || y % (fh + 2) == fh + 1)
          expected &= 0x00FFFFFF;
      }
      Check(row[static_cast<size_t>(x)] == expected);
      viewPixels[static_cast<size_t>(y) * vw + x] = expected;
    }
  }
  // Coverage and texels.
  std::vector<uint8_t> covered(static_cast<size_t>(vw) * vh, 0);
  for (int32_t i = 0; i < texture->TileCount(); ++i) {
    TTextureTile* tile = texture->Tile(i);
    Check(tile->UsedWidth >= 3 && tile->UsedHeight >= 3 && tile->UsedWidth <= 256 && tile->UsedHeight <= 256);
    for (int32_t y = tile->OriginY + 1; y < tile->OriginY + tile->UsedHeight - 1; ++y)
      for (int32_t x = tile->OriginX + 1; x < tile->OriginX + tile->UsedWidth - 1; ++x)
        if (x < vw && y < vh) ++covered[static_cast<size_t>(y) * vw + x];
    T3DSurface* surface = tile->DeviceTexture()->GetSurface(0);
    TSysBitmap* level = surface->Lock({0, 0, tile->TextureWidth(), tile->TextureHeight()}, true);
    for (int32_t ty = 0; ty < tile->UsedHeight; ++ty)
      for (int32_t tx = 0; tx < tile->UsedWidth; ++tx) {
        const int32_t px = tile->OriginX + tx, py = tile->OriginY + ty;
        const bool outside = px < 0 || py < 0 || px >= vw || py >= vh;
        uint32_t expected = viewPixels[static_cast<size_t>(std::clamp(py, 0, vh - 1)) * vw + std::clamp(px, 0, vw - 1)];
        if (outside && !noOuterEdge) expected &= 0x00FFFFFF;
        Check(At(*level, tx, ty) == expected);
      }
    surface->Unlock(level);
  }
  for (uint8_t c : covered) Check(c == 1);
  texture.Reset();
  manager->Close();
}

void FuzzFrame(TRig& rig, TReader& in) {
  const int32_t w = 1 + (in.Byte() | (in.Byte() & 7) << 8), h = 1 + (in.Byte() | (in.Byte() & 3) << 8);
  TOwned<TD3DDrawer> drawer(New<TD3DDrawer>(rig.App.Get()));
  drawer->InitDevice(rig.Device.Get(), {0, 0, 64, 64}, false);
  TRef<T3DYUV> frame = TRef<T3DYUV>::Adopt(dynamic_cast<T3DYUV*>(drawer->CreateYUVImage(w, h)));
  if (!frame) return;
  const uint8_t seed = in.Byte();
  for (int32_t plane = ypY; plane <= ypV; ++plane) {
    const int32_t pw = plane == ypY ? w : w / 2, ph = plane == ypY ? h : h / 2;
    TPlaneLock lock;
    if (!frame->LockPlane(plane, lock)) {
      Check(pw == 0 || ph == 0);
      continue;
    }
    for (int32_t y = 0; y < ph; ++y)
      for (int32_t x = 0; x < pw; ++x) lock.Row(y)[x] = static_cast<uint8_t>(seed + x * 3 + y * 7);
    Check(frame->Unlock(plane));
    Check(frame->LockPlane(plane, lock));
    const int32_t lw = plane == ypY ? frame->PaddedWidth() : frame->PaddedWidth() / 2;
    const int32_t lh = plane == ypY ? frame->PaddedHeight() : frame->PaddedHeight() / 2;
    for (int32_t y = 0; y < lh; ++y)
      for (int32_t x = 0; x < lw; ++x)
        Check(lock.Row(y)[x] == static_cast<uint8_t>(seed + std::min(x, pw - 1) * 3 + std::min(y, ph - 1) * 7));
    Check(frame->Unlock(plane));
  }
  Check(frame->LockCount() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TReader in(data, size);
  TRig rig;
  if (in.Byte() & 1)
    FuzzFrame(rig, in);
  else
    FuzzTiles(rig, in);
  return 0;
}
