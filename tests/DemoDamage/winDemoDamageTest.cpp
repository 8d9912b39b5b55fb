// Damaged copies of the demo show, started as a user starts them: bytes flipped
// in the container's structure block and trailer, in the show's settings, its
// pictures, its music and its clip, and the file cut at many places. Each copy
// must end with the player's error box (one of its own texts, then the player
// ends once the box is answered) or play; none may crash, or stay without
// either past a time limit. The table is seeded, so a failure names a copy that
// can be made again.
#include <windows.h>

#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../ZelLib2/kxShowFixtures.h"
#include "MainUnit.h"
#include "kxTestSupport.h"
#include "kxUTF8.h"
#include "kxZelLoader2.h"
#include "kxZelUnpack.h"
#include "winTestWindow.h"
#include "winZelDialogs.h"

namespace {

using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string DamagedDir = KX_DAMAGED_DIR;
// The demo as the container tool packs it (its entries deflated), and the
// same show with its entries stored, whose bytes the readers of pictures,
// music and clips see as they are in the file.
const std::string PackedShow = DamagedDir + "/Demo.exe";
const std::string StoredShow = DamagedDir + "/DemoStored.exe";

// How long a copy plays once its window shows, and how long a copy may take
// to show its error or its window, and to end after that (six copies at once
// on a machine loaded with builds took up to a minute to show a window; a
// hang stays for ever).
constexpr auto PlayTime = milliseconds(1000);
constexpr auto StartLimit = milliseconds(120000);
constexpr auto EndLimit = milliseconds(30000);

// --- The table -------------------------------------------------------------------

enum TBase { bsPacked, bsStored };

struct TDamage {
  std::string What;                               // what was damaged, for the report
  TBase Base = bsPacked;                          // the show it is a copy of
  std::vector<std::pair<size_t, uint8_t>> Flips;  // position in the file, bits flipped there
  size_t CutAt = std::string::npos;               // where the file ends, when cut
  int32_t Slide = 1;                              // the slide the copy starts at
};

// The demo's timeline (tools/make-demo-show): slides of 3 s, the music's
// tracks and the slide sound, and the clip on slide 5.
constexpr int32_t SlideMs = 3000;
constexpr int32_t SlideCount = 10;
// Of the stored bytes of a timed entry, the flips fall where the first HeardMs
// of a copy's play reach, so that the copy plays what was damaged.
constexpr int32_t HeardMs = 800;

struct TRegion {
  std::string Name;
  TBase Base;
  size_t Start, Size;
  int32_t Slide;   // the first slide that reads it
  int32_t Copies;  // how many copies of the table damage it
  int32_t PlayedFromMs = -1, LengthMs = 0;  // a timed entry: when it plays on the timeline, for how long
};

// The entries of the demo: the slide that reads each first, the number of
// copies damaging its deflated bytes and its stored bytes, and for music and
// the clip when they play.
struct TEntryPlan {
  const char16_t* Name;
  int32_t Slide, PackedCopies, StoredCopies;
  int32_t PlayedFromMs = -1, LengthMs = 0;
};
const TEntryPlan EntryPlans[] = {
    {u"Project.zel", 1, 10, 14},          {u"nav\\skin.ini", 7, 2, 8},          {u"sunset.jpg", 1, 4, 8},
    {u"grid.bmp", 2, 2, 6},               {u"rings.jpg", 6, 2, 4},               {u"disc.bmp", 6, 0, 4},
    {u"card.jpg", 8, 0, 4},               {u"nav\\back.bmp", 7, 0, 4},          {u"track1.mp3", 1, 4, 10, 0, 11500},
    {u"track2.mp3", 6, 2, 6, 13000, 17000}, {u"whoosh.mp3", 5, 2, 6, 12000, 600}, {u"clip.avi", 5, 2, 12, 12000, 4000},
};
constexpr int32_t StructureCopies = 30;
constexpr int32_t TrailerCopies = 8;
constexpr int32_t CutCopies = 45;

struct TContainerParts {
  size_t End = 0, Structure = 0;
};

TContainerParts OpenParts(TZelUnpack& container) {
  TContainerParts parts;
  parts.End = static_cast<size_t>(container.End());
  TOwned<TStream> file(container.OpenFile());
  file->SetPosition(static_cast<int64_t>(parts.End) - 12);
  parts.Structure = static_cast<size_t>(file->ReadInt64());
  return parts;
}

// The regions of one of the two shows: for the packed one its structure block,
// its trailer (structure position and magic) and its entries' deflated bytes,
// for the stored one its entries' bytes.
void AddRegions(TBase base, const std::string& show, std::vector<TRegion>& regions) {
  TOwned<TZelUnpack> container(New<TZelUnpack>(UTF8ToWide(show)));
  ASSERT_TRUE(container->IsOpen()) << show;
  if (base == bsPacked) {
    const TContainerParts parts = OpenParts(*container);
    regions.push_back({"structure block", base, parts.Structure, parts.End - 12 - parts.Structure, 1, StructureCopies});
    regions.push_back({"trailer", base, parts.End - 12, 12, 1, TrailerCopies});
  }
  for (const TEntryPlan& plan : EntryPlans) {
    int64_t position = 0, size = 0;
    uint8_t mode = 0;
    ASSERT_TRUE(container->FindEntry(plan.Name, position, mode, size)) << WideToUTF8(plan.Name);
    EXPECT_EQ(mode, base == bsPacked ? pmDeflated : pmStored) << WideToUTF8(plan.Name) << " in " << show;
    const std::string name = (base == bsPacked ? "deflated " : "stored ") + WideToUTF8(plan.Name);
    regions.push_back({name, base, static_cast<size_t>(position), static_cast<size_t>(size), plan.Slide,
                       base == bsPacked ? plan.PackedCopies : plan.StoredCopies,
                       base == bsStored ? plan.PlayedFromMs : -1, plan.LengthMs});
  }
}

// Where a copy's flips fall in the region, and the slide it starts at. A
// stored timed entry is played from a slide start picked at random, and its
// bytes of the first HeardMs after it are the ones damaged (taken in
// proportion to its length: the music is of a constant bit rate). A deflated
// entry is inflated whole when it is opened.
struct TTarget {
  size_t Start, Size;
  int32_t Slide;
};
TTarget PickTarget(const TRegion& region, std::mt19937& random) {
  if (region.PlayedFromMs < 0) return {region.Start, region.Size, region.Slide};
  std::vector<int32_t> slides;
  for (int32_t slide = 1; slide <= SlideCount; ++slide) {
    const int32_t start = (slide - 1) * SlideMs;
    if (start >= region.PlayedFromMs && start < region.PlayedFromMs + std::max(region.LengthMs - HeardMs, 1))
      slides.push_back(slide);
  }
  const int32_t slide = slides[std::uniform_int_distribution<size_t>(0, slides.size() - 1)(random)];
  const double from = ((slide - 1) * SlideMs - region.PlayedFromMs) / static_cast<double>(region.LengthMs);
  const double to = std::min(1.0, from + HeardMs / static_cast<double>(region.LengthMs));
  const auto first = static_cast<size_t>(from * static_cast<double>(region.Size));
  const auto last = static_cast<size_t>(to * static_cast<double>(region.Size));
  return {region.Start + first, std::max<size_t>(last - first, 1), slide};
}

std::string Hex(size_t value) {
  char text[24];
  snprintf(text, sizeof(text), "0x%zx", value);
  return text;
}

// The seeded table: the clean show first (the runner's own check), then 1 to 4
// flipped bytes in each region (a copy starts at the slide that reads them),
// then cuts of the packed show: near its trailer, at even steps over its
// container, and at random places in it.
std::vector<TDamage> DamageTable(size_t containerStart, size_t fileSize) {
  std::mt19937 random(59);
  std::vector<TDamage> table{{"nothing (the clean show)", bsPacked, {}, std::string::npos, 1}};
  std::vector<TRegion> regions;
  AddRegions(bsPacked, PackedShow, regions);
  AddRegions(bsStored, StoredShow, regions);
  for (const TRegion& region : regions) {
    for (int32_t copy = 0; copy < region.Copies && region.Size > 0; ++copy) {
      const TTarget target = PickTarget(region, random);
      TDamage damage{region.Name + ": bytes", region.Base, {}, std::string::npos, target.Slide};
      const int32_t flips = std::uniform_int_distribution<int32_t>(1, 4)(random);
      for (int32_t i = 0; i < flips; ++i) {
        const size_t at = target.Start + std::uniform_int_distribution<size_t>(0, target.Size - 1)(random);
        const auto bits = static_cast<uint8_t>(std::uniform_int_distribution<int32_t>(1, 255)(random));
        damage.Flips.emplace_back(at, bits);
        damage.What += " " + Hex(at) + "^" + Hex(bits);
      }
      table.push_back(damage);
    }
  }
  std::vector<size_t> cuts{fileSize - 1, fileSize - 4, fileSize - 12, fileSize - 13, containerStart};
  const size_t evenCuts = (CutCopies - cuts.size()) / 2;
  for (size_t i = 1; i <= evenCuts; ++i) cuts.push_back(containerStart + (fileSize - containerStart) * i / (evenCuts + 1));
  while (cuts.size() < static_cast<size_t>(CutCopies))
    cuts.push_back(std::uniform_int_distribution<size_t>(containerStart, fileSize - 1)(random));
  for (size_t at : cuts) table.push_back({"cut at " + Hex(at) + " of " + Hex(fileSize), bsPacked, {}, at, 1});
  for (TDamage& damage : table) damage.What += ", from slide " + std::to_string(damage.Slide);
  return table;
}

AnsiString Damaged(const AnsiString& clean, const TDamage& damage) {
  AnsiString bytes = clean.substr(0, std::min(damage.CutAt, clean.size()));
  for (const auto& [at, bits] : damage.Flips) bytes[at] = static_cast<char>(bytes[at] ^ bits);
  return bytes;
}

// --- One copy ----------------------------------------------------------------------

enum class TOutcome { ErrorBox, Played, EndedQuietly, Fault };

struct TResult {
  TOutcome Outcome = TOutcome::Fault;
  int32_t ExitCode = -1;
  std::string Detail;  // the boxes shown, or the fault
  bool TimedOut = false;  // no error and no show within the limit
  int64_t FirstShownMs = -1;  // when the window or the first box showed, from the start
  size_t PeakWorkingSet = 0;  // of the whole run
  RECT Window{};              // the window's rectangle on the screen, when it showed
};

// The box texts the player shows for a show it cannot open or play; each is
// followed by the show's name or a line of its own.
bool IsPlayersErrorText(const std::string& text) {
  const char16_t* known[] = {SSlideShowFileDamaged, SSlideShowFileModified, SSlideshowFileNotFound,
                             SExecutableOpenError,  SCantLoadExecutable,    SExeFnEmpty};
  return std::any_of(std::begin(known), std::end(known),
                     [&](const char16_t* prefix) { return text.rfind(WideToUTF8(prefix), 0) == 0; });
}

// Runs one copy: answers each box (reading it) as a user would, and lets a
// show that plays run for PlayTime.
class TCopyRun {
public:
  TCopyRun(const std::string& path, int32_t slide, const std::string& drawer = " -gdi") {
    // The software drawer by default: the readers are the same for both
    // drawers, and the Direct3D one on the test display's software OpenGL
    // costs a copy seconds of processor time more.
    std::string line = "\"" + path + "\"" + drawer + " -slide " + std::to_string(slide);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    FStarted = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &FInfo);
  }
  ~TCopyRun() {
    if (!FStarted) return;
    EndProcess(255);
    CloseHandle(FInfo.hThread);
    CloseHandle(FInfo.hProcess);
  }

