// Thunks, the executable-memory pool, subclassing and the window call table.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kxTestSupport.h"
#include "winDumbWindow.h"
#include "winVirtualMemoryManager.h"
#include "winWndAPI.h"

namespace {

// Values that fill every byte of a 64-bit parameter, so a thunk that cuts one
// to 32 bits shows.
constexpr WPARAM WideWParam = static_cast<WPARAM>(0xA1B2C3D4E5F60718ull);
constexpr LPARAM WideLParam = static_cast<LPARAM>(0x8192A3B4C5D6E7F8ull);

// --- The pool ------------------------------------------------------------------

DWORD Protection(const void* p) {
  MEMORY_BASIC_INFORMATION info = {};
  if (VirtualQuery(p, &info, sizeof(info)) != sizeof(info)) return 0;
  return info.Protect;
}

TEST(ExecMemory, EachThunkHasAnExecutableBlockAndThePoolGoesWithTheLast) {
  ASSERT_EQ(ExecMemoryPageCount(), 0u);
  void* a = AllocExecMemory(32);
  void* b = AllocExecMemory(32);
  EXPECT_NE(a, b);
  EXPECT_EQ(ExecMemoryPageCount(), 2u);
  for (void* p : {a, b}) EXPECT_EQ(Protection(p), static_cast<DWORD>(PAGE_READWRITE));
  // Each block has pages of its own: one made executable leaves the other writable.
  MakeExecMemoryExecutable(a, 32);
  EXPECT_EQ(Protection(a), static_cast<DWORD>(PAGE_EXECUTE_READ));
  EXPECT_EQ(Protection(b), static_cast<DWORD>(PAGE_READWRITE));
  FreeExecMemory(a);
  EXPECT_EQ(ExecMemoryPageCount(), 1u);
  FreeExecMemory(b);
  EXPECT_EQ(ExecMemoryPageCount(), 0u);
}

TEST(ExecMemory, FreeingAnUnknownAddressAsserts) {
  void* a = AllocExecMemory(16);
  int local = 0;
  EXPECT_THROW(FreeExecMemory(&local), EAbort);
  EXPECT_THROW(FreeExecMemory(static_cast<uint8_t*>(a) + 8), EAbort);
  FreeExecMemory(a);
  EXPECT_THROW(FreeExecMemory(a), EAbort);
}

TEST(ExecMemory, ShutDownWithThunksAliveIsAnAssertionAndKeepsThePool) {
  WNDPROC thunk = MakeWndProcThunk(nullptr, nullptr);
  try {
    winVirtualMemoryManagerFinalize();
    ADD_FAILURE() << "no assertion";
  } catch (const EAbort& e) {
    EXPECT_NE(std::string(e.what()).find("1 thunk block(s) still alive at shut-down"), std::string::npos) << e.what();
  }
  // The code may still be called: the block stays, and the pool still works.
  EXPECT_EQ(Protection(reinterpret_cast<void*>(thunk)), static_cast<DWORD>(PAGE_EXECUTE_READ));
  FreeWndProcThunk(thunk);
  EXPECT_EQ(ExecMemoryPageCount(), 0u);
}

TEST(ExecMemory, ThreadsAllocateAndFreeAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) {
        void* p = AllocExecMemory(64);
        static_cast<uint8_t*>(p)[0] = 0xC3;
        FreeExecMemory(p);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ExecMemoryPageCount(), 0u);
}

// --- Hook thunks ---------------------------------------------------------------

struct THookTarget {
  void* Data = nullptr;
  int Code = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
};

LRESULT CALLBACK HookTargetProc(void* data, int code, WPARAM wParam, LPARAM lParam) {
  auto* target = static_cast<THookTarget*>(data);
  target->Data = data;
  target->Code = code;
  target->WParam = wParam;
  target->LParam = lParam;
  return static_cast<LRESULT>(0x7123456789ABCDEFll);
}

