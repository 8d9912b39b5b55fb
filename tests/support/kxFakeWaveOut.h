// A wave-out device for the native tests of the player and its channels: its
// buffers are rings in memory whose play cursor moves by a scripted number of
// bytes per refill pass, run by a refill thread of their own (so the tests see
// the real threads under TSan); its timer channel counts scripted time. The
// fake converter factory hands out the real converters and counts them, or none.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "WavConverter.h"
#include "WaveOut.h"
#include "WaveRingPass.h"

class TFakeWaveOutBuffer : public TWaveOutBuffer, private TRingAccess {
public:
  TFakeWaveOutBuffer(const TWaveFormatEx& format, bool created);

  bool IsCreated() override { return FCreated; }
  float GetVolume() override { return FVolume.load(); }
  void SetVolume(float volume) override { FVolume.store(volume); }
  void Start() override;
  void Flush() override;
  uint32_t GetPrefillSize() override;
  uint32_t GetQueuedBytes() override;
  int32_t GetPlayedTime() override;
  bool GetFlushPoint(TFlushPoint& point) override { return FPass.FlushPoint(point); }
  bool GetPlayCursor(uint32_t& offset) override {
    offset = FCursor.load();
    return true;
  }

  // Bytes the play cursor moves before each pass (0: it stands still).
  std::atomic<uint32_t> AdvancePerPass{0};
  // While set, the refill thread runs no passes (a card that stalls).
  std::atomic<bool> Paused{false};
  // The system timer of the passes' cursor readings and of the played time: at
  // 0 the played time stands between passes; moved on, it runs on from the last
  // reading while the cursor stands, as it does for a card that moves its cursor
  // in steps.
  std::atomic<uint32_t> Now{0};
  // Runs one more pass and waits for it.
  void RunPass();
  // A copy of the ring (taken between passes).
  std::vector<uint8_t> Ring();
  uint32_t PlayCursor() { return FCursor.load(); }
  uint32_t WritePosition();
  bool Started() const { return FStarted.load(); }

  // Live fake buffers and refill threads of the process.
  static std::atomic<int32_t> LiveBuffers;
  static std::atomic<int32_t> LiveThreads;

protected:
  void Dispose() override;

private:
  void ThreadBody();
  void Pass();
  // The ring as the passes see it: the write cursor is the play cursor.
  bool GetCursors(uint32_t& play, uint32_t& write) override;
  bool Lock(uint32_t at, uint32_t count, TRingSpan& span) override;
  void Unlock(const TRingSpan&) override {}

  TWaveFormatEx FFormat;
  bool FCreated;
  std::vector<uint8_t> FRing;
  TWaveRingPass FPass;
  std::atomic<float> FVolume{1.0f};
  std::atomic<uint32_t> FCursor{0};
  std::atomic<bool> FFlush{false};
  std::atomic<bool> FStarted{false};
  std::mutex FLock;  // the buffer lock: held for a whole pass
  std::mutex FWakeLock;
  std::condition_variable FWake;
  uint64_t FPassesAsked = 0, FPassesDone = 0;
  bool FStop = false;
  std::thread FThread;
};

class TFakeTimerChannel : public TTimerChannel {
public:
  int32_t GetTime() override { return FRunning.load() ? Time.load() : 0; }
  void SetTime(int32_t ms) override { Time.store(ms); }
  bool IsRunning() override { return FRunning.load(); }
  void Start() override;
  void Stop() override { FRunning.store(false); }
  int32_t GetStartLatency() override { return StartLatency.load(); }
  std::atomic<int32_t> Time{0};
  std::atomic<int32_t> StartLatency{0};
  static std::atomic<int32_t> Starts;
  static std::atomic<int32_t> Made;

private:
  std::atomic<bool> FRunning{false};
};

class TFakeWaveOutDevice : public TWaveOutDevice {
public:
  bool IsReady() override { return Ready; }
  TWaveOutBuffer* CreateBuffer(const TWaveFormatEx& format) override;
  TTimerChannel* CreateTimerChannel() override;

  bool Ready = true;
  bool BuffersFail = false;      // buffers report that they were not made
  bool TimerRaises = false;      // CreateTimerChannel raises
  uint32_t AdvancePerPass = 0;   // given to every new buffer
  std::vector<TFakeWaveOutBuffer*> Buffers;  // every buffer made (they may be freed)
  std::mutex Lock;
};

// The device the next WaveOutDeviceFactory call returns (the factory takes it).
extern TFakeWaveOutDevice* NextFakeDevice;
TWaveOutDevice* FakeWaveOutDeviceFactory();

// The converter factory of the tests: the real converter for the sound, unless
// it is told to give none; counts its calls.
extern std::atomic<bool> FakeConvertersRefuse;
extern std::atomic<int32_t> FakeConverterCalls;
TWavConverter* FakeConverterFactory(TStream* stream, const WideString& fileName, const TMediaInfo& info);

// Puts the fake wave-out device and the fake converter factory in place of the
// platform's for its scope (converters handed out), and the saved ones back after.
class TFakeSoundOutputScope {
public:
  TFakeSoundOutputScope() : FDevices(WaveOutDeviceFactory), FConverters(WavConverterFactory) {
    WaveOutDeviceFactory = FakeWaveOutDeviceFactory;
    WavConverterFactory = FakeConverterFactory;
    FakeConvertersRefuse.store(false);
  }
  ~TFakeSoundOutputScope() {
    WaveOutDeviceFactory = FDevices;
    WavConverterFactory = FConverters;
  }
  TFakeSoundOutputScope(const TFakeSoundOutputScope&) = delete;
  TFakeSoundOutputScope& operator=(const TFakeSoundOutputScope&) = delete;

private:
  TWaveOutDeviceFactory FDevices;
  TWavConverterFactory FConverters;
};
