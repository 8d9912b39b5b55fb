// The Direct3D 9 device layer on the machine's device (under Wine: Mesa's
// llvmpipe, pixel shader 3.0, textures up to 16384, anisotropy 16).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include <d3dcommon.h>

#include "Dev3DApp.h"
#include "winDXDev3D.h"
#include "winApplication.h"
#include "winDev3DCore.h"
#include "winTestWindow.h"

namespace {

// A draw device whose target window a test may change: two windows on one device.
class TRetargetDevice : public TSysDevice {
public:
  using TSysDevice::TSysDevice;
  // Changes only what the next CreateRenderer reads as the target window. A renderer made before
  // the call keeps presenting to its old window, which the two-window test relies on.
  void Retarget(HWND window) { FTargetWindow = window; }
};

// ps_2_0: mov oC0, c0.
const char ConstantColourSource[] = "ps_2_0\nmov oC0, c0\n";
// Must stay in step with ConstantColourSource: the assembler test compares the two token by token,
// while the drawing test uses only this array and so needs no shader compiler.
const uint32_t ConstantColourTokens[] = {0xFFFF0200, 0x02000001, 0x800F0800, 0xA0E40000, 0x0000FFFF};

// Builds the form CreatePixelShader takes: a 4-byte length in the machine's byte order, then the
// tokens. The length counts the tokens alone, so five tokens give a prefix of 20 in a string of 24
// bytes.
std::string ConstantColourShader() {
  std::string code(4 + sizeof ConstantColourTokens, '\0');
  const uint32_t length = sizeof ConstantColourTokens;
  std::memcpy(code.data(), &length, 4);
  std::memcpy(code.data() + 4, ConstantColourTokens, sizeof ConstantColourTokens);
  return code;
}

// Engine is null when no factory is registered; Engine9 then returns null as well, because a
// dynamic_cast of null is null. As a member it outlives TearDown, so the application is finalized
// and freed before the engine goes.
struct TDeviceFixture : testing::Test {
  TOwned<T3DEngine> Engine{EngineFactory ? EngineFactory() : nullptr};
  T3DEngine9* Engine9() { return dynamic_cast<T3DEngine9*>(Engine.Get()); }
  // The format comes from adapter 0's current display mode. EXPECT is used because ASSERT needs a
  // function that returns void.
  T3DRendererParams Params(int w, int h, bool windowed = true) {
    T3DDisplayMode mode;
    EXPECT_TRUE(Engine->GetDisplayMode(mode, 0));
    T3DRendererParams p;
    p.Windowed = windowed ? 1 : 0;
    p.Width = w;
    p.Height = h;
    p.Format = mode.Format;
    return p;
  }
  // The renderers ask the application whether the workstation is locked.
  void SetUp() override {
    // The application has to exist before the ASSERT below: GoogleTest runs TearDown even after a
    // fatal failure in SetUp, and TearDown calls App.
    App = CreateApplication();
    App->Initialize();
    ASSERT_TRUE(Engine9()) << "no Direct3D 9";
  }
  void TearDown() override {
    if (!App->IsFinalized()) App->Finalize();
    Free(App);
  }
  TKxApplication* App = nullptr;
};

using T3DEngine9Test = TDeviceFixture;

TEST_F(T3DEngine9Test, CapsOfTheAdapter) {
  EXPECT_EQ(static_cast<uint32_t>(Engine->GetCaps("PixelShaderVersion", 0)), 0xFFFF0300u);
  EXPECT_EQ(Engine->GetCaps("MaxTexWidth", 0), 16384);
  // A name in lower case is found as well as the mixed-case ones around it: the look-up ignores
  // case.
  EXPECT_EQ(Engine->GetCaps("maxtexheight", 0), 16384);
  EXPECT_EQ(Engine->GetCaps("MaxAnisotropy", 0), 16);
  EXPECT_NE(Engine->GetCaps("raster", 0) & 0x20000, 0);
  EXPECT_EQ(Engine->GetCaps("colour", 0), 0);
  // An adapter that does not exist gives 0, like the unknown name above. The value alone cannot
  // tell a caller what went wrong, so LastResult has to be read too.
  EXPECT_EQ(Engine->GetCaps("vendor", 99), 0);
  EXPECT_NE(Engine->LastResult(), rcOk);
  EXPECT_EQ(Engine->GetShaderLevel(0), 2);
  EXPECT_TRUE(Engine->CanInit());
  EXPECT_EQ(Engine->FindAdapterForRect({0, 0, 100, 100}), 0);
}

TEST_F(T3DEngine9Test, TwoWindowsShareOneDeviceAndPresentToTheirOwn) {
  // The windows must not overlap, or one could cover the pixel read from the other: the left one
  // ends at x 200 and the right one starts at 300.
  TTestWindow left(0, 0, 200, 150), right(300, 0, 200, 150);
  TOwned<TRetargetDevice> device(New<TRetargetDevice>(left.Handle()));
  TOwned<T3DRenderer> first(Engine->CreateRenderer(device.Get(), Params(200, 150)));
  ASSERT_TRUE(first) << Engine->GetLastErrorText();
  EXPECT_EQ(Engine->LastResult(), rcOk);  // the luminance probe's
  EXPECT_TRUE(first->Luminance());
  device->Retarget(right.Handle());
  TOwned<T3DRenderer> second(Engine->CreateRenderer(device.Get(), Params(200, 150)));
  ASSERT_TRUE(second);
  auto* r1 = dynamic_cast<T3DRenderer9*>(first.Get());
  auto* r2 = dynamic_cast<T3DRenderer9*>(second.Get());
  // Both renderers work on one Direct3D device, kept in a single store; what separates the windows
  // is a swap chain each.
  EXPECT_EQ(r1->Device(), r2->Device());
  EXPECT_NE(r1->SwapChain(), r2->SwapChain());
  EXPECT_EQ(device->Stores().size(), 1u);
  D3DPRESENT_PARAMETERS pp;
  ASSERT_EQ(r2->SwapChain()->GetPresentParameters(&pp), D3D_OK);
  EXPECT_EQ(pp.hDeviceWindow, right.Handle());
  EXPECT_EQ(pp.SwapEffect, D3DSWAPEFFECT_COPY);
  EXPECT_EQ(pp.EnableAutoDepthStencil, FALSE);
  const TRect all{0, 0, 200, 150};
  left.Settle();
  right.Settle();
  // The render target is a state of the shared device, so each turn has to set its own back buffer
  // before it clears. Otherwise the blue of the second turn would go into the first window's
  // buffer.
  for (auto [renderer, color] : {std::pair{first.Get(), 0xFFFF0000u}, std::pair{second.Get(), 0xFF0000FFu}}) {
    T3DSurface* back = nullptr;
    ASSERT_TRUE(renderer->GetBackBuffer(back));
    ASSERT_TRUE(renderer->SetRenderTarget(back));
    ASSERT_TRUE(renderer->BeginScene());
    ASSERT_TRUE(renderer->Clear(&all, 1, color, 1, cfTarget | cfDepth));  // depth: no buffer, target only
    ASSERT_TRUE(renderer->EndScene());
    ASSERT_TRUE(renderer->Present(&all, &all, 1));
  }
  Sleep(500);  // the device's own thread presents the last frame on its way
  EXPECT_EQ(left.ReadBack(100, 75), 0xFF0000u);
  EXPECT_EQ(right.ReadBack(100, 75), 0x0000FFu);
  T3DRendererParams fullScreen = Params(640, 480, false);
  // While the two windowed renderers are alive, a full-screen one for the same draw device is
  // refused with EAbort, not with a null result.
  EXPECT_THROW(Engine->CreateRenderer(device.Get(), fullScreen), EAbort);
}

// Here the draw device goes first, while the renderer, the texture, its surface and a shader index
// are still held. They must stay callable afterwards and answer with false, null or 0.
TEST_F(T3DEngine9Test, FreeingTheDrawDeviceDetachesItsRenderer) {
  TTestWindow window(0, 0, 64, 64);
  TOwned<TSysDevice> device(New<TSysDevice>(window.Handle()));
  TOwned<T3DRenderer> renderer(Engine->CreateRenderer(device.Get(), Params(64, 64)));
  ASSERT_TRUE(renderer);
  TOwned<T3DTexture> texture(renderer->CreateTexture(tkColorAlpha, 32, false, 32));
  int lost = 0;
  texture->SetLostDeviceCallback([&] { ++lost; });
  T3DSurface* level = texture->GetSurface(0);
  ASSERT_TRUE(level);
  int32_t shader = -1;
  ASSERT_TRUE(renderer->CreatePixelShader(ConstantColourShader(), shader));
  device.Reset();
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(renderer->BeginScene());
  EXPECT_EQ(renderer->LastResult(), rcDeviceLost);
  EXPECT_FALSE(renderer->SetPixelShader(shader));  // released with the device, but handed out
  EXPECT_EQ(renderer->LastResult(), rcDeviceLost);
  EXPECT_EQ(level->Lock({0, 0, 1, 1}, false), nullptr);
  EXPECT_EQ(level->LastResult(), rcDeviceLost);
  EXPECT_EQ(texture->GetLevelCount(), 0);
}

TEST_F(T3DEngine9Test, TextureFormatPoolAndLevelsPerKind) {
  TTestWindow window(0, 0, 64, 64);
  TOwned<TSysDevice> device(New<TSysDevice>(window.Handle()));
  TOwned<T3DRenderer> renderer(Engine->CreateRenderer(device.Get(), Params(64, 64)));
  ASSERT_TRUE(renderer);
  struct TCase {
    uint8_t Kind;
    bool Mips;
    D3DFORMAT Format;
    D3DPOOL Pool;
    DWORD Usage;
    DWORD Levels;
  };
  // In the managed pool the mips flag decides the levels: 128 x 64 has 8 of them, as the longer
  // side runs 128, 64, 32, 16, 8, 4, 2, 1. A render target keeps one level even when mips are
  // asked for, and sits in the default pool because Direct3D 9 allows it nowhere else.
  const TCase cases[] = {{tkColorAlpha, false, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, 1},
                         {tkColorAlpha, true, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 0, 8},
                         {tkTarget, true, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, 1},
                         {tkTargetAlpha, false, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, 1},
                         {tkLuminance, true, D3DFMT_L8, D3DPOOL_MANAGED, 0, 8},
                         {tkColor16, false, D3DFMT_R5G6B5, D3DPOOL_MANAGED, 0, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Kind));
    // The height comes last, after the mips flag: 128 is the width and 64 the height.
    TOwned<T3DTexture> texture(renderer->CreateTexture(c.Kind, 128, c.Mips, 64));
    ASSERT_TRUE(texture);
    IDirect3DTexture9* d3d = dynamic_cast<T3DTexture9*>(texture.Get())->Texture();
    D3DSURFACE_DESC desc;
    ASSERT_EQ(d3d->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Format, c.Format);
    EXPECT_EQ(desc.Pool, c.Pool);
    EXPECT_EQ(desc.Usage, c.Usage);
    EXPECT_EQ(d3d->GetLevelCount(), c.Levels);
    EXPECT_EQ(texture->GetLevelCount(), static_cast<int32_t>(c.Levels));
    EXPECT_EQ(texture->GetSurface(0)->GetSize(), (TSize{128, 64}));
    const bool target = c.Kind == tkTarget || c.Kind == tkTargetAlpha;
    EXPECT_EQ(dynamic_cast<T3DSurfaceRT*>(texture->GetSurface(0)) != nullptr, target);
  }
  EXPECT_THROW(renderer->CreateTexture(5, 32, false, 32), EAbort);
}

