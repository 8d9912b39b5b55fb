// A DirectSound program without any of the player's code: it plays the counting
// signal (frame n carries v = n + 1: the left sample its low 16 bits, the right
// its high 16 bits; 44,100 Hz, 16-bit stereo) for the given seconds through a
// looping 2-second secondary buffer that it refills every 10 ms, then silence
// until the play cursor has passed the last frame, and prints "sent N" (frames).
// The sound tests capture what the test environment's sink played of it: a gap
// there is a gap of the sound path itself, not of the player.
//
// Usage: winPlainDirectSound [seconds]
#include <windows.h>
// (after windows.h: WIN32_LEAN_AND_MEAN leaves out the wave format types)
#include <mmsystem.h>
#include <dsound.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr DWORD Rate = 44100;
constexpr DWORD FrameBytes = 4;
constexpr DWORD RingBytes = 2 * Rate * FrameBytes;

using TDirectSoundCreate8 = HRESULT(WINAPI*)(LPCGUID, LPDIRECTSOUND8*, LPUNKNOWN);

// The frames of the signal from frame `next` into the locked part; frames past
// `total` are silence.
void WriteFrames(uint8_t* part, DWORD bytes, uint32_t& next, uint32_t total) {
  auto* samples = reinterpret_cast<int16_t*>(part);
  for (DWORD i = 0; i < bytes / FrameBytes; ++i, ++next) {
    const uint32_t v = next < total ? next + 1 : 0;
    samples[2 * i] = static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
    samples[2 * i + 1] = static_cast<int16_t>(static_cast<uint16_t>(v >> 16));
  }
}

bool Write(IDirectSoundBuffer* buffer, DWORD at, DWORD bytes, uint32_t& next, uint32_t total) {
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD size1 = 0, size2 = 0;
  if (FAILED(buffer->Lock(at, bytes, &part1, &size1, &part2, &size2, 0))) return false;
  WriteFrames(static_cast<uint8_t*>(part1), size1, next, total);
  if (part2) WriteFrames(static_cast<uint8_t*>(part2), size2, next, total);
  buffer->Unlock(part1, size1, part2, size2);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
  const auto total = static_cast<uint32_t>(seconds * Rate);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HMODULE dsound = LoadLibraryW(L"dsound.dll");
  auto create = dsound ? reinterpret_cast<TDirectSoundCreate8>(
                             reinterpret_cast<void*>(GetProcAddress(dsound, "DirectSoundCreate8")))
                       : nullptr;
  IDirectSound8* ds = nullptr;
  if (!create || FAILED(create(nullptr, &ds, nullptr))) {
    std::printf("no DirectSound\n");
    return 2;
  }
  ds->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY);
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = Rate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = FrameBytes;
  format.nAvgBytesPerSec = Rate * FrameBytes;
  DSBUFFERDESC description{};
  description.dwSize = sizeof(description);
  description.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_LOCSOFTWARE;
  description.dwBufferBytes = RingBytes;
  description.lpwfxFormat = &format;
  IDirectSoundBuffer* buffer = nullptr;
  if (FAILED(ds->CreateSoundBuffer(&description, &buffer, nullptr))) {
    std::printf("no buffer\n");
    return 2;
  }
  // Three quarters of the ring before play, then whatever the cursor freed.
  uint32_t next = 0;
  DWORD w = RingBytes / 4 * 3;
  Write(buffer, 0, w, next, total);
  buffer->Play(0, 0, DSBPLAY_LOOPING);
  DWORD lastPlay = 0;
  uint64_t played = 0;  // bytes the play cursor has passed
  while (played < uint64_t{total} * FrameBytes + Rate * FrameBytes / 5) {
    Sleep(10);
    DWORD play = 0, write = 0;
    if (FAILED(buffer->GetCurrentPosition(&play, &write))) break;
    played += play >= lastPlay ? play - lastPlay : RingBytes - lastPlay + play;
    lastPlay = play;
    const DWORD free = w <= play ? play - w : RingBytes - w + play;
    if (free >= FrameBytes && Write(buffer, w, free - free % FrameBytes, next, total))
      w = (w + free - free % FrameBytes) % RingBytes;
  }
  buffer->Stop();
  buffer->Release();
  ds->Release();
  std::printf("sent %u\n", total);
  return 0;
}