TEST(HookThunk, InsertsItsDataInFrontOfThreeArguments) {
  THookTarget target;
  void* thunk = MakeHookThunk(reinterpret_cast<const void*>(&HookTargetProc), &target);
  auto proc = reinterpret_cast<LRESULT(CALLBACK*)(int, WPARAM, LPARAM)>(thunk);
  LRESULT result = proc(-7, WideWParam, WideLParam);
  EXPECT_EQ(result, static_cast<LRESULT>(0x7123456789ABCDEFll));
  EXPECT_EQ(target.Data, &target);
  EXPECT_EQ(target.Code, -7);
  EXPECT_EQ(target.WParam, WideWParam);
  EXPECT_EQ(target.LParam, WideLParam);
  FreeHookThunk(thunk);
  EXPECT_EQ(thunk, nullptr);
  EXPECT_EQ(ExecMemoryPageCount(), 0u);
}

// --- Window-procedure thunks -----------------------------------------------------

struct TProcTarget {
  TWndProcArgs Seen{};
  void* Self = nullptr;
  WNDPROC Thunk = nullptr;
  bool FreeOwnThunk = false;
  bool CallerOnStack = false;

  LRESULT Proc(TWndProcArgs& args);
};

__attribute__((noinline)) LRESULT CallThunk(WNDPROC thunk, HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT r = thunk(window, msg, wParam, lParam);
  asm volatile("" ::: "memory");  // keeps the call from becoming a tail jump
  return r;
}

// Whether a frame of CallThunk is on the stack: the unwinder walks through the
// thunk's return stub only when the stub's unwind data is right.
bool CallThunkOnStack() {
  void* frames[32];
  USHORT n = RtlCaptureStackBackTrace(0, 32, frames, nullptr);
  for (USHORT i = 0; i < n; ++i) {
#if defined(__x86_64__)
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(reinterpret_cast<DWORD64>(frames[i]), &imageBase, nullptr);
    if (entry && imageBase + entry->BeginAddress == reinterpret_cast<DWORD64>(&CallThunk)) return true;
#else
    (void)frames;
    return true;
#endif
  }
  return false;
}

LRESULT TProcTarget::Proc(TWndProcArgs& args) {
  Seen = args;
  Self = this;
  CallerOnStack = CallThunkOnStack();
  if (FreeOwnThunk) FreeWndProcThunk(Thunk);
  try {
    throw EAbort("handled inside");  // unwinding inside the method works as usual
  } catch (const EAbort&) {
  }
  return static_cast<LRESULT>(0x6ABCDEF012345678ll);
}

TEST(WndProcThunk, DeliversItsObjectAndAllFourArguments) {
  TProcTarget target;
  target.Thunk = MakeWndProcThunk(&WndProcMethodOf<TProcTarget, &TProcTarget::Proc>, &target);
  HWND fakeWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x0000123456789ABCull));
  LRESULT result = CallThunk(target.Thunk, fakeWindow, 0xC0DE, WideWParam, WideLParam);
  EXPECT_EQ(result, static_cast<LRESULT>(0x6ABCDEF012345678ll));
  EXPECT_EQ(target.Self, &target);
  EXPECT_EQ(target.Seen.Window, fakeWindow);
  EXPECT_EQ(target.Seen.Msg, 0xC0DEu);
  EXPECT_EQ(target.Seen.WParam, WideWParam);
  EXPECT_EQ(target.Seen.LParam, WideLParam);
  EXPECT_TRUE(target.CallerOnStack);
  FreeWndProcThunk(target.Thunk);
}

TEST(WndProcThunk, CanBeFreedInsideItsOwnProcedure) {
  TProcTarget target;
  target.FreeOwnThunk = true;
  target.Thunk = MakeWndProcThunk(&WndProcMethodOf<TProcTarget, &TProcTarget::Proc>, &target);
  WNDPROC thunk = target.Thunk;
  LRESULT result = CallThunk(thunk, nullptr, WM_USER, 1, 2);
  EXPECT_EQ(result, static_cast<LRESULT>(0x6ABCDEF012345678ll));
  EXPECT_EQ(target.Thunk, nullptr);
  EXPECT_EQ(ExecMemoryPageCount(), 0u);  // its page is gone: the return did not go through it
}