  // The outcome; the copy has ended afterwards.
  TResult Run() {
    TResult result = Watch();
    if (FStarted) EndProcess(255);
    result.FirstShownMs = FFirstShownMs;
    result.PeakWorkingSet = FPeak;
    if (FWindow) result.Window = FWindowRect;
    return result;
  }

private:
  static constexpr DWORD PollMs = 100;

  // The peak working set so far; sampled as the copy runs too, since an
  // ended process may tell none.
  void SamplePeak() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(FInfo.hProcess, &counters, sizeof(counters)))
      FPeak = std::max(FPeak, counters.PeakWorkingSetSize);
  }

  void EndProcess(UINT code) {
    SamplePeak();
    if (WaitForSingleObject(FInfo.hProcess, 0) == WAIT_OBJECT_0) return;
    TerminateProcess(FInfo.hProcess, code);
    WaitForSingleObject(FInfo.hProcess, 10000);
  }

  TResult Watch() {
    if (!FStarted) return {TOutcome::Fault, -1, "did not start"};
    FStart = TClock::now();
    auto deadline = FStart + StartLimit;
    for (;;) {
      SamplePeak();
      if (WaitForSingleObject(FInfo.hProcess, PollMs) == WAIT_OBJECT_0) return Ended();
      const auto now = TClock::now();
      if (HWND box = FindBoxOf(FInfo.dwProcessId, FBoxes)) {
        if (!ReadBox(box)) return Fault();
        deadline = now + (FWindow ? PlayTime : EndLimit);  // the player ends, or plays on, after its box
      }
      if (!FWindow && (FWindow = WindowOnScreenOf(FInfo.dwProcessId))) {
        Note("window");
        GetWindowRect(FWindow, &FWindowRect);
        deadline = now + PlayTime;
      }
      if (now > deadline) {
        if (FWindow) return Played();
        Note(FBoxes.empty() ? "neither an error nor a show" : "did not end after its box");
        TResult result = Fault();
        result.TimedOut = true;
        return result;
      }
    }
  }

  void Shown() {
    if (FFirstShownMs < 0) FFirstShownMs = std::chrono::duration_cast<milliseconds>(TClock::now() - FStart).count();
  }

  void Note(const std::string& what) {
    if (what == "window") Shown();
    const auto ms = std::chrono::duration_cast<milliseconds>(TClock::now() - FStart).count();
    FDetail += what + " at " + std::to_string(ms) + " ms; ";
  }

  bool ReadBox(HWND box) {
    Shown();
    TBoxSeen seen;
    ReadAndCloseBox(box, &seen);
    FBoxes.push_back(box);
    Note("box \"" + seen.Caption + "\": \"" + seen.Text + "\"");
    return seen.Caption == WideToUTF8(SSlideshowError) && IsPlayersErrorText(seen.Text);
  }

  TResult Ended() {
    Note("ended");
    DWORD code = 0;
    GetExitCodeProcess(FInfo.hProcess, &code);
    TResult result{TOutcome::EndedQuietly, static_cast<int32_t>(code), FDetail};
    // An exception that nothing handled ends a Windows program with its code (0xC...).
    if (code >= 0xC0000000u) {
      result.Outcome = TOutcome::Fault;
      result.Detail += "crashed with " + Hex(code) + "; ";
    } else if (FWindow) {
      result.Outcome = TOutcome::Played;
    } else if (!FBoxes.empty()) {
      result.Outcome = TOutcome::ErrorBox;
    }
    return result;
  }

  // A show that played its while is ended by its process id: the player's
  // own ending (Escape) is the play-through tests' matter, and costs a copy
  // seconds of a loaded machine.
  TResult Played() {
    EndProcess(0);
    return {TOutcome::Played, 0, FDetail};
  }

  TResult Fault() const { return {TOutcome::Fault, -1, FDetail}; }

  PROCESS_INFORMATION FInfo = {};
  bool FStarted = false;
  TClock::time_point FStart;
  std::vector<HWND> FBoxes;
  HWND FWindow = nullptr;
  RECT FWindowRect{};
  std::string FDetail;
  int64_t FFirstShownMs = -1;
  size_t FPeak = 0;
};