TEST_F(T3DEngine9Test, VertexFormatsAndStrides) {
  TTestWindow window(0, 0, 64, 64);
  TOwned<TSysDevice> device(New<TSysDevice>(window.Handle()));
  TOwned<T3DRenderer> renderer(Engine->CreateRenderer(device.Get(), Params(64, 64)));
  ASSERT_TRUE(renderer);
  struct TCase {
    uint32_t Components;
    int32_t Sets;
    DWORD FVF;
    UINT Stride;
  };
  // The stride is 12 bytes of position, 12 for a normal, 4 for each colour and 8 for each texture
  // set: the last row gives 12 + 12 + 4 + 4 + 3 x 8 = 56. The set count is also the first digit of
  // the FVF, so 0x3D2 has 3 sets.
  const TCase cases[] = {{vcDiffuse, 0, 0x042, 16},        {vcDiffuse, 2, 0x242, 32},
                         {vcDiffuse, 8, 0x842, 80},        {vcNormal, 1, 0x112, 32},
                         {vcDiffuse | vcSpecular, 1, 0x1C2, 28}, {vcNormal | vcDiffuse | vcSpecular, 3, 0x3D2, 56}};
  for (const TCase& c : cases) {
    TOwned<T3DVertexList> list(renderer->CreateVertexList(9, c.Components, c.Sets));
    ASSERT_TRUE(list);
    auto* list9 = dynamic_cast<T3DVertexList9*>(list.Get());
    EXPECT_EQ(list9->FVF(), c.FVF);
    EXPECT_EQ(list9->Stride(), c.Stride);
    EXPECT_EQ(list9->VertexCount(), 9);
    // The record's position, colour and sets land at their offsets.
    T3DVertex v;
    v.X = 1, v.Y = 2, v.Z = 3, v.Diffuse = 0xAABBCCDD, v.Tex[0] = {0.25f, 0.75f};
    ASSERT_TRUE(list->WriteVertices(4, &v, 1, 0));
    // Vertex 4 begins after four whole strides: with a stride of 32 that is byte 128.
    const uint8_t* data = list9->Data() + 4 * c.Stride;
    float position[3];
    std::memcpy(position, data, 12);
    EXPECT_EQ(position[2], 3.0f);
    // A normal would move the colour on by 12 bytes, and a specular colour would move the sets on
    // by 4, so the fixed offsets 12 and 16 hold only for the plain diffuse rows.
    if (c.Components == vcDiffuse) {
      uint32_t diffuse;
      std::memcpy(&diffuse, data + 12, 4);
      EXPECT_EQ(diffuse, 0xAABBCCDDu);
      if (c.Sets > 0) {
        float uv[2];
        std::memcpy(uv, data + 16, 8);
        EXPECT_EQ(uv[1], 0.75f);
      }
    }
    // Writes and draws beyond the list are refused, not carried out.
    EXPECT_FALSE(list->WriteVertices(8, &v, 2, 0));
    EXPECT_EQ(list->LastResult(), rcInvalidCall);
    // The count is in triangles: 3 of them from vertex 1 need vertices 1 to 9, and the last one is
    // 8. The refusal comes from the draw, in the renderer's LastResult.
    list->SetDrawRange(1, 3, ptTriangleList);
    EXPECT_FALSE(renderer->DrawVertexList({}, 0, list.Get()));
    EXPECT_EQ(renderer->LastResult(), rcInvalidCall);
  }
}

