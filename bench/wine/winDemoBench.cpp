// The demo show as a user meets it, measured from outside the player under
// Wine, beside a minimal Direct3D 9 program (winMinimalD3D9) in the same run.
// tools/demo-bench.sh builds them, starts the test environment and runs this;
// with "memory" last it takes the memory figures only.
//   winDemoBench.exe MINIMAL_D3D9.exe MINIMAL_GDI.exe DEMO.exe [memory]
// Prints, per line:
//   first-frame: ms from CreateProcess until the screen shows the program's
//     frame: the minimal program's clear colour at its window's centre, the
//     player's window put on the screen (it waits off the screen until its first
//     frame) with a centre that is not black; the median of Runs starts.
//   transition: frames per second the screen shows through the fade into slide
//     2 (started with "-slide 2"): 900 ms from the first frame, five points read
//     back from the screen as fast as GDI gives them, a frame counted whenever
//     any of them changed (the fade changes every point each frame).
//   memory: the peak working set of the player through slides 1 to 3 (9 s from
//     its first frame) with each drawer, and of the minimal program of that drawer
//     (winMinimalD3D9, winMinimalGdi) once it has shown its frame.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "winTestWindow.h"

namespace {

using TClock = std::chrono::steady_clock;
constexpr int Runs = 5;
constexpr uint32_t MinimalColour = 0x20C060;  // winMinimalD3D9's clear colour

double MsSince(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

class TStarted {
public:
  explicit TStarted(const std::string& commandLine) : Start(TClock::now()) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    std::string line = commandLine;
    Ok = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &FInfo);
  }
  ~TStarted() {
    if (!Ok) return;
    TerminateProcess(FInfo.hProcess, 0);
    WaitForSingleObject(FInfo.hProcess, 10000);
    CloseHandle(FInfo.hThread);
    CloseHandle(FInfo.hProcess);
  }
  DWORD Id() const { return FInfo.dwProcessId; }
  bool Running() const { return WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT; }
  size_t PeakWorkingSet() const {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    return GetProcessMemoryInfo(FInfo.hProcess, &counters, sizeof(counters)) ? counters.PeakWorkingSetSize : 0;
  }

  bool Ok = false;
  const TClock::time_point Start;

private:
  PROCESS_INFORMATION FInfo = {};
};

uint32_t CentreOf(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return ReadScreenPixel(window, client.right / 2, client.bottom / 2);
}

// The window once the screen shows the program's first frame; null after a minute.
template <class TShown>
HWND WaitForFrame(const TStarted& program, TShown shown) {
  while (program.Running() && MsSince(program.Start) < 60000) {
    HWND window = WindowOnScreenOf(program.Id());
    if (window && shown(CentreOf(window))) return window;
    Sleep(1);
  }
  return nullptr;
}

HWND WaitForMinimal(const TStarted& p) {
  return WaitForFrame(p, [](uint32_t c) { return c == MinimalColour; });
}
HWND WaitForPlayer(const TStarted& p) {
  return WaitForFrame(p, [](uint32_t c) { return c != 0; });
}

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

void FirstFrames(const std::string& minimal, const std::string& demo) {
  std::vector<double> ofMinimal, ofPlayer, ofSoftware;
  for (int i = 0; i < Runs; ++i) {
    {
      TStarted p(Quoted(minimal));
      if (WaitForMinimal(p)) ofMinimal.push_back(MsSince(p.Start));
    }
    {
      TStarted p(Quoted(demo));
      if (WaitForPlayer(p)) ofPlayer.push_back(MsSince(p.Start));
    }
    {
      TStarted p(Quoted(demo) + " -gdi");
      if (WaitForPlayer(p)) ofSoftware.push_back(MsSince(p.Start));
    }
  }
  const double limit = Median(ofMinimal), ours = Median(ofPlayer);
  printf("first-frame: minimal Direct3D 9 %.0f ms, player (Direct3D) %.0f ms, player (software) %.0f ms; "
         "ratio %.2f (medians of %d)\n",
         limit, ours, Median(ofSoftware), ours / limit, Runs);
}

// Frames the screen showed in the window through the first 900 ms of play.
double FramesPerSecond(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  const std::array<POINT, 5> points{{{client.right * 5 / 8, client.bottom / 6},
                                     {client.right * 7 / 8, client.bottom / 3},
                                     {client.right / 4, client.bottom / 6},
                                     {client.right * 5 / 8, client.bottom * 2 / 3},
                                     {client.right / 2, client.bottom / 2}}};
  std::array<uint32_t, 5> last{};
  int32_t frames = 0;
  const auto start = TClock::now();
  while (MsSince(start) < 900) {
    bool changed = false;
    for (size_t i = 0; i < points.size(); ++i) {
      const uint32_t c = ReadScreenPixel(window, points[i].x, points[i].y);
      changed |= c != last[i];
      last[i] = c;
    }
    frames += changed;
  }
  return frames / (MsSince(start) / 1000.0);
}

void Transitions(const std::string& demo) {
  for (const char* drawer : {"", " -gdi"}) {
    std::vector<double> rates;
    for (int i = 0; i < Runs; ++i) {
      TStarted p(Quoted(demo) + " -slide 2" + drawer);
      if (HWND window = WaitForPlayer(p)) rates.push_back(FramesPerSecond(window));
    }
    printf("transition: fade into slide 2, %s drawer: %.1f frames/s (median of %d)\n",
           *drawer ? "software" : "Direct3D", Median(rates), Runs);
  }
}

size_t MinimalPeak(const std::string& minimal) {
  TStarted p(Quoted(minimal));
  if (!WaitForMinimal(p)) return 0;
  Sleep(500);
  return p.PeakWorkingSet();
}

void Memory(const std::string& minimalD3D9, const std::string& minimalGdi, const std::string& demo) {
  struct TDrawer {
    const char* Name;
    const char* Word;
    const char* MinimalName;
    const std::string& Minimal;
  };
  for (const TDrawer& drawer : {TDrawer{"Direct3D", "", "minimal Direct3D 9", minimalD3D9},
                                TDrawer{"software", " -gdi", "minimal GDI", minimalGdi}}) {
    const size_t minimalPeak = MinimalPeak(drawer.Minimal);
    // Slides 1 to 3 end 9 s into the show, counted from its first frame: a
    // loaded machine may take longer than that to show it.
    TStarted p(Quoted(demo) + drawer.Word);
    size_t peak = 0;
    if (WaitForPlayer(p)) {
      const auto shown = TClock::now();
      while (p.Running() && MsSince(shown) < 9000) {
        peak = std::max(peak, p.PeakWorkingSet());
        Sleep(100);
      }
    }
    printf("memory: player (%s) peak working set %.1f MB through slides 1-3; %s %.1f MB; difference %.1f MB\n",
           drawer.Name, peak / 1048576.0, drawer.MinimalName, minimalPeak / 1048576.0,
           (static_cast<double>(peak) - static_cast<double>(minimalPeak)) / 1048576.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool memoryOnly = argc == 5 && std::string(argv[4]) == "memory";
  if (argc != 4 && !memoryOnly) {
    fprintf(stderr, "usage: winDemoBench.exe MINIMAL_D3D9.exe MINIMAL_GDI.exe DEMO.exe [memory]\n");
    return 2;
  }
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (!memoryOnly) {
    FirstFrames(argv[1], argv[3]);
    Transitions(argv[3]);
  }
  Memory(argv[1], argv[2], argv[3]);
  return 0;
}
