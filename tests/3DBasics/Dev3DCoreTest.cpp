/*
 * Tests the engine layer directly against the fake engine, without application or screen.
 * Renderers, textures and vertex lists made on a draw device register in a store belonging to that
 * device, and freeing the device detaches them: their callbacks run, and later calls answer
 * DeviceLost. The tests free objects in different orders to check that neither side keeps a
 * pointer to the other. The recorder supplies caps, injected failures and the count of live
 * objects.
 */
#include <gtest/gtest.h>

#include "Dev3DCore.h"
#include "kxFake3DEngine.h"

namespace {

TEST(T3DResultCode, Texts) {
  const std::pair<T3DResultCode, const char*> cases[] = {
      {0, "Ok"}, {1, "InvalidCall"}, {2, "DeviceLost"}, {3, "Other"}, {4, ""}, {255, ""}};
  // Codes above 3 give an empty text. The cast to int makes a failure print the code as a number,
  // not as a character.
  for (const auto& [code, text] : cases) EXPECT_EQ(ResultCodeText(code), text) << int(code);
}

// The recorder is declared first because the engine is built from it.
struct TEngineFixture : testing::Test {
  TFake3DRecorderRef Recorder = NewFake3DRecorder();
  TOwned<TFake3DEngine> Engine{New<TFake3DEngine>(Recorder)};
  T3DRendererParams Windowed() const { return {}; }
};

using TDeviceStoreTest = TEngineFixture;

TEST_F(TDeviceStoreTest, FreeingTheDrawDeviceDetachesEverythingMadeOnIt) {
  TOwned<TSysDevice> device(New<TSysDevice>(nullptr));
  TOwned<T3DRenderer> renderer(Engine->CreateRenderer(device.Get(), Windowed()));
  ASSERT_TRUE(renderer);
  TOwned<T3DTexture> texture(renderer->CreateTexture(tkColorAlpha, 64, false, 64));
  TOwned<T3DVertexList> list(renderer->CreateVertexList(3, vcDiffuse, 1));
  int textureCalls = 0, listCalls = 0;
  texture->SetLostDeviceCallback([&] { ++textureCalls; });
  list->SetLostDeviceCallback([&] { ++listCalls; });
  // The objects stay allocated and owned by the test. Only their tie to the device ends, so every
  // call below must fail with a code instead of reaching a freed device.
  device.Reset();
  EXPECT_EQ(textureCalls, 1);
  EXPECT_EQ(listCalls, 1);
  EXPECT_FALSE(renderer->BeginScene());
  EXPECT_EQ(renderer->LastResult(), rcDeviceLost);
  EXPECT_EQ(renderer->GetLastErrorText(), "DeviceLost");
  EXPECT_EQ(renderer->CreateTexture(tkColorAlpha, 32, false, 32), nullptr);
  EXPECT_EQ(texture->GetSurface(0), nullptr);
  EXPECT_EQ(texture->LastResult(), rcDeviceLost);
  T3DVertex v;
  EXPECT_FALSE(list->WriteVertices(0, &v, 1, 0));
  EXPECT_EQ(list->LastResult(), rcDeviceLost);
}

// A callback that frees its own texture, as the textures of the basics do,
// while the store goes through its list.
TEST_F(TDeviceStoreTest, CallbacksMayFreeTheirObjects) {
  TOwned<TSysDevice> device(New<TSysDevice>(nullptr));
  TOwned<T3DRenderer> renderer(Engine->CreateRenderer(device.Get(), Windowed()));
  // Plain pointers, because the callbacks free the textures themselves and set these to null. An
  // owner would free them a second time.
  T3DTexture* first = renderer->CreateTexture(tkColorAlpha, 32, false, 32);
  T3DTexture* second = renderer->CreateTexture(tkColorAlpha, 32, false, 32);
  first->SetLostDeviceCallback([&] { FreeAndNil(first); });
  second->SetLostDeviceCallback([&] { FreeAndNil(second); });
  // Each callback takes its texture out of the store during the walk, so the walk must not rely on
  // a list position that the removal makes invalid.
  device.Reset();
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
}

TEST_F(TDeviceStoreTest, FreedObjectsLeaveTheStore) {
  TOwned<TSysDevice> device(New<TSysDevice>(nullptr));
  TOwned<T3DRenderer> renderer(Engine->CreateRenderer(device.Get(), Windowed()));
  TDeviceStore* store = renderer->Store();
  ASSERT_TRUE(store);
  T3DTexture* texture = renderer->CreateTexture(tkColorAlpha, 32, false, 32);
  EXPECT_EQ(store->Textures().size(), 1u);
  // Freeing a texture removes its entry at once; otherwise the store would later call back into
  // freed memory.
  Free(texture);
  EXPECT_TRUE(store->Textures().empty());
  renderer.Reset();
  EXPECT_TRUE(store->Renderers().empty());
}

TEST_F(TDeviceStoreTest, WindowsOfOneDeviceShareItsStore) {
  TOwned<TSysDevice> device(New<TSysDevice>(nullptr));
  TOwned<T3DRenderer> a(Engine->CreateRenderer(device.Get(), Windowed()));
  TOwned<T3DRenderer> b(Engine->CreateRenderer(device.Get(), Windowed()));
  EXPECT_EQ(a->Store(), b->Store());
  EXPECT_EQ(device->Stores().size(), 1u);
  T3DRendererParams fullScreen;
  fullScreen.Windowed = 0;
  // Full screen needs a device of its own, so asking for it on a draw device already in use raises
  // instead of returning null.
  EXPECT_THROW(Engine->CreateRenderer(device.Get(), fullScreen), EAbort);
}

// A device made for a renderer whose chain fails goes again: the renderer is
// null with the chain's code, and the next one on the draw device makes its own
// device (full screen needs it). A later window's failing chain leaves the
// shared device to the windows on it.
TEST_F(TDeviceStoreTest, ADeviceMadeForAChainThatFailsIsReleased) {
  struct TCase {
    const char* Name;
    uint8_t Windowed;
    bool SecondWindow;
    const char* Chain;
    T3DResultCode Code;
    int32_t Devices;  // made in all, the next renderer's included
  };
  const TCase cases[] = {
      {"first window, chain lost", 1, false, "CreateAdditionalSwapChain", rcDeviceLost, 2},
      {"first window, chain refused", 1, false, "CreateAdditionalSwapChain", rcInvalidCall, 2},
      {"full screen, chain refused", 0, false, "GetSwapChain", rcInvalidCall, 2},
      {"second window, chain lost", 1, true, "CreateAdditionalSwapChain", rcDeviceLost, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Call counts come from the log, so each case starts from zero.
    Recorder->Log.clear();
    T3DRendererParams params;
    params.Windowed = c.Windowed;
    params.Width = 640;
    params.Height = 480;
    {
      TOwned<TSysDevice> device(New<TSysDevice>(nullptr));
      TOwned<T3DRenderer> first(c.SecondWindow ? Engine->CreateRenderer(device.Get(), params) : nullptr);
      // Injected after the first window is made, so that only the second request meets it. The
      // failure strikes once: the next renderer is created without any reset.
      Recorder->Inject(c.Chain, c.Code);
      EXPECT_EQ(Engine->CreateRenderer(device.Get(), params), nullptr);
      EXPECT_EQ(Engine->LastResult(), c.Code);
      TOwned<T3DRenderer> next(Engine->CreateRenderer(device.Get(), params));
      ASSERT_TRUE(next);
      // A failed first window costs one device and its successor another, so two. With a window
      // already open the shared device survives, and the count stays at one.
      EXPECT_EQ(Recorder->CallCount("CreateDevice"), c.Devices);
      if (first) {
        EXPECT_EQ(first->Store(), next->Store());
      }
    }
    EXPECT_EQ(Recorder->LiveObjects, 1);  // the engine
  }
}

using T3DEngineTest = TEngineFixture;

TEST_F(T3DEngineTest, ShaderLevelByVendorAndVersion) {
  struct TCase {
    uint32_t Vendor, Version;
    int32_t Level;
  };
  // The level depends on vendor and version together: 0xFFFF0200 gives 2 for vendor 0x10DE but 1
  // for 0x8086, while 0xFFFF0300 gives 2 for both.
  const TCase cases[] = {{0x10DE, 0xFFFF0300, 2}, {0x10DE, 0xFFFF0200, 2}, {0x10DE, 0xFFFF0104, 0},
                         {0x8086, 0xFFFF0300, 2}, {0x8086, 0xFFFF0200, 1}, {0x8086, 0xFFFF0104, 0},
                         {0x1002, 0, 0}};
  for (const TCase& c : cases) {
    // Caps are stored as signed numbers, so these versions turn negative with their bits
    // unchanged. The engine already exists, so it has to read the caps at each call.
    Recorder->Caps[0]["vendor"] = static_cast<int32_t>(c.Vendor);
    Recorder->Caps[0]["pixelshaderversion"] = static_cast<int32_t>(c.Version);
    EXPECT_EQ(Engine->GetShaderLevel(0), c.Level) << std::hex << c.Vendor << " " << c.Version;
  }
}

}  // namespace