TEST(WndProcThunk, PatchingRedirectsToAnotherObjectAndLeavesTheCodeReadOnly) {
  TProcTarget first, second;
  WNDPROC thunk = MakeWndProcThunk(&WndProcMethodOf<TProcTarget, &TProcTarget::Proc>, &first);
  EXPECT_EQ(Protection(reinterpret_cast<void*>(thunk)), static_cast<DWORD>(PAGE_EXECUTE_READ));
  PatchWndProcThunk(thunk, &WndProcMethodOf<TProcTarget, &TProcTarget::Proc>, &second);
  EXPECT_EQ(Protection(reinterpret_cast<void*>(thunk)), static_cast<DWORD>(PAGE_EXECUTE_READ));
  CallThunk(thunk, nullptr, WM_USER + 1, 3, 4);
  EXPECT_EQ(first.Self, nullptr);
  EXPECT_EQ(second.Self, &second);
  EXPECT_EQ(second.Seen.Msg, static_cast<UINT>(WM_USER + 1));
  FreeWndProcThunk(thunk);
}

#if defined(__x86_64__)
// Unwinders look a return address up minus one (the call instruction it follows).
// For the stub's address that must land inside the stub's unwind range and past
// its prologue, so the whole frame of the thunk is unwound.
TEST(WndProcThunk, TheReturnAddressMinusOneIsPastTheStubsPrologue) {
  WNDPROC thunk = MakeWndProcThunk(nullptr, nullptr);
  uint64_t stub = 0;
  std::memcpy(&stub, reinterpret_cast<const uint8_t*>(thunk) + 31, sizeof(stub));  // mov rax, stub
  FreeWndProcThunk(thunk);
  DWORD64 imageBase = 0;
  PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(stub - 1, &imageBase, nullptr);
  ASSERT_NE(entry, nullptr);
  const DWORD64 begin = imageBase + entry->BeginAddress;
  ASSERT_LT(begin, stub - 1);
  EXPECT_LT(stub, imageBase + entry->EndAddress);
  const auto* unwindInfo = reinterpret_cast<const uint8_t*>(imageBase + entry->UnwindData);
  const uint8_t prologueSize = unwindInfo[1];
  EXPECT_EQ(prologueSize, 4);  // sub rsp, 72
  EXPECT_GE(stub - 1 - begin, prologueSize);
}
#endif

// A plain hidden window of a class of the tests (shown windows are slow to hide under Wine).
class TPlainWindow {
public:
  explicit TPlainWindow(DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr) {
    static ATOM atom = [] {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = &OriginalProc;
      wc.hInstance = ProgramInstance();
      wc.lpszClassName = L"KxTestPlainWindow";
      return RegisterClassW(&wc);
    }();
    (void)atom;
    Handle = CreateWindowExW(0, L"KxTestPlainWindow", L"", style, 40, 50, 300, 200, parent, nullptr,
                             ProgramInstance(), nullptr);
  }
  ~TPlainWindow() {
    if (IsWindow(Handle)) DestroyWindow(Handle);
  }
  // The class procedure answers this message with its own mark.
  static LRESULT CALLBACK OriginalProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 7) return 100;
    return DefWindowProcW(window, msg, wParam, lParam);
  }
  HWND Handle;
};

// A subclass that adds its own amount to the answer of the procedure below it.
struct TAdder {
  LRESULT Amount;
  WNDPROC Previous = nullptr;
  int Destroys = 0;
  bool UnsubclassAtDestroy = false;
  HWND Window = nullptr;