// The shader compiler's assembler, from the first of its libraries that exports it.
using TD3DAssemble = HRESULT(WINAPI*)(const void* data, SIZE_T size, const char* fileName, const void* defines,
                                      void* include, UINT flags, ID3DBlob** shader, ID3DBlob** errors);
// A library that is absent, or loads without exporting the function, is passed over. The one that
// has it stays loaded, because the returned pointer is valid only as long as its module is.
TD3DAssemble FindAssembler() {
  for (const wchar_t* library : {L"d3dcompiler_47.dll", L"d3dcompiler_43.dll"})
    if (HMODULE module = LoadLibraryW(library))
      if (FARPROC found = GetProcAddress(module, "D3DAssemble"))
        return reinterpret_cast<TD3DAssemble>(reinterpret_cast<void*>(found));
  return nullptr;
}

TEST(PixelShaderTokens, AreTheAssemblersOutputOfTheSource) {
  const TD3DAssemble assemble = FindAssembler();
  ASSERT_TRUE(assemble) << "no D3DAssemble";
  ID3DBlob* shader = nullptr;
  ID3DBlob* errors = nullptr;
  const HRESULT result =
      assemble(ConstantColourSource, sizeof ConstantColourSource - 1, nullptr, nullptr, nullptr, 0, &shader, &errors);
  // A message counts as a failure even if the result is a success.
  if (errors) {
    ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
  }
  ASSERT_EQ(result, S_OK);
  ASSERT_TRUE(shader);
  // The blob's size is in bytes: 20 bytes make the 5 tokens to compare.
  std::vector<uint32_t> assembled(shader->GetBufferSize() / 4);
  std::memcpy(assembled.data(), shader->GetBufferPointer(), assembled.size() * 4);
  shader->Release();
  EXPECT_EQ(assembled, std::vector<uint32_t>(std::begin(ConstantColourTokens), std::end(ConstantColourTokens)));
}