TResult RunDamagedCopy(const AnsiString& clean, const TDamage& damage, size_t index) {
  const std::string path = DamagedDir + "/copy-" + std::to_string(index) + ".exe";
  WriteFileBytes(UTF8ToWide(path), Damaged(clean, damage));
  TResult result = TCopyRun(path, damage.Slide).Run();
  // A burst of load on a shared machine can keep a Wine program from its
  // window past the limit; a copy that hangs hangs again.
  if (result.TimedOut) {
    const std::string first = result.Detail;
    result = TCopyRun(path, damage.Slide).Run();
    result.Detail = "first run: " + first + "again: " + result.Detail;
  }
  DeleteFileW(reinterpret_cast<LPCWSTR>(UTF8ToWide(path).c_str()));
  return result;
}

// Copies run several at once in the one Wine environment: each is a program of
// its own, and most of a copy's time is Wine starting it.
std::vector<TResult> RunAll(const std::array<const AnsiString*, 2>& bases, const std::vector<TDamage>& table) {
  std::vector<TResult> results(table.size());
  std::atomic<size_t> next{0};
  // More copies than processors: a copy spends part of its time waiting on the Wine server and the display.
  const unsigned workers = std::clamp(std::thread::hardware_concurrency() + 1, 3u, 6u);
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w)
    threads.emplace_back([&] {
      for (size_t i; (i = next++) < table.size();) results[i] = RunDamagedCopy(*bases[table[i].Base], table[i], i);
    });
  for (std::thread& t : threads) t.join();
  return results;
}