  LRESULT Proc(TWndProcArgs& args) {
    if (args.Msg == WM_DESTROY) ++Destroys;
    LRESULT r = WndAPI->CallWindowProc(Previous, args.Window, args.Msg, args.WParam, args.LParam);
    if (args.Msg == WM_DESTROY && UnsubclassAtDestroy) Unsubclass();
    return args.Msg == WM_USER + 7 ? r + Amount : r;
  }
  void Subclass(HWND window) {
    Window = window;
    Previous = SubclassWindow(window, Method(), this);
  }
  void Unsubclass() { UnsubclassWindow(Window, Previous, Method(), this); }
  static TWndProcMethod Method() { return &WndProcMethodOf<TAdder, &TAdder::Proc>; }
};

TEST(Subclassing, UnsubclassingGivesBackTheExactProcedure) {
  TPlainWindow w;
  auto original = reinterpret_cast<LONG_PTR>(&TPlainWindow::OriginalProc);
  TAdder a{1};
  a.Subclass(w.Handle);
  EXPECT_EQ(a.Previous, &TPlainWindow::OriginalProc);
  EXPECT_EQ(SendMessageW(w.Handle, WM_USER + 7, WideWParam, WideLParam), 101);
  a.Unsubclass();
  EXPECT_EQ(GetWindowLongPtrW(w.Handle, GWLP_WNDPROC), original);
  EXPECT_EQ(SubclassEntryCount(), 0u);
  EXPECT_EQ(ExecMemoryPageCount(), 0u);
}

TEST(Subclassing, AThunkUnderAnotherSubclassForwardsUntilTheWindowGoes) {
  auto w = std::make_unique<TPlainWindow>();
  TAdder a{1}, b{10};
  a.Subclass(w->Handle);
  b.Subclass(w->Handle);
  EXPECT_EQ(SendMessageW(w->Handle, WM_USER + 7, 0, 0), 111);
  a.Unsubclass();
  LONG_PTR bThunk = GetWindowLongPtrW(w->Handle, GWLP_WNDPROC);
  // B still calls A's thunk, which now goes straight to the original procedure.
  EXPECT_EQ(SendMessageW(w->Handle, WM_USER + 7, 0, 0), 110);
  EXPECT_EQ(GetWindowLongPtrW(w->Handle, GWLP_WNDPROC), bThunk);
  EXPECT_EQ(SubclassEntryCount(), 2u);
  b.UnsubclassAtDestroy = true;
  w.reset();  // destroys the window
  EXPECT_EQ(b.Destroys, 1);
  EXPECT_EQ(SubclassEntryCount(), 0u);
  EXPECT_EQ(ExecMemoryPageCount(), 0u);
}

TEST(Subclassing, AThunkLeftUnderASubclassThatStaysIsFreedAtTheLastMessage) {
  auto w = std::make_unique<TPlainWindow>();
  TAdder a{1}, b{10};
  a.Subclass(w->Handle);
  b.Subclass(w->Handle);
  a.Unsubclass();
  w.reset();  // A's thunk goes with the window; B's record stays until B takes it off
  EXPECT_EQ(SubclassEntryCount(), 1u);
  UnsubclassWindow(b.Window, b.Previous, TAdder::Method(), &b);
  EXPECT_EQ(SubclassEntryCount(), 0u);
  EXPECT_EQ(ExecMemoryPageCount(), 0u);
}

TEST(Subclassing, RefusesWhatItCannotDo) {
  TAdder a{1};
  EXPECT_THROW(SubclassWindow(nullptr, TAdder::Method(), &a), EAbort);
  EXPECT_THROW(UnsubclassWindow(nullptr, nullptr, TAdder::Method(), &a), EAbort);
  TPlainWindow w;
  std::thread([&] { EXPECT_THROW(SubclassWindow(w.Handle, TAdder::Method(), &a), EAbort); }).join();
  EXPECT_EQ(SubclassEntryCount(), 0u);
}

// --- TWndAPI -------------------------------------------------------------------

