#include "winDumbWindow.h"

#include <algorithm>
#include <exception>
#include <vector>

UINT DumbWindowReleaseMessage = 0;

// The record a helper window is served through (see the header). It is held by
// the object until the object lets go, by the window from its first message to
// its last and by every call of the window procedure under way; whichever lets
// go last frees it, and with it the thunk. A record the object let go of whose
// thread has ended is freed by the next release (or at unit shut-down): its
// window went with that thread.
class TDumbWindowLink : public TCommonObject {
public:
  // Made on the thread that creates the window; asserts when that thread
  // cannot be watched.
  explicit TDumbWindowLink(TDumbWindow* owner);

  HWND Handle() const { return FHandle.load(); }
  bool OnOwnThread() const { return GetCurrentThreadId() == FThreadId; }
  // The object lets go (waiting while the window's thread is inside its
  // WndProc); a window that still exists is left to its own thread.
  void Release();
  // Frees the records the objects let go of that nothing holds any more or
  // whose thread has ended.
  static void FreeFinished();

protected:
  void Dispose() override;

private:
  friend LRESULT ServeFirstMessage<TDumbWindowLink>(TDumbWindowLink*& creating, HWND window, UINT msg,
                                                    WPARAM wParam, LPARAM lParam);
  LRESULT MainWndProc(TWndProcArgs& args);
  // A call of the window procedure begins: the object that serves it (now in
  // use until EndUse), or null once the object has let go.
  TDumbWindow* BeginCall();
  // The object's WndProc has returned.
  void EndUse();
  // The call ends; true when nothing holds the record any more.
  bool EndCall(bool lastMessage);
  // The object's WndProc for one message. A failure is reported after the use
  // has ended, so that the box's own message loop holds nothing of the object.
  LRESULT Serve(TDumbWindow* owner, const TWndProcArgs& args);

  // Under the lock: nothing holds the record any more.
  bool Unused() const { return !FOwner && !FHandle.load() && FDepth == 0 && !FReleasing; }
  bool ThreadEnded() const { return WaitForSingleObject(FThread, 0) == WAIT_OBJECT_0; }
  // Under the lock: nothing will free the record but FreeFinished.
  bool Finished() const { return !FReleasing && (Unused() || ThreadEnded()); }

  TDumbWindow* FOwner;                  // null once the object has let go
  std::atomic<HWND> FHandle{nullptr};  // from the window's first message to its last
  WNDPROC FThunk = nullptr;
  const DWORD FThreadId;
  HANDLE FThread;           // the window's thread, to tell whether it has ended
  int32_t FDepth = 0;       // calls of the window procedure under way (nested ones too)
  int32_t FUses = 0;        // of those, the ones inside the object's WndProc
  bool FReleasing = false;  // Release waits for FUses to reach 0
};

namespace {

constexpr const char16_t* DumbWindowClass = u"TDumbWindow";

// One lock for every record: it is held only while a record's counts and
// pointers are read and changed, never across a window procedure or a box. A slim lock with static
// initialisation needs no start-up and outlives every window, also windows
// whose threads live on after the unit's shut-down.
SRWLOCK LinkLock = SRWLOCK_INIT;
// Woken when a record's last use of its object ends.
CONDITION_VARIABLE UsesEnded = CONDITION_VARIABLE_INIT;
// The records the objects let go of, until they are freed (under LinkLock).
// Never destroyed, like the lock: a window whose thread lives on after the
// unit's shut-down still takes its record out of it at its last message.
std::vector<TDumbWindowLink*>& LetGo() {
  static auto* const records = new std::vector<TDumbWindowLink*>();
  return *records;
}

class TLinkLockScope {
public:
  TLinkLockScope() { AcquireSRWLockExclusive(&LinkLock); }
  ~TLinkLockScope() { ReleaseSRWLockExclusive(&LinkLock); }
  TLinkLockScope(const TLinkLockScope&) = delete;
  TLinkLockScope& operator=(const TLinkLockScope&) = delete;
};

// The window being created on this thread: its first message comes from inside
// CreateWindowEx, on the creating thread, before the record knows its handle.
thread_local TDumbWindowLink* CreatingLink = nullptr;

// The class procedure.
LRESULT CALLBACK DumbWindowInitialProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return ServeFirstMessage(CreatingLink, window, msg, wParam, lParam);
}

HANDLE OpenCurrentThread() {
  HANDLE thread = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE, 0);
  return thread;
}

}  // namespace

// --- TDumbWindowLink -------------------------------------------------------------

// Without a handle of its thread the record could not tell when that thread's
// end took the window with it, and would never be freed: no window then.
TDumbWindowLink::TDumbWindowLink(TDumbWindow* owner)
    : FOwner(owner), FThreadId(GetCurrentThreadId()), FThread(OpenCurrentThread()) {
  KX_ASSERT_MSG(FThread != nullptr, "TDumbWindow: the window could not be created");
  FThunk = MakeWndProcThunk(&WndProcMethodOf<TDumbWindowLink, &TDumbWindowLink::MainWndProc>, this);
}

void TDumbWindowLink::Dispose() {
  FreeWndProcThunk(FThunk);
  CloseHandle(FThread);
  TCommonObject::Dispose();
}

TDumbWindow* TDumbWindowLink::BeginCall() {
  TLinkLockScope lock;
  ++FDepth;
  if (!FOwner) return nullptr;
  ++FUses;
  FOwner->FHandle = FHandle.load();  // the object learns its window at the first message
  return FOwner;
}

