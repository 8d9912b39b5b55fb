// The slide loader: a worker thread that keeps the slide window filled. Every
// 10 ms it lets the slide cache drop the containers that left the window around
// the show time and build the next missing one, and after every change it hands
// the new container list to the engine's queue, waiting until the engine has
// taken it (so the engine never holds a container the loader frees). Its base
// reads the window settings of the show.
//
// Threads: the cache, the producer and the containers being built are touched
// only on the loader thread until they are handed over; the clock is written
// by the engine thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "kxZelEngineTypes.h"
#include "kxZelSlideUtils3.h"
#include "kxZelTimings2.h"

class TZelSource;

// The window settings of a show.
class TSlideShowParams : public TZelThread {
public:
  TSize WindowSize{};
  WideString Caption;
  bool WithBorder = false;
};

// Screen modes of "opt_scr_full".
constexpr int32_t ScreenModeWindow = 0;
constexpr int32_t ScreenModeFull = 1;
constexpr int32_t ScreenModeSizedWindow = 3;

class TZelSlideLoader : public TSlideShowParams {
public:
  TZelSlideLoader(TZelSource* source, int32_t depth, bool ownsSource);

  // 0 full screen, 1 a window with a border, 2 a window without.
  int32_t WindowMode() const;
  // "opt_scr_acceleration": whether the Direct3D drawer is to be tried first.
  bool PreferDirect3D() const;
  // The show fitted into the window, covering it with cover.
  void SetScreen(bool cover);
  TRect GetViewRect() const;

  TTiming* Clock() const { return FClock.Get(); }
  TSlideCache* Cache() const { return FCache; }
  int32_t ScreenMode() const { return FScreenMode; }

  // Set by the engine before the loader starts.
  TThreadEventList* TargetQueue = nullptr;
  int32_t EventCode = EngineEventSlides;
  // Fires the hand-over into the target queue's subscribers on the loader
  // thread instead of sending it (never set in this system).
  bool DirectDispatch = false;

protected:
  // One refill at the clock's time, then 10 ms of sleep.
  void Step() override;
  void Dispose() override;

private:
  void ReadSettings();
  void HandOver(TDrawContainer* const* containers, int32_t highIndex, int32_t count);

  TZelSource* FSource;
  bool FOwnsSource;
  TIniStorage* FSettings;
  TSlideCache* FCache = nullptr;
  int32_t FScreenMode = ScreenModeFull;
  TRef<TTiming> FClock;
};