TEST(WndAPI, StringBuffers) {
  EXPECT_EQ(WndAPI->StrAlloc(u""), nullptr);
  WideChar* p = WndAPI->StrAlloc(u"abc");
  WideString text;
  WndAPI->StrFromBuffer(p, -1, text);
  EXPECT_EQ(text, u"abc");
  WndAPI->StrFromBuffer(p, 2, text);
  EXPECT_EQ(text, u"ab");
  WndAPI->StrFromBuffer(p, 0, text);
  EXPECT_EQ(text, u"");
  WndAPI->FreeChars(p);
}

// A class name kept as a constant must reach the system as that constant, not
// as a temporary copy that ends before the call that reads it.
TEST(WndAPI, AConstantTextIsPassedAsItIs) {
  static constexpr const char16_t* Name = u"TKxForm";
  EXPECT_EQ(WinText(Name), reinterpret_cast<const wchar_t*>(Name));
  const WideString text = u"abc";
  EXPECT_EQ(WinText(text), reinterpret_cast<const wchar_t*>(text.c_str()));
}

TEST(WndAPI, ShowCommandsMapToTheSystemsValues) {
  const int32_t expected[] = {SW_HIDE, SW_MAXIMIZE, SW_MINIMIZE, SW_RESTORE, SW_SHOW, SW_SHOWDEFAULT,
                              SW_SHOWMAXIMIZED, SW_SHOWMINIMIZED, SW_SHOWMINNOACTIVE, SW_SHOWNA,
                              SW_SHOWNOACTIVATE, SW_SHOWNORMAL};
  for (size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(ShowCommandToSW(static_cast<TShowCommand>(i)), expected[i]) << i;
}

TEST(WndAPI, WindowTextRoundTrips) {
  TPlainWindow w;
  WideString text;
  WndAPI->GetWindowText(w.Handle, text);
  EXPECT_EQ(text, u"");
  EXPECT_TRUE(WndAPI->SetWindowText(w.Handle, u"Caption \u00e9\u4e2d"));
  WndAPI->GetWindowText(w.Handle, text);
  EXPECT_EQ(text, u"Caption \u00e9\u4e2d");
}

// Writing the placement applies its show command at once here, so the window
// shows minimised (see ShowWindow); its bounds stay the restored rectangle.
TEST(WndAPI, APlacementChangeMinimisesAndTheBoundsStayTheRestoredRectangle) {
  TPlainWindow w;
  RECT before;
  WndAPI->GetWindowBounds(w.Handle, before);
  EXPECT_EQ(before.left, 40);
  EXPECT_EQ(before.top, 50);
  EXPECT_EQ(before.right - before.left, 300);
  WndAPI->ShowWindow(w.Handle, TShowCommand::ShowMinNoActive, false);
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof(placement);
  ASSERT_TRUE(GetWindowPlacement(w.Handle, &placement));
  EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
  ASSERT_TRUE(IsIconic(w.Handle));
  RECT bounds;
  WndAPI->GetWindowBounds(w.Handle, bounds);
  EXPECT_EQ(bounds.left, before.left);
  EXPECT_EQ(bounds.top, before.top);
  EXPECT_EQ(bounds.right, before.right);
  EXPECT_EQ(bounds.bottom, before.bottom);
}

// Restored or minimised, a child's bounds are in its parent's client
// coordinates. A minimised child's placement is in them already: a parent at the
// child's own offset shows a second conversion.
TEST(WndAPI, BoundsOfAChildAreInItsParentsClientCoordinates) {
  TPlainWindow parent(WS_POPUP);
  TPlainWindow child(WS_CHILD, parent.Handle);
  for (bool minimised : {false, true}) {
    if (minimised) ShowWindow(child.Handle, SW_MINIMIZE);
    ASSERT_EQ(IsIconic(child.Handle) != FALSE, minimised);
    RECT bounds;
    WndAPI->GetWindowBounds(child.Handle, bounds);
    EXPECT_EQ(bounds.left, 40) << minimised;
    EXPECT_EQ(bounds.top, 50) << minimised;
    EXPECT_EQ(bounds.right, 340) << minimised;
    EXPECT_EQ(bounds.bottom, 250) << minimised;
  }
}

// --- TDumbWindow ---------------------------------------------------------------

class TCountingDumbWindow : public TDumbWindow {
public:
  int Pings = 0;
  bool RaiseAtDestroy = false;
  HWND HandleAtLastMessage = nullptr;

protected:
  void WndProc(TWndMessage& message) override {
    if (message.Msg == WM_USER + 3) {
      ++Pings;
      message.Result = static_cast<intptr_t>(message.WParam + static_cast<uintptr_t>(message.LParam));
      return;
    }
    if (message.Msg == WM_NCDESTROY) HandleAtLastMessage = Handle();
    if (message.Msg == WM_DESTROY && RaiseAtDestroy) throw EAbort("destroy fails");
    TDumbWindow::WndProc(message);
  }
};

// Records the window that DefWindowProc is given with WM_NCDESTROY.
class TLastMessageWndAPI : public TWndAPI {
public:
  LRESULT DefWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_NCDESTROY) LastMessageWindow = window;
    return TWndAPI::DefWindowProc(window, msg, wParam, lParam);
  }
  HWND LastMessageWindow = nullptr;
};

