// The demo played whole by the packed program, as a user starts it, once with
// the Direct3D drawer and once with the software drawer ("-gdi"): each slide
// reaches the screen at its time in the timeline (the player's log, "-filelog"),
// pictures of the window hold what each slide shows and agree between the two
// drawers, each transition shows both its slides at once, the null sink's
// recording holds the music and the slide sound at their times, and Escape in
// the last transition ends the program with exit code 0 and leaves none of its
// processes behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kxEventually.h"
#include "kxSoundCapture.h"
#include "kxUTF8.h"
#include "winDemoShow.h"
#include "winTestWindow.h"

namespace {

constexpr int32_t SlideCount = 10;
constexpr double SlideMs = 3000;  // every slide's length, its transition in included

double SlideStart(int32_t slide) { return (slide - 1) * SlideMs; }

// The show times of the frames the player writes ("-frameshots"): each still
// slide 2 s in (its transition of 1 s is over), each transition halfway.
int32_t StillShotAt(int32_t slide) { return static_cast<int32_t>(SlideStart(slide)) + 2000; }
int32_t HalfwayShotAt(int32_t slide) { return static_cast<int32_t>(SlideStart(slide)) + 500; }

// ---- The player's log --------------------------------------------------------

// "Slide N shown at T ms[, the step before at P ms]": the engine's first frame
// of a slide, with the show time of that frame and of the step before it.
struct TSlideNotice {
  int32_t Slide = 0;
  double At = -1;
  double StepBefore = -1;  // -1 for the first slide
};

bool ParseNotice(const std::string& line, TSlideNotice& notice) {
  int slide = 0;
  double at = 0, before = -1;
  const int read = std::sscanf(line.c_str(), "Slide %d shown at %lf ms, the step before at %lf ms", &slide, &at, &before);
  if (read < 2) return false;
  notice.Slide = slide;
  notice.At = at;
  notice.StepBefore = read == 3 ? before : -1;
  return true;
}

// Reads the lines the player has added to its log since the last call (the
// file is written line by line and shared for reading).
class TLogTail {
public:
  explicit TLogTail(const std::string& path) : FPath(UTF8ToWide(path)) {}
  std::vector<std::string> NewLines() {
    std::vector<std::string> lines;
    HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(FPath.c_str()), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lines;
    LARGE_INTEGER at;
    at.QuadPart = FRead;
    SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
      FPending.append(buffer, got);
      FRead += got;
    }
    CloseHandle(file);
    size_t end;
    while ((end = FPending.find('\n')) != std::string::npos) {
      std::string line = FPending.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      FPending.erase(0, end + 1);
    }
    return lines;
  }

private:
  WideString FPath;
  int64_t FRead = 0;
  std::string FPending;
};

// ---- Pictures of the window -------------------------------------------------

