// An application without a message loop: posted events wait until the test
// delivers them (Deliver fires each to the subscribers, as the loop does, and
// then frees its data), so tests decide when the GUI thread "runs". Posting is
// safe from any thread.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "kxApplication.h"

class TFakeApplication : public TApplication {
public:
  void Finalize() override {}
  bool Terminated() override { return false; }
  WideString GetTitle() override { return FTitle; }
  void SetTitle(const WideString& title) override { FTitle = title; }
  void Initialize() override {}
  void Run() override {}
  void Terminate() override {}
  void AddBusyObject(TCommonObject*) override {}
  void RemoveBusyObject(TCommonObject*) override {}

  void PostEvent(int32_t eventID, TCommonObject* data) override {
    std::lock_guard<std::mutex> lock(FLock);
    FPosted.emplace_back(eventID, data);
  }
  // Fired at once on the calling thread; the caller keeps data.
  void SendEvent(int32_t eventID, TCommonObject* data) override { Fire(this, eventID, data); }

  // Delivers every event posted so far in order; returns how many.
  size_t Deliver() {
    // The queue takes the room the last delivery's list had grown to, so a
    // thread that posts every frame does not grow it again after each delivery.
    std::vector<std::pair<int32_t, TCommonObject*>> posted = std::move(FSpare);
    {
      std::lock_guard<std::mutex> lock(FLock);
      posted.swap(FPosted);
    }
    for (auto& [id, data] : posted) {
      try {
        Fire(this, id, data);
      } catch (...) {
        Free(data);
        throw;
      }
      Free(data);
    }
    const size_t delivered = posted.size();
    posted.clear();
    FSpare = std::move(posted);
    return delivered;
  }
  size_t PendingCount() {
    std::lock_guard<std::mutex> lock(FLock);
    return FPosted.size();
  }

protected:
  void Dispose() override {
    for (auto& event : FPosted) Free(event.second);
    FPosted.clear();
    TApplication::Dispose();
  }

private:
  std::mutex FLock;
  std::vector<std::pair<int32_t, TCommonObject*>> FPosted;
  std::vector<std::pair<int32_t, TCommonObject*>> FSpare;  // empty; Deliver's thread only
  WideString FTitle;
};
