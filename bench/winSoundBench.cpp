// What the sound output costs and how true its clock is, on a real DirectSound
// device (under Wine: PulseAudio's null sink of tools/test-env.sh):
// - the show clock against QueryPerformanceCounter over 10 s of play: the mean and
//   worst distance between the two (both counted from the first moving reading)
//   and the worst step (one 10 ms sample's clock advance against real time);
// - the CPU time of a playing instance's refill thread per second of 44.1 kHz
//   stereo sound, through the music player (WAV converter, fades, ring passes,
//   DirectSound locks), and how far that card's own play cursor moved meanwhile
//   (the clock follows the card, not the system timer).
//
// Run: . DIR/env; wine64 build/win64/bench/winSoundBench.exe [seconds] (10 unless
// given; tools/bench.sh --wine runs it so, without the benchmark library's flags).
#include <windows.h>
#include <tlhelp32.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "MusicClasses.h"
#include "qpTime.h"
#include "qpUnits.h"
#include "winWaveOutDevice.h"

namespace {

double QpcMs() {
  LARGE_INTEGER frequency, count;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

void MeasureClock(TWaveOutDevice* device, int seconds) {
  TTimerChannel* timer = device->CreateTimerChannel();
  timer->Start();
  while (timer->GetTime() == 0) SleepMs(1);
  const double clock0 = timer->GetTime(), qpc0 = QpcMs();
  double sum = 0, worst = 0, worstStep = 0, lastClock = 0, lastQpc = 0;
  int samples = 0;
  while (QpcMs() - qpc0 < seconds * 1000.0) {
    SleepMs(10);
    const double clock = timer->GetTime() - clock0, real = QpcMs() - qpc0;
    const double error = std::fabs(clock - real);
    sum += error;
    worst = std::max(worst, error);
    worstStep = std::max(worstStep, std::fabs((clock - lastClock) - (real - lastQpc)));
    lastClock = clock;
    lastQpc = real;
    ++samples;
  }
  std::printf("clock against QueryPerformanceCounter over %d s: mean error %.2f ms, worst %.2f ms, worst step %.2f ms\n",
              seconds, sum / samples, worst, worstStep);
  Free(timer);
}

std::set<DWORD> ThreadsOfProcess() {
  std::set<DWORD> ids;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
  CloseHandle(snapshot);
  return ids;
}

double CpuMs(HANDLE thread) {
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(thread, &created, &ended, &kernel, &user)) return 0;
  auto ms = [](const FILETIME& t) { return ((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0; };
  return ms(kernel) + ms(user);
}

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = uint8_t(value);
  bytes[at + 1] = uint8_t(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  Put16(bytes, at, uint16_t(value));
  Put16(bytes, at + 2, uint16_t(value >> 16));
}

// A 16-bit stereo 44.1 kHz WAV of a 1 kHz tone, in the temporary folder.
WideString WriteToneWav(int seconds) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"kx-sound-bench.wav";
  const uint32_t frames = 44100u * seconds, bytes = frames * 4;
  std::vector<uint8_t> wav(44 + bytes);
  std::memcpy(&wav[0], "RIFF", 4);
  Put32(wav, 4, 36 + bytes);
  std::memcpy(&wav[8], "WAVEfmt ", 8);
  Put32(wav, 16, 16);
  Put16(wav, 20, 1);       // PCM
  Put16(wav, 22, 2);       // channels
  Put32(wav, 24, 44100);   // rate
  Put32(wav, 28, 176400);  // bytes per second
  Put16(wav, 32, 4);       // block alignment
  Put16(wav, 34, 16);      // bits
  std::memcpy(&wav[36], "data", 4);
  Put32(wav, 40, bytes);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto s = static_cast<int16_t>(8000 * std::sin(i * 2 * 3.14159265358979 * 1000 / 44100));
    Put16(wav, 44 + 4 * i, uint16_t(s));
    Put16(wav, 46 + 4 * i, uint16_t(s));
  }
  if (FILE* f = _wfopen(path.c_str(), L"wb")) {
    std::fwrite(wav.data(), 1, wav.size(), f);
    std::fclose(f);
  }
  return WideString(reinterpret_cast<const char16_t*>(path.c_str()));
}

void MeasureRefill(int seconds) {
  TMusicPlayer* player = MusicPlayerFactory();
  if (!player || !player->IsDeviceReady()) {
    std::printf("no music player\n");
    return;
  }
  TChannel* channel = player->CreateChannel(WriteToneWav(seconds + 3), -1);
  const std::set<DWORD> before = ThreadsOfProcess();
  channel->Play(10);
  SleepMs(200);
  // The threads that playing started: the refill thread (and any the system made for the buffer).
  std::vector<HANDLE> started;
  for (DWORD id : ThreadsOfProcess())
    if (!before.count(id)) started.push_back(OpenThread(THREAD_QUERY_INFORMATION, FALSE, id));
  auto cpuOfStarted = [&] {
    double ms = 0;
    for (HANDLE thread : started) ms += CpuMs(thread);
    return ms;
  };
  const double cpu0 = cpuOfStarted(), qpc0 = QpcMs();
  const int32_t played0 = channel->GetPosition();
  SleepMs(seconds * 1000);
  const double cpu = cpuOfStarted() - cpu0, real = QpcMs() - qpc0;
  // The card's own cursor over the same time: what the clock follows.
  std::printf("the card's play cursor against QueryPerformanceCounter: %.0f ms played in %.0f ms\n",
              double(channel->GetPosition() - played0), real);
  std::printf("refill: %.2f ms of CPU per second of 44.1 kHz stereo sound (%.0f ms over %.1f s, %zu new threads)\n",
              cpu / (real / 1000), cpu, real / 1000, started.size());
  for (HANDLE thread : started)
    if (thread) CloseHandle(thread);
  channel->Stop(10);
  Free(channel);
  Free(player);
}

}  // namespace

int main(int argc, char** argv) {
  // Only a whole number of seconds: anything else (a benchmark program's flags)
  // read as 0 seconds would measure nothing.
  char* end = nullptr;
  const long seconds = argc > 1 ? std::strtol(argv[1], &end, 10) : 10;
  if (argc > 2 || (argc > 1 && *end != 0) || seconds < 1 || seconds > 3600) {
    std::fprintf(stderr, "usage: winSoundBench [seconds, 1-3600; 10 unless given]\n");
    return 2;
  }
  InitializeUnits();
  TWaveOutDevice* device = CreateWinWaveOutDevice();
  if (!device->IsReady()) {
    std::printf("no sound device\n");
  } else {
    MeasureClock(device, static_cast<int>(seconds));
    MeasureRefill(static_cast<int>(seconds));
  }
  Free(device);
  FinalizeUnits();
  return 0;
}
