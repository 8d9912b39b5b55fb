// The Direct3D drawer on the machine's device (under Wine: Mesa's llvmpipe),
// read back with CopyToBitmap in capture mode.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <d3dcommon.h>

#include "DrawManager3D.h"
#include "UnsharpShaders.h"
#include "VideoShaders.h"
#include "winApplication.h"
#include "winTestWindow.h"

namespace {

std::string ReadSource(const char* name) {
  std::ifstream in(std::string(KX_TEST_DATA_DIR) + "/../../src/ZelLib2/3DEngine/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using TD3DAssemble = HRESULT(WINAPI*)(const void* data, SIZE_T size, const char* fileName, const void* defines,
                                      void* include, UINT flags, ID3DBlob** shader, ID3DBlob** errors);

// Our tokens (after the byte count) against those of the platform's assembler.
TEST(PixelShaders, TokensEqualThoseOfTheSystemAssembler) {
  HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
  ASSERT_TRUE(compiler);
  auto assemble = reinterpret_cast<TD3DAssemble>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DAssemble")));
  ASSERT_TRUE(assemble);
  const std::pair<const char*, std::string> programs[] = {{"ProgressiveYUV.psh", ProgressiveYUVShader()},
                                                          {"FieldYUV.psh", FieldYUVShader()},
                                                          {"Unsharp.psh", UnsharpShader()}};
  for (const auto& [name, ours] : programs) {
    const std::string source = ReadSource(name);
    ASSERT_FALSE(source.empty()) << name;
    ID3DBlob* blob = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr = assemble(source.data(), source.size(), name, nullptr, nullptr, 0, &blob, &errors);
    if (errors) {
      ADD_FAILURE() << name << ": " << static_cast<const char*>(errors->GetBufferPointer());
      errors->Release();
    }
    ASSERT_EQ(hr, S_OK) << name;
    uint32_t length;
    std::memcpy(&length, ours.data(), 4);
    ASSERT_EQ(length, ours.size() - 4);
    const std::string theirs(static_cast<const char*>(blob->GetBufferPointer()), blob->GetBufferSize());
    blob->Release();
    EXPECT_EQ(ours.substr(4), theirs) << name;
  }
  FreeLibrary(compiler);
}

struct TDrawerOnDevice : testing::Test {
  TKxApplication* Application = nullptr;
  TTestWindow Window{0, 0, 320, 240};
  TOwned<TD3DApp> App;
  TOwned<TD3DDrawer> Drawer;
  TOwned<TSysDevice> Device;

  int32_t Paint(TDeviceDrawer*, TDrawItem*, int32_t) { return DrawResultOk; }
  void SetUp() override {
    Application = CreateApplication();
    Application->Initialize();
    App = TOwned<TD3DApp>(New<TD3DApp>());
    ASSERT_TRUE(TD3DApp::IsUsable(App.Get()));
    Drawer = TOwned<TD3DDrawer>(New<TD3DDrawer>(App.Get()));
    Drawer->OnPaint = TPaintCallback::Of<&TDrawerOnDevice::Paint>(this);
    Device = TOwned<TSysDevice>(New<TSysDevice>(Window.Handle()));
    Drawer->InitDevice(Device.Get(), {0, 0, 320, 240}, false);
    ASSERT_TRUE(Drawer->DeviceReady);
    Drawer->Capturing = true;
  }
  void TearDown() override {
    Drawer.Reset();
    App.Reset();
    if (!Application->IsFinalized()) Application->Finalize();
    Free(Application);
  }
  // The frame as drawn (0xAARRGGBB, alpha as the target keeps it).
  TOwned<TSysBitmap> Capture() {
    Drawer->EndDraw();
    TOwned<TSysBitmap> frame(CreateSysBitmap(320, 240, A8R8G8B8));
    EXPECT_TRUE(Drawer->CopyToBitmap(frame.Get()));
    return frame;
  }
  static uint32_t At(const TSysBitmap& b, int32_t x, int32_t y) {
    uint32_t p;
    std::memcpy(&p, b.ScanLine(y) + 4 * x, 4);
    return p;
  }
};

TOwned<TImage> RandomPicture(int32_t w, int32_t h, uint32_t seed) {
  std::mt19937 random(seed);
  TSysBitmap* bitmap = CreateSysBitmap(w, h, A8R8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = 0xFF000000u | (random() & 0xFFFFFF);
      std::memcpy(bitmap->ScanLine(y) + 4 * x, &p, 4);
    }
  return TOwned<TImage>(ImageFromBitmap(bitmap, true, u"random"));
}

TEST_F(TDrawerOnDevice, APictureAtScaleOneIsExact) {
  TOwned<TImage> image = RandomPicture(300, 200, 5);  // two tiles across, one seam
  TSysBitmap* picture = dynamic_cast<TSysBitmap*>(image->Store()->GetBitmap(0));
  ASSERT_TRUE(picture);
  ASSERT_EQ(Drawer->BeginDraw(), DrawResultOk);
  Drawer->Clear(0xFF000000);
  TImageDrawParams params;
  Drawer->DrawImage(image.Get(), {10, 20, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, params);
  TOwned<TSysBitmap> frame = Capture();
  int32_t wrong = 0;
  for (int32_t y = 0; y < 200; ++y)
    for (int32_t x = 0; x < 300; ++x)
      if ((At(*frame, x + 10, y + 20) & 0xFFFFFF) != (At(*picture, x, y) & 0xFFFFFF) && ++wrong <= 5)
        ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << At(*frame, x + 10, y + 20) << " picture "
                      << At(*picture, x, y);
  EXPECT_EQ(wrong, 0);
}

TEST_F(TDrawerOnDevice, GradientKindsOnTheDevice) {
  const uint32_t c1 = 0xFFFF0000, c2 = 0xFF0000FF;
  for (uint8_t kind = 0; kind <= 8; ++kind) {
    ASSERT_EQ(Drawer->BeginDraw(), DrawResultOk);
    Drawer->Clear(0xFF000000);
    TShapeFillParams fill;
    fill.Pattern = kind;
    fill.Color1 = c1;
    fill.Color2 = c2;
    fill.Width = 101;
    fill.Height = 101;
    Drawer->DrawGradient({0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, fill);
    TOwned<TSysBitmap> frame = Capture();
    // Corner pixels against the kind's corner colours (interpolated half a
    // pixel in: within 4 per channel of the corner colour).
    const uint32_t avg = 0xFF7F007F;
    const uint32_t table[9][4] = {{c1, avg, avg, c2}, {avg, c1, c2, avg}, {c2, avg, avg, c1}, {avg, c2, c1, avg},
                                  {c2, c2, c1, c1},   {c1, c1, c2, c2},   {c1, c2, c1, c2},   {c2, c1, c2, c1},
                                  {c1, c1, c1, c1}};
    const int32_t corners[4][2] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};
    for (int32_t i = 0; i < 4; ++i) {
      const uint32_t got = At(*frame, corners[i][0], corners[i][1]), want = table[kind][i];
      for (int32_t shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(static_cast<int32_t>((got >> shift) & 0xFF), static_cast<int32_t>((want >> shift) & 0xFF), 4)
            << "kind " << int{kind} << " corner " << i << std::hex << " got " << got;
    }
  }
}

// Y, U and V planes with a pattern, drawn at scale 1 through the progressive
// shader, against the conversion formula.
TEST_F(TDrawerOnDevice, VideoFramesWithinTwoOfTheFormula) {
  for (const int32_t width : {64, 65, 200}) {
    const int32_t height = 48;
    TRef<T3DYUV> frame = TRef<T3DYUV>::Adopt(dynamic_cast<T3DYUV*>(Drawer->CreateYUVImage(width, height)));
    ASSERT_TRUE(frame);
    ASSERT_FALSE(frame->GreyOnly);
    auto y = [](int32_t x, int32_t r) { return static_cast<uint8_t>(16 + (x * 7 + r * 3) % 220); };
    // Neighbouring chroma texels differ by multiples of 4, so the device's
    // bilinear weights (1/4, 3/4) give whole values, as in the model.
    auto u = [](int32_t x, int32_t r) { return static_cast<uint8_t>(40 + 4 * ((x * 5 + r * 11) % 45)); };
    auto v = [](int32_t x, int32_t r) { return static_cast<uint8_t>(30 + 4 * ((x * 13 + r * 2) % 47)); };
    TPlaneLock lock;
    ASSERT_TRUE(frame->LockPlane(ypY, lock));
    for (int32_t r = 0; r < height; ++r)
      for (int32_t x = 0; x < width; ++x) lock.Row(r)[x] = y(x, r);
    frame->UnlockPlane(ypY, lock);
    for (const int32_t plane : {ypU, ypV}) {
      ASSERT_TRUE(frame->LockPlane(plane, lock));
      for (int32_t r = 0; r < height / 2; ++r)
        for (int32_t x = 0; x < width / 2; ++x) lock.Row(r)[x] = plane == ypU ? u(x, r) : v(x, r);
      frame->UnlockPlane(plane, lock);
    }
    frame->FinishFrame();
    ASSERT_EQ(Drawer->BeginDraw(), DrawResultOk);
    Drawer->Clear(0xFF000000);
    TVideoDrawParams params;
    params.SourceRect = {0, 0, width, height};
    Drawer->DrawYUVImage(frame.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, params);
    TOwned<TSysBitmap> shot = Capture();
    int32_t wrong = 0;
    // Chroma is sampled between its texels as the device does: bilinear at
    // (x + 0.5) / 2 texels, the edges repeated.
    auto chroma = [&](auto plane, int32_t x, int32_t r) {
      const double cx = (x + 0.5) / 2 - 0.5, cy = (r + 0.5) / 2 - 0.5;
      const int32_t x0 = static_cast<int32_t>(std::floor(cx)), y0 = static_cast<int32_t>(std::floor(cy));
      const double fx = cx - x0, fy = cy - y0;
      auto at = [&](int32_t px, int32_t py) {
        px = std::clamp(px, 0, width / 2 - 1);
        py = std::clamp(py, 0, height / 2 - 1);
        return static_cast<double>(plane(px, py));
      };
      return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
             (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
    };
    for (int32_t r = 0; r < height; ++r)
      for (int32_t x = 0; x < width - 1; ++x) {
        const double yy = (y(x, r) / 255.0 - 0.0625) * VideoScy;
        const double uu = chroma(u, x, r) / 255.0 - 0.5, vv = chroma(v, x, r) / 255.0 - 0.5;
        const double rgb[3] = {yy + VideoCrv * vv, yy - VideoCgv * vv - VideoCgu * uu, yy + VideoCbu * uu};
        const uint32_t got = At(*shot, x, r);
        const int32_t channel[3] = {static_cast<int32_t>(got >> 16 & 0xFF), static_cast<int32_t>(got >> 8 & 0xFF),
                                    static_cast<int32_t>(got & 0xFF)};
        for (int32_t c = 0; c < 3; ++c) {
          const int32_t want = static_cast<int32_t>(std::lround(std::clamp(rgb[c], 0.0, 1.0) * 255));
          if (std::abs(channel[c] - want) > 2 && ++wrong <= 5)
            ADD_FAILURE() << "width " << width << " pixel " << x << ", " << r << " channel " << c << ": " << channel[c]
                          << " expected " << want;
        }
      }
    EXPECT_EQ(wrong, 0) << "width " << width;
  }
}

}  // namespace
