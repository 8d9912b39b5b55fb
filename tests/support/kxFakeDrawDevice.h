// A stand-in of the show window for the draw controllers: a settable clock,
// active and foreground flags, monitors, window placement calls recorded, and
// the GUI thread's request queue run by the test.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kxDrawController2.h"

class TFakeDrawDevice : public TWinDrawDevice {
public:
  TWindowHandle Handle = reinterpret_cast<TWindowHandle>(0x4321);
  bool Active = true;
  std::atomic<uint32_t> Now{1000};
  bool Gui = true;  // calls come from the GUI thread
  TSize Client{800, 600};
  std::map<int32_t, TRect> Monitors{{0, {0, 0, 1280, 1024}}, {1, {1280, 0, 2560, 768}}};
  bool Foreground = true;
  bool Topmost = false;
  TRect Update{};
  struct TPlacement {
    TWindowLayer Layer;
    bool WithRect;
    TRect Rect;
    uint32_t Flags;
  };
  std::vector<TPlacement> Placements;
  std::atomic<int32_t> Posts{0};

  TWindowHandle GetHandle() override { return Handle; }
  bool IsActive() override { return Active; }
  uint32_t TickCount() override { return Now; }
  bool OnGuiThread() override { return Gui; }
  int32_t Subscribe(std::function<void()> handler) override {
    FHandlers[FNextChannel] = std::move(handler);
    return FNextChannel++;
  }
  void Unsubscribe(int32_t channel) override { FHandlers.erase(channel); }
  void Post(int32_t channel) override {
    {
      std::lock_guard<std::mutex> lock(FPostLock);
      FPosted.insert(channel);
    }
    ++Posts;
  }
  size_t Channels() const { return FHandlers.size(); }
  TSize ClientSize() override { return Client; }
  TRect MonitorRect(int32_t monitor) override {
    auto it = Monitors.find(monitor);
    return it == Monitors.end() ? TRect{} : it->second;
  }
  bool IsForeground() override { return Foreground; }
  bool IsTopmost() override { return Topmost; }
  void PlaceWindow(TWindowLayer layer, const TRect* rect, uint32_t flags) override {
    Placements.push_back({layer, rect != nullptr, rect ? *rect : TRect{}, flags});
    if (layer != TWindowLayer::Top) Topmost = layer == TWindowLayer::Topmost;
  }
  TRect TakeUpdateRect() override { return std::exchange(Update, TRect{}); }

  // Runs the posted requests, as the GUI thread's queue would (posts of a
  // channel merge), on the calling thread.
  void RunPosted() {
    if (Posts.exchange(0) == 0) return;
    std::set<int32_t> posted;
    {
      std::lock_guard<std::mutex> lock(FPostLock);
      posted.swap(FPosted);
    }
    for (int32_t channel : posted) {
      auto it = FHandlers.find(channel);
      // A handler may unsubscribe: it runs from a copy.
      if (it != FHandlers.end() && it->second) std::function<void()>(it->second)();
    }
  }
  // Sends a message through both hooks; the handled flag and result as the window saw them.
  TWndMessage Send(uint32_t msg, uintptr_t wparam = 0, bool* handledOut = nullptr) {
    TWndMessage m;
    m.Msg = msg;
    m.WParam = wparam;
    bool handled = false;
    if (BeforeMessage) BeforeMessage(m, handled);
    if (AfterMessage) AfterMessage(m, handled);
    if (handledOut) *handledOut = handled;
    return m;
  }

private:
  std::map<int32_t, std::function<void()>> FHandlers;
  int32_t FNextChannel = 7;
  std::mutex FPostLock;
  std::set<int32_t> FPosted;
};