// A screen on its own window with a target texture kind 1 to draw into.
struct TDeviceScreenRig : TDeviceFixture {
  // These members are made with the fixture object, before SetUp initialises the application; only
  // Screen->Init waits for that.
  TTestWindow Window{0, 0, 320, 240};
  TOwned<TD3DApp> D3DApp{New<TD3DApp>()};
  TOwned<TSysDevice> Device{New<TSysDevice>(Window.Handle())};
  TOwned<TD3DScreen> Screen{New<TD3DScreen>(D3DApp.Get())};
  void SetUp() override {
    TDeviceFixture::SetUp();
    ASSERT_TRUE(TD3DApp::IsUsable(D3DApp.Get()));
    Screen->Init(Device.Get(), {0, 0, 320, 240}, false);
  }
  // The screen draws on the device and was made from D3DApp, so it goes first. The application is
  // finalized last, by the base class.
  void TearDown() override {
    Screen.Reset();
    Device.Reset();
    D3DApp.Reset();
    TDeviceFixture::TearDown();
  }
  TOwned<TSysBitmap> ReadBackBuffer() {
    T3DSurface* back = nullptr;
    EXPECT_TRUE(Screen->GetRenderer()->GetBackBuffer(back));
    TOwned<TSysBitmap> bitmap(CreateSysBitmap(320, 240, A8R8G8B8));
    EXPECT_TRUE(back->CopyToBitmap(bitmap.Get()));
    return bitmap;
  }
};

