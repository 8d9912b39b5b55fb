/*
 * Checks the Windows helpers on real windows, modules and mutexes. The floating-point tests set an
 * unusual control state and compare it after the code under test has run. The loading tests copy a
 * system DLL into a folder beside the program, which gives them a module at a known path, and move
 * the current directory elsewhere so that a relative path cannot be found there by accident. That
 * directory belongs to the whole process, so the fixture puts it back afterwards. The remaining
 * tests cover long module paths, mutex ownership and the desktop composition query.
 */
#include <windows.h>
#include <xmmintrin.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "winSysUtils.h"

namespace {

// The pointer leads into the string's own buffer, so with a temporary it may be used only within
// the same full expression.
const wchar_t* W(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

WideString CurrentDirectory() {
  wchar_t buffer[4096];
  DWORD n = GetCurrentDirectoryW(4096, buffer);
  // The returned count leaves out the terminating zero, so it is the length of the string.
  return WideString(reinterpret_cast<const WideChar*>(buffer), n);
}

WideString SystemDll(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  GetSystemDirectoryW(folder, MAX_PATH);
  return WideString(reinterpret_cast<const WideChar*>(folder)) + u"\\" + reinterpret_cast<const WideChar*>(name);
}

// --- CreateWindowExFPU -----------------------------------------------------------

struct TFPUState {
  uint16_t ControlWord;
  uint32_t MXCSR;
  // Compares the two members and not the padding between them, which memcmp would include.
  bool operator==(const TFPUState&) const = default;
};

// The SSE control register is kept on x86_64 only.
TFPUState ReadFPUState() {
  // Zeroed first so that MXCSR has a defined value where the register is not read.
  TFPUState s = {};
  __asm__ __volatile__("fnstcw %0" : "=m"(s.ControlWord));
#if defined(__x86_64__)
  s.MXCSR = _mm_getcsr();
#endif
  return s;
}

void WriteFPUState(const TFPUState& s) {
  __asm__ __volatile__("fldcw %0" : : "m"(s.ControlWord));
#if defined(__x86_64__)
  _mm_setcsr(s.MXCSR);
#endif
}

// A window whose creation changes the floating-point state, as some drivers and hooks do.
LRESULT CALLBACK ChangingWindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  // This message arrives while the window is still being created, so the state changes inside the
  // call under test.
  if (msg == WM_NCCREATE) {
    TFPUState s = ReadFPUState();
    s.ControlWord = static_cast<uint16_t>((s.ControlWord & ~0x0F00) | 0x0C00);  // 24-bit precision, round toward zero
    s.MXCSR = (s.MXCSR & ~0x6000u) | 0x6000u;  // round toward zero
    WriteFPUState(s);
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

// Not the state a program starts with: 53-bit precision, rounding down.
TFPUState UnusualState() {
  TFPUState s = ReadFPUState();
  // Bits 8 and 9 hold the precision, bits 10 and 11 the rounding: a control word of 0x037F becomes
  // 0x067F. In MXCSR the rounding is in bits 13 and 14, so 0x1F80 becomes 0x3F80.
  s.ControlWord = static_cast<uint16_t>((s.ControlWord & ~0x0F00) | 0x0600);
  s.MXCSR = (s.MXCSR & ~0x6000u) | 0x2000u;
  return s;
}

TEST(TFPUStateGuard, RestoresTheControlWordAndTheSSEControlRegister) {
  TFPUState before = ReadFPUState();
  {
    TFPUStateGuard guard;
    WriteFPUState(UnusualState());
    // Makes sure the state really changed; otherwise the comparison after the block would pass
    // without the guard doing anything.
    ASSERT_NE(ReadFPUState(), before);
  }
  EXPECT_EQ(ReadFPUState(), before);
}

// Wine itself keeps the state across the window procedure's calls, so this shows
// the state kept on the whole path rather than the guard at work.
TEST(CreateWindowExFPU, KeepsTheFloatingPointControlState) {
  WNDCLASSW cls = {};
  cls.lpfnWndProc = ChangingWindowProc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"KxFPUChangingWindow";
  ASSERT_NE(RegisterClassW(&cls), 0);
  TFPUState saved = ReadFPUState();
  TFPUState unusual = UnusualState();
  WriteFPUState(unusual);
  HWND wnd = CreateWindowExFPU(0, cls.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, cls.hInstance, nullptr);
  TFPUState after = ReadFPUState();
  // Put back before the first check, since a failing ASSERT leaves the test at once and later
  // tests would run with the unusual rounding.
  WriteFPUState(saved);
  ASSERT_NE(wnd, nullptr);
  EXPECT_EQ(after, unusual);
  DestroyWindow(wnd);
  UnregisterClassW(cls.lpszClassName, cls.hInstance);
}

// --- Loading DLLs from the program's folder ------------------------------------------

class LoadLibraryFromExeDir : public testing::Test {
protected:
  void SetUp() override {
    FFolder = ProgramFolderW();
    ASSERT_FALSE(FFolder.empty());
    CreateDirectoryW(W(FFolder + u"kxLoadTest"), nullptr);
    FCopy = FFolder + u"kxLoadTest\\kxcopy.dll";
    // FALSE lets the copy replace one left by an earlier run.
    ASSERT_TRUE(CopyFileW(W(SystemDll(L"msimg32.dll")), W(FCopy), FALSE));
    FSavedDirectory = CurrentDirectory();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    ASSERT_TRUE(SetCurrentDirectoryW(temp));  // anywhere but the program's folder
    // Read back instead of taken from temp, because GetTempPathW ends its path with a backslash
    // and the current directory is reported without one.
    FDirectory = CurrentDirectory();
  }
  // The copy is deleted before its folder, since RemoveDirectoryW takes only an empty one. Tests
  // must have freed the module by then, as Windows does not delete a loaded DLL.
  void TearDown() override {
    SetCurrentDirectoryW(W(FSavedDirectory));
    DeleteFileW(W(FCopy));
    RemoveDirectoryW(W(FFolder + u"kxLoadTest"));
  }
  WideString FFolder, FCopy, FSavedDirectory, FDirectory;
};

TEST_F(LoadLibraryFromExeDir, TakesARelativePathFromTheProgramsFolder) {
  HMODULE module = LoadLibraryFromExeDirW(u"kxLoadTest\\kxcopy.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(ModuleFileNameW(module), FCopy);
  EXPECT_EQ(CurrentDirectory(), FDirectory);
  HMODULE again = LoadLibraryFromExeDirA("kxLoadTest\\kxcopy.dll");
  // Loading a module that is already loaded returns the same handle and adds a reference, hence
  // the two FreeLibrary calls.
  EXPECT_EQ(again, module);
  FreeLibrary(again);
  FreeLibrary(module);
}

TEST_F(LoadLibraryFromExeDir, LeavesTheCurrentDirectoryAloneWhenLoadingFails) {
  EXPECT_EQ(LoadLibraryFromExeDirW(u"kxLoadTest\\missing.dll"), nullptr);
  EXPECT_EQ(LoadLibraryFromExeDirW(u"kx_surely_missing.dll"), nullptr);
  EXPECT_EQ(CurrentDirectory(), FDirectory);
}

TEST_F(LoadLibraryFromExeDir, FindsSystemDllsAndTakesAbsolutePathsAsGiven) {
  HMODULE system = LoadLibraryFromExeDirW(u"msimg32.dll");
  ASSERT_NE(system, nullptr);
  EXPECT_NE(ModuleFileNameW(system), FCopy);
  FreeLibrary(system);
  HMODULE absolute = LoadLibraryFromExeDirW(FCopy);
  ASSERT_NE(absolute, nullptr);
  EXPECT_EQ(ModuleFileNameW(absolute), FCopy);
  FreeLibrary(absolute);
}

// Other threads resolve relative paths against the current directory meanwhile.
TEST_F(LoadLibraryFromExeDir, NeverChangesTheCurrentDirectoryForOtherThreads) {
  std::atomic<bool> done{false};
  std::atomic<int> changes{0};
  // A directory that is changed and put back at once would escape a check after the call, so this
  // thread keeps looking while the loads run.
  std::thread watcher([&] {
    while (!done.load())
      if (CurrentDirectory() != FDirectory) ++changes;
  });
  for (int i = 0; i < 100; ++i) {
    HMODULE module = LoadLibraryFromExeDirW(u"kxLoadTest\\kxcopy.dll");
    EXPECT_NE(module, nullptr);
    // Dropping the reference lets the next round load the file afresh rather than find it already
    // loaded.
    FreeLibrary(module);
  }
  // Must come before the join, because the watcher runs until it sees this flag.
  done = true;
  watcher.join();
  EXPECT_EQ(changes.load(), 0);
}

TEST(ModuleFileNameW, TakesPathsLongerThan260Characters) {
  // The prefix lifts the limit of about 260 characters from the calls that take this path.
  WideString folder = u"\\\\?\\" + ProgramFolderW() + u"kxLongPathTest";
  std::vector<WideString> made;
  CreateDirectoryW(W(folder), nullptr);
  made.push_back(folder);
  while (folder.size() < 300) {
    folder += u"\\a_folder_with_a_rather_long_name";
    // CreateDirectoryW makes only the last folder of a path, so the levels are created one at a
    // time; one left by an earlier run is accepted.
    ASSERT_TRUE(CreateDirectoryW(W(folder), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    made.push_back(folder);
  }
  WideString copy = folder + u"\\kxcopy.dll";
  ASSERT_TRUE(CopyFileW(W(SystemDll(L"msimg32.dll")), W(copy), FALSE));
  HMODULE module = LoadLibraryW(W(copy));
  ASSERT_NE(module, nullptr);
  WideString name = ModuleFileNameW(module);
  // The folder has at least 300 characters, the file name adds 11 and the missing prefix takes 4
  // away, which leaves 307 or more.
  EXPECT_GT(name.size(), 300u);
  EXPECT_EQ(name, copy.substr(4));  // without the long-path prefix
  FreeLibrary(module);
  DeleteFileW(W(copy));
  // Innermost folder first, as each must be empty when it is removed.
  for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryW(W(*it));
}

// --- CreateMutexSimple -------------------------------------------------------------

TEST(CreateMutexSimple, AnyNonZeroFlagMakesTheCallerTheOwner) {
  // BOOL is an int, so values other than TRUE can arrive, and 2 and -1 must count as true as well.
  struct {
    BOOL Flag;
    bool OwnedByCaller;
  } cases[] = {{FALSE, false}, {TRUE, true}, {2, true}, {-1, true}};
  for (const auto& c : cases) {
    HANDLE mutex = CreateMutexSimple(nullptr, c.Flag, nullptr);
    ASSERT_NE(mutex, nullptr);
    DWORD other = 0;
    // The question has to come from another thread, because a mutex lets its owner in again
    // without waiting. With no waiting time, an owned mutex answers WAIT_TIMEOUT at once.
    std::thread([&] {
      other = WaitForSingleObject(mutex, 0);
      // A thread that ended while still holding the mutex would leave it abandoned.
      if (other == WAIT_OBJECT_0) ReleaseMutex(mutex);
    }).join();
    EXPECT_EQ(other == WAIT_TIMEOUT, c.OwnedByCaller) << c.Flag;
    CloseHandle(mutex);
  }
}

}  // namespace

// --- DwmIsCompositionEnabled ------------------------------------------------------

TEST(DwmIsCompositionEnabled, AnswersAsTheSystemLibraryDoes) {
  // 7 is neither TRUE nor FALSE, so it shows whether the call wrote an answer. The direct call
  // starts from the same 7, so the two also agree if neither writes one.
  BOOL enabled = 7;
  const HRESULT result = DwmIsCompositionEnabled(&enabled);
  HMODULE dwmapi = LoadLibraryW(W(SystemDll(L"dwmapi.dll")));
  auto direct = reinterpret_cast<HRESULT(WINAPI*)(BOOL*)>(
      reinterpret_cast<void*>(dwmapi ? GetProcAddress(dwmapi, "DwmIsCompositionEnabled") : nullptr));
  if (!direct) {
    // Without the library or its function there is nothing to compare with, and the wrapper has to
    // answer E_NOTIMPL.
    EXPECT_EQ(result, E_NOTIMPL);
    return;
  }
  BOOL expected = 7;
  EXPECT_EQ(result, direct(&expected));
  EXPECT_EQ(enabled, expected);
  FreeLibrary(dwmapi);
}