const char* OutcomeName(TOutcome outcome) {
  switch (outcome) {
    case TOutcome::ErrorBox: return "error box";
    case TOutcome::Played: return "played";
    case TOutcome::EndedQuietly: return "ended without a box";
    default: return "fault";
  }
}

TEST(DemoDamage, EveryDamagedCopyShowsTheErrorOrPlaysAndNoneCrashesOrHangs) {
  const AnsiString packed = ReadFileBytes(UTF8ToWide(PackedShow));
  const AnsiString stored = ReadFileBytes(UTF8ToWide(StoredShow));
  const AnsiString player = ReadFileBytes(UTF8ToWide(KX_STRIPPED_PLAYER));
  ASSERT_GT(packed.size(), player.size());
  const std::vector<TDamage> table = DamageTable(player.size(), packed.size());
  ASSERT_EQ(table.size(), 200u);

  const auto started = TClock::now();
  const std::vector<TResult> results = RunAll({&packed, &stored}, table);
  std::map<std::string, int32_t> counts;
  std::map<std::string, std::map<std::string, int32_t>> byRegion;  // what each region's damage ended in
  for (size_t i = 0; i < table.size(); ++i) {
    const TDamage& damage = table[i];
    const TResult& result = results[i];
    ++counts[OutcomeName(result.Outcome)];
    const std::string region = damage.CutAt != std::string::npos ? "cut" : damage.What.substr(0, damage.What.find(':'));
    ++byRegion[region][OutcomeName(result.Outcome)];
    const std::string report = "copy " + std::to_string(i) + ", " + damage.What + ": " + OutcomeName(result.Outcome) +
                               ", exit code " + std::to_string(result.ExitCode) + "; " + result.Detail;
    EXPECT_NE(result.Outcome, TOutcome::Fault) << report;
    if (i == 0) {
      // The runner's own check: the clean show plays, without a box.
      EXPECT_EQ(result.Outcome, TOutcome::Played) << report;
      EXPECT_EQ(result.Detail.find("box"), std::string::npos) << report;
    }
    if (damage.CutAt != std::string::npos) {
      // A cut file has lost its trailer: no show opens from it.
      EXPECT_EQ(result.Outcome, TOutcome::ErrorBox) << report;
      EXPECT_EQ(result.ExitCode, TMainForm::StartFailedExitCode) << report;
    }
  }
  auto listed = [](const std::map<std::string, int32_t>& outcomes) {
    std::string text;
    for (const auto& [name, count] : outcomes) text += (text.empty() ? "" : ", ") + name + " " + std::to_string(count);
    return text;
  };
  for (const auto& [region, outcomes] : byRegion) printf("  %s: %s\n", region.c_str(), listed(outcomes).c_str());
  const auto seconds = std::chrono::duration_cast<milliseconds>(TClock::now() - started).count() / 1000.0;
  printf("%zu damaged copies in %.1f s: %s\n", table.size(), seconds, listed(counts).c_str());
}

}  // namespace