TEST(DumbWindow, SetBoundsCreatesAHiddenWindow) {
  TOwned<TCountingDumbWindow> w = MakeOwned<TCountingDumbWindow>();
  EXPECT_EQ(w->Handle(), nullptr);
  w->SetBounds(TRect{10, 20, 110, 70});
  ASSERT_NE(w->Handle(), nullptr);
  EXPECT_FALSE(IsWindowVisible(w->Handle()));
  RECT r;
  GetWindowRect(w->Handle(), &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 70);
  wchar_t className[32];
  GetClassNameW(w->Handle(), className, 32);
  EXPECT_STREQ(className, L"TDumbWindow");
  EXPECT_EQ(GetWindowLongPtrW(w->Handle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
  EXPECT_EQ(SendMessageW(w->Handle(), WM_USER + 3, 5, 6), 11);
  EXPECT_EQ(w->Pings, 1);
}

TEST(DumbWindow, DestructionFromOutsideClearsTheHandleEvenWhenWndProcRaises) {
  TOwned<TCountingDumbWindow> w = MakeOwned<TCountingDumbWindow>();
  w->HandleNeeded();
  w->RaiseAtDestroy = true;
  DestroyWindow(w->Handle());
  EXPECT_EQ(w->Handle(), nullptr);
  w.Reset();
  EXPECT_EQ(ExecMemoryPageCount(), 0u);
}

TEST(DumbWindow, ThreadsMakeTheirOwnWindowsAtOnce) {
  constexpr int Threads = 4;
  std::vector<std::thread> threads;
  std::vector<int> served(Threads, 0);
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&served, t] {
      for (int i = 0; i < 20; ++i) {
        TOwned<TCountingDumbWindow> w = MakeOwned<TCountingDumbWindow>();
        w->HandleNeeded();
        if (SendMessageW(w->Handle(), WM_USER + 3, 1, 1) == 2 && w->Pings == 1) ++served[t];
      }
    });
  for (auto& t : threads) t.join();
  for (int t = 0; t < Threads; ++t) EXPECT_EQ(served[t], 20) << t;
  EXPECT_EQ(ExecMemoryPageCount(), 0u);
}

TEST(DumbWindow, TheLastMessageReachesDefWindowProcWithTheRealHandle) {
  TLastMessageWndAPI api;
  TWndAPI* saved = WndAPI;
  WndAPI = &api;
  TOwned<TCountingDumbWindow> w = MakeOwned<TCountingDumbWindow>();
  w->HandleNeeded();
  HWND window = w->Handle();
  w->DestroyHandle();
  WndAPI = saved;
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(w->HandleAtLastMessage, window);  // a descendant still sees it
  EXPECT_EQ(api.LastMessageWindow, window);
  EXPECT_EQ(w->Handle(), nullptr);
  w.Reset();
  EXPECT_EQ(ExecMemoryPageCount(), 0u);
}

