/*
 * Drives the 3D drawer on a fake engine that records the calls it gets, so the tests can read back
 * draws, vertices, shader registers and call counts without a graphics card. A shared fixture
 * holds recorder, application, drawer and device. A typical test sets capabilities, calls Init,
 * opens a frame with Begin, draws, and then inspects the recorder; failures are injected into the
 * recorder by call name. Two derived fixtures add work that runs inside a preload's pause and the
 * making of video frame images. Several tests use a second thread to check that preloads, unloads,
 * device releases and plane locks hold together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "DrawManager3D.h"
#include "kxCaptureLog.h"
#include "kxFake3DEngine.h"
#include "kxTestSupport.h"
#include "qpLoadCallBack.h"

namespace {

const TWindowHandle RigWindow = reinterpret_cast<TWindowHandle>(0x1234);

// A drawer on the fake engine, its paint callback answering every frame.
struct TManagerRig : testing::Test {
  // The order of the members matters: the scope is built from the recorder and must stand before
  // the application and drawer are made. Destruction runs backwards, so the drawer goes while the
  // fake engine is still in place.
  TFake3DRecorderRef Recorder = NewFake3DRecorder();
  TFakeEngineScope Scope{Recorder};
  TOwned<TD3DApp> App{New<TD3DApp>()};
  TOwned<TD3DDrawer> Drawer{New<TD3DDrawer>(App.Get())};
  TOwned<TSysDevice> Device{New<TSysDevice>(RigWindow)};

  int32_t Paint(TDeviceDrawer*, TDrawItem*, int32_t) { return DrawResultOk; }
  void SetUp() override { Drawer->OnPaint = TPaintCallback::Of<&TManagerRig::Paint>(this); }
  // Call before Init, which chooses the shader level from these capabilities. A value such as
  // 0xFFFF0300 is too large for a positive int32_t, so it is stored as the negative number with
  // the same bits.
  void SetShaderModel(uint32_t version, int32_t vendor = 0x10DE) {
    Recorder->Caps[0]["pixelshaderversion"] = static_cast<int32_t>(version);
    Recorder->Caps[0]["vendor"] = vendor;
  }
  // May be called again in the same test: many tests use a second Init to recover a lost or
  // released device. The last argument asks for the windowed mode; true would be exclusive.
  void Init(const TRect& rect = {0, 0, 640, 480}) { Drawer->InitDevice(Device.Get(), rect, false); }
  // Clearing the list first makes Draws[0] the first draw of this frame. A failed ASSERT in here
  // leaves only this helper, and the calling test goes on.
  void Begin() {
    Recorder->Draws.clear();
    ASSERT_EQ(Drawer->BeginDraw(), DrawResultOk);
  }
};

using TD3DDrawerTest = TManagerRig;

// The number of programs follows the level: three at level 2, two at level 1, none at level 0. The
// unsharp target needs level 2 and also a card whose largest texture can hold it.
TEST_F(TD3DDrawerTest, InitialisesByShaderLevel) {
  struct TCase {
    uint32_t Version;
    int32_t Vendor;
    int32_t MaxTexture;
    int32_t Level, Shaders;
    bool Unsharp;
  } cases[] = {
      {0xFFFF0300, 0x10DE, 4096, 2, 3, true},
      {0xFFFF0200, 0x10DE, 4096, 2, 3, true},
      {0xFFFF0200, 0x8086, 4096, 1, 2, false},  // Intel below 3.0: video shaders, no unsharp pass
      {0xFFFF0300, 0x8086, 4096, 2, 3, true},
      {0xFFFF0104, 0x10DE, 4096, 0, 0, false},  // no version-2 programs are even tried
      {0xFFFF0300, 0x10DE, 512, 2, 3, false},   // a 1024 x 512 target does not fit
  };
  for (const TCase& c : cases) {
    SetShaderModel(c.Version, c.Vendor);
    Recorder->Caps[0]["maxtexwidth"] = c.MaxTexture;
    // The recorder counts over all cases, so only the difference belongs to this one.
    const int32_t before = Recorder->CallCount("CreatePixelShader");
    Init();
    EXPECT_TRUE(Drawer->DeviceReady);
    EXPECT_EQ(Drawer->GetShaderLevel(), c.Level);
    EXPECT_EQ(Recorder->CallCount("CreatePixelShader") - before, c.Shaders) << std::hex << c.Version;
    EXPECT_EQ(Drawer->UnsharpTarget() != nullptr, c.Unsharp) << std::hex << c.Version;
    if (c.Unsharp) {
      // The window is 640 wide, and the texture takes the next power of two, 1024.
      EXPECT_EQ(Drawer->UnsharpTarget()->TextureWidth(), 1024);
    }
  }
}

TEST_F(TD3DDrawerTest, AnUnsharpTargetThatCannotBeMadeOnlyTurnsTheUnsharpPassOff) {
  // The effecter's two tiles and the two composition buffers' textures come first.
  Recorder->Inject("CreateTexture", rcOther, 4);
  Init();
  EXPECT_TRUE(Drawer->DeviceReady);
  EXPECT_EQ(Drawer->UnsharpTarget(), nullptr);
}

TEST_F(TD3DDrawerTest, DeviceErrorsBecomeTheDrawersExceptions) {
  TCaptureLogScope log;
  Recorder->Inject("CreatePixelShader", rcOther);
  EXPECT_THROW(Init(), EDeviceError);
  EXPECT_FALSE(Drawer->DeviceReady);
  // The same call fails again, now with the code for a lost device: the exception type changes and
  // the drawer remembers the loss, which DeviceLost() reports until an initialisation succeeds.
  Recorder->Inject("CreatePixelShader", rcDeviceLost);
  EXPECT_THROW(Init(), EDeviceLost);
  EXPECT_FALSE(Drawer->DeviceReady);
  EXPECT_TRUE(Drawer->DeviceLost());
  EXPECT_TRUE(log.Log->Has(u"raise device lost: init"));
  // The next initialisation (on the GUI thread) releases the lost device first.
  Recorder->Restore();
  Init();
  EXPECT_TRUE(Drawer->DeviceReady);
  EXPECT_FALSE(Drawer->DeviceLost());
  // A locked workstation: no device can be made now.
  Recorder->SessionLocked = true;
  // Written as try and catch because the message is checked too; an exception of another type
  // would escape and fail the test.
  try {
    Init();
    ADD_FAILURE() << "no exception";
  } catch (const EDeviceLost& e) {
    EXPECT_EQ(e.Message, "Can`t Init");
  }
}

// The drawer argument is null here, so the result rests on the code alone: rcOk returns quietly, a
// lost device gets its own exception, and the two other codes share the general one.
TEST(RaiseDeviceError, ByCode) {
  EXPECT_NO_THROW(RaiseDeviceError(ED3DError("x", rcOk), nullptr, "p"));
  EXPECT_THROW(RaiseDeviceError(ED3DError("x", rcInvalidCall), nullptr, "p"), EDeviceError);
  EXPECT_THROW(RaiseDeviceError(ED3DError("x", rcOther), nullptr, "p"), EDeviceError);
  EXPECT_THROW(RaiseDeviceError(ED3DError("x", rcDeviceLost), nullptr, "p"), EDeviceLost);
}

TEST_F(TD3DDrawerTest, KeepsItsDeviceObjectForTheSameWindowAndMode) {
  Init();
  // Held only to compare addresses; the drawer may free the object, so it must not be used through
  // this pointer.
  TCommonObject* kept = Drawer->DeviceObject;
  Init({0, 0, 320, 240});
  EXPECT_EQ(Drawer->DeviceObject, kept);
  // The size is the same as before, but the mode changes to exclusive, which decides what
  // CloseDevice gives up below.
  Drawer->InitDevice(Device.Get(), {0, 0, 320, 240}, true);
  EXPECT_NE(Drawer->DeviceObject, nullptr);
  EXPECT_TRUE(Drawer->Exclusive());
  Drawer->CloseDevice();  // exclusive: the device object goes too
  EXPECT_EQ(Drawer->DeviceObject, nullptr);
  EXPECT_FALSE(Drawer->DeviceReady);
  Init({0, 0, 0, 0});  // an empty rectangle initialises nothing
  EXPECT_FALSE(Drawer->DeviceReady);
  EXPECT_NE(Drawer->DeviceObject, nullptr);
}

TEST_F(TD3DDrawerTest, ShowRectangleFrameRectAndCopyOutsideCapture) {
  Init({0, 0, 1025, 768});
  Drawer->SetShowSize({800, 600});
  // Centred in the window: (1025 - 800) / 2 = 112.5 and (768 - 600) / 2 = 84, then 800 and 600 are
  // added for the right and bottom edges.
  EXPECT_EQ(Drawer->ShowRect(), (TRect{112, 84, 912, 684}));  // 112.5 to even
  TRect frame{0, 0, 100, 50};
  // Each frame has a border one pixel wide on every side. Column 2 lies behind two frames with two
  // border pixels each plus its own left one, 2 x 2 + 1 = 5; row 1 gives 2 x 1 + 1 = 3.
  Drawer->MapFrameRect(frame, 2, 1);
  EXPECT_EQ(frame, (TRect{5, 3, 105, 53}));
  TOwned<TSysBitmap> bitmap(CreateSysBitmap(4, 4, A8R8G8B8));
  // Marks the first row, four pixels of four bytes. Outside a capture the copy reports success yet
  // must leave the bitmap as it was and never ask for the back buffer.
  std::memset(bitmap->ScanLine(0), 0x5A, 16);
  EXPECT_TRUE(Drawer->CopyToBitmap(bitmap.Get()));
  EXPECT_EQ(bitmap->ScanLine(0)[0], 0x5A);
  EXPECT_EQ(Recorder->CallCount("GetBackBuffer"), 0);
}

// The four corner colours of a drawn quad: top left, top right, bottom left,
// bottom right (the fake's vertices of DrawColorQuad: TL TR BL, TR BL BR).
std::array<uint32_t, 4> Corners(const TFakeDraw& d) {
  // Vertices 3 and 4 repeat the top right and bottom left corners, so the bottom right one is
  // first met at index 5.
  return {d.Vertices[0].Diffuse, d.Vertices[1].Diffuse, d.Vertices[2].Diffuse, d.Vertices[5].Diffuse};
}

TEST_F(TD3DDrawerTest, GradientKindsPlaceTheirColoursAtTheCorners) {
  Init();
  Begin();
  // The average is taken channel by channel and rounded down: alpha (0xFF + 0x80) / 2 = 191.5
  // gives 0xBF, red (0x10 + 0x40) / 2 gives 0x28.
  const uint32_t c1 = 0xFF102030, c2 = 0x80405060, avg = 0xBF283848;
  using C = std::array<uint32_t, 4>;
  // One row for each entry of kinds, in the same order. Kinds 0 to 3 run along a diagonal, with
  // the average on the other two corners; 4 and 5 run vertically, 6 and 7 horizontally. The last
  // three rows show that 8, 9 and 255 all give a plain fill in the first colour.
  const C expected[] = {{c1, avg, avg, c2}, {avg, c1, c2, avg}, {c2, avg, avg, c1}, {avg, c2, c1, avg},
                        {c2, c2, c1, c1},   {c1, c1, c2, c2},   {c1, c2, c1, c2},   {c2, c1, c2, c1},
                        {c1, c1, c1, c1},   {c1, c1, c1, c1},   {c1, c1, c1, c1}};
  const uint8_t kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 255};
  for (size_t i = 0; i < std::size(kinds); ++i) {
    TShapeFillParams fill;
    fill.Pattern = kinds[i];
    fill.Color1 = c1;
    fill.Color2 = c2;
    fill.Width = 100;
    fill.Height = 50;
    Recorder->Draws.clear();
    Drawer->DrawGradient({10, 10, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, fill);
    ASSERT_EQ(Recorder->Draws.size(), 1u);
    EXPECT_EQ(Corners(Recorder->Draws[0]), expected[i]) << "kind " << int{kinds[i]};
  }
}

TEST_F(TD3DDrawerTest, GradientOpacityAndAntialiasing) {
  Init();
  Begin();
  TShapeFillParams fill;
  fill.Pattern = 8;
  fill.Color1 = 0xC0FFFFFF;
  fill.Width = 3;
  fill.Height = 3;
  // Opacity is a percentage that scales the colour's own alpha, 0xC0 = 192: 50 gives 96 = 0x60,
  // and 33.3 gives 63.9, cut to 63. Values above 100 count as 100. Zero, negative values and NaN
  // draw nothing; NaN needs care because every ordered comparison with it is false.
  struct TCase {
    float Opacity;
    size_t Draws;
    uint32_t Alpha;
  } cases[] = {{0, 0, 0}, {-5, 0, 0}, {NAN, 0, 0}, {50, 1, 0x60}, {100, 1, 0xC0}, {250, 1, 0xC0}, {33.3f, 1, 63}};
  for (const TCase& c : cases) {
    fill.Opacity = c.Opacity;
    Recorder->Draws.clear();
    Drawer->DrawGradient({0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, fill);
    ASSERT_EQ(Recorder->Draws.size(), c.Draws) << c.Opacity;
    if (c.Draws) {
      EXPECT_EQ(Recorder->Draws[0].Vertices[0].Diffuse >> 24, c.Alpha) << c.Opacity;
    }
  }
  // Antialiased: a 3 x 3 quad plainly, a larger one in nine soft pieces whose
  // margin is about two pixels on both axes.
  fill.Opacity = 100;
  fill.Antialiasing = true;
  Recorder->Draws.clear();
  Drawer->DrawGradient({0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, fill);
  EXPECT_EQ(Recorder->Draws.size(), 1u);
  fill.Width = 400;
  fill.Height = 100;
  Recorder->Draws.clear();
  Drawer->DrawGradient({0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, fill);
  EXPECT_EQ(Recorder->Draws.size(), 9u);
  // The draw leaves its factors in fill, [1] for the width and [0] for the height. They are
  // relative to the side, so an even margin needs about 0.66 for the 400 and about 2.66, four
  // times as much, for the 100.
  EXPECT_NEAR(fill.AntialiasFactors[1] * 2 * 400 / 252, 2.11, 0.01);
  EXPECT_NEAR(fill.AntialiasFactors[0] * 2 * 100 / 252, 2.11, 0.01);
}

// Builds a picture whose pixels tell their place: y in the low byte, x from bit 8 up, so an x
// above 255 runs on into the red byte. Pixels stay distinct while the height is at most 256.
TOwned<TImage> PictureImage(int32_t w, int32_t h) {
  TSysBitmap* bitmap = CreateSysBitmap(w, h, A8R8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = 0xFF000000u | static_cast<uint32_t>(x) << 8 | static_cast<uint32_t>(y);
      std::memcpy(bitmap->ScanLine(y) + 4 * x, &p, 4);
    }
  return TOwned<TImage>(ImageFromBitmap(bitmap, true, u"picture"));
}

TEST_F(TD3DDrawerTest, PicturesShareTheirMultiTexturesByKey) {
  Init();
  TOwned<TImage> image = PictureImage(300, 200);
  TOwned<TImage> other(image->Clone());
  // Filtering is not part of the key, as it can change from draw to draw on the same texture. Mip
  // levels and the frame grid change what the texture holds, so each of them gets a texture of its
  // own.
  TImageDrawParams bilinear, nearest, mips, grid;
  bilinear.Filtering = 1;
  nearest.Filtering = 0;
  mips.MipFlag = true;
  grid.FrameColumns = 3;
  EXPECT_EQ(MultiTextureKey(mips), u"MultiTexID: 0:1:1:0:1");
  // The pointers returned here belong to the picture's store. They serve for comparison only, and
  // none of this drawer's may be used after UnloadImage.
  TMultiTexture6* first = Drawer->GetImageTexture(image.Get(), bilinear);
  ASSERT_TRUE(first);
  EXPECT_EQ(Drawer->GetImageTexture(image.Get(), nearest), first);
  EXPECT_EQ(Drawer->GetImageTexture(other.Get(), bilinear), first);  // the store is shared
  EXPECT_NE(Drawer->GetImageTexture(image.Get(), grid), first);
  TMultiTexture6* withMips = Drawer->GetImageTexture(image.Get(), mips);
  EXPECT_NE(withMips, first);
  // Another drawer keeps textures of its own on the same picture.
  TOwned<TD3DDrawer> second(New<TD3DDrawer>(App.Get()));
  EXPECT_NE(second->GetImageTexture(image.Get(), bilinear), first);
  second.Reset();
  // Unloading drops this drawer's store; the next draw makes a new one.
  Drawer->UnloadImage(other.Get());
  int32_t index;
  EXPECT_TRUE(image->Store()->GetTags()->FindFirstOfClass<TTextureStore2>(index));  // the other drawer's, now empty
  EXPECT_NE(static_cast<TTextureStore2*>(image->Store()->GetTags()->Get(index))->DrawerId, Drawer->Id());
  TImageDrawParams deep;
  deep.MipLevel = 40;  // no such level: nothing to draw
  EXPECT_EQ(Drawer->GetImageTexture(image.Get(), deep), nullptr);
}

TEST_F(TD3DDrawerTest, DrawsPicturesAtTheirMipLevelWithOpacityAndTint) {
  Init();
  TOwned<TImage> image = PictureImage(600, 200);
  Begin();
  TImageDrawParams params;
  params.Opacity = 50;
  params.TintOn = true;
  params.TintColor = {0x30, 0x20, 0x10};  // B, G, R
  Drawer->SetOffset({5, 0});
  // The arguments after the picture are the target position, the anchor (the picture point that
  // lands there), and the steps on the screen for one picture pixel to the right and one down.
  Drawer->DrawImage(image.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, params);
  // One draw for each tile: 600 pixels need three tiles across, and the 300 pixels of level 1
  // below need two.
  ASSERT_EQ(Recorder->Draws.size(), 3u);
  EXPECT_EQ(Recorder->Draws[0].Vertices[0].Diffuse, 0x7F102030u);  // 50 x 2.55 is just below 127.5
  EXPECT_EQ(Recorder->Draws[0].Flags & dfModulateColor, dfModulateColor);
  float minX = 1e9f;
  // Recorded vertices are in device coordinates from -1 to 1. With a window 640 wide, (X + 1) *
  // 320 turns them back into pixels.
  for (const T3DVertex& v : Recorder->Draws[0].Vertices) minX = std::min(minX, (v.X + 1) * 320);
  EXPECT_NEAR(minX, 5, 1e-3);  // without smooth edges from texel 1: picture pixel 0, moved by the offset
  // Level 1 of a 600 x 200 picture: one band of 300 x 100, drawn twice as large.
  params.MipLevel = 1;
  params.TintOn = false;
  Recorder->Draws.clear();
  Drawer->DrawImage(image.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, params);
  ASSERT_EQ(Recorder->Draws.size(), 2u);
  float maxX = -1e9f;
  for (const TFakeDraw& d : Recorder->Draws)
    for (const T3DVertex& v : d.Vertices) maxX = std::max(maxX, (v.X + 1) * 320);
  // Each texel of level 1 covers two pixels, so the right edge is at 605, where the full picture
  // of 600 would end too.
  EXPECT_NEAR(maxX, 5 + 2 * 300, 1e-2);
}

// Each frame of a sprite grid lands where its anchor says, whichever cell it
// comes from: the anchor is in picture pixels, the mapped source rectangle in
// the texture's layout with a border round every frame.
TEST_F(TD3DDrawerTest, SpriteFramesLandAtTheirAnchor) {
  Init();
  TOwned<TImage> image = PictureImage(300, 100);
  TImageDrawParams params;
  params.FrameColumns = 3;
  params.FrameRows = 2;
  for (int32_t row = 0; row < 2; ++row)
    for (int32_t column = 0; column < 3; ++column) {
      Begin();
      // First the cell in plain picture pixels, then moved into the bordered layout. For column 2,
      // row 1 {200, 50, 300, 100} becomes {205, 53, 305, 103}, while the anchor stays at {210, 55}
      // in picture pixels.
      params.SourceRect = {column * 100, row * 50, column * 100 + 100, row * 50 + 50};
      Drawer->MapFrameRect(params.SourceRect, column, row);
      const TPointF anchor{column * 100.0f + 10, row * 50.0f + 5};
      Drawer->DrawImage(image.Get(), {200, 100, 0}, anchor, {1, 0, 0}, {0, 1, 0}, params);
      ASSERT_FALSE(Recorder->Draws.empty());
      float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
      for (const TFakeDraw& d : Recorder->Draws)
        for (const T3DVertex& v : d.Vertices) {
          minX = std::min(minX, (v.X + 1) * 320), maxX = std::max(maxX, (v.X + 1) * 320);
          // Device Y points up and pixel rows run down, hence 1 - Y; 240 is half the window
          // height.
          minY = std::min(minY, (1 - v.Y) * 240), maxY = std::max(maxY, (1 - v.Y) * 240);
        }
      // The anchor is 10 right and 5 down inside its cell and lands on (200, 100), so the 100 x 50
      // frame covers 190 to 290 and 95 to 145 for every cell. A mix-up of the two layouts would
      // shift the later cells.
      EXPECT_NEAR(minX, 190, 1e-2) << column << ", " << row;
      EXPECT_NEAR(maxX, 290, 1e-2) << column << ", " << row;
      EXPECT_NEAR(minY, 95, 1e-2) << column << ", " << row;
      EXPECT_NEAR(maxY, 145, 1e-2) << column << ", " << row;
    }
}

TEST_F(TD3DDrawerTest, ATextureThatCannotBeMadeIsSkippedAndALostDeviceRaises) {
  TCaptureLogScope log;
  Init();
  TOwned<TImage> image = PictureImage(100, 100);
  Begin();
  // The failure stays on, so both draws below meet it.
  Recorder->Inject("CreateTexture", rcOther, 0, true);
  EXPECT_NO_THROW(Drawer->DrawImage(image.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, DefaultImageDrawParams));
  EXPECT_NO_THROW(Drawer->DrawImage(image.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, DefaultImageDrawParams));
  int32_t lines = 0;
  // Counts the matching lines by adding true as 1. Two skipped draws must leave one line, or a
  // picture that fails in every frame would flood the log.
  for (const WideString& line : log.Log->Lines()) lines += line.find(u"DrawImage skipped") != WideString::npos;
  EXPECT_EQ(lines, 1);
  Recorder->Restore();
  Recorder->LoseDevice();
  EXPECT_THROW(Drawer->DrawImage(image.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, DefaultImageDrawParams),
               EDeviceLost);
  EXPECT_TRUE(Drawer->DeviceLost());
  EXPECT_NE(Drawer->DeviceObject, nullptr);  // left to the GUI thread
}

// EndDraw swallows a general failure of Present, and the next frame can begin as usual; a lost
// device has to reach the caller, since drawing cannot go on without a new initialisation.
TEST_F(TD3DDrawerTest, AFailedPresentIsTriedAgainAndALostOneReinitialises) {
  Init();
  Begin();
  Recorder->Inject("Present", rcOther);
  EXPECT_NO_THROW(Drawer->EndDraw());
  Begin();
  Recorder->Inject("Present", rcDeviceLost);
  EXPECT_THROW(Drawer->EndDraw(), EDeviceLost);
}

// The slide loader preloads and unloads pictures while the engine draws them.
TEST_F(TD3DDrawerTest, PreloadingBesideFrames) {
  Init();
  std::vector<TOwned<TImage>> images;
  for (int32_t i = 0; i < 4; ++i) images.push_back(PictureImage(300 + 40 * i, 200));
  std::atomic<bool> stop{false};
  std::thread loader([&] {
    for (int32_t round = 0; round < 30; ++round)
      for (TOwned<TImage>& image : images) {
        Drawer->PreloadImage(image.Get(), DefaultImageDrawParams);
        // Runs in rounds 2, 5, 8 and so on, so each picture is preloaded three times for every
        // unload, twice of them with its textures possibly still there.
        if (round % 3 == 2) Drawer->UnloadImage(image.Get());
      }
    stop = true;
  });
  int32_t frames = 0;
  // At least five frames are drawn even when the loader finishes first.
  while (!stop || frames < 5) {
    ASSERT_EQ(Drawer->BeginDraw(), DrawResultOk);
    for (TOwned<TImage>& image : images)
      Drawer->DrawImage(image.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, DefaultImageDrawParams);
    Drawer->EndDraw();
    ++frames;
  }
  // The loader uses the pictures and the flag by reference, so it must end before they go out of
  // scope.
  loader.join();
  EXPECT_GT(frames, 0);
}

// The preload's pauses between tiles: another thread's work in the first pause,
// waited for there (bounded: it cannot finish while the preload keeps the lock).
struct TPreloadPauseRig : TManagerRig {
  // The callback is a plain function without user data; this pointer leads it back to the running
  // fixture.
  static inline TPreloadPauseRig* Current = nullptr;
  TLoadCallBack SavedCallBack = nullptr;
  std::function<void()> Work;
  // Kept as a member because the future of std::async waits in its destructor until the work ends.
  // As a local in InPause it would wait there without limit, and work blocked by the preload's
  // lock would hang the test instead of failing it.
  std::future<void> Other;
  int32_t Pauses = 0;
  bool WorkDoneInPause = false;

  static bool InPause(TCommonObject* sender) {
    TPreloadPauseRig* rig = Current;
    if (sender != rig->Drawer.Get()) return true;  // a tile's fill asks as well, under the lock
    // Every pause is counted, but only the first one starts the work.
    if (rig->Pauses++ == 0) {
      // The launch policy forces a real thread. Deferred work would not start during wait_for, and
      // the pause would never be put to use.
      rig->Other = std::async(std::launch::async, rig->Work);
      rig->WorkDoneInPause = rig->Other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
    return true;
  }
  void SetUp() override {
    TManagerRig::SetUp();
    // Set before the callback is installed, as InPause uses it without a check; TearDown takes the
    // two away in the opposite order.
    Current = this;
    SavedCallBack = LoadCallBack.exchange(&InPause);
  }
  void TearDown() override {
    LoadCallBack.store(SavedCallBack);
    Current = nullptr;
  }
  // A whole frame, callable from the thread that runs in the pause.
  void DrawFrame(TImage* image) {
    ASSERT_EQ(Drawer->BeginDraw(), DrawResultOk);
    Drawer->DrawImage(image, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, DefaultImageDrawParams);
    Drawer->EndDraw();
  }
};

using TD3DDrawerPreloadTest = TPreloadPauseRig;

// A frame goes on in the pause (one of the picture itself would leave nothing
// to preload: drawn tiles are on the device); an unload or a released device
// ends the preload after the tile before the pause, without touching what went.
TEST_F(TD3DDrawerPreloadTest, PausesLetOtherThreadsUseTheDrawer) {
  struct TCase {
    const char* Name;
    std::function<void(TPreloadPauseRig&, TImage*)> Work;
    bool Ends;
  } cases[] = {
      {"a frame of another picture",
       [](TPreloadPauseRig& rig, TImage*) {
         TOwned<TImage> shown = PictureImage(300, 200);
         rig.DrawFrame(shown.Get());
       },
       false},
      {"an unload", [](TPreloadPauseRig& rig, TImage* image) { rig.Drawer->UnloadImage(image); }, true},
      {"a lost device, released",
       [](TPreloadPauseRig& rig, TImage*) {
         rig.Recorder->LoseDevice();
         // Starting a frame is how the drawer notices the loss. The device is then closed on this
         // thread while the preload is still waiting in its pause, and the fake is restored so
         // that the next case can initialise.
         EXPECT_THROW(rig.Drawer->BeginDraw(), EDeviceLost);
         rig.Drawer->CloseDevice();
         rig.Recorder->Restore();
       },
       true},
      {"the device released", [](TPreloadPauseRig& rig, TImage*) { rig.Drawer->ReleaseDevice(); }, true},
  };
  for (const TCase& c : cases) {
    // Needed for every case, because two of them leave the device released.
    Init();
    TOwned<TImage> image = PictureImage(600, 300);
    Pauses = 0;
    // Captures the case and the picture by reference; that holds because the work is collected
    // below before either goes away.
    Work = [&] { c.Work(*this, image.Get()); };
    const int32_t before = Recorder->CallCount("PreLoad");
    EXPECT_NO_THROW(Drawer->PreloadImage(image.Get(), DefaultImageDrawParams)) << c.Name;
    // Waits for the work, passes on any exception it threw, and empties the future for the next
    // case.
    Other.get();
    EXPECT_TRUE(WorkDoneInPause) << c.Name;
    const int32_t preloaded = Recorder->CallCount("PreLoad") - before;
    // A preload that is cut short has done one tile and asked once. A full one asks after every
    // tile, the last included, so pauses and tiles are equal in number.
    if (c.Ends) {
      EXPECT_EQ(preloaded, 1) << c.Name;
      EXPECT_EQ(Pauses, 1) << c.Name;
    } else {
      const int32_t tiles = Drawer->GetImageTexture(image.Get(), DefaultImageDrawParams)->TileCount();
      EXPECT_GT(tiles, 1);
      EXPECT_EQ(preloaded, tiles) << c.Name;
      EXPECT_EQ(Pauses, tiles) << c.Name;
    }
    Drawer->UnloadImage(image.Get());
  }
}

// --- Frame images ------------------------------------------------------------------------

struct TFrameRig : TManagerRig {
  TRef<T3DYUV> Make(int32_t w, int32_t h) {
    TYUVImage* image = Drawer->CreateYUVImage(w, h);
    // A refused size gives a null image; the cast keeps it null, so callers can test the
    // reference. Adopt takes over the reference that CreateYUVImage hands out.
    return TRef<T3DYUV>::Adopt(dynamic_cast<T3DYUV*>(image));
  }
};

using T3DYUVTest = TFrameRig;

TEST_F(T3DYUVTest, PaddedSizesAndChromaTexturesThatHoldTheirLocks) {
  Init();
  // The padding adds eight pixels to a side but stops at the next power of two, the texture's
  // size: 720 becomes 728, 31 becomes 32 instead of 39, and 1024 or 2 stay as they are.
  struct TCase {
    int32_t W, H, PadW, PadH;
  } cases[] = {{720, 576, 728, 584}, {1024, 512, 1024, 512}, {65, 33, 73, 41}, {513, 2, 521, 2},
               {2049, 100, 2057, 108}, {2, 2, 2, 2}, {31, 64, 32, 64}};
  for (const TCase& c : cases) {
    TRef<T3DYUV> frame = Make(c.W, c.H);
    ASSERT_TRUE(frame) << c.W;
    EXPECT_EQ(frame->PaddedWidth(), c.PadW) << c.W;
    EXPECT_EQ(frame->PaddedHeight(), c.PadH) << c.H;
    EXPECT_FALSE(frame->GreyOnly);
    EXPECT_EQ(frame->UTexture()->TextureWidth() * 2, frame->YTexture()->TextureWidth()) << c.W;
    EXPECT_EQ(frame->VTexture()->TextureHeight() * 2, frame->YTexture()->TextureHeight()) << c.H;
    for (int32_t plane = ypY; plane <= ypV; ++plane) {
      TPlaneLock lock;
      ASSERT_TRUE(frame->LockPlane(plane, lock)) << c.W << " plane " << plane;
      const int32_t tw = plane == ypY ? frame->YTexture()->TextureWidth() : frame->UTexture()->TextureWidth();
      // The chroma planes have half the size, rounded down for an odd width: 73 gives 36. Both the
      // texture and the lock's pitch must have room for such a row.
      const int32_t lw = plane == ypY ? c.PadW : c.PadW / 2;
      EXPECT_LE(lw, tw);
      EXPECT_GE(lock.Pitch, lw);
      EXPECT_TRUE(frame->Unlock(plane));
    }
  }
  // Empty, negative and oversized frames are refused with null; the last one would have 2^40
  // pixels, more than 32 bits can count.
  EXPECT_EQ(Make(0, 10), nullptr);
  EXPECT_EQ(Make(10, -1), nullptr);
  EXPECT_EQ(Make(1 << 20, 1 << 20), nullptr);
}

TEST(T3DYUVPad, RepeatsTheLastColumnAndRow) {
  uint8_t bytes[4][5] = {{1, 2, 3, 0, 0}, {4, 5, 6, 0, 0}, {9, 9, 9, 9, 9}, {9, 9, 9, 9, 9}};
  uint8_t* rows[4] = {bytes[0], bytes[1], bytes[2], bytes[3]};
  // A 3 x 2 plane is widened to 5 x 4. The added rows repeat the widened last row, so the new
  // corner holds 6 as well, and the 9s must all be overwritten.
  T3DYUV::PadPlane(rows, {3, 2}, {5, 4});
  const uint8_t expected[4][5] = {{1, 2, 3, 3, 3}, {4, 5, 6, 6, 6}, {4, 5, 6, 6, 6}, {4, 5, 6, 6, 6}};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
}

TEST_F(T3DYUVTest, GreyFramesWithoutShadersAreNeverPadded) {
  SetShaderModel(0xFFFF0104);
  Init();
  TRef<T3DYUV> frame = Make(3, 2);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->GreyOnly);
  EXPECT_EQ(frame->YTexture(), nullptr);
  TPlaneLock lock;
  EXPECT_FALSE(frame->LockPlane(ypY, lock));
  ASSERT_TRUE(frame->LockPlane(ypGrey, lock));
  // Three grey pixels of two bytes each make six bytes. Byte 6 is the first one beyond the
  // content, and its 0x77 must outlast the unlock, which would pad a plane of a shader frame.
  std::memset(lock.Row(0), 0x11, 6);
  std::memset(lock.Row(1), 0x22, 6);
  lock.Row(0)[6] = 0x77;
  EXPECT_TRUE(frame->Unlock(ypGrey));
  ASSERT_TRUE(frame->LockPlane(ypGrey, lock));
  EXPECT_EQ(lock.Row(0)[6], 0x77);
  frame->Unlock(ypGrey);
  // Drawn grey, with no shader.
  Begin();
  TVideoDrawParams params;
  params.SourceRect = {0, 0, 3, 2};
  // The steps of ten enlarge the tiny frame tenfold. Without a shader one texture stage is enough,
  // against three for a shader frame.
  Drawer->DrawYUVImage(frame.Get(), {0, 0, 0}, {0, 0}, {10, 0, 0}, {0, 10, 0}, params);
  ASSERT_EQ(Recorder->Draws.size(), 1u);
  EXPECT_EQ(Recorder->Draws[0].Shader, -1);
  EXPECT_EQ(Recorder->Draws[0].Stages.size(), 1u);
}

TEST_F(T3DYUVTest, LocksDuringAReleaseAreRefusedAndTheReleaseWaitsForWriters) {
  Init();
  TRef<T3DYUV> frame = Make(64, 64);
  TPlaneLock lock;
  ASSERT_TRUE(frame->LockPlane(ypY, lock));
  std::atomic<bool> released{false};
  std::thread gui([&] {
    Drawer->ReleaseDevice();
    released = true;
  });
  // Gives the other thread time to reach its wait. If it starts late, the next check still passes,
  // so a slow machine cannot make the test fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(released);  // a plane is being written
  EXPECT_TRUE(frame->Unlock(ypY));
  gui.join();
  EXPECT_TRUE(frame->Released());
  // A refused lock must not be counted, and an unlock without a lock must not take the count below
  // zero; otherwise a later release would wait for a writer that does not exist, or not wait for a
  // real one.
  EXPECT_FALSE(frame->LockPlane(ypU, lock));
  EXPECT_EQ(frame->LockCount(), 0);
  EXPECT_FALSE(frame->Unlock(ypU));
  EXPECT_EQ(frame->LockCount(), 0);
  // The device textures went with the device: the content is lost until the
  // next initialisation makes them again.
  EXPECT_TRUE(frame->ContentLost);
  Init();
  EXPECT_FALSE(frame->Released());
  ASSERT_TRUE(frame->LockPlane(ypY, lock));
  frame->Unlock(ypY);
}

TEST_F(T3DYUVTest, ShaderFramesSetTheColourConstantsAndFieldOffsets) {
  Init();
  TRef<T3DYUV> frame = Make(720, 576);
  Begin();
  TVideoDrawParams params;
  params.SourceRect = {0, 0, 720, 576};
  params.Opacity = 50;
  params.Field = 2;
  Drawer->DrawYUVImage(frame.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, params);
  ASSERT_EQ(Recorder->Draws.size(), 1u);
  EXPECT_GE(Recorder->Draws[0].Shader, 0);
  EXPECT_EQ(Recorder->Draws[0].Stages.size(), 3u);
  EXPECT_EQ(Recorder->Draws[0].Vertices[0].Diffuse, 0x7FFFFFFFu);  // trunc(127.5)
  EXPECT_EQ(Recorder->Shader, -1);  // cleared after the draw
  auto& k = Recorder->ShaderRegisters;
  // c0 to c4 are the usual factors for converting studio range video to RGB, with 255 / 219 =
  // 1.1643835 for the brightness. c5 is the texture size and its inverse: the padded 728 x 584
  // frame lies in a 1024 x 1024 texture. c6 holds the offsets for field 2.
  const float expected[7][2] = {{1.596f, 0}, {0.813f, 0}, {0.391f, 0}, {2.018f, 0}, {1.1643835f, 0}, {1024, 1.0f / 1024}, {1, -1}};
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_FLOAT_EQ(k[i][0], expected[i][0]) << "c" << i;
    EXPECT_FLOAT_EQ(k[i][1], expected[i][1]) << "c" << i;
  }
  // Antialiased: the sixteen-point grid, outer points transparent.
  params.Antialiasing = true;
  Recorder->Draws.clear();
  Drawer->DrawYUVImage(frame.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, params);
  ASSERT_EQ(Recorder->Draws.size(), 1u);
  // Four by four points enclose nine cells of two triangles each, 18 in one draw.
  EXPECT_EQ(Recorder->Draws[0].PrimitiveCount, 18);
}

TEST_F(T3DYUVTest, FramesFreedOnAnotherThreadLeaveTheirTexturesToTheDrawer) {
  Init();
  TRef<T3DYUV> frame = Make(64, 64);
  EXPECT_EQ(Drawer->FrameImageCount(), 1);
  // The last reference goes on a thread that does not draw. The frame leaves the drawer's list at
  // once, while its textures wait for the next BeginDraw.
  std::thread other([&] { frame.Reset(); });
  other.join();
  EXPECT_EQ(Drawer->FrameImageCount(), 0);
  Begin();  // frees what the frame left
  Drawer->EndDraw();
  TRef<T3DYUV> kept = Make(64, 64);
  // The opposite order: the drawer must cut its living frames loose, so that a frame released
  // later does not reach back into a drawer that is gone.
  Drawer.Reset();  // the drawer goes first: the frame keeps no textures
  EXPECT_EQ(kept->YTexture(), nullptr);
  EXPECT_EQ(kept->Drawer(), nullptr);
}

}  // namespace
