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
    std::vector<std::pair<int32_t, TCommonObject*>> posted;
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
    return posted.size();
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
  WideString FTitle;
};
