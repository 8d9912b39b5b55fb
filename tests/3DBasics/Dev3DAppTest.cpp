/*
 * Exercises a Direct3D layer through a fake engine whose recorder logs each engine call, keeps
 * viewport, transforms and draws, and can be told to fail. Most tests take a rig that joins
 * recorder, application, draw device and screen, set up the recorder, call Init and then compare
 * log or draws with worked-out numbers. Drawing goes from the screen or a texture into a vertex
 * batch and reaches the recorder at a flush, so vertices can be inspected only after one. The
 * closing tests run one complete frame again and again, losing the device at a different call each
 * time, and check the error code and that no engine object stays alive. Failures must be arranged
 * before the call they are meant to hit, often before Init itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Dev3DApp.h"
#include "SysBilinearUtils.h"
#include "kxFake3DEngine.h"
#include "kxTestSupport.h"

namespace {

// A texture that uploads a picture; counts its fills.
class TPictureTexture : public TCustomTexture {
public:
  // The picture is kept as a plain pointer and never freed here, so it has to outlive the texture.
  // Setting the size in the constructor lets the device texture be made later, on the first
  // request for it.
  TPictureTexture(TD3DScreen* screen, TSysBitmap* picture) : TCustomTexture(screen), FPicture(picture) {
    SetSize(picture->Width(), picture->Height());
  }
  int32_t Fills = 0;

protected:
  // Runs when the device texture needs its content, so Fills tells a test whether an existing
  // texture was reused (count unchanged) or made again. The copied area takes its size from the
  // destination bitmap.
  void FillTopLevel(TSysBitmap* bitmap) override {
    ++Fills;
    bitmap->CopyRect({0, 0, bitmap->Width(), bitmap->Height()}, FPicture, {0, 0});
  }

private:
  TSysBitmap* FPicture;
};

// Pixel (x, y) holds x | y << 8 | 0x80 << 16 | alpha << 24.
TOwned<TSysBitmap> CountingPicture(int32_t w, int32_t h, uint8_t alpha = 0xFF) {
  TOwned<TSysBitmap> picture(CreateSysBitmap(w, h, A8R8G8B8));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Coordinates wrap at 256 because each has one byte. Pixel (299, 199) with full alpha gives
      // 299 & 0xFF = 0x2B and 199 = 0xC7, so its value is 0xFF80C72B, the same as that of pixel
      // (43, 199).
      const uint32_t p = static_cast<uint32_t>(x & 0xFF) | static_cast<uint32_t>(y & 0xFF) << 8 | 0x80u << 16 |
                         static_cast<uint32_t>(alpha) << 24;
      // Scan lines are addressed in bytes, hence four per pixel; memcpy avoids writing through a
      // cast pointer.
      std::memcpy(picture->ScanLine(y) + 4 * x, &p, 4);
    }
  return picture;
}

uint32_t PixelAt(const TSysBitmap& b, int32_t x, int32_t y) {
  uint32_t p;
  std::memcpy(&p, b.ScanLine(y) + 4 * x, 4);
  return p;
}

// Members are built from top to bottom and destroyed in reverse, so the screen goes before the
// draw device and the application, and the fake engine's scope ends after all three. Init is left
// out of construction so that a test can change caps or inject failures first.
struct TScreenRig {
  TFake3DRecorderRef Recorder = NewFake3DRecorder();
  TFakeEngineScope Scope{Recorder};
  TOwned<TD3DApp> App{New<TD3DApp>()};
  TOwned<TSysDevice> Device{New<TSysDevice>(reinterpret_cast<TWindowHandle>(0x1234))};
  TOwned<TD3DScreen> Screen{New<TD3DScreen>(App.Get())};
  TOwned<TSysBitmap> Picture = CountingPicture(64, 64);

  void Init() { Screen->Init(Device.Get(), {0, 0, 640, 480}, false); }
  TFake3DRecorder& R() { return *Recorder; }
  bool Logged(const std::string& line) const {
    return std::find(Recorder->Log.begin(), Recorder->Log.end(), line) != Recorder->Log.end();
  }
  // Checks the failed operation's name itself and hands the code back for the caller to compare.
  // If nothing is thrown it records a failure and returns -1, which is none of the result codes,
  // so the caller's comparison fails too.
  int32_t InitAndExpectError(const char* operation) {
    try {
      Init();
    } catch (const ED3DError& e) {
      EXPECT_EQ(e.Message, operation);
      return e.Code;
    }
    ADD_FAILURE() << "no error";
    return -1;
  }
};

// Googletest builds a new fixture for each test, so no log, injected failure or device carries
// over from one test to the next.
struct TScreenFixture : testing::Test, TScreenRig {};

using TD3DScreenTest = TScreenFixture;

TEST_F(TD3DScreenTest, InitMakesAWindowedRendererWithTheBackBufferAsTarget) {
  Init();
  EXPECT_TRUE(Logged("CreateDevice windowed=1 adapter=0"));
  EXPECT_TRUE(Logged("CreateAdditionalSwapChain windowed=1 adapter=0"));
  EXPECT_EQ(Screen->RenderTargetDepth(), 1);
  EXPECT_EQ(Screen->GetTargetRect(), (TRect{0, 0, 640, 480}));
  EXPECT_EQ(R().Viewport, (TRect{0, 0, 640, 480}));
  EXPECT_TRUE(R().CullNone);
  EXPECT_EQ(Screen->MaxTextureWidth(), 4096);
  ASSERT_TRUE(Screen->Batch());
  EXPECT_EQ(Screen->Batch()->Capacity(), 32);
  EXPECT_FALSE(Screen->Batch()->AlphaModulation);
  EXPECT_EQ(Screen->GetShaderLevel(), 2);
  // A second initialisation on the same draw device shares its device.
  Init();
  // CreateDevice stays at one call although Init ran twice, while each run makes its own swap
  // chain, which gives two.
  EXPECT_EQ(R().CallCount("CreateDevice"), 1);
  EXPECT_EQ(R().CallCount("CreateAdditionalSwapChain"), 2);
}

// For a 640 x 480 target the cleared rectangle is -1,-1 to 641,481. ClearZ differs from Clear in
// the logged depth and flags, and BeginScene(true) clears with colour 0 by itself. Present uses
// the exact size again, without the extra pixel.
TEST_F(TD3DScreenTest, ClearsReachOnePixelBeyondTheTarget) {
  Init();
  Screen->Clear(0x11223344);
  Screen->ClearZ(0x55667788);
  Screen->BeginScene(true);
  EXPECT_TRUE(Logged("Clear -1,-1,641,481 color=11223344 depth=0 flags=1"));
  EXPECT_TRUE(Logged("Clear -1,-1,641,481 color=55667788 depth=1 flags=3"));
  EXPECT_TRUE(Logged("Clear -1,-1,641,481 color=00000000 depth=0 flags=1"));
  Screen->EndScene(true);
  EXPECT_TRUE(Logged("Present 0,0,640,480 0,0,640,480"));
}

TEST_F(TD3DScreenTest, PoppingTheBackBufferKeepsItAndSetsItsViewAgain) {
  Init();
  // The log and the recorded viewport are wiped after Init, so what is checked below can only come
  // from the SetRenderTarget call. With one target on the stack, a null target restores it instead
  // of emptying the stack.
  R().Log.clear();
  R().Viewport = {};
  Screen->SetRenderTarget(nullptr, 0, 0);
  EXPECT_EQ(Screen->RenderTargetDepth(), 1);
  EXPECT_EQ(R().Log.front(), "SetRenderTarget");
  EXPECT_EQ(R().Viewport, (TRect{0, 0, 640, 480}));
  EXPECT_EQ(R().CallCount("SetTransform"), 3);
}

TEST_F(TD3DScreenTest, ATextureTargetShowsTheAreaAtItsOffset) {
  Init();
  TOwned<TPictureTexture> texture(New<TPictureTexture>(Screen.Get(), Picture.Get()));
  texture->SetKind(tkTargetAlpha);
  // The offset is given in back buffer pixels and the size comes from the 64 x 64 texture: the
  // target covers 100 + 64 = 164 by 50 + 64 = 114. The viewport still starts at 0,0 because it is
  // relative to the texture.
  Screen->SetRenderTarget(texture.Get(), 100, 50);
  EXPECT_EQ(Screen->RenderTargetDepth(), 2);
  EXPECT_EQ(Screen->GetTargetRect(), (TRect{100, 50, 164, 114}));
  EXPECT_EQ(R().Viewport, (TRect{0, 0, 64, 64}));
  // The view maps pixel (100, 50) of the back buffer to the target's top-left corner.
  EXPECT_FLOAT_EQ(R().Transforms[tkView][8], 1 - (2 * 100.0f + 64) / 640);
  // A null target pops the texture and must bring back both the rectangle and the viewport of the
  // back buffer.
  Screen->SetRenderTarget(nullptr, 0, 0);
  EXPECT_EQ(Screen->RenderTargetDepth(), 1);
  EXPECT_EQ(Screen->GetTargetRect(), (TRect{0, 0, 640, 480}));
  EXPECT_EQ(R().Viewport, (TRect{0, 0, 640, 480}));
}

// A point through world, view and projection: the pixel rectangle (L, T, W, H)
// fills the viewport, half a pixel shifted.
TEST_F(TD3DScreenTest, View3DMapsThePixelRectangleOntoTheViewport) {
  Init();
  const float L = 40, T = 30, W = 320, H = 200, Rw = 640, Rh = 480;
  Screen->SetView3D(L, T, W, H, Rw, Rh);
  // Treats the point as a row vector: component c of the result sums p[r] times element r * 4 + c.
  // That convention fixes the order of the multiplications below as world, view, projection.
  auto transform = [&](const std::array<float, 4>& p, const T3DMatrix& m) {
    std::array<float, 4> out{};
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) out[c] += p[r] * m[r * 4 + c];
    return out;
  };
  // The first two pixels are opposite corners of the rectangle, the third lies inside it. For (40,
  // 30) the expected x is (80 - 80 - 320) / 320 - 1 / 320 = -1.003125 and y is 1 + 1 / 200 =
  // 1.005. The viewport spans two units, so 1 / W is half a pixel.
  for (const TPointF& pixel : {TPointF{40, 30}, TPointF{360, 230}, TPointF{123, 77}}) {
    const TPoint3F clip = Screen->PixelToClip({pixel.X, pixel.Y, 0});
    std::array<float, 4> p{clip.X, clip.Y, clip.Z, 1};
    for (uint8_t kind : {tkWorld, tkView, tkProjection}) p = transform(p, R().Transforms[kind]);
    // Dividing by the fourth component is the perspective divide, which the device would do after
    // the projection.
    const float x = p[0] / p[3], y = p[1] / p[3];
    EXPECT_NEAR(x, (2 * pixel.X * Rw / 640 - 2 * L - W) / W - 1 / W, 1e-5);
    EXPECT_NEAR(y, 1 - 2 * (pixel.Y * Rh / 480 - T) / H + 1 / H, 1e-5);
  }
}

TEST_F(TD3DScreenTest, AFailedDisplayModeLeavesTheApplicationUnusable) {
  // The injected code is InvalidCall, yet Init reports Other: failing to read the display mode
  // drops the whole engine, and an application without an engine is unusable whatever the first
  // cause was.
  R().Inject("GetAdapterDisplayMode", rcInvalidCall);
  EXPECT_EQ(InitAndExpectError("InitDevice"), rcOther);
  EXPECT_FALSE(TD3DApp::IsUsable(App.Get()));
  // Later calls answer unusable instead of calling the dropped engine.
  EXPECT_EQ(InitAndExpectError("InitDevice"), rcOther);
  EXPECT_EQ(Screen->GetShaderLevel(), 0);
  EXPECT_EQ(Screen->GetEngine(), nullptr);
}

TEST_F(TD3DScreenTest, InitFailuresAndTheirCodes) {
  struct TCase {
    const char* Name;
    std::function<void(TFake3DRecorder&)> Arrange;
    const char* Operation;
    int32_t Code;
  };
  // Each case names the operation and code Init must raise. A locked session is refused under an
  // operation name of its own, while the other cases fail within InitDevice. A texture limit of 0
  // counts as a failure although reading the caps succeeded.
  const TCase cases[] = {
      {"locked workstation", [](TFake3DRecorder& r) { r.SessionLocked = true; }, "Can`t Init", rcDeviceLost},
      {"caps unreadable", [](TFake3DRecorder& r) { r.Inject("GetDeviceCaps", rcInvalidCall); }, "InitDevice",
       rcInvalidCall},
      {"texture size 0", [](TFake3DRecorder& r) { r.Caps[0]["maxtexheight"] = 0; }, "InitDevice", rcOther},
      {"device lost at creation", [](TFake3DRecorder& r) { r.Inject("CreateDevice", rcDeviceLost); }, "InitDevice",
       rcDeviceLost},
      {"chain lost at creation", [](TFake3DRecorder& r) { r.Inject("CreateAdditionalSwapChain", rcDeviceLost); },
       "InitDevice", rcDeviceLost},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // All cases share one recorder and one screen, so the effects of the case before are undone
    // first, with the caps copied from a fresh recorder. Arrange has to come after this, or its
    // changes would be wiped.
    R().Restore();
    R().SessionLocked = false;
    R().Caps = NewFake3DRecorder()->Caps;
    c.Arrange(R());
    EXPECT_EQ(InitAndExpectError(c.Operation), c.Code);
    // A failed Init must leave no renderer behind, whichever step failed, and the screen remembers
    // the operation that raised.
    EXPECT_EQ(Screen->GetRenderer(), nullptr);
    EXPECT_EQ(Screen->LastOperation(), c.Operation);
  }
}

// Without 8-bit luminance textures the screen still initialises; the renderer
// says so, and the engine's last result stays the probe's.
TEST_F(TD3DScreenTest, AnAdapterWithoutLuminanceStillInitialises) {
  // Set before Init because the probe for luminance textures runs while the renderer is being
  // made.
  R().HasLuminance = false;
  Init();
  ASSERT_TRUE(Screen->GetRenderer());
  EXPECT_FALSE(Screen->GetRenderer()->Luminance());
  EXPECT_EQ(Screen->GetEngine()->LastResult(), rcOther);
}

TEST_F(TD3DScreenTest, ReleaseKeepsTheChildrensDeviceObjects) {
  Init();
  TOwned<TPictureTexture> texture(New<TPictureTexture>(Screen.Get(), Picture.Get()));
  // GetDeviceTexture makes the texture when there is none; DeviceTexture only reports the present
  // state. The checks below use the second, so that looking does not create anything.
  ASSERT_TRUE(texture->GetDeviceTexture());
  Screen->Release();
  EXPECT_EQ(Screen->GetRenderer(), nullptr);
  EXPECT_NE(texture->DeviceTexture(), nullptr);
  // The device texture goes with the draw device's store.
  Device.Reset();
  EXPECT_EQ(texture->DeviceTexture(), nullptr);
}

TEST(TD3DApp, WithoutAnEngineFactoryIsUnusable) {
  // The factory is a global that other tests rely on, so it is put back at the end. EXPECT checks
  // go on after a failure, which lets the test reach that last statement.
  const TEngineFactory previous = EngineFactory;
  EngineFactory = nullptr;
  TOwned<TD3DApp> app(New<TD3DApp>());
  EXPECT_FALSE(TD3DApp::IsUsable(app.Get()));
  EXPECT_FALSE(TD3DApp::IsUsable(nullptr));
  // A screen refuses an unusable application in its constructor, so no screen without a working
  // engine comes out of it.
  EXPECT_THROW(New<TD3DScreen>(app.Get()), EAbort);
  EngineFactory = previous;
}

TEST(TD3DApp, FreeingTheApplicationUnlinksItsScreens) {
  TFakeEngineScope scope(NewFake3DRecorder());
  TOwned<TD3DApp> app(New<TD3DApp>());
  // Screens join the application's list in the order they are made: First is the older one and its
  // Next the younger.
  TOwned<TD3DScreen> first(New<TD3DScreen>(app.Get())), second(New<TD3DScreen>(app.Get()));
  EXPECT_EQ(app->First(), first.Get());
  EXPECT_EQ(app->Last(), second.Get());
  EXPECT_EQ(first->Next(), second.Get());
  // The screens outlive the application here. It must clear their back pointers as it goes, or App
  // and GetEngine would follow a dangling pointer.
  app.Reset();
  EXPECT_EQ(first->App(), nullptr);
  EXPECT_EQ(second->App(), nullptr);
  EXPECT_EQ(second->GetEngine(), nullptr);
}

TEST(DiagnosticLog, ThreeLinesPerFailure) {
  TSystemTime time;
  time.Year = 2026, time.Month = 1, time.Day = 5, time.Hour = 13, time.Minute = 4, time.Second = 9;
  // The day is padded to two places after two spaces, so 5 gives three leading spaces and 24 gives
  // two, and the dates line up.
  EXPECT_EQ(DiagnosticLogLines("DeviceLost", "Clear", time), "DeviceLost\r\n   5 Jan 2026 13:04:09 at \"Clear\"\r\n\r\n");
  time.Month = 12, time.Day = 24;
  // An empty error text still produces its line, so a record has three line ends in any case.
  EXPECT_EQ(DiagnosticLogLines("", "Present", time), "\r\n  24 Dec 2026 13:04:09 at \"Present\"\r\n\r\n");
  const std::string file = TestBinDir() + "/dxdbg-test.log";
  // Lines are appended, so a file left by an interrupted run would spoil the count of line ends
  // below.
  std::remove(file.c_str());
  AppendDiagnosticLog(file, "Other", "Begin Scene");
  AppendDiagnosticLog(file, "Other", "End Scene");
  // Binary mode keeps the carriage returns, which text mode would strip on Windows.
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  // Two records of three lines each make six line ends; a file overwritten by the second call
  // would have three.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
  EXPECT_NE(text.find("at \"End Scene\"\r\n\r\n"), std::string::npos);
  // The file is closed first because Windows does not delete a file that is still open.
  in.close();
  std::remove(file.c_str());
}

// --- Vertex batches -----------------------------------------------------------------

using TVertexBufferTest = TScreenFixture;

TEST_F(TVertexBufferTest, WithoutAScreenRaises) {
  try {
    // Caught by hand instead of with EXPECT_THROW, because both the message and the code of the
    // error are compared.
    New<TVertexBuffer>(nullptr);
    FAIL();
  } catch (const ED3DError& e) {
    EXPECT_EQ(e.Message, "Screen Not Assigned");
    EXPECT_EQ(e.Code, rcOther);
  }
}

TEST_F(TVertexBufferTest, The33rdTriangleFlushesTheFirst32AndGoesOn) {
  Init();
  TOwned<TPictureTexture> texture(New<TPictureTexture>(Screen.Get(), Picture.Get()));
  TVertexBuffer* batch = Screen->Batch();
  // Sets the texture frame: origin (10, 0) and one unit axis in each direction. AddMappedTriangle
  // later turns pixel positions into texels through it, so the frame has to survive the flush in
  // the middle.
  batch->BeginTexture(texture.Get(), {10, 0}, {1, 0}, {0, 1});
  // The screen's batch holds 32 triangles. Adding number 33 draws the full batch first and then
  // stores the new triangle, so a single draw exists after the loop.
  for (int i = 0; i < 33; ++i) batch->AddMappedTriangle({TPointF{10, 0}, {74, 0}, {10, 64}}, {0, 0, 0});
  ASSERT_EQ(R().Draws.size(), 1u);
  EXPECT_EQ(R().Draws[0].PrimitiveCount, 32);
  // One triangle is far below the limit and would stay in the batch; it takes an explicit flush to
  // draw it.
  batch->Flush();
  ASSERT_EQ(R().Draws.size(), 2u);
  EXPECT_EQ(R().Draws[1].PrimitiveCount, 1);
  // The same texture and frame: frame point (74, 0) is texel (64, 0), u = 1.
  ASSERT_EQ(R().Draws[1].Stages.size(), 1u);
  EXPECT_EQ(R().Draws[1].Stages[0].Texture, texture->DeviceTexture());
  EXPECT_FLOAT_EQ(R().Draws[1].Vertices[1].Tex[0].U, 1.0f);
  EXPECT_FLOAT_EQ(R().Draws[1].Vertices[2].Tex[0].V, 1.0f);
  EXPECT_EQ(R().Draws[1].Stages[0].AddressU, amClamp);
  EXPECT_EQ(R().Draws[1].Stages[0].Filter, tfLinear);
}

TEST_F(TVertexBufferTest, AllocatingFewerTrianglesKeepsTheList) {
  Init();
  TOwned<TVertexBuffer> batch(New<TVertexBuffer>(Screen.Get()));
  batch->Allocate(100, 1);
  T3DVertexList* list = batch->VertexList();
  // A smaller request lowers only the limit: the list with room for 100 is kept and 10 triangles
  // may be added. This spares making a new device list whenever the size varies.
  batch->Allocate(10, 1);
  EXPECT_EQ(batch->VertexList(), list);
  EXPECT_EQ(batch->Capacity(), 100);
  EXPECT_EQ(batch->Limit(), 10);
  // Growing past the capacity needs a new list, made for 200 * 3 = 600 vertices.
  batch->Allocate(200, 1);
  EXPECT_EQ(batch->Capacity(), 200);
  EXPECT_TRUE(Logged("CreateVertexBuffer 600 components=1 sets=1"));
}

TEST_F(TVertexBufferTest, DrawFlagsFollowTexturesAlphaAndBlend) {
  Init();
  TOwned<TPictureTexture> plain(New<TPictureTexture>(Screen.Get(), Picture.Get()));
  TOwned<TPictureTexture> withAlpha(New<TPictureTexture>(Screen.Get(), Picture.Get()));
  withAlpha->AlphaFlag = true;
  TOwned<TVertexBuffer> batch(New<TVertexBuffer>(Screen.Get()));
  batch->AlphaModulation = false;
  // Each call flushes its one triangle, so the last recorded draw is its own. AlternativeBlend is
  // switched off after the flush to keep it out of the next call.
  auto drawOne = [&](TCustomTexture* texture, bool alternative) {
    if (texture)
      batch->BeginTexture(texture, {}, {1, 0}, {0, 1});
    else
      batch->BeginUntextured();
    batch->AlternativeBlend = alternative;
    batch->AddMappedTriangle({TPointF{0, 0}, {1, 0}, {0, 1}}, {0, 0, 0});
    batch->Flush();
    batch->AlternativeBlend = false;
    return R().Draws.back().Flags;
  };
  // The order of these calls matters, since the batch keeps state between them. In the results bit
  // 1 goes with a texture, bit 2 with no texture or the alternative blend, and bit 4 with these
  // two or alpha modulation: the alternative blend on a plain texture gives 1 + 2 + 4 = 7, a
  // texture with alpha 1 + 4 = 5.
  EXPECT_EQ(drawOne(nullptr, false), 6u);
  EXPECT_EQ(drawOne(plain.Get(), false), 1u);
  EXPECT_EQ(drawOne(plain.Get(), true), 7u);
  EXPECT_EQ(drawOne(withAlpha.Get(), false), 5u);
  EXPECT_EQ(drawOne(plain.Get(), false), 5u);  // alpha modulation stays on
  EXPECT_EQ(drawOne(nullptr, true), 6u);
}

// A batch begun with more textures than the list has sets makes the list
// again; the triangles collected before are drawn first, with their textures.
TEST_F(TVertexBufferTest, MoreTexturesThanSetsDrawTheBatchBeforeWithItsOwn) {
  Init();
  TOwned<TPictureTexture> first(New<TPictureTexture>(Screen.Get(), Picture.Get()));
  TOwned<TPictureTexture> second(New<TPictureTexture>(Screen.Get(), Picture.Get()));
  TOwned<TVertexBuffer> batch(New<TVertexBuffer>(Screen.Get()));
  // Room for one coordinate set only, so that the two textures begun below can't fit in this list.
  batch->Allocate(8, 1);
  batch->BeginTexture(first.Get(), {}, {1, 0}, {0, 1});
  batch->AddMappedTriangle({TPointF{0, 0}, {64, 0}, {0, 64}}, {0, 0, 0});
  TCustomTexture* const both[] = {first.Get(), second.Get()};
  // The pending triangle was written for one set and one texture. It has to be drawn before the
  // list is replaced, otherwise it would be lost or drawn with the wrong textures.
  batch->BeginBatch(both, {}, {1, 0}, {0, 1});
  ASSERT_EQ(R().Draws.size(), 1u);
  EXPECT_EQ(R().Draws[0].PrimitiveCount, 1);
  EXPECT_EQ(R().Draws[0].Stages.size(), 1u);
  EXPECT_EQ(batch->Count(), 0);
  EXPECT_EQ(batch->Capacity(), 8);
  // One entry per texture: texel (0, 0) in the first and (64, 64) in the second. At a width of 64
  // the second coordinate becomes 64 / 64 = 1.
  const std::vector<TPointF> texels{{0, 0}, {64, 64}};
  batch->AddMultiTriangle({TPoint3F{0, 0, 0}, {64, 0, 0}, {0, 64, 0}}, {texels, texels, texels}, {0, 0, 0}, 2);
  batch->Flush();
  ASSERT_EQ(R().Draws.size(), 2u);
  EXPECT_EQ(R().Draws[1].PrimitiveCount, 1);
  EXPECT_EQ(R().Draws[1].TexCoordSets, 2);
  EXPECT_FLOAT_EQ(R().Draws[1].Vertices[0].Tex[1].U, 1.0f);
}

TEST_F(TVertexBufferTest, AddingWithoutAListOrBeyondTheLimitAsserts) {
  Init();
  TOwned<TVertexBuffer> batch(New<TVertexBuffer>(Screen.Get()));
  // Nothing has been allocated or begun, so there is no list to write to, and adding raises
  // instead of making one on the quiet.
  EXPECT_THROW(batch->AddMappedTriangle({}, {}), EAbort);
  batch->Allocate(1, 1);
  batch->BeginUntextured();
  batch->AddClipTriangle({}, {}, {});
  // The limit is one triangle. Unlike AddMappedTriangle, which flushes a full batch and goes on,
  // AddClipTriangle raises, so its callers must allocate enough beforehand.
  EXPECT_THROW(batch->AddClipTriangle({}, {}, {}), EAbort);
}

TEST_F(TVertexBufferTest, AlphaTrianglesTakeTheBaseColourAndTruncatedAlpha) {
  Init();
  TOwned<TVertexBuffer> batch(New<TVertexBuffer>(Screen.Get()));
  batch->BaseColor = 0xFF102030;
  batch->BeginUntextured();
  // The three values replace the alpha of the base colour. 254.9 is cut to 254 = 0xFE, -3 is
  // raised to 0 and 1000 is lowered to 255 = 0xFF, while the colour part 102030 stays.
  batch->AddAlphaTriangle({TPointF{0, 0}, {640, 0}, {0, 480}}, {254.9f, -3, 1000});
  batch->Flush();
  const auto& v = R().Draws.back().Vertices;
  EXPECT_EQ(v[0].Diffuse, 0xFE102030u);
  EXPECT_EQ(v[1].Diffuse, 0x00102030u);
  EXPECT_EQ(v[2].Diffuse, 0xFF102030u);
  // Pixel space to the normalised space of the back buffer.
  EXPECT_FLOAT_EQ(v[0].X, -1);
  EXPECT_FLOAT_EQ(v[0].Y, 1);
  EXPECT_FLOAT_EQ(v[1].X, 1);
  EXPECT_FLOAT_EQ(v[2].Y, -1);
}

TEST_F(TVertexBufferTest, TheListLostWithItsDeviceIsMadeAgain) {
  Init();
  TOwned<TVertexBuffer> batch(New<TVertexBuffer>(Screen.Get()));
  batch->Allocate(8, 0);
  // Freeing the draw device takes the list with it, and the batch must notice so that it does not
  // keep a dangling pointer.
  Device.Reset();
  EXPECT_EQ(batch->VertexList(), nullptr);
  Device.Reset(New<TSysDevice>(nullptr));
  Init();
  // The batch remembers the size it was allocated with, so beginning again is enough to get a list
  // for 8 triangles on the new device.
  batch->BeginUntextured();
  ASSERT_NE(batch->VertexList(), nullptr);
  EXPECT_EQ(batch->Capacity(), 8);
}

// --- Screen drawing -----------------------------------------------------------------

TEST_F(TVertexBufferTest, DrawTexturesGivesEachTextureItsOwnRectangle) {
  Init();
  TOwned<TSysBitmap> half = CountingPicture(32, 32);
  TOwned<TPictureTexture> luma(New<TPictureTexture>(Screen.Get(), Picture.Get()));   // 64 x 64
  TOwned<TPictureTexture> chroma(New<TPictureTexture>(Screen.Get(), half.Get()));   // 32 x 32
  TCustomTexture* const textures[] = {luma.Get(), chroma.Get()};
  // Each texture has its own rectangle in its own texels. The chroma texture shows 16 of its 32
  // texels, so its coordinates end at 0.5 where those of luma end at 1.
  const TRectF rects[] = {{0, 0, 64, 64}, {0, 0, 16, 16}};
  // Both axes have length 2, which doubles the size on screen: 64 texels cover 128 pixels, from
  // 100 to 228.
  Screen->DrawTextures(textures, {100, 100, 0}, {0, 0}, {2, 0, 0}, {0, 2, 0}, rects, 1, 2, 3, 4);
  const TFakeDraw& draw = R().Draws.back();
  EXPECT_EQ(draw.Flags, 7u);
  // The blend set for this draw must not stay on in the shared batch, or later drawing through it
  // would change.
  EXPECT_FALSE(Screen->Batch()->AlternativeBlend);
  ASSERT_EQ(draw.Vertices.size(), 6u);
  // Vertex 0 is (L, B'): pixel (100, 228); vertex 4 is (L, T): (100, 100).
  EXPECT_EQ(draw.Vertices[0].X, Screen->PixelToClip({100, 228, 0}).X);
  EXPECT_EQ(draw.Vertices[0].Y, Screen->PixelToClip({100, 228, 0}).Y);
  EXPECT_FLOAT_EQ(draw.Vertices[0].Tex[0].V, 1.0f);
  EXPECT_FLOAT_EQ(draw.Vertices[0].Tex[1].V, 0.5f);
  EXPECT_FLOAT_EQ(draw.Vertices[5].Tex[0].U, 1.0f);  // (R, T)
  EXPECT_FLOAT_EQ(draw.Vertices[5].Tex[1].U, 0.5f);
  // The four corner colours spread over six vertices; the two triangles share the corners coloured
  // 2 and 3.
  const uint32_t colors[] = {1, 2, 3, 3, 2, 4};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(draw.Vertices[i].Diffuse, colors[i]);
}

// The screen's batch has two coordinate sets: three textures make its list again.
TEST_F(TVertexBufferTest, DrawGridFeedsAllThreeTextures) {
  Init();
  TOwned<TSysBitmap> half = CountingPicture(32, 32);
  TOwned<TPictureTexture> y(New<TPictureTexture>(Screen.Get(), Picture.Get()));
  TOwned<TPictureTexture> u(New<TPictureTexture>(Screen.Get(), half.Get()));
  TOwned<TPictureTexture> v(New<TPictureTexture>(Screen.Get(), half.Get()));
  TCustomTexture* const textures[] = {y.Get(), u.Get(), v.Get()};
  std::vector<TPointF> texels;
  // Gives 2 * 16 = 32 texels: sixteen grid points at full scale for the first texture, then the
  // same points at half scale, used by both smaller ones. The steps 0, 1, 63, 64 leave a border
  // one texel wide around the centre cell.
  for (float scale : {1.0f, 0.5f})
    for (float row : {0.0f, 1.0f, 63.0f, 64.0f})
      for (float col : {0.0f, 1.0f, 63.0f, 64.0f}) texels.push_back({col * scale, row * scale});
  Screen->DrawGrid(textures, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, texels, 0xFF00FF00, 0x0000FF00);
  const TFakeDraw& draw = R().Draws.back();
  EXPECT_EQ(draw.TexCoordSets, 3);
  // A 4 x 4 grid of points has 3 * 3 = 9 cells of two triangles each.
  EXPECT_EQ(draw.PrimitiveCount, 18);
  EXPECT_EQ(draw.Stages.size(), 3u);
  // First triangle of cell 5 (the centre): points 9, 5, 10; 5 and 10 are inner.
  const T3DVertex* cell5 = &draw.Vertices[3 * 2 * 4];
  EXPECT_EQ(cell5[0].Diffuse, 0xFF00FF00u);
  EXPECT_EQ(cell5[1].Diffuse, 0xFF00FF00u);
  EXPECT_FLOAT_EQ(cell5[2].Tex[0].U, 63.0f / 64);
  EXPECT_FLOAT_EQ(cell5[2].Tex[1].U, 31.5f / 32);
  EXPECT_FLOAT_EQ(cell5[2].Tex[2].U, 31.5f / 32);
  EXPECT_EQ(draw.Vertices[0].Diffuse, 0x0000FF00u);  // point 4, a border point
}

TEST_F(TVertexBufferTest, DrawColorQuadIsTwoUntexturedTriangles) {
  Init();
  Screen->DrawColorQuad({0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}, 1, 2, 3, 4);
  const TFakeDraw& draw = R().Draws.back();
  EXPECT_EQ(draw.Flags, 6u);
  // The second triangle runs 2, 3, 4, so it winds the other way round than the first. Both are
  // visible only because Init switches culling off.
  const uint32_t colors[] = {1, 2, 3, 2, 3, 4};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(draw.Vertices[i].Diffuse, colors[i]);
}

TEST_F(TVertexBufferTest, ATransparentTextureDrawsNothingButDrawTextureDrawsIt) {
  Init();
  TOwned<TPictureTexture> texture(New<TPictureTexture>(Screen.Get(), Picture.Get()));
  texture->AlphaFlag = true;
  texture->Alpha = 0;
  // Draw leaves out a texture whose alpha is 0, which spares the call. DrawTexture on the screen
  // makes no such test and draws white with alpha 0.
  texture->Draw({0, 0}, {0, 0}, {1, 0}, {0, 1}, {0, 0, 64, 64});
  EXPECT_TRUE(R().Draws.empty());
  Screen->DrawTexture(texture.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 64, 64});
  ASSERT_EQ(R().Draws.size(), 1u);
  for (const T3DVertex& v : R().Draws[0].Vertices) EXPECT_EQ(v.Diffuse, 0x00FFFFFFu);
}

// --- Textures -------------------------------------------------------------------------

TEST(TextureSizes, TextureSizeFor) {
  // Each case holds the length, the expected size and the number whose inverse the step must be.
  // Sizes are powers of two from 32 upwards: 33 needs 64, and 300 needs 512 with a step of 1 /
  // 512. Zero and negative lengths give 0 for both.
  const std::array<int32_t, 3> cases[] = {{1, 32, 32}, {32, 32, 32}, {33, 64, 64}, {300, 512, 512},
                                          {0, 0, 0},   {-5, 0, 0}};
  for (const auto& [n, size, inverse] : cases) {
    // Starts at a value no case expects, so a step left unset is noticed.
    double step = -1;
    EXPECT_EQ(TextureSizeFor(n, step), size) << n;
    EXPECT_EQ(step, inverse ? 1.0 / inverse : 0.0) << n;
  }
}

TEST(TextureSizes, PowerOfTwoSizesAndSplits) {
  EXPECT_EQ(PowerOfTwoSizes(64, 512), (std::vector<int32_t>{64, 128, 256, 512}));
  // Sizes double while they stay within the maximum: 128 is already above 100, so 64 stands alone.
  EXPECT_EQ(PowerOfTwoSizes(64, 100), (std::vector<int32_t>{64}));
  struct TCase {
    int32_t Length;
    std::vector<int32_t> Allowed, Pieces;
  };
  // The pieces match rounding the length up to a multiple of the smallest size and then taking the
  // largest piece that fits: 700 becomes 704 = 512 + 128 + 64, and 100 becomes 128 in one piece.
  // With 64 and 256 allowed, 192 needs three times 64. No length or no allowed sizes give no
  // pieces.
  const TCase cases[] = {{700, {64, 128, 256, 512}, {512, 128, 64}},
                         {100, {64, 128}, {128}},
                         {512, {64, 128, 256, 512}, {512}},
                         {10, {64}, {64}},
                         {0, {64}, {}},
                         {100, {}, {}},
                         {192, {64, 256}, {64, 64, 64}}};
  for (const TCase& c : cases) EXPECT_EQ(SplitIntoPowerOfTwo(c.Length, c.Allowed), c.Pieces) << c.Length;
}

using TCustomTextureTest = TScreenFixture;

// Texture row 0 is the picture's top row: 300 x 200 in 512 x 256 locks rows 0..199.
TEST_F(TCustomTextureTest, PicturesAreUploadedUpright) {
  Init();
  TOwned<TSysBitmap> picture = CountingPicture(300, 200);
  TOwned<TPictureTexture> texture(New<TPictureTexture>(Screen.Get(), picture.Get()));
  T3DTexture* device = texture->GetDeviceTexture();
  ASSERT_TRUE(device);
  EXPECT_EQ(texture->TextureWidth(), 512);
  EXPECT_EQ(texture->TextureHeight(), 256);
  // Only the picture's part of the 512 x 256 texture is locked for the upload.
  EXPECT_TRUE(Logged("LockRect 0,0,300,200 write"));
  TSysBitmap* level = device->GetSurface(0)->Lock({0, 0, 512, 256}, true);
  ASSERT_TRUE(level);
  EXPECT_EQ(PixelAt(*level, 0, 0), PixelAt(*picture, 0, 0));
  EXPECT_EQ(PixelAt(*level, 299, 199), PixelAt(*picture, 299, 199));
  // Row 200 is the first below the picture and stays zero, which shows that the upload stops at
  // the picture's edge.
  EXPECT_EQ(PixelAt(*level, 0, 200), 0u);
  T3DSurface* surface = device->GetSurface(0);
  surface->Unlock(level);
}

TEST_F(TCustomTextureTest, MipChainsAreReducedFromTheLevelAbove) {
  Init();
  TOwned<TSysBitmap> picture = CountingPicture(64, 32);
  TOwned<TPictureTexture> texture(New<TPictureTexture>(Screen.Get(), picture.Get()));
  texture->SetMips(true);
  T3DTexture* device = texture->GetDeviceTexture();
  // The chain runs 64 x 32, 32 x 16, 16 x 8, 8 x 4, 4 x 2, 2 x 1, 1 x 1, which makes seven levels.
  ASSERT_EQ(device->GetLevelCount(), 7);
  std::vector<TSysBitmap*> levels;
  // The levels stay locked together, because each comparison reads a level and the one above it;
  // the unlocks follow at the end.
  for (int32_t i = 0; i < 7; ++i) {
    const TSize size = device->GetSurface(i)->GetSize();
    levels.push_back(device->GetSurface(i)->Lock({0, 0, size.Width, size.Height}, true));
  }
  // Levels 1 to 5 halve both sides and must equal ReduceMipLevel applied to the level above. The
  // last one halves a single side and is checked by itself below.
  for (int32_t i = 1; i <= 5; ++i) {
    TOwned<TSysBitmap> expected(CreateSysBitmap(levels[i]->Width(), levels[i]->Height(), A8R8G8B8));
    ReduceMipLevel(*levels[i - 1], *expected);
    // Compared row by row over the pixels' bytes, so that spare bytes at the end of a row could
    // not matter.
    for (int32_t y = 0; y < expected->Height(); ++y)
      ASSERT_EQ(0, std::memcmp(expected->ScanLine(y), levels[i]->ScanLine(y), 4 * expected->Width())) << i;
  }
  // 2 x 1 to 1 x 1 halves only the width: the bilinear path takes the right pixel.
  EXPECT_EQ(PixelAt(*levels[6], 0, 0), PixelAt(*levels[5], 1, 0));
  for (int32_t i = 0; i < 7; ++i) device->GetSurface(i)->Unlock(levels[i]);
}

TEST_F(TCustomTextureTest, WithoutAnisotropyMipsGiveOneLevel) {
  // Changed before Init, which reads the caps. With this value the request for mips is not
  // refused; the texture simply gets a single level.
  R().Caps[0]["raster"] = 0x2000;
  Init();
  TOwned<TPictureTexture> texture(New<TPictureTexture>(Screen.Get(), Picture.Get()));
  texture->SetMips(true);
  EXPECT_EQ(texture->GetDeviceTexture()->GetLevelCount(), 1);
}

TEST_F(TCustomTextureTest, SettersReleaseTheDeviceTexture) {
  Init();
  TOwned<TPictureTexture> texture(New<TPictureTexture>(Screen.Get(), Picture.Get()));
  auto made = [&] { return texture->GetDeviceTexture() != nullptr; };
  ASSERT_TRUE(made());
  texture->SetMips(true);  // never asked before: made again with a chain
  EXPECT_EQ(texture->DeviceTexture(), nullptr);
  ASSERT_TRUE(made());
  texture->SetMips(false);  // asked once already: the chain stays
  EXPECT_NE(texture->DeviceTexture(), nullptr);
  texture->SetMips(true);
  EXPECT_NE(texture->DeviceTexture(), nullptr);
  // The kind and the size are fixed when a device texture is made, so changing either drops it,
  // and the next request makes a fitting one. A size of 10 still gives a width of 32, the
  // smallest.
  texture->SetKind(tkColor16);
  EXPECT_EQ(texture->DeviceTexture(), nullptr);
  ASSERT_TRUE(made());
  texture->SetSize(10, 10);
  EXPECT_EQ(texture->DeviceTexture(), nullptr);
  EXPECT_EQ(texture->TextureWidth(), 32);
}

// Shared state, since the hook is a free function with nowhere else to store its calls. A test
// must clear it before use.
std::vector<std::pair<uint8_t, bool>> HookCalls;
void RecordingHook(const TDefFuncs&, uint8_t kind, bool created) { HookCalls.push_back({kind, created}); }

TEST_F(TCustomTextureTest, AfterALostDeviceTheTextureIsMadeAndFilledAgain) {
  Init();
  const TTextureCreationHook previous = TextureCreationHook;
  TextureCreationHook = RecordingHook;
  HookCalls.clear();
  TOwned<TPictureTexture> texture(New<TPictureTexture>(Screen.Get(), Picture.Get()));
  ASSERT_TRUE(texture->GetDeviceTexture());
  // Asking again returns the texture already there: there is no second fill and no further hook
  // call.
  texture->GetDeviceTexture();
  EXPECT_EQ(texture->Fills, 1);
  Device.Reset();
  EXPECT_EQ(texture->DeviceTexture(), nullptr);
  // The renderer belonged to the freed device. Releasing it puts the screen into the state without
  // a renderer that is tested next.
  Screen->Release();
  EXPECT_EQ(texture->GetDeviceTexture(), nullptr);  // no renderer: callers skip it
  Device.Reset(New<TSysDevice>(nullptr));
  Init();
  ASSERT_TRUE(texture->GetDeviceTexture());
  EXPECT_EQ(texture->Fills, 2);
  TextureCreationHook = previous;
  // The entries are, in order: the texture made, released with its device, asked for without a
  // renderer, and made on the new device. The third shows that the hook is also called when no
  // texture results.
  const std::vector<std::pair<uint8_t, bool>> expected{{0, true}, {0, false}, {0, true}, {0, true}};
  EXPECT_EQ(HookCalls, expected);
}

// --- Device loss at every call ------------------------------------------------------

// A frame of everything the basics do: initialise, scene, clears, a picture, a
// render target pushed and popped, a grid, the end with present.
void RunFrame(TScreenRig& f) {
  // Any step may throw. The textures are local owners, so unwinding frees them while the caller's
  // rig still exists, and the leak checks depend on that.
  f.Init();
  TOwned<TPictureTexture> picture(New<TPictureTexture>(f.Screen.Get(), f.Picture.Get()));
  picture->SetMips(true);
  TOwned<TPictureTexture> target(New<TPictureTexture>(f.Screen.Get(), f.Picture.Get()));
  target->SetKind(tkTarget);
  f.Screen->BeginScene(false);
  f.Screen->Clear(0);
  f.Screen->ClearRect({0, 0, 10, 10}, 0);
  picture->Draw({0, 0}, {0, 0}, {1, 0}, {0, 1}, {0, 0, 64, 64});
  f.Screen->PushRenderTarget(target.Get());
  f.Screen->ClearZ(0);
  f.Screen->SetRenderTarget(nullptr, 0, 0);
  f.Screen->EndScene(true);
}

// Calls whose failure the basics do not report: the draw of a batch, the
// vertices it writes, culling, the unlock after an upload, and the engine's
// queries that answer without a result.
const char* const UnreportedCalls[] = {"DrawVertexList", "WriteVertices", "SetCullNone", "UnlockRect",
                                       "FindAdapterForRect", "CanInit"};
// The code a failure of the call raises: a display mode that can't be read
// drops the engine, which makes Direct3D unusable (3) rather than lost.
int32_t CodeOfLossAt(const std::string& call) { return call == "GetAdapterDisplayMode" ? rcOther : rcDeviceLost; }

TEST(DeviceLoss, AtEveryCallGivesCodeTwoAndLeaksNothing) {
  std::vector<std::string> calls;
  {
    TScreenRig clean;
    RunFrame(clean);
    calls = clean.Recorder->CallNames();
  }
  // Guards against an empty list, with which the loop below would pass without testing anything.
  ASSERT_GT(calls.size(), 10u);
  for (const std::string& call : calls) {
    SCOPED_TRACE(call);
    TFake3DRecorderRef recorder;
    {
      TScreenRig f;
      // A second reference keeps the recorder alive after the rig is gone, so live objects can be
      // counted once everything has been freed.
      recorder = f.Recorder;
      f.Recorder->Inject(call, rcDeviceLost, 0, true);
      // Checked in both directions: a call on the list must let the frame finish, and any other
      // must raise. A call that starts or stops reporting its failures therefore shows up here.
      const bool unreported =
          std::find(std::begin(UnreportedCalls), std::end(UnreportedCalls), call) != std::end(UnreportedCalls);
      try {
        RunFrame(f);
        EXPECT_TRUE(unreported) << "no error";
      } catch (const ED3DError& e) {
        EXPECT_EQ(e.Code, CodeOfLossAt(call));
        EXPECT_FALSE(unreported);
      }
    }
    EXPECT_EQ(recorder->LiveObjects, 0);
  }
}

// The device lost at the n-th call of the frame, for every n: from there on
// every call answers code 2, and the first call whose failure the basics check
// raises it (3 where that is the display-mode query, which drops the engine).
TEST(DeviceLoss, FromEveryCallOnGivesItsCodeAndLeaksNothing) {
  std::vector<std::string> log;
  {
    TScreenRig clean;
    RunFrame(clean);
    // Takes the full log, not the names, because the position of each call in the frame is what
    // counts here.
    log = clean.Recorder->Log;
  }
  // Cuts the arguments off: "Clear -1,-1,641,481 color=..." gives "Clear". A line without a blank
  // is kept whole.
  auto nameOf = [](const std::string& line) { return line.substr(0, line.find(' ')); };
  for (size_t n = 0; n < log.size(); ++n) {
    SCOPED_TRACE(std::to_string(n) + ": " + log[n]);
    // If call n is one whose failure goes unreported, the frame runs on to the next call that is
    // checked. The error and its code then belong to that later call.
    size_t raising = n;
    while (raising < log.size() && std::find(std::begin(UnreportedCalls), std::end(UnreportedCalls),
                                             nameOf(log[raising])) != std::end(UnreportedCalls))
      ++raising;
    // Also keeps the index valid for the look-ups in the log below.
    ASSERT_LT(raising, log.size()) << "the frame ends in calls whose failure nobody sees";
    TFake3DRecorderRef recorder;
    {
      TScreenRig f;
      recorder = f.Recorder;
      // The first n calls succeed and the one at index n is the first to fail, which is why the
      // search above starts at n.
      f.Recorder->LoseDeviceAfter(static_cast<int32_t>(n));
      try {
        RunFrame(f);
        ADD_FAILURE() << "no error";
      } catch (const ED3DError& e) {
        EXPECT_EQ(e.Code, CodeOfLossAt(nameOf(log[raising])));
      }
      // After the raising call only the levels locked by then are unlocked.
      ASSERT_GE(recorder->Log.size(), raising + 1);
      for (size_t k = raising + 1; k < recorder->Log.size(); ++k) EXPECT_EQ(recorder->Log[k], "UnlockRect") << k;
    }
    EXPECT_EQ(recorder->LiveObjects, 0);
  }
}

}  // namespace
