// The DirectSound output device: one DirectSound object of the default device at
// the priority cooperative level, bound to a hidden helper window that all
// devices share. dsound.dll is looked up when the unit starts: DirectSoundCreate8
// makes the object, DirectSoundCreate only when DirectSoundCreate8 gives none;
// without DirectSoundCreate8 (or without a sound device) the device is not ready.
//
// The helper window lives on a thread of its own, from the first device until
// the unit ends, so a device made later on any thread still finds a live window.
//
// Threads: a device is made and freed on any thread; its buffers and timer
// channels take their own reference to the DirectSound object, so they may
// outlive it.
#pragma once

#include <windows.h>
// (after windows.h: WIN32_LEAN_AND_MEAN leaves out the wave format types)
#include <mmsystem.h>
#include <dsound.h>

#include <atomic>

#include "WaveOut.h"

class TwinWaveOutDevice : public TWaveOutDevice {
public:
  TwinWaveOutDevice();

  bool IsReady() override { return FReady; }
  TWaveOutBuffer* CreateBuffer(const TWaveFormatEx& format) override;
  TTimerChannel* CreateTimerChannel() override;

  // The DirectSound object, or nil.
  IDirectSound* DirectSound() const { return FDirectSound; }

protected:
  void Dispose() override;

private:
  IDirectSound* FDirectSound = nullptr;
  bool FReady = false;
  DWORD FComThread = 0;  // the thread whose COM initialisation Dispose undoes, 0 for none
};

TWaveOutDevice* CreateWinWaveOutDevice();

// A trace line of the sound output to the muted log.
void SoundTrace(const char16_t* line);
// The device a buffer or timer channel is made for, as a DirectSound device
// (raises Exception "WaveOutDevice is not TwinWaveOutDevice" for another class);
// its DirectSound object with a new reference, or nil.
IDirectSound* DirectSoundOf(TWaveOutDevice* device);
// A secondary buffer of the format and size with the flags (DSBCAPS_*), or nil.
IDirectSoundBuffer* CreateSoundBuffer(IDirectSound* directSound, const TWaveFormatEx& format, uint32_t size,
                                      DWORD flags);
// Plays the buffer looping; while it answers DSERR_BUFFERLOST, restores it and
// tries again every 10 ms, until stop (when given) is set. The last answer of
// Play. traced: the timer channel's trace lines around each call.
HRESULT PlayLooping(IDirectSoundBuffer* buffer, const std::atomic<bool>* stop, bool traced);
// Releases an interface and clears the reference.
template <class T>
void ReleaseInterface(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Unit start-up: looks up dsound.dll and installs CreateWinWaveOutDevice in
// WaveOutDeviceFactory. Shut-down: ends the helper window and its thread.
void winWaveOutDeviceInitialize();
void winWaveOutDeviceFinalize();