// Takes the messages of the calling thread until the window is gone (at most 5 s).
void ServeUntilGone(HWND window) {
  const ULONGLONG start = GetTickCount64();
  MSG msg;
  while (IsWindow(window) && GetTickCount64() - start < 5000) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(1);
  }
}

TEST(DumbWindow, FreedOnAnotherThreadTheWindowEndsOnItsOwnThread) {
  TCountingDumbWindow* w = New<TCountingDumbWindow>();
  w->HandleNeeded();
  HWND window = w->Handle();
  // A release message from anyone else does nothing while the object holds the window.
  PostMessageW(window, DumbWindowReleaseMessage, 0, 0);
  MSG msg;
  while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  ASSERT_TRUE(IsWindow(window));
  std::thread([w] { Free(w); }).join();
  // Detached from the freed object, the window lives on until its thread takes
  // the message that destroys it.
  ASSERT_TRUE(IsWindow(window));
  EXPECT_EQ(SendMessageW(window, WM_USER + 3, 1, 1), 0);
  EXPECT_EQ(ExecMemoryPageCount(), 1u);
  ServeUntilGone(window);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(ExecMemoryPageCount(), 0u);
}

// What a helper window saw, kept outside it so that it can be read after it is freed.
struct TWindowProbe {
  std::atomic<bool> Entered{false};
  std::atomic<bool> Leave{false};
  std::atomic<bool> Disposed{false};
  std::atomic<int> MessagesAfterDispose{0};
};

// Blocks inside its window procedure on WM_USER + 4 until told to leave.
class TBlockingDumbWindow : public TDumbWindow {
public:
  explicit TBlockingDumbWindow(TWindowProbe& probe) : FProbe(probe) {}

protected:
  void WndProc(TWndMessage& message) override {
    if (FProbe.Disposed) ++FProbe.MessagesAfterDispose;
    if (message.Msg == WM_USER + 4) {
      FProbe.Entered = true;
      const ULONGLONG start = GetTickCount64();
      while (!FProbe.Leave && GetTickCount64() - start < 5000) Sleep(1);
    }
    TDumbWindow::WndProc(message);
  }
  void Dispose() override {
    FProbe.Disposed = true;
    TDumbWindow::Dispose();
  }

private:
  TWindowProbe& FProbe;
};

TEST(DumbWindow, FreedWhileItsThreadIsInsideTheWindowProcedureTheFreeWaitsForIt) {
  TWindowProbe probe;
  std::atomic<TBlockingDumbWindow*> made{nullptr};
  std::atomic<HWND> window{nullptr};
  std::thread owner([&] {
    auto* w = New<TBlockingDumbWindow>(probe);
    w->HandleNeeded();
    window = w->Handle();
    made = w;
    SendMessageW(window, WM_USER + 4, 0, 0);  // inside the window procedure until told to leave
    ServeUntilGone(window);
  });
  while (!probe.Entered) Sleep(1);
  std::atomic<bool> freed{false};
  std::thread freer([&] {
    Free(made.load());
    freed = true;
  });
  Sleep(200);
  EXPECT_FALSE(freed) << "the free went on while the window procedure ran";
  EXPECT_FALSE(probe.Disposed);
  probe.Leave = true;
  freer.join();
  owner.join();
  EXPECT_TRUE(freed);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(probe.MessagesAfterDispose, 0);
  EXPECT_EQ(ExecMemoryPageCount(), 0u);
}