// --- Hostile settings ----------------------------------------------------------------

// The demo's settings made hostile in one way each, packed with the container
// tool onto the stripped player like the plain demo beside them. Each must end
// with the player's error box or play, with a peak working set within 100 MB
// of the plain demo's on the same drawer and its window (or box) within 5 s.
// Before, the lines cost gigabytes, the key points 1.2 GB, the text 1.1 GB and
// 40 s before any window, and the negative sizes gave a window of 112 x 27.
struct THostileSettings {
  std::string Name;
  std::function<void(AnsiString&)> Edit;
  TOutcome Outcome;
};

void ReplaceOnce(AnsiString& text, const AnsiString& what, const AnsiString& with) {
  const size_t at = text.find(what);
  ASSERT_NE(at, AnsiString::npos) << what;
  text.replace(at, what.size(), with);
}

AnsiString Repeated(const AnsiString& piece, size_t count) {
  AnsiString text;
  text.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

const std::vector<THostileSettings>& HostileSettings() {
  static const std::vector<THostileSettings> table{
      {"plain", [](AnsiString&) {}, TOutcome::Played},
      // 24 MB of line breaks, deflated to some 23 KB: refused as it inflates.
      {"12 million empty lines", [](AnsiString& t) { t += Repeated("\r\n", 12000000); }, TOutcome::ErrorBox},
      // Line feeds alone inflate within the text's bytes of line breaks, and
      // are refused by the parse's bound on lines.
      {"400,000 empty lines of line feeds", [](AnsiString& t) { t += Repeated("\n", 400000); }, TOutcome::ErrorBox},
      // 600,000 lines: refused as they inflate.
      {"300,000 key points on one object",
       [](AnsiString& t) {
         ReplaceOnce(t, "  FitMode=Cover\r\n", "  FitMode=Cover\r\n" + Repeated("  object k: keypoint\r\n  end\r\n", 300000));
       },
       TOutcome::ErrorBox},
      // Within the bound on lines: the object reads the first 10,000.
      {"100,000 key points on one object",
       [](AnsiString& t) {
         ReplaceOnce(t, "  FitMode=Cover\r\n", "  FitMode=Cover\r\n" + Repeated("  object k: keypoint\r\n  end\r\n", 100000));
       },
       TOutcome::Played},
      {"a text of 10 MiB",
       [](AnsiString& t) { ReplaceOnce(t, "  Text=Slide show demo\r\n", "  Text=" + Repeated("A long text ", 873814) + "\r\n"); },
       TOutcome::Played},
      {"negative window sizes",
       [](AnsiString& t) { ReplaceOnce(t, "opt_scr_width=800\r\nopt_scr_height=600", "opt_scr_width=-800\r\nopt_scr_height=-600"); },
       TOutcome::Played},
  };
  return table;
}

// Runs the container tool: folder packed deflated onto the stripped player as output.
bool PackShow(const std::string& folder, const std::string& output) {
  const std::string tool = TestBinDir() + "/../tools/ZelPack/ZelPack.exe";
  std::string line = "\"" + tool + "\" --mode 1 \"" + folder + "\" \"" + KX_STRIPPED_PLAYER + "\" \"" + output + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return false;
  WaitForSingleObject(info.hProcess, 120000);
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return code == 0;
}

TEST(DemoDamage, HostileSettingsEndWithTheErrorOrPlayWithinTheDemosMemoryAndTime) {
  namespace fs = std::filesystem;
  const fs::path demo = fs::path(TestBinDir()) / ".." / "demo" / "show";
  const AnsiString project = ReadFileBytes(UTF8ToWide((demo / "Project.zel").string()));
  ASSERT_FALSE(project.empty());
  std::vector<std::string> shows;
  for (size_t i = 0; i < HostileSettings().size(); ++i) {
    const THostileSettings& h = HostileSettings()[i];
    const fs::path folder = fs::path(DamagedDir) / ("hostile-" + std::to_string(i));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::copy(demo, folder, fs::copy_options::recursive);
    AnsiString settings = project;
    h.Edit(settings);
    WriteFileBytes(UTF8ToWide((folder / "Project.zel").string()), settings);
    shows.push_back(DamagedDir + "/hostile-" + std::to_string(i) + ".exe");
    ASSERT_TRUE(PackShow(folder.string(), shows.back())) << h.Name;
    fs::remove_all(folder, ignored);
    printf("  %-40s settings %9zu bytes, show %9ju bytes\n", h.Name.c_str(), settings.size(),
           static_cast<uintmax_t>(fs::file_size(shows.back())));
  }
  constexpr size_t MemorySlack = 100u << 20;
  constexpr int64_t ShownWithinMs = 5000;
  for (const char* drawer : {" -gdi", ""}) {
    size_t plainPeak = 0;
    for (size_t i = 0; i < shows.size(); ++i) {
      const THostileSettings& h = HostileSettings()[i];
      const TResult result = TCopyRun(shows[i], 1, drawer).Run();
      const std::string report = h.Name + (*drawer ? " (software)" : " (Direct3D)") + ": " +
                                 OutcomeName(result.Outcome) + "; " + result.Detail;
      if (i == 0) plainPeak = result.PeakWorkingSet;
      EXPECT_EQ(result.Outcome, h.Outcome) << report;
      EXPECT_GT(result.PeakWorkingSet, 0u) << report;
      EXPECT_LT(result.PeakWorkingSet, plainPeak + MemorySlack) << report;
      EXPECT_GE(result.FirstShownMs, 0) << report;
      EXPECT_LT(result.FirstShownMs, ShownWithinMs) << report;
      if (h.Name == "negative window sizes") {
        // The window of the default size (no border), not 112 x 27.
        EXPECT_EQ(result.Window.right - result.Window.left, 640) << report;
        EXPECT_EQ(result.Window.bottom - result.Window.top, 480) << report;
      }
      printf("  %-40s %-10s %-10s first shown %5lld ms, peak working set %6.1f MB\n", h.Name.c_str(),
             *drawer ? "software" : "Direct3D", OutcomeName(result.Outcome),
             static_cast<long long>(result.FirstShownMs), result.PeakWorkingSet / 1048576.0);
    }
  }
  for (const std::string& show : shows) DeleteFileW(reinterpret_cast<LPCWSTR>(UTF8ToWide(show).c_str()));
}
