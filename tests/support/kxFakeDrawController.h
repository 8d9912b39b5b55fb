// A window draw controller without a window for the tests of the engine and the
// viewer: its state flags are set by the test (the re-created flag clears once
// read, as the window's controller does), its size is a field, and it draws and
// captures through its drawer under its own lock. And an allocator whose
// Allocate is the engine's drawer-allocation callback: the first call makes a
// controller and a recording drawer, a call for another drawer gives a new
// drawer or, when told to, nothing.
#pragma once

#include <mutex>
#include <vector>

#include "kxFakeDrawer.h"
#include "kxZelEngineUtils.h"

class TFakeDrawController : public TDrawController {
public:
  uint8_t GetState() override {
    std::lock_guard<std::mutex> lock(Lock);
    ++StateReads;
    const uint8_t state = State;
    State &= static_cast<uint8_t>(~DrawStateRecreated);
    return state;
  }
  TSize GetSize() override { return Size; }
  void SetDrawer(TDeviceDrawer* drawer, bool owned) override {
    std::lock_guard<std::mutex> lock(Lock);
    Drawer = drawer;
  }
  void Draw(TDrawItem* item) override {
    std::lock_guard<std::mutex> lock(Lock);
    ++Draws;
    if (Drawer && (State & DrawStateReady)) Drawer->Draw(item);
  }
  TImage* Capture(TDrawItem* item) override {
    std::lock_guard<std::mutex> lock(Lock);
    ++Captures;
    if (!Drawer || !(State & DrawStateReady)) return nullptr;
    return CaptureFrame(Drawer, item);
  }

  std::mutex Lock;  // never taken twice: a frame does not call back into its controller
  uint8_t State = DrawStateReady | DrawStateActive;
  TSize Size{640, 480};
  TDeviceDrawer* Drawer = nullptr;
  int32_t StateReads = 0, Draws = 0, Captures = 0;
};

class TFakeAllocator {
public:
  struct TCall {
    int32_t Reason;
    int32_t WindowMode;
    TSize Size;
    bool PreferDirect3D;
  };

  bool Allocate(TZelDrawController*, TDrawController*& controller, TDeviceDrawer*& drawer, TSize& size,
                int32_t windowMode, bool& preferDirect3D, int32_t reason) {
    Calls.push_back({reason, windowMode, size, preferDirect3D});
    if (reason == AllocateAnother) {
      if (RefuseAnother) {
        FreeAndNil(controller);
        FreeAndNil(drawer);
        Controller = nullptr;
        Drawer = nullptr;
        return false;
      }
      Free(drawer);
      drawer = nullptr;
    }
    if (!controller) controller = New<TFakeDrawController>();
    if (!drawer) {
      auto* fresh = New<TFakeDrawer>();
      fresh->DeviceReady = true;
      drawer = fresh;
      ++DrawersMade;
    }
    Controller = static_cast<TFakeDrawController*>(controller);
    Drawer = static_cast<TFakeDrawer*>(drawer);
    Controller->SetDrawer(drawer, false);
    Controller->State &= static_cast<uint8_t>(~DrawStateNeedsDrawer);
    return true;
  }
  TDrawerAllocateEvent Event() { return TDrawerAllocateEvent::Of<&TFakeAllocator::Allocate>(this); }

  std::vector<TCall> Calls;
  bool RefuseAnother = false;
  int32_t DrawersMade = 0;
  // What the last allocation put in place (owned by the engine's wrapper).
  TFakeDrawController* Controller = nullptr;
  TFakeDrawer* Drawer = nullptr;
};