TEST(DumbWindow, FreedAfterItsThreadHasEndedNothingIsLeft) {
  TCountingDumbWindow* w = nullptr;
  HWND window = nullptr;
  std::thread([&] {
    w = New<TCountingDumbWindow>();
    w->HandleNeeded();
    window = w->Handle();
  }).join();
  EXPECT_FALSE(IsWindow(window));  // the system destroyed it with its thread
  const ULONGLONG start = GetTickCount64();
  Free(w);
  EXPECT_LT(GetTickCount64() - start, 1000u);
  EXPECT_EQ(ExecMemoryPageCount(), 0u);
}

// The window's thread ends after the free has left the window to it, but before
// it took the message that destroys the window: the system destroys the window
// with the thread, and the next release of a helper window frees the rest.
TEST(DumbWindow, ItsThreadEndingBeforeItTakesTheReleaseLeavesNothing) {
  std::atomic<TCountingDumbWindow*> made{nullptr};
  std::atomic<bool> freed{false};
  std::thread owner([&] {
    auto* w = New<TCountingDumbWindow>();
    w->HandleNeeded();
    made = w;
    while (!freed) Sleep(1);  // takes no message before it ends
  });
  while (!made) Sleep(1);
  const HWND window = made.load()->Handle();
  Free(made.load());
  EXPECT_EQ(ExecMemoryPageCount(), 1u);  // left to the window's thread
  freed = true;
  owner.join();
  EXPECT_FALSE(IsWindow(window));
  TOwned<TCountingDumbWindow> other = MakeOwned<TCountingDumbWindow>();
  other->HandleNeeded();
  other.Reset();
  EXPECT_EQ(ExecMemoryPageCount(), 0u);
}

// The window is let go on another thread while a third thread and the
// window's own message loop read Handle(): every read answers the window or
// null, null once let go, and never reaches into the record, which the
// window's thread frees as soon as it takes the release (under Wine's heap
// checking, WINEDEBUG=warn+heap, freed blocks are filled, so that a read of a
// freed record shows as a stray handle).
TEST(DumbWindow, ItsHandleIsReadSafelyWhileAnotherThreadLetsGoOfTheWindow) {
  constexpr int Rounds = 40;
  for (int round = 0; round < Rounds; ++round) {
    TOwned<TCountingDumbWindow> w = MakeOwned<TCountingDumbWindow>();
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<int> strayReads{0};
    auto check = [&](HWND seen) {
      if (seen && seen != window.load()) ++strayReads;
    };
    std::thread owner([&] {
      w->HandleNeeded();
      window = w->Handle();
      MSG msg;
      while (!stop) {  // takes the release the moment it is posted
        check(w->Handle());
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      }
    });
    while (!window) Sleep(0);
    std::thread reader([&] {
      while (!stop) check(w->Handle());
    });
    const HWND made = window;
    w->DestroyHandle();
    EXPECT_EQ(w->Handle(), nullptr) << round;
    const ULONGLONG start = GetTickCount64();
    while (IsWindow(made) && GetTickCount64() - start < 5000) Sleep(0);
    stop = true;
    owner.join();
    reader.join();
    EXPECT_FALSE(IsWindow(made)) << round;
    EXPECT_EQ(strayReads, 0) << round;
    EXPECT_EQ(w->Handle(), nullptr) << round;
    w.Reset();
    EXPECT_EQ(ExecMemoryPageCount(), 0u) << round;
  }
}

// A failure in the window procedure is reported in a box whose message loop
// runs on the window's thread and there needs the thread that frees the window
// (winDumbWindowProbeGui): the free does not wait for the box, nor the box for
// the free.
TEST(DumbWindow, AFailureReportedOnItsThreadHoldsNoFreeOnAnother) {
  TBoxSeen box;
  EXPECT_EQ(RunProgramClosingBoxes(TestBinDir() + "/winDumbWindowProbeGui.exe", "", 20000, &box), 0);
  EXPECT_EQ(box.Count, 1);
  EXPECT_NE(box.Text.find("the window procedure fails"), std::string::npos) << box.Text;
}

}  // namespace