// The alpha byte is masked off, so results compare with plain 0xRRGGBB values.
uint32_t RgbAt(const TSysBitmap& b, int32_t x, int32_t y) {
  uint32_t p;
  std::memcpy(&p, b.ScanLine(y) + 4 * x, 4);
  return p & 0xFFFFFF;
}

using TD3DScreen9Test = TDeviceScreenRig;

TEST_F(TD3DScreen9Test, AShaderFromTokensDrawsItsConstantColour) {
  T3DRenderer* renderer = Screen->GetRenderer();
  // The start value -2 is neither a valid index nor the -1 of a failure, so the checks prove that
  // the call wrote its result.
  int32_t shader = -2;
  ASSERT_TRUE(renderer->CreatePixelShader(ConstantColourShader(), shader));
  EXPECT_EQ(shader, 0);
  int32_t bad = -2;
  EXPECT_FALSE(renderer->CreatePixelShader(std::string("\x40\0\0\0\0\2\xFF\xFF", 8), bad));  // length beyond the string
  EXPECT_EQ(bad, -1);
  // An index that was not handed out throws, unlike the released shader in the detach test, which
  // returns false.
  EXPECT_THROW(renderer->SetPixelShader(bad), EAbort);
  Screen->BeginScene(false);
  Screen->Clear(0xFF000000);
  ASSERT_TRUE(renderer->SetPixelShader(shader));
  // The quad's corners are white, so the colour read back comes from the constant. 0.5 x 255 is
  // 127.5 and 0.25 x 255 is 63.75, so the checks below allow a difference of 1 for rounding.
  const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  ASSERT_TRUE(renderer->SetPixelShaderConstants(0, colour, 1));
  Screen->DrawColorQuad({0, 0, 0}, {320, 0, 0}, {0, 240, 0}, {320, 240, 0}, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                        0xFFFFFFFF);
  ASSERT_TRUE(renderer->ClearPixelShader());
  Screen->EndScene(false);
  TOwned<TSysBitmap> frame = ReadBackBuffer();
  const uint32_t p = RgbAt(*frame, 160, 120);
  EXPECT_EQ(p >> 16, 0xFFu);
  EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 128, 1);
  EXPECT_NEAR(static_cast<int>(p & 0xFF), 64, 1);
}