// The client area as the screen shows it, 0x00RRGGBB, rows from the top.
struct TPicture {
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
  uint32_t At(int32_t x, int32_t y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

TPicture ReadWindow(HWND window, int32_t width, int32_t height) {
  TPicture picture;
  picture.Pixels = ReadScreenArea(window, width, height);
  if (!picture.Pixels.empty()) {
    picture.Width = width;
    picture.Height = height;
  }
  return picture;
}

int32_t Channel(uint32_t c, int32_t shift) { return static_cast<int32_t>((c >> shift) & 0xFF); }

int32_t ChannelDistance(uint32_t a, uint32_t b) {
  int32_t most = 0;
  for (int32_t shift : {0, 8, 16}) most = std::max(most, std::abs(Channel(a, shift) - Channel(b, shift)));
  return most;
}

// Writes the picture as a 24-bit BMP beside the demo, for a person to look at
// when a check fails.
void SavePicture(const TPicture& picture, const std::string& path) {
  if (picture.Pixels.empty()) return;
  const int32_t stride = (picture.Width * 3 + 3) & ~3;
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER head = {};
  head.biSize = sizeof(head);
  head.biWidth = picture.Width;
  head.biHeight = -picture.Height;
  head.biPlanes = 1;
  head.biBitCount = 24;
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(head);
  file.bfSize = file.bfOffBits + static_cast<DWORD>(stride * picture.Height);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(&file, sizeof(file), 1, f);
  std::fwrite(&head, sizeof(head), 1, f);
  std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
  for (int32_t y = 0; y < picture.Height; ++y) {
    for (int32_t x = 0; x < picture.Width; ++x) {
      const uint32_t c = picture.At(x, y);
      row[static_cast<size_t>(x) * 3] = static_cast<uint8_t>(c);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(c >> 8);
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>(c >> 16);
    }
    std::fwrite(row.data(), row.size(), 1, f);
  }
  std::fclose(f);
}

// A 32-bit bottom-up BMP as the player writes its frame shots; empty when the
// file is missing or of another form.
TPicture LoadPicture(const std::string& path) {
  TPicture picture;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return picture;
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER head = {};
  const bool read = std::fread(&file, sizeof(file), 1, f) == 1 && std::fread(&head, sizeof(head), 1, f) == 1;
  if (read && file.bfType == 0x4D42 && head.biBitCount == 32 && head.biWidth > 0 && head.biHeight > 0 &&
      head.biWidth <= 4096 && head.biHeight <= 4096 && std::fseek(f, static_cast<long>(file.bfOffBits), SEEK_SET) == 0) {
    std::vector<uint32_t> rows(static_cast<size_t>(head.biWidth) * static_cast<size_t>(head.biHeight));
    if (std::fread(rows.data(), 4, rows.size(), f) == rows.size()) {
      picture.Width = head.biWidth;
      picture.Height = head.biHeight;
      picture.Pixels.resize(rows.size());
      for (int32_t y = 0; y < picture.Height; ++y)
        for (int32_t x = 0; x < picture.Width; ++x)
          picture.Pixels[static_cast<size_t>(y) * picture.Width + x] =
              rows[static_cast<size_t>(picture.Height - 1 - y) * picture.Width + x] & 0xFFFFFF;
    }
  }
  std::fclose(f);
  return picture;
}

// ---- The program ------------------------------------------------------------

HWND FindProcessWindow(DWORD processId, int32_t width, int32_t height) {
  struct TSearch {
    DWORD Id;
    int32_t Width, Height;
    HWND Found;
  } search{processId, width, height, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<TSearch*>(data);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        RECT client{};
        if (pid != s->Id || !IsWindowVisible(window) || !GetClientRect(window, &client)) return TRUE;
        if (client.right != s->Width || client.bottom != s->Height) return TRUE;
        s->Found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

void PressKey(HWND window, WPARAM key) {
  const UINT scan = MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
  PostMessageW(window, WM_KEYDOWN, key, 1 | (scan << 16));
  PostMessageW(window, WM_KEYUP, key, 1 | (scan << 16) | (3u << 30));
}

// ---- What each slide shows ------------------------------------------------------

constexpr int32_t SpotTolerance = 40;  // per channel: JPEG, gradients and filtering

// A place of a known colour.
struct TSpot {
  int32_t X, Y;
  uint32_t Colour;
};

// At least MinPixels pixels within SpotTolerance of the colour in rows Top to
// Bottom (text ink where the layout puts a text, a button, the panel's
// buttons), or with Away, that many pixels far from it (a picture over a plain
// background).
struct TInk {
  int32_t Top, Bottom;
  uint32_t Colour;
  int32_t MinPixels;
  bool Away = false;
};

struct TSlideLook {
  std::vector<TSpot> Spots;
  std::vector<TInk> Ink;
  std::vector<TInk> Direct3DInk;  // what only the Direct3D drawer draws: video frames, masked viewports
  bool Still;                     // nothing on it moves: the two drawers' pictures are compared
};

const TSlideLook& LookOf(int32_t slide) {
  constexpr uint32_t White = 0xFFFFFF;
  static const TSlideLook looks[SlideCount - 1] = {
      // 1: the sunset zooming in (the sea and the sun stay where they are), the title at the top.
      {{{100, 500, 0x10204A}, {700, 500, 0x10204A}, {400, 370, 0xFFE066}}, {{95, 160, White, 300}}, {}, false},
      // 2: the grid panning by a tenth of its width: red on the left, blue on the right.
      {{{100, 75, 0xD02020}, {700, 75, 0x2040D0}}, {}, {}, false},
      // 3: green, the serif text in yellow above the sans-serif one in white.
      {{{50, 300, 0x208020}, {750, 300, 0x208020}, {400, 300, 0x208020}, {50, 50, 0x208020}, {750, 550, 0x208020}}, {{160, 215, 0xFFFF00, 300}, {400, 455, White, 300}}, {}, true},
      // 4: the hint at the top, the button in the middle.
      {{{50, 300, 0x202060}, {750, 300, 0x202060}, {400, 200, 0x202060}, {50, 50, 0x202060}, {750, 550, 0x202060}}, {{75, 120, White, 200}, {280, 335, 0x3070C0, 2000}}, {}, true},
      // 5: the clip under its title.
      {{{50, 300, 0x101010}, {750, 300, 0x101010}, {50, 150, 0x101010}, {750, 450, 0x101010}, {400, 530, 0x101010}}, {{45, 90, White, 150}}, {{200, 400, 0x101010, 20000, true}}, false},
      // 6: the rings through the disc.
      {{{50, 50, 0x602080}, {750, 50, 0x602080}, {50, 550, 0x602080}, {750, 550, 0x602080}}, {}, {{150, 450, 0xE0FF80, 500}}, false},
      // 7: the text above the navigation panel's buttons.
      {{{50, 300, 0x004080}, {750, 300, 0x004080}, {400, 400, 0x004080}, {50, 50, 0x004080}, {750, 550, 0x004080}}, {{215, 270, White, 300}, {565, 600, 0xC8D0E0, 40}}, {}, true},
      // 8: the card turning in depth (its middle stays pink).
      {{{50, 50, 0x303030}, {750, 50, 0x303030}, {50, 550, 0x303030}, {750, 550, 0x303030}, {400, 240, 0xC02060}}, {}, {}, false},
      // 9: the list of transitions in one line across the middle.
      {{{50, 300, 0x103090}, {750, 300, 0x103090}, {400, 150, 0x103090}, {50, 50, 0x103090}, {750, 550, 0x103090}}, {{290, 325, White, 150}}, {}, true},
  };
  return looks[slide - 1];
}

int32_t CountInk(const TPicture& picture, const TInk& ink) {
  int32_t count = 0;
  for (int32_t y = std::max(ink.Top, 0); y < std::min(ink.Bottom, picture.Height); ++y)
    for (int32_t x = 0; x < picture.Width; ++x)
      count += (ChannelDistance(picture.At(x, y), ink.Colour) <= SpotTolerance) != ink.Away;
  return count;
}

// What the picture lacks of the slide; empty when it shows the slide.
std::string Mismatch(const TPicture& picture, int32_t slide, bool direct3D) {
  if (picture.Pixels.empty()) return "no picture";
  const TSlideLook& look = LookOf(slide);
  char text[160];
  std::string result;
  for (const TSpot& spot : look.Spots) {
    const uint32_t c = picture.At(spot.X, spot.Y);
    if (ChannelDistance(c, spot.Colour) <= SpotTolerance) continue;
    std::snprintf(text, sizeof(text), "(%d, %d) is %06x, not %06x; ", spot.X, spot.Y, c, spot.Colour);
    result += text;
  }
  std::vector<TInk> inks = look.Ink;
  if (direct3D) inks.insert(inks.end(), look.Direct3DInk.begin(), look.Direct3DInk.end());
  for (const TInk& ink : inks) {
    const int32_t count = CountInk(picture, ink);
    if (count >= ink.MinPixels) continue;
    std::snprintf(text, sizeof(text), "rows %d-%d: %d pixels %s %06x, not %d; ", ink.Top, ink.Bottom, count,
                  ink.Away ? "away from" : "of", ink.Colour, ink.MinPixels);
    result += text;
  }
  return result;
}

// The share of pixels that differ by more than the per-channel limit.
double DifferingShare(const TPicture& a, const TPicture& b, int32_t limit) {
  if (a.Pixels.size() != b.Pixels.size() || a.Pixels.empty()) return 1;
  size_t differing = 0;
  for (size_t i = 0; i < a.Pixels.size(); ++i) differing += ChannelDistance(a.Pixels[i], b.Pixels[i]) > limit;
  return static_cast<double>(differing) / static_cast<double>(a.Pixels.size());
}

// Every fourth pixel of every fourth row: enough to tell a transition under way.
TPicture Quarter(const TPicture& picture) {
  TPicture small;
  small.Width = picture.Width / 4;
  small.Height = picture.Height / 4;
  for (int32_t y = 0; y < small.Height; ++y)
    for (int32_t x = 0; x < small.Width; ++x) small.Pixels.push_back(picture.At(x * 4, y * 4));
  return small;
}

// ---- One play -----------------------------------------------------------------

constexpr ULONGLONG StillAfterMs = 1200;   // past the transition (1 s of show time) on this test's clock
constexpr ULONGLONG PictureEveryMs = 40;   // reading the window costs a few ms
constexpr ULONGLONG EscapeAfterMs = 800;   // into the last transition at the latest
constexpr ULONGLONG HalfwayShotWaitMs = 5000;  // for the frame halfway through it
constexpr size_t MaxPicturesDuring = 150;  // per transition
// Fewer pictures of a transition than this (a machine so loaded that reading
// the screen takes a quarter of a second) cannot tell whether it showed.
constexpr size_t MinPicturesDuring = 6;

struct TSlideRecord {
  TSlideNotice Notice;
  ULONGLONG NoticeTick = 0;
  std::vector<TPicture> During;  // quarter pictures from the notice until the still showed
  TPicture Candidate;            // the picture before, for a still slide
  TPicture Still;                // the first settled picture StillAfterMs after the notice that showed the slide
  TPicture Early;                // the last other one that showed it, for a play too slow to give one
  bool StillDone = false;
  const TPicture& Shown() const { return Still.Pixels.empty() ? Early : Still; }
  std::string LastMismatch;      // why the last picture did not show the slide
};

struct TPlay {
  std::vector<TSlideNotice> Notices;
  TPicture StillShots[SlideCount + 1];    // slides 1 to 9
  TPicture HalfwayShots[SlideCount + 1];  // the transitions into slides 2 to 10
  TSlideRecord Slides[SlideCount + 1];
  std::vector<TToneRun> Sound;
  bool Escaped = false;
  bool EscapedInTransition = false;  // after a picture that showed the last transition under way
  int32_t ExitCode = -1;
  int32_t Left = -1;  // running threads of the player left afterwards
};

std::string DemoFolder() { return DemoShowPath().substr(0, DemoShowPath().find_last_of("\\/")); }

std::string ShotPath(int32_t time) { return DemoFolder() + "\\Demo-at-" + std::to_string(time) + ".bmp"; }

// The command-line words that ask for the frames, and the old files removed.
std::string FrameShotWords() {
  std::string words = "-frameshots";
  auto add = [&](int32_t time) {
    DeleteFileA(ShotPath(time).c_str());
    words += " " + std::to_string(time);
  };
  for (int32_t slide = 1; slide <= SlideCount; ++slide) {
    if (slide > 1) add(HalfwayShotAt(slide));
    if (slide < SlideCount) add(StillShotAt(slide));
  }
  return words;
}

// Plays the demo with the extra command-line words. From each slide's notice
// on, the window is read every PictureEveryMs: quarter pictures for the
// transition, until a picture taken StillAfterMs after the notice shows what
// the slide must (a loaded machine slows the show and this test, so the still
// is waited for up to the next slide, and failing that the last picture that
// showed the slide is kept). Escape is pressed in the last slide's transition,
// once a picture shows it under way (EscapeAfterMs after its notice at the latest).
TPlay PlayDemo(const std::string& words, bool direct3D, const char* capture) {
  TPlay play;
  const std::string logPath = DemoFolder() + "\\Demo.log";
  DeleteFileW(reinterpret_cast<const wchar_t*>(UTF8ToWide(logPath).c_str()));
  const long soundFrom = capture ? FileSize(capture) : -1;

  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  std::string line = "\"" + DemoShowPath() + "\" -filelog " + words + " " + FrameShotWords();
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, DemoFolder().c_str(), &startup,
                      &process)) {
    ADD_FAILURE() << "the demo did not start";
    return play;
  }
  TLogTail log(logPath);
  // The last transition's frame halfway is written before Escape ends the play.
  const std::string lastHalfway = "Frame at " + std::to_string(HalfwayShotAt(SlideCount)) + " ms";
  bool halfwayWritten = false;
  int32_t current = 0;
  HWND window = nullptr;
  ULONGLONG lastPicture = 0;
  const ULONGLONG limit = GetTickCount64() + 300000;
  while (WaitForSingleObject(process.hProcess, 2) == WAIT_TIMEOUT && GetTickCount64() < limit) {
    for (const std::string& text : log.NewLines()) {
      halfwayWritten = halfwayWritten || text.rfind(lastHalfway, 0) == 0;
      TSlideNotice notice;
      if (!ParseNotice(text, notice)) continue;
      play.Notices.push_back(notice);
      if (notice.Slide < 1 || notice.Slide > SlideCount) continue;
      current = notice.Slide;
      play.Slides[current].Notice = notice;
      play.Slides[current].NoticeTick = GetTickCount64();
    }
    if (!current || play.Escaped) continue;
    if (!window) window = FindProcessWindow(process.dwProcessId, DemoWidth, DemoHeight);
    const ULONGLONG now = GetTickCount64();
    TSlideRecord& slide = play.Slides[current];
    if (!window || slide.StillDone || now - lastPicture < PictureEveryMs) continue;
    lastPicture = now;
    TPicture picture = ReadWindow(window, DemoWidth, DemoHeight);
    if (slide.During.size() < MaxPicturesDuring) slide.During.push_back(Quarter(picture));
    if (current == SlideCount) {
      // Escape once the transition shows (or at the latest EscapeAfterMs on).
      const TPicture before = Quarter(play.Slides[SlideCount - 1].Shown());
      const bool under = !before.Pixels.empty() && DifferingShare(slide.During.back(), before, 48) >= 0.1;
      const bool shot = halfwayWritten || now - slide.NoticeTick >= HalfwayShotWaitMs;
      if (shot && (under || now - slide.NoticeTick >= EscapeAfterMs)) {
        PressKey(window, VK_ESCAPE);
        play.Escaped = true;
        play.EscapedInTransition = under;
      }
    } else {
      slide.LastMismatch = Mismatch(picture, current, direct3D);
      if (!slide.LastMismatch.empty()) continue;
      // A still slide's picture counts once the next one is the same: the
      // end of a transition can show the slide a few pixels from its place.
      const bool settled = !LookOf(current).Still ||
                           (!slide.Candidate.Pixels.empty() && DifferingShare(slide.Candidate, picture, 16) <= 0.002);
      slide.Candidate = picture;
      if (settled && now - slide.NoticeTick >= StillAfterMs) {
        slide.Still = std::move(picture);
        slide.StillDone = true;
      } else {
        slide.Early = std::move(picture);
      }
    }
  }
  if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    play.ExitCode = static_cast<int32_t>(code);
  } else {
    TerminateProcess(process.hProcess, 255);
    WaitForSingleObject(process.hProcess, 5000);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  Eventually([] { return ThreadsOfProgram(L"Demo.exe") == 0; }, 5000);
  play.Left = ThreadsOfProgram(L"Demo.exe");
  for (int32_t slide = 1; slide <= SlideCount; ++slide) {
    if (slide < SlideCount) play.StillShots[slide] = LoadPicture(ShotPath(StillShotAt(slide)));
    if (slide > 1) play.HalfwayShots[slide] = LoadPicture(ShotPath(HalfwayShotAt(slide)));
  }
  if (capture) {
    Sleep(1000);  // what the sink played reaches the recording
    play.Sound = FindToneRuns(CapturedLeft(capture, soundFrom));
  }
  return play;
}

// ---- The music -------------------------------------------------------------------

// Where a tone is first heard in the recording, and the silence that broke it
// up to there and a little after: a loaded machine's mixer drops periods, which
// cuts a tone into pieces and delays what follows by as much.
struct TTone {
  double Onset = -1;  // ms into the recording
  double End = -1;
  double Gaps = 0;  // silence inside the tone
};

TTone FindTone(const std::vector<TToneRun>& runs, double hz) {
  TTone tone;
  for (const TToneRun& run : runs) {
    // Runs shorter than 50 ms tell their frequency badly.
    if (run.LengthMs < 50 || std::fabs(run.Hz - hz) > 40) continue;
    if (tone.Onset < 0) {
      tone.Onset = run.StartMs;
    } else if (run.StartMs - tone.End < 500) {
      tone.Gaps += run.StartMs - tone.End;
    } else {
      break;
    }
    tone.End = run.StartMs + run.LengthMs;
  }
  return tone;
}

// The slide sound (1 kHz) at 12 s and the second track (660 Hz) at 13 s
// against the first track (440 Hz) from 0, the drops inside the tones taken
// out; empty when every tone is where it belongs.
std::string MusicMismatch(const std::vector<TToneRun>& runs) {
  const TTone first = FindTone(runs, 440), slide = FindTone(runs, 1000), second = FindTone(runs, 660);
  char text[200];
  if (first.Onset < 0 || slide.Onset < 0 || second.Onset < 0) {
    std::snprintf(text, sizeof(text), "tones heard at 440 Hz %.0f, 1 kHz %.0f, 660 Hz %.0f ms", first.Onset,
                  slide.Onset, second.Onset);
    return text;
  }
  const double slideAt = slide.Onset - first.Onset - first.Gaps;
  const double secondAt = second.Onset - first.Onset - first.Gaps - slide.Gaps;
  if (std::fabs(slideAt - 4 * SlideMs) <= 50 && std::fabs(secondAt - 13000) <= 50) return std::string();
  std::snprintf(text, sizeof(text), "the slide sound at %.0f ms (12000), the second track at %.0f ms (13000)",
                slideAt, secondAt);
  return text;
}

// ---- The checks -----------------------------------------------------------------

void SaveFailed(const TPlay& play, const char* drawer, int32_t slide) {
  const TSlideRecord& record = play.Slides[slide];
  const TPicture& last = record.During.empty() ? record.Shown() : record.During.back();
  SavePicture(record.Shown().Pixels.empty() ? last : record.Shown(),
              DemoFolder() + "\\failed-" + drawer + "-slide" + std::to_string(slide) + ".bmp");
}

// The notices as the log gave them, for a failure to show what came instead.
std::string NoticesText(const std::vector<TSlideNotice>& notices) {
  std::string text = "notices:";
  for (const TSlideNotice& notice : notices) {
    char one[80];
    std::snprintf(one, sizeof(one), " slide %d at %.1f (step before %.1f);", notice.Slide, notice.At,
                  notice.StepBefore);
    text += one;
  }
  return text;
}

// One play's own checks: the slide notices, the pictures of each slide and
// its transition, the end by Escape.
void CheckPlay(const TPlay& play, const char* drawer) {
  SCOPED_TRACE(drawer);
  EXPECT_TRUE(play.Escaped) << "the last slide was not reached";
  EXPECT_EQ(play.ExitCode, 0);
  EXPECT_EQ(play.Left, 0) << "threads of the player left running";
  // The first frame of each slide is that of the first step after its start
  // in the timeline (at the start itself its transition shows nothing of it):
  // within one step of the engine.
  ASSERT_EQ(play.Notices.size(), static_cast<size_t>(SlideCount)) << NoticesText(play.Notices);
  for (int32_t slide = 1; slide <= SlideCount; ++slide) {
    const TSlideNotice& notice = play.Notices[static_cast<size_t>(slide - 1)];
    EXPECT_EQ(notice.Slide, slide);
    EXPECT_GE(notice.At, SlideStart(slide)) << "slide " << slide;
    if (slide == 1) {
      EXPECT_LE(notice.At, 50);
    } else {
      EXPECT_LE(notice.StepBefore, SlideStart(slide)) << "slide " << slide;
    }
  }
  for (int32_t slide = 1; slide < SlideCount; ++slide) {
    const TSlideRecord& record = play.Slides[slide];
    EXPECT_FALSE(record.Shown().Pixels.empty()) << "slide " << slide << ": " << record.LastMismatch;
    if (record.Shown().Pixels.empty()) SaveFailed(play, drawer, slide);
  }
  // Each transition shows both slides at once: a picture during it differs
  // from the still of the slide before and (but for the last, which Escape
  // ends) from the still of the slide it brings in, in a tenth of its pixels
  // by more than 16 levels (a fade between two dark slides is no further from either).
  for (int32_t slide = 2; slide <= SlideCount; ++slide) {
    const TSlideRecord& record = play.Slides[slide];
    const TPicture before = Quarter(play.Slides[slide - 1].Shown());
    const TPicture after = slide < SlideCount ? Quarter(record.Shown()) : TPicture();
    if (before.Pixels.empty() || (slide < SlideCount && after.Pixels.empty())) continue;  // failed above
    if (slide == SlideCount && play.EscapedInTransition) continue;  // seen under way before Escape
    if (record.During.size() < MinPicturesDuring) {
      std::printf("%s: only %zu pictures of the transition into slide %d: not judged\n", drawer,
                  record.During.size(), slide);
      continue;
    }
    bool mixed = false;
    for (const TPicture& p : record.During)
      mixed = mixed || (DifferingShare(p, before, 16) >= 0.1 && (after.Pixels.empty() || DifferingShare(p, after, 16) >= 0.1));
    EXPECT_TRUE(mixed) << "no picture of the transition into slide " << slide << " among " << record.During.size();
    if (!mixed && !record.During.empty()) {
      for (size_t i = 0; i < record.During.size(); i += 4)
        SavePicture(record.During[i], DemoFolder() + "\\failed-" + drawer + "-into" + std::to_string(slide) + "-" +
                                          std::to_string(i) + ".bmp");
    }
  }
}

// The share of pixels of rows 0 to Bottom within SpotTolerance of the colour.
double ColourShare(const TPicture& picture, uint32_t colour, int32_t bottom) {
  const TInk ink{0, bottom, colour, 0};
  return static_cast<double>(CountInk(picture, ink)) / (static_cast<double>(picture.Width) * std::min(bottom, picture.Height));
}

// The frames the player wrote at fixed show times: each still shows what its
// slide must, each transition halfway differs from the slides on either side
// (the last one from the slide before, and the black of the end shows in a
// tenth of the slide above the panel at least, as does the blue it covers).
void CheckShots(const TPlay& play, const char* drawer, bool direct3D) {
  SCOPED_TRACE(drawer);
  for (int32_t slide = 1; slide < SlideCount; ++slide) {
    const TPicture& still = play.StillShots[slide];
    const std::string mismatch = Mismatch(still, slide, direct3D);
    EXPECT_EQ(mismatch, "") << "slide " << slide << " at " << StillShotAt(slide) << " ms";
    if (!mismatch.empty()) SavePicture(still, DemoFolder() + "\\failed-" + drawer + "-at-" + std::to_string(StillShotAt(slide)) + ".bmp");
  }
  for (int32_t slide = 2; slide <= SlideCount; ++slide) {
    const TPicture& half = play.HalfwayShots[slide];
    ASSERT_FALSE(half.Pixels.empty()) << "no frame at " << HalfwayShotAt(slide) << " ms";
    const double fromBefore = DifferingShare(half, play.StillShots[slide - 1], 16);
    const double fromAfter = slide < SlideCount ? DifferingShare(half, play.StillShots[slide], 16) : 1;
    std::printf("%s, halfway into slide %d: %.1f %% differ from the slide before, %.1f %% from its own\n", drawer, slide,
                fromBefore * 100, fromAfter * 100);
    EXPECT_GE(fromBefore, 0.1) << "into slide " << slide;
    EXPECT_GE(fromAfter, 0.1) << "into slide " << slide;
    if (fromBefore < 0.1 || fromAfter < 0.1)
      SavePicture(half, DemoFolder() + "\\failed-" + drawer + "-at-" + std::to_string(HalfwayShotAt(slide)) + ".bmp");
  }
  const TPicture& end = play.HalfwayShots[SlideCount];
  if (end.Pixels.empty()) return;
  const double black = ColourShare(end, 0x000000, 550), blue = ColourShare(end, LookOf(SlideCount - 1).Spots[0].Colour, 550);
  std::printf("%s, halfway into the end: %.1f %% black, %.1f %% blue\n", drawer, black * 100, blue * 100);
  EXPECT_GE(black, 0.1);
  EXPECT_GE(blue, 0.1);
}

// A per-channel difference above which two drawers' pixels differ, and the
// share of such pixels allowed: the two drawers filter pictures and text edges
// apart by a few levels, a slide drawn wrong differs in far more.
constexpr int32_t DrawerChannelLimit = 48;
constexpr double DrawerShareLimit = 0.02;

TEST(DemoPlay, PlaysStartToEndOnBothDrawersAndEndsWithEscapeInATransition) {
  const char* capture = std::getenv("KX_SOUND_CAPTURE");
  ASSERT_NE(capture, nullptr) << "the test environment records the sink (tools/test-env.sh)";
  const TPlay direct3D = PlayDemo("", true, capture);
  CheckPlay(direct3D, "Direct3D");
  CheckShots(direct3D, "Direct3D", true);
  const TPlay software = PlayDemo("-gdi", false, capture);
  CheckPlay(software, "software");
  CheckShots(software, "software", false);

  // The frames at the same show times agree between the drawers: the stills
  // but for the video (5), the masked viewport (6) and the card in depth (8),
  // which only Direct3D draws, and the transitions whose two slides are among
  // them and whose geometry both drawers share (fade, push, slide, lines): a
  // frame 100 ms off moves a front by 80 pixels, a tenth of the picture.
  for (int32_t slide : {1, 2, 3, 4, 7, 9}) {
    const double share = DifferingShare(direct3D.StillShots[slide], software.StillShots[slide], DrawerChannelLimit);
    std::printf("slide %d at %d ms: %.2f %% of the pixels differ between the drawers\n", slide, StillShotAt(slide), share * 100);
    EXPECT_LE(share, DrawerShareLimit) << "slide " << slide;
  }
  for (int32_t slide : {2, 3, 4, 10}) {
    const double share = DifferingShare(direct3D.HalfwayShots[slide], software.HalfwayShots[slide], DrawerChannelLimit);
    std::printf("halfway into slide %d at %d ms: %.2f %% of the pixels differ between the drawers\n", slide,
                HalfwayShotAt(slide), share * 100);
    EXPECT_LE(share, DrawerShareLimit) << "into slide " << slide;
  }

  for (int32_t slide = 1; slide < SlideCount; ++slide) {
    // Only settled pictures are compared: one taken at the end of a
    // transition can show the slide a few pixels from its place.
    const TPicture& a = direct3D.Slides[slide].Still;
    const TPicture& b = software.Slides[slide].Still;
    if (!LookOf(slide).Still) continue;
    if (a.Pixels.empty() || b.Pixels.empty()) {
      std::printf("slide %d: no settled picture from %s: not compared\n", slide, a.Pixels.empty() ? "Direct3D" : "software");
      continue;
    }
    const double share = DifferingShare(a, b, DrawerChannelLimit);
    std::printf("slide %d: %.2f %% of the pixels differ between the drawers\n", slide, share * 100);
    EXPECT_LE(share, DrawerShareLimit) << "slide " << slide;
    if (share > DrawerShareLimit) {
      SavePicture(a, DemoFolder() + "\\differs-Direct3D-slide" + std::to_string(slide) + ".bmp");
      SavePicture(b, DemoFolder() + "\\differs-software-slide" + std::to_string(slide) + ".bmp");
    }
  }

  // Each play's recording must hold every tone; a loaded machine's mixer can
  // still drop periods in the silences between them, where no tone shows the
  // drop, so the times are held to 50 ms in at least one of the two plays (a
  // fault of the player's timing shows in both).
  const std::string heard3D = MusicMismatch(direct3D.Sound), heardSoftware = MusicMismatch(software.Sound);
  std::printf("music, Direct3D play: %s\nmusic, software play: %s\n", heard3D.empty() ? "right" : heard3D.c_str(),
              heardSoftware.empty() ? "right" : heardSoftware.c_str());
  for (const TPlay* play : {&direct3D, &software})
    for (double hz : {440.0, 1000.0, 660.0}) EXPECT_GE(FindTone(play->Sound, hz).Onset, 0) << hz << " Hz";
  EXPECT_TRUE(heard3D.empty() || heardSoftware.empty()) << heard3D << "; " << heardSoftware;
}

}  // namespace
