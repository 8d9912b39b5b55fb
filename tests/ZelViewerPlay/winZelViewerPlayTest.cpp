// The player program plays a show packed onto a copy of it, as a user starts
// it: its startup window is answered with Enter, the frames of both drawers
// are read back from the screen, and Escape ends it. These tests run on their
// own, since other programs' windows on the display could cover what they read.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../ZelLib2/kxShowFixtures.h"
#include "kxEventually.h"
#include "kxShowSettings.h"
#include "kxTestSupport.h"
#include "kxUTF8.h"
#include "winTestWindow.h"

namespace {

const std::string Player = TestBinDir() + "\\..\\ZelViewer.exe";
constexpr uint32_t Red = 0xFF0000;  // the slides' background as the screen reads it ("opt_bname" 255 is red)

// One slide of ten minutes on a red background, in a window of 320 x 240. A
// slide without its section plays as an empty (black) one, so the slide has
// one; the startup window is made from the startup dialog and the file map.
AnsiString Project(bool startupWindow) {
  return JoinLines({"[main]", "opt_slidescount=1", "opt_synchpos1=600000", "opt_exefn=C:\\Show\\show.exe",
                    "opt_scr_full=0", "opt_scr_width=320", "opt_scr_height=240", "opt_withoutborder=0",
                    "opt_scr_caption=Player Window", "opt_bstyle=1", "opt_bname=255", "opt_repeat=stop",
                    startupWindow ? "stw_show=1" : "stw_show=0", "opt_startupwidth=300", "opt_startupheight=200",
                    "[Slide1]", "slideid=red", "[dialog_startup]", "DialogPause=0", "[FileMap]"});
}

struct TWindowSearch {
  DWORD ProcessId;  // 0: any process but Except
  DWORD Except;
  std::string Caption;
  HWND Found = nullptr;
};

BOOL CALLBACK FindCaptionedWindow(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<TWindowSearch*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (search->ProcessId ? pid != search->ProcessId : pid == search->Except) return TRUE;
  char caption[64] = {};
  GetWindowTextA(window, caption, sizeof(caption));
  if (!IsWindowVisible(window) || search->Caption != caption) return TRUE;
  search->Found = window;
  return FALSE;
}

HWND FindWindowOf(DWORD processId, DWORD except, const std::string& caption) {
  TWindowSearch search{processId, except, caption};
  EnumWindows(FindCaptionedWindow, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// The window once it shows (null when it does not within a minute).
HWND WaitForWindow(DWORD processId, DWORD except, const std::string& caption) {
  HWND found = nullptr;
  Eventually(
      [&] {
        if ((found = FindWindowOf(processId, except, caption))) return true;
        Sleep(50);
        return false;
      },
      60000);
  return found;
}

// A key pressed and released on the window, as the keyboard sends it.
void PressKey(HWND window, WPARAM key) {
  const UINT scan = MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
  PostMessageW(window, WM_KEYDOWN, key, 1 | (scan << 16));
  PostMessageW(window, WM_KEYUP, key, 1 | (scan << 16) | (3u << 30));
}

// A started program, ended by force at the end of a failed test.
class TProgram {
public:
  explicit TProgram(const std::string& commandLine) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    std::string line = commandLine;
    Started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &FInfo);
  }
  ~TProgram() {
    if (!Started) return;
    if (WaitForSingleObject(FInfo.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(FInfo.hProcess, 255);
    CloseHandle(FInfo.hThread);
    CloseHandle(FInfo.hProcess);
  }
  DWORD Id() const { return FInfo.dwProcessId; }
  // The exit code, or -1 when the program did not end in time.
  int32_t WaitForExit(uint32_t timeoutMs) const { return WaitForExitOf(FInfo.hProcess, timeoutMs); }
  static int32_t WaitForExitOf(HANDLE process, uint32_t timeoutMs) {
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return static_cast<int32_t>(code);
  }
  bool Started = false;

private:
  PROCESS_INFORMATION FInfo = {};
};

// The show plays in the window that find gives (looked up again while it
// is waited for: a window can be made again before the show starts): the
// centre and a corner of its client area are the background's colour.
::testing::AssertionResult PlaysInItsWindow(const std::function<HWND()>& find, int32_t width, int32_t height,
                                            HWND& window) {
  uint32_t centre = 0, corner = 0;
  RECT client{};
  const bool red = Eventually(
      [&] {
        window = find();
        client = {};
        GetClientRect(window, &client);
        centre = ReadScreenPixel(window, client.right / 2, client.bottom / 2);
        corner = ReadScreenPixel(window, 4, 4);
        if (client.right == width && client.bottom == height && centre == Red && corner == Red) return true;
        Sleep(50);
        return false;
      },
      60000);
  if (red) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "client " << client.right << " x " << client.bottom << std::hex
                                       << ", centre " << centre << ", corner " << corner;
}

// The threads of the running processes of the show's program file.
int32_t ThreadsOfShow(const WideString& show) {
  const std::wstring path(show.begin(), show.end());
  return ThreadsOfProgram(path.substr(path.find_last_of(L"\\/") + 1));
}

// After its exit nothing of the player is left running: no thread of its own
// process, nor of another instance (the startup window is one).
::testing::AssertionResult NothingLeftRunning(const WideString& show) {
  int32_t threads = 0;
  if (Eventually(
          [&] {
            if ((threads = ThreadsOfShow(show)) == 0) return true;
            Sleep(50);
            return false;
          },
          10000))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << threads << " threads of the player still run";
}

class TPlayThrough : public testing::TestWithParam<const char*> {};

TEST_P(TPlayThrough, PlaysAndEndsWithEscape) {
  const AnsiString program = ReadFileBytes(UTF8ToWide(Player));
  ASSERT_FALSE(program.empty());
  const WideString show = WriteShow(program, {{u"Project.zel", Project(false)}});
  TProgram player("\"" + WideToUTF8(show) + "\" " + GetParam());
  ASSERT_TRUE(player.Started);
  HWND window = nullptr;
  EXPECT_TRUE(PlaysInItsWindow([&] { return FindWindowOf(player.Id(), 0, "Player Window"); }, 320, 240, window));
  EXPECT_GT(ThreadsOfShow(show), 0);  // the check below sees the player
  PressKey(window, VK_ESCAPE);
  EXPECT_EQ(player.WaitForExit(30000), 0);
  EXPECT_TRUE(NothingLeftRunning(show));
}

TEST_P(TPlayThrough, StartsAfterItsStartupWindowPlaysAndEndsWithEscape) {
  const AnsiString program = ReadFileBytes(UTF8ToWide(Player));
  ASSERT_FALSE(program.empty());
  const WideString show = WriteShow(program, {{u"Project.zel", Project(true)}});
  TProgram player("\"" + WideToUTF8(show) + "\" " + GetParam());
  ASSERT_TRUE(player.Started);

  // The startup window is a second instance of the program, playing the
  // startup project; Enter there is "play".
  HWND startup = WaitForWindow(0, player.Id(), "Startup Window");
  ASSERT_TRUE(startup);
  DWORD childId = 0;
  GetWindowThreadProcessId(startup, &childId);
  ASSERT_NE(childId, player.Id());
  HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, childId);
  ASSERT_TRUE(child);
  EXPECT_TRUE(PlaysInItsWindow([&] { return startup; }, 300, 200, startup));
  PressKey(startup, VK_RETURN);
  EXPECT_EQ(TProgram::WaitForExitOf(child, 30000), 1);
  CloseHandle(child);

  HWND window = nullptr;
  EXPECT_TRUE(PlaysInItsWindow([&] { return FindWindowOf(player.Id(), 0, "Player Window"); }, 320, 240, window));
  PressKey(window, VK_ESCAPE);
  EXPECT_EQ(player.WaitForExit(30000), 0);
  EXPECT_TRUE(NothingLeftRunning(show));
}

INSTANTIATE_TEST_SUITE_P(Drawers, TPlayThrough, testing::Values("", "-gdi"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).empty() ? "Direct3D" : "Software";
                         });

}  // namespace