// Fills the texture from a bitmap it does not own. FPicture must outlive the texture; the tests
// declare the picture first, so it is destroyed after it.
class TPlainPictureTexture : public TCustomTexture {
public:
  TPlainPictureTexture(TD3DScreen* screen, TSysBitmap* picture) : TCustomTexture(screen), FPicture(picture) {
    SetSize(picture->Width(), picture->Height());
  }

protected:
  void FillTopLevel(TSysBitmap* bitmap) override {
    bitmap->CopyRect({0, 0, bitmap->Width(), bitmap->Height()}, FPicture, {0, 0});
  }

private:
  TSysBitmap* FPicture;
};

// 300 x 200 in a 512 x 256 texture: the picture's top-left pixel lands top-left.
TEST_F(TD3DScreen9Test, PicturesLandUpright) {
  TOwned<TSysBitmap> picture(CreateSysBitmap(300, 200, A8R8G8B8));
  picture->FillRect({0, 0, 300, 200}, 0xFF0000FF);
  // Red marks the top-left corner and green the bottom-right one, so a picture flipped either way
  // shows a wrong colour at both.
  picture->FillRect({0, 0, 30, 20}, 0xFFFF0000);
  picture->FillRect({270, 180, 300, 200}, 0xFF00FF00);
  TOwned<TPlainPictureTexture> texture(New<TPlainPictureTexture>(Screen.Get(), picture.Get()));
  texture->PointSampling = true;
  Screen->BeginScene(false);
  Screen->Clear(0xFF000000);
  texture->Draw({0, 0}, {0, 0}, {1, 0}, {0, 1}, {0, 0, 300, 200});
  Screen->EndScene(true);
  TOwned<TSysBitmap> frame = ReadBackBuffer();
  EXPECT_EQ(RgbAt(*frame, 5, 5), 0xFF0000u);
  EXPECT_EQ(RgbAt(*frame, 295, 195), 0x00FF00u);
  EXPECT_EQ(RgbAt(*frame, 150, 100), 0x0000FFu);
  // x 310 is right of the 300-pixel picture but inside the screen: the texture's spare columns
  // must not be drawn over the black.
  EXPECT_EQ(RgbAt(*frame, 310, 5), 0x000000u);
  // A quad of colour after the textured draw keeps its colour.
  Screen->BeginScene(false);
  Screen->DrawColorQuad({0, 0, 0}, {320, 0, 0}, {0, 240, 0}, {320, 240, 0}, 0xFF808080, 0xFF808080, 0xFF808080,
                        0xFF808080);
  Screen->EndScene(false);
  frame = ReadBackBuffer();
  EXPECT_EQ(RgbAt(*frame, 150, 100), 0x808080u);
}