void TDumbWindowLink::EndUse() {
  TLinkLockScope lock;
  if (--FUses == 0 && FReleasing) WakeAllConditionVariable(&UsesEnded);
}

bool TDumbWindowLink::EndCall(bool lastMessage) {
  TLinkLockScope lock;
  if (lastMessage) {
    FHandle = nullptr;
    if (FOwner) FOwner->FHandle = nullptr;
  }
  --FDepth;
  if (!Unused()) return false;
  std::vector<TDumbWindowLink*>& letGo = LetGo();
  if (auto it = std::find(letGo.begin(), letGo.end(), this); it != letGo.end()) letGo.erase(it);
  return true;
}

LRESULT TDumbWindowLink::Serve(TDumbWindow* owner, const TWndProcArgs& args) {
  TWndMessage message;
  message.Msg = args.Msg;
  message.WParam = args.WParam;
  message.LParam = args.LParam;
  std::exception_ptr failure;
  try {
    owner->WndProc(message);
  } catch (...) {
    failure = std::current_exception();
  }
  EndUse();  // from here on another thread may free the object
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (...) {
      ShowCurrentException();
    }
  }
  return message.Result;
}

LRESULT TDumbWindowLink::MainWndProc(TWndProcArgs& args) {
  LRESULT result = 0;
  if (TDumbWindow* owner = BeginCall())
    result = Serve(owner, args);
  else if (args.Msg == DumbWindowReleaseMessage)
    WndAPI->DestroyWindow(args.Window);
  else
    result = WndAPI->DefWindowProc(args.Window, args.Msg, args.WParam, args.LParam);
  // Frees the thunk that called this too: the return does not go through it.
  if (EndCall(args.Msg == WM_NCDESTROY)) Free(this);
  return result;
}

void TDumbWindowLink::Release() {
  {
    TLinkLockScope lock;
    TDumbWindow* owner = FOwner;
    FOwner = nullptr;
    // The window's thread may be inside the object's WndProc: it is left to
    // finish there (on the window's own thread that call is the one freeing).
    FReleasing = true;
    while (FUses > 0 && !OnOwnThread()) SleepConditionVariableSRW(&UsesEnded, &LinkLock, INFINITE, 0);
    FReleasing = false;
    // No WndProc of the object reads the handle any more; it is not the
    // object's from here on.
    if (owner) owner->FHandle = nullptr;
    if (HWND window = FHandle.load(); window && !ThreadEnded())
      WndAPI->PostMessage(window, DumbWindowReleaseMessage, 0, 0);
    LetGo().push_back(this);
  }
  // From here on the window's thread may free the record.
  FreeFinished();
}

void TDumbWindowLink::FreeFinished() {
  std::vector<TDumbWindowLink*> finished;
  {
    TLinkLockScope lock;
    std::vector<TDumbWindowLink*>& letGo = LetGo();
    auto kept = std::stable_partition(letGo.begin(), letGo.end(), [](TDumbWindowLink* l) { return !l->Finished(); });
    finished.assign(kept, letGo.end());
    letGo.erase(kept, letGo.end());
    for (TDumbWindowLink* link : finished) link->FHandle = nullptr;  // an ended thread took its window along
  }
  for (TDumbWindowLink* link : finished) Free(link);
}

// --- TDumbWindow -----------------------------------------------------------------

void TDumbWindow::HandleNeeded() {
  if (Handle()) return;
  DestroyHandle();  // lets go of the record of a window destroyed from outside
  FLink = New<TDumbWindowLink>(this);
  TWndCreateParams params;
  params.ClassName = DumbWindowClass;
  params.Style = WS_POPUP;
  params.ExStyle = WS_EX_TOOLWINDOW;
  CreatingLink = FLink;
  HWND window = WndAPI->CreateWindow(params, nullptr);
  CreatingLink = nullptr;
  if (!window) DestroyHandle();
  KX_ASSERT_MSG(window != nullptr && Handle() == window, "TDumbWindow: the window could not be created");
}

void TDumbWindow::WndProc(TWndMessage& message) {
  message.Result = WndAPI->DefWindowProc(Handle(), message.Msg, message.WParam, message.LParam);
}

void TDumbWindow::SetBounds(const TRect& rect) {
  HandleNeeded();
  SetWindowPos(Handle(), nullptr, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top,
               SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOZORDER);
}

void TDumbWindow::DestroyHandle() {
  if (!FLink) return;
  // On its own thread the window goes now, its last messages reaching the object.
  if (HWND window = FLink->Handle(); window && FLink->OnOwnThread()) WndAPI->DestroyWindow(window);
  // The window's thread may be inside WndProc and read FLink there: it is
  // cleared only once Release has waited for that call and cut the owner off.
  TDumbWindowLink* link = FLink;
  link->Release();
  FLink = nullptr;
}

void TDumbWindow::BeforeDestruction() {
  TCommonObject::BeforeDestruction();
  DestroyHandle();
}

void winDumbWindowInitialize() {
  DumbWindowReleaseMessage = WndAPI->RegisterWindowMessage(u"TDumbWindow.Release");
  WNDCLASSW wc = {};
  wc.lpfnWndProc = &DumbWindowInitialProc;
  wc.hInstance = ProgramInstance();
  wc.lpszClassName = WinText(DumbWindowClass);
  KX_ASSERT_MSG(WndAPI->RegisterClass(wc) != 0, "TDumbWindow: the window class could not be registered");
}

void winDumbWindowFinalize() {
  TDumbWindowLink::FreeFinished();
  WndAPI->UnregisterClass(DumbWindowClass, ProgramInstance());
}
