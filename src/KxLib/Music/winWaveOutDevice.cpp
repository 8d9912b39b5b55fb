/*
 * Builds the DirectSound output device and the helpers that its buffers and timer channels share.
 * winWaveOutDeviceInitialize must run first: it fills the entry points that NewDirectSound calls
 * and installs the factory. A device then takes the shared window, creates its DirectSound object
 * and sets the cooperative level, and is ready only when all three work. Buffers and channels come
 * back later through DirectSoundOf, CreateSoundBuffer and PlayLooping.
 */
#include "winWaveOutDevice.h"

#include <mutex>

#include "kxLog.h"
#include "qpThreads2.h"
#include "qpTime.h"
#include "winDumbWindow.h"
#include "winTimerChannel.h"
#include "winWaveOutBuffer.h"
#include "winWndAPI.h"

namespace {

using TDirectSoundCreate8 = HRESULT(WINAPI*)(LPCGUID, LPDIRECTSOUND8*, LPUNKNOWN);
using TDirectSoundCreate = HRESULT(WINAPI*)(LPCGUID, LPDIRECTSOUND*, LPUNKNOWN);

HMODULE DSoundLibrary = nullptr;
TDirectSoundCreate8 DSCreate8 = nullptr;
TDirectSoundCreate DSCreate = nullptr;

template <class T>
T ProcOf(HMODULE module, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The thread of the shared helper window: it makes the window, serves its
// messages until it is asked to end, and destroys it on its own thread.
class TSoundWindowThread : public TThread {
public:
  TSoundWindowThread() : FReady(New<TEvent>()) {}
  // The window (nil when it could not be made), once the thread has made it.
  HWND Handle() { return WaitReady() ? FHandle.load() : nullptr; }
  // The flag alone would not wake a thread blocked in GetMessage, so WM_QUIT is posted too. An id
  // of 0 means that Execute has not begun, and the flag then keeps its loop from starting.
  void Terminate() override {
    TThread::Terminate();
    if (const DWORD id = FThreadId.load()) PostThreadMessageW(id, WM_QUIT, 0, 0);
  }

protected:
  void Execute() override {
    FThreadId.store(GetCurrentThreadId());
    TDumbWindow* window = New<TDumbWindow>();
    try {
      window->SetBounds(TRect{-16, -16, 12, 12});
      FHandle.store(window->Handle());
    } catch (const std::exception&) {
      FHandle.store(nullptr);  // no window: the devices are not ready
    }
    // Set on both paths and only after FHandle is stored, so a waiter reads the final answer and a
    // failed window does not leave it hanging.
    FReady->SetEvent();
    MSG msg;
    while (!Terminated() && WndAPI->GetMessage(msg, nullptr, 0, 0) > 0) WndAPI->DispatchMessage(msg);
    Free(window);
  }
  void Dispose() override {
    WaitReady();  // its quit message needs the thread's queue
    StopThread();
    FReady.Reset();
    TThread::Dispose();
  }

private:
  // False when the thread ended without coming so far (it was not let run).
  bool WaitReady() {
    // The thread may signal and end between the timed-out wait and the IsRunning test, hence the
    // last look with no wait. The event must stay set once signalled, because Handle waits on it
    // again for each later device.
    while (!FReady->WaitFor(10))
      if (!IsRunning()) return FReady->WaitFor(0);
    return true;
  }

  TOwned<TEvent> FReady;
  std::atomic<HWND> FHandle{nullptr};
  std::atomic<DWORD> FThreadId{0};
};

std::mutex WindowLock;
TSoundWindowThread* WindowThread = nullptr;

// Holds the lock until the window is there, so devices made at the same time share one thread. A
// thread that fails to start is dropped and the next call tries anew; one that started but got no
// window is kept and goes on answering nil.
HWND SoundWindow() {
  std::lock_guard<std::mutex> guard(WindowLock);
  if (!WindowThread) {
    WindowThread = New<TSoundWindowThread>();
    if (!WindowThread->Start()) {
      FreeAndNil(WindowThread);
      return nullptr;
    }
  }
  return WindowThread->Handle();
}

IDirectSound* NewDirectSound() {
  if (!DSCreate8) return nullptr;
  SoundTrace(u"-> DirectSoundCreate8 [MusicClasses, 158]");
  IDirectSound8* ds8 = nullptr;
  HRESULT hr = DSCreate8(nullptr, &ds8, nullptr);
  SoundTrace(u"<- DirectSoundCreate8 [MusicClasses, 160]");
  IDirectSound* ds = nullptr;
  if (SUCCEEDED(hr) && ds8) {
    // The same object through the interface every later call uses.
    hr = ds8->QueryInterface(IID_IDirectSound, reinterpret_cast<void**>(&ds));
    // QueryInterface took a reference of its own, so ds stays valid; when the query failed, this
    // frees the object.
    ds8->Release();
    if (FAILED(hr)) ds = nullptr;
    if (ds) SoundTrace(u"DirectSound8 <> nil [MusicClasses, 163]");
  }
  if (!ds && DSCreate) {
    SoundTrace(u"-> DirectSoundCreate [MusicClasses, 167]");
    hr = DSCreate(nullptr, &ds, nullptr);
    SoundTrace(u"<- DirectSoundCreate [MusicClasses, 169]");
    if (FAILED(hr)) ds = nullptr;
  }
  return ds;
}

}  // namespace

void SoundTrace(const char16_t* line) {
  if (MutedLog) MutedLog->Add(line);
}

TwinWaveOutDevice::TwinWaveOutDevice() {
  const HRESULT co = CoInitialize(nullptr);
  // S_FALSE, for a thread already initialised, also counts as success and needs its own
  // CoUninitialize. A failure must not be balanced, so FComThread then stays 0.
  if (SUCCEEDED(co)) FComThread = GetCurrentThreadId();
  const HWND window = SoundWindow();
  FDirectSound = NewDirectSound();
  if (!FDirectSound) {
    SoundTrace(u"!!! FDirectSound = nil [MusicClasses, 173]");
    return;
  }
  SoundTrace(u"-> FDirectSound.SetCooperativeLevel [MusicClasses, 184]");
  // Without a window, E_HANDLE takes the failure path: the DirectSound object stays until Dispose,
  // but FReady remains false.
  const HRESULT hr = window ? FDirectSound->SetCooperativeLevel(window, DSSCL_PRIORITY) : E_HANDLE;
  if (FAILED(hr)) {
    SoundTrace(u"<- !!! FDirectSound.SetCooperativeLevel [MusicClasses, 186]");
    return;
  }
  SoundTrace(u"<- FDirectSound.SetCooperativeLevel [MusicClasses, 189]");
  FReady = true;
}

TWaveOutBuffer* TwinWaveOutDevice::CreateBuffer(const TWaveFormatEx& format) {
  return New<TwinWaveOutBuffer>(this, format);
}

TTimerChannel* TwinWaveOutDevice::CreateTimerChannel() { return New<TwinTimerChannel>(this); }

void TwinWaveOutDevice::Dispose() {
  SoundTrace(u"-> FDirectSound := nil [MusicClasses, 216]");
  ReleaseInterface(FDirectSound);
  SoundTrace(u"<- FDirectSound := nil [MusicClasses, 218]");
  // COM counts initialisations per thread, so a device freed on another thread leaves the count
  // alone. The interface is released first, while COM is still up.
  if (FComThread && FComThread == GetCurrentThreadId()) CoUninitialize();
  TWaveOutDevice::Dispose();
}

TWaveOutDevice* CreateWinWaveOutDevice() { return New<TwinWaveOutDevice>(); }

IDirectSound* DirectSoundOf(TWaveOutDevice* device) {
  auto* twin = dynamic_cast<TwinWaveOutDevice*>(device);
  if (!twin) throw Exception("WaveOutDevice is not TwinWaveOutDevice");
  IDirectSound* ds = twin->DirectSound();
  if (ds) ds->AddRef();
  return ds;
}

IDirectSoundBuffer* CreateSoundBuffer(IDirectSound* directSound, const TWaveFormatEx& format, uint32_t size,
                                      DWORD flags) {
  if (!directSound) return nullptr;
  WAVEFORMATEX wave{};
  wave.wFormatTag = format.wFormatTag;
  wave.nChannels = format.nChannels;
  wave.nSamplesPerSec = format.nSamplesPerSec;
  wave.nAvgBytesPerSec = format.nAvgBytesPerSec;
  wave.nBlockAlign = format.nBlockAlign;
  wave.wBitsPerSample = format.wBitsPerSample;
  wave.cbSize = 0;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof(desc);  // the size of this build's structure: Wine refuses any other
  desc.dwFlags = flags;
  desc.dwBufferBytes = size;
  desc.lpwfxFormat = &wave;
  IDirectSoundBuffer* buffer = nullptr;
  if (FAILED(directSound->CreateSoundBuffer(&desc, &buffer, nullptr))) return nullptr;
  return buffer;
}

HRESULT PlayLooping(IDirectSoundBuffer* buffer, const std::atomic<bool>* stop, bool traced) {
  if (traced) SoundTrace(u"-> FDirectSoundBuffer.Play [TimerChannel, 177]");
  HRESULT hr = buffer->Play(0, 0, DSBPLAY_LOOPING);
  // Any other answer, success or error, ends the loop. Since stop is looked at only after a lost
  // answer, Play runs at least once, and once more when stop is set during the sleep.
  while (hr == DSERR_BUFFERLOST && !(stop && stop->load())) {
    if (traced) {
      SoundTrace(u"<- FDirectSoundBuffer.Play [TimerChannel, 179]");
      SoundTrace(u"-> FDirectSoundBuffer.Restore [TimerChannel, 181]");
    }
    const HRESULT restored = buffer->Restore();
    if (traced) SoundTrace(u"<- FDirectSoundBuffer.Restore [TimerChannel, 183]");
    (void)restored;  // a buffer that cannot be restored yet answers DSERR_BUFFERLOST to the next Play
    SleepMs(10);
    hr = buffer->Play(0, 0, DSBPLAY_LOOPING);
  }
  if (traced) SoundTrace(u"<- FDirectSoundBuffer.Play [TimerChannel, 186]");
  return hr;
}

void winWaveOutDeviceInitialize() {
  DSoundLibrary = LoadLibraryW(L"dsound.dll");
  if (DSoundLibrary) {
    DSCreate8 = ProcOf<TDirectSoundCreate8>(DSoundLibrary, "DirectSoundCreate8");
    DSCreate = ProcOf<TDirectSoundCreate>(DSoundLibrary, "DirectSoundCreate");
  }
  WaveOutDeviceFactory = CreateWinWaveOutDevice;
}

void winWaveOutDeviceFinalize() {
  if (WaveOutDeviceFactory == CreateWinWaveOutDevice) WaveOutDeviceFactory = nullptr;
  {
    // Execute never takes WindowLock, so the thread can end while the lock is held here.
    std::lock_guard<std::mutex> guard(WindowLock);
    FreeAndNil(WindowThread);
  }
  // The entry points are cleared before the library goes, so a device made later finds none
  // instead of calling unloaded code.
  DSCreate8 = nullptr;
  DSCreate = nullptr;
  if (DSoundLibrary) FreeLibrary(DSoundLibrary);
  DSoundLibrary = nullptr;
}