// The sampler states of a textured draw: anisotropic with linear mips where
// the texture uses mips and filters linearly (llvmpipe can), else no mips.
TEST_F(TD3DScreen9Test, SamplerStatesFollowTheTexturesFilterAndMips) {
  TOwned<TSysBitmap> picture(CreateSysBitmap(64, 64, A8R8G8B8));
  picture->FillRect({0, 0, 64, 64}, 0xFF808080);
  TOwned<TPlainPictureTexture> texture(New<TPlainPictureTexture>(Screen.Get(), picture.Get()));
  // Set before the first draw, since the device texture is made once: 64, 32, 16, 8, 4, 2, 1 are 7
  // levels, and they remain when the last row switches mips off.
  texture->SetMips(true);
  texture->LodBias = -0.5f;
  auto* renderer = dynamic_cast<T3DRenderer9*>(Screen->GetRenderer());
  ASSERT_TRUE(renderer->AnisotropyUsable());
  IDirect3DDevice9* device = renderer->Device();
  auto state = [&](D3DSAMPLERSTATETYPE type) {
    DWORD value = 0xDEAD;
    EXPECT_EQ(device->GetSamplerState(0, type, &value), D3D_OK);
    return value;
  };
  struct TCase {
    bool Point;
    bool Mips;
    DWORD Min, Mag, Mip;
  };
  // Point sampling wins over mips: the second row asks for them and still gets D3DTEXF_NONE.
  // Anisotropy applies to minification; magnification stays linear.
  const TCase cases[] = {{false, true, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                         {true, true, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
                         {false, false, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Point) + std::to_string(c.Mips));
    texture->PointSampling = c.Point;
    texture->SetMips(c.Mips);
    Screen->BeginScene(false);
    texture->Draw({0, 0}, {0, 0}, {1, 0}, {0, 1}, {0, 0, 64, 64});
    Screen->EndScene(false);
    EXPECT_EQ(texture->DeviceTexture()->GetLevelCount(), 7);  // made once with its chain
    EXPECT_EQ(state(D3DSAMP_MINFILTER), c.Min);
    EXPECT_EQ(state(D3DSAMP_MAGFILTER), c.Mag);
    EXPECT_EQ(state(D3DSAMP_MIPFILTER), c.Mip);
    EXPECT_EQ(state(D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    if (c.Mip == D3DTEXF_LINEAR) {
      EXPECT_EQ(state(D3DSAMP_MAXANISOTROPY), 4u);
      if (!(Screen->GetEngine()->GetCaps("raster", 0) & D3DPRASTERCAPS_MIPMAPLODBIAS)) continue;
      const DWORD bias = state(D3DSAMP_MIPMAPLODBIAS);
      float value;
      // Direct3D keeps the bias as the bits of a float in a DWORD: -0.5f is 0xBF000000.
      std::memcpy(&value, &bias, 4);
      EXPECT_EQ(value, -0.5f);
    }
  }
}

// The target window is missing until the first SetBounds makes it; the second call must keep the
// handle. The rectangles are left, top, right, bottom, so 30 to 230 is the width of 200 checked
// below.
TEST(TWinOffscreenDevice, SetBoundsTwiceMovesTheSameHiddenWindow) {
  ASSERT_TRUE(OffscreenDeviceFactory);
  TOwned<TSysDevice> device(OffscreenDeviceFactory());
  ASSERT_NE(device->DeviceWindow(), nullptr);
  EXPECT_EQ(device->TargetWindow(), nullptr);
  device->SetBounds({10, 20, 110, 70});
  const TWindowHandle target = device->TargetWindow();
  ASSERT_NE(target, nullptr);
  device->SetBounds({30, 40, 230, 140});
  EXPECT_EQ(device->TargetWindow(), target);
  RECT r;
  GetWindowRect(static_cast<HWND>(target), &r);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_FALSE(IsWindowVisible(static_cast<HWND>(target)));
  EXPECT_EQ(device->Bounds(), (TRect{30, 40, 230, 140}));
}

}  // namespace
