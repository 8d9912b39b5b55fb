#include "winWndAPI.h"

#include <cstddef>
#include <cstring>

#include "kxScreen.h"
#include "qpThreads2.h"
#include "winScreen.h"
#include "winSysUtils.h"
#include "winVirtualMemoryManager.h"

// --- Thunks --------------------------------------------------------------------
//
// The layouts are described in docs/CONVENTIONS.md ("Thunks").

extern "C" void KxThunkReturnStub() asm("KxThunkReturnStub");

namespace {

// A number of the code as text of the assembler.
#define KX_STRINGIFY2(x) #x
#define KX_STRINGIFY(x) KX_STRINGIFY2(x)

#if defined(__x86_64__)

// The thunk's frame above the method's return slot, which the stub drops: the
// method's home space (32 bytes), the TWndProcArgs record (32) and 8 bytes
// that keep the stack aligned.
#define KX_THUNK_FRAME 72
constexpr uint8_t ThunkFrame = KX_THUNK_FRAME;
constexpr uint8_t RecordAt = 40;  // [rsp+40]: above the return slot (8) and the home space (32)

// The method returns here with RSP just above the frame the thunk made; the
// stub drops that frame and returns to the window manager. Its unwind data
// describes the frame, so stack walks through a window method stay sound. The
// nop after the prologue is where an unwinder lands that looks up the return
// address minus one (the convention for return addresses): inside the stub's
// range and past its prologue, so the whole frame is unwound.
asm(R"(
  .text
  .p2align 4
  .def KxThunkReturnStubFrame; .scl 3; .type 32; .endef
  .seh_proc KxThunkReturnStubFrame
KxThunkReturnStubFrame:
  subq $)" KX_STRINGIFY(KX_THUNK_FRAME) R"(, %rsp
  .seh_stackalloc )" KX_STRINGIFY(KX_THUNK_FRAME) R"(
  .seh_endprologue
  nop
KxThunkReturnStub:
  addq $)" KX_STRINGIFY(KX_THUNK_FRAME) R"(, %rsp
  ret
  .seh_endproc
)");

constexpr uint8_t WndProcThunkCode[] = {
    0x48, 0x83, 0xEC, ThunkFrame + 8,          // sub rsp, 80
    0x48, 0x89, 0x4C, 0x24, RecordAt,          // mov [rsp+40], rcx   window
    0x48, 0x89, 0x54, 0x24, RecordAt + 8,      // mov [rsp+48], rdx   message
    0x4C, 0x89, 0x44, 0x24, RecordAt + 16,     // mov [rsp+56], r8    WParam
    0x4C, 0x89, 0x4C, 0x24, RecordAt + 24,     // mov [rsp+64], r9    LParam
    0x48, 0x8D, 0x54, 0x24, RecordAt,          // lea rdx, [rsp+40]   the record
    0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0,        // mov rax, KxThunkReturnStub
    0x48, 0x89, 0x04, 0x24,                    // mov [rsp], rax      the method's return address
    0x48, 0xB9, 0, 0, 0, 0, 0, 0, 0, 0,        // mov rcx, object
    0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0,        // mov rax, method
    0xFF, 0xE0,                                // jmp rax
};
constexpr size_t WndProcStubAt = 31, WndProcObjectAt = 45, WndProcMethodAt = 55;

// The record the thunk stores is the one the methods read: the four registers
// in the order and at the offsets of TWndProcArgs, inside the frame, above the
// return slot and the home space the method may spill its arguments to.
static_assert(offsetof(TWndProcArgs, Window) == 0 && offsetof(TWndProcArgs, Msg) == 8 &&
              offsetof(TWndProcArgs, WParam) == 16 && offsetof(TWndProcArgs, LParam) == 24);
static_assert(RecordAt == 8 + 32 && RecordAt + sizeof(TWndProcArgs) <= ThunkFrame + 8);
static_assert(WndProcThunkCode[8] == RecordAt + offsetof(TWndProcArgs, Window) &&
              WndProcThunkCode[13] == RecordAt + offsetof(TWndProcArgs, Msg) &&
              WndProcThunkCode[18] == RecordAt + offsetof(TWndProcArgs, WParam) &&
              WndProcThunkCode[23] == RecordAt + offsetof(TWndProcArgs, LParam));
// The patchable fields are the immediates of their mov instructions.
static_assert(WndProcThunkCode[WndProcStubAt - 1] == 0xB8 && WndProcThunkCode[WndProcObjectAt - 1] == 0xB9 &&
              WndProcThunkCode[WndProcMethodAt - 1] == 0xB8 && WndProcMethodAt + 8 + 2 == sizeof(WndProcThunkCode));

constexpr uint8_t HookThunkCode[] = {
    0x4D, 0x89, 0xC1,                          // mov r9, r8
    0x49, 0x89, 0xD0,                          // mov r8, rdx
    0x48, 0x89, 0xCA,                          // mov rdx, rcx
    0x48, 0xB9, 0, 0, 0, 0, 0, 0, 0, 0,        // mov rcx, data
    0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0,        // mov rax, code
    0xFF, 0xE0,                                // jmp rax
};
constexpr size_t HookDataAt = 11, HookCodeAt = 21;
static_assert(HookThunkCode[HookDataAt - 1] == 0xB9 && HookThunkCode[HookCodeAt - 1] == 0xB8);

void StoreAddress(uint8_t* at, const void* value) {
  auto v = reinterpret_cast<uintptr_t>(value);
  std::memcpy(at, &v, sizeof(v));
}

void StoreMethod(uint8_t* thunk, TWndProcMethod method) { StoreAddress(thunk + WndProcMethodAt, reinterpret_cast<const void*>(method)); }

#elif defined(__i386__)

// The stub removes the window procedure's four stdcall arguments, which are the
// TWndProcArgs record the method was given.
#define KX_THUNK_ARGUMENTS 16

// An empty stdcall procedure of four 32-bit parameters: it removes the window
// procedure's arguments and returns with the method's result in EAX.
asm(R"(
  .text
  .p2align 4
KxThunkReturnStub:
  ret $)" KX_STRINGIFY(KX_THUNK_ARGUMENTS) R"(
)");

// lea edx,[esp+4]; mov eax,object; push KxThunkReturnStub; jmp method
constexpr uint8_t WndProcThunkCode[] = {0x8D, 0x54, 0x24, 0x04, 0xB8, 0, 0, 0, 0, 0x68, 0, 0, 0, 0, 0xE9, 0, 0, 0, 0};
constexpr size_t WndProcObjectAt = 5, WndProcStubAt = 10, WndProcJumpAt = 15;

// The record is the stdcall arguments just above the caller's return address.
static_assert(offsetof(TWndProcArgs, Window) == 0 && offsetof(TWndProcArgs, Msg) == 4 &&
              offsetof(TWndProcArgs, WParam) == 8 && offsetof(TWndProcArgs, LParam) == 12);
static_assert(sizeof(TWndProcArgs) == KX_THUNK_ARGUMENTS && WndProcThunkCode[3] == sizeof(void*));
static_assert(WndProcThunkCode[WndProcObjectAt - 1] == 0xB8 && WndProcThunkCode[WndProcStubAt - 1] == 0x68 &&
              WndProcThunkCode[WndProcJumpAt - 1] == 0xE9 && WndProcJumpAt + 4 == sizeof(WndProcThunkCode));

// pop eax; push data; push eax; push code; ret
constexpr uint8_t HookThunkCode[] = {0x58, 0x68, 0, 0, 0, 0, 0x50, 0x68, 0, 0, 0, 0, 0xC3};
constexpr size_t HookDataAt = 2, HookCodeAt = 8;
static_assert(HookThunkCode[HookDataAt - 1] == 0x68 && HookThunkCode[HookCodeAt - 1] == 0x68);

void StoreAddress(uint8_t* at, const void* value) {
  auto v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
  std::memcpy(at, &v, sizeof(v));
}

// The jump distance counts from the byte after the jump.
void StoreMethod(uint8_t* thunk, TWndProcMethod method) {
  auto distance = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(method) -
                                        reinterpret_cast<uintptr_t>(thunk + WndProcJumpAt + 4));
  std::memcpy(thunk + WndProcJumpAt, &distance, sizeof(distance));
}

#else
#error "Thunks are written for x86_64 and i686"
#endif

}  // namespace

size_t WndProcThunkSize() { return sizeof(WndProcThunkCode); }
size_t HookThunkSize() { return sizeof(HookThunkCode); }

WNDPROC MakeWndProcThunk(TWndProcMethod method, void* object) {
  auto* thunk = static_cast<uint8_t*>(AllocExecMemory(static_cast<int64_t>(sizeof(WndProcThunkCode))));
  std::memcpy(thunk, WndProcThunkCode, sizeof(WndProcThunkCode));
  StoreAddress(thunk + WndProcStubAt, reinterpret_cast<const void*>(&KxThunkReturnStub));
  StoreAddress(thunk + WndProcObjectAt, object);
  StoreMethod(thunk, method);
  MakeExecMemoryExecutable(thunk, sizeof(WndProcThunkCode));
  return reinterpret_cast<WNDPROC>(thunk);
}

void PatchWndProcThunk(WNDPROC thunk, TWndProcMethod method, void* object) {
  auto* code = reinterpret_cast<uint8_t*>(thunk);
  MakeExecMemoryWritable(code, sizeof(WndProcThunkCode));
  StoreAddress(code + WndProcObjectAt, object);
  StoreMethod(code, method);
  MakeExecMemoryExecutable(code, sizeof(WndProcThunkCode));
}

void FreeWndProcThunk(WNDPROC& thunk) {
  void* p = reinterpret_cast<void*>(thunk);
  thunk = nullptr;
  FreeExecMemory(p);
}

void* MakeHookThunk(const void* code, void* data) {
  auto* thunk = static_cast<uint8_t*>(AllocExecMemory(static_cast<int64_t>(sizeof(HookThunkCode))));
  std::memcpy(thunk, HookThunkCode, sizeof(HookThunkCode));
  StoreAddress(thunk + HookDataAt, data);
  StoreAddress(thunk + HookCodeAt, code);
  MakeExecMemoryExecutable(thunk, sizeof(HookThunkCode));
  return thunk;
}

void FreeHookThunk(void*& thunk) {
  void* p = thunk;
  thunk = nullptr;
  FreeExecMemory(p);
}

// --- Subclassing ---------------------------------------------------------------

namespace {

uint32_t MainThread = 0;

struct TSubclassEntry {
  HWND Window;
  TWndProcMethod Method;
  void* Object;
  WNDPROC Thunk;
  WNDPROC Previous;
  TSubclassEntry* Next;
};

TSubclassEntry* Subclasses = nullptr;  // newest first; main thread only

// What a thunk left on a window under another subclass forwards to.
class TReleaseThunk : public TCommonObject {
public:
  explicit TReleaseThunk(WNDPROC previous) : Previous(previous) {}
  const WNDPROC Previous;
};

TSubclassEntry* FindEntry(HWND window, WNDPROC previous, TWndProcMethod method, void* object) {
  for (TSubclassEntry* e = Subclasses; e; e = e->Next)
    if (e->Window == window && e->Previous == previous && e->Method == method && e->Object == object) return e;
  return nullptr;
}

bool IsCurrentProc(HWND window, WNDPROC proc) {
  return GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(proc);
}

// Puts the previous procedure back when the thunk is still the window's, frees
// the thunk and the record.
void RemoveEntry(TSubclassEntry* entry) {
  if (IsWindow(entry->Window) && IsCurrentProc(entry->Window, entry->Thunk))
    SetWindowLongPtrW(entry->Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(entry->Previous));
  FreeWndProcThunk(entry->Thunk);
  TSubclassEntry** link = &Subclasses;
  while (*link != entry) link = &(*link)->Next;
  *link = entry->Next;
  delete entry;
}

// Forwards everything to the procedure the subclass had replaced. Once the
// thunk is back on top at WM_DESTROY, or at the window's last message
// (WM_NCDESTROY) in any case, it removes itself: nothing can call it after that.
LRESULT KX_THUNK_METHOD ReleaseThunkProc(void* object, TWndProcArgs* args) noexcept {
  auto* release = static_cast<TReleaseThunk*>(object);
  HWND window = args->Window;
  UINT msg = args->Msg;
  LRESULT result = CallWindowProcW(release->Previous, window, msg, args->WParam, args->LParam);
  if (msg == WM_NCDESTROY || msg == WM_DESTROY) {
    TSubclassEntry* entry = FindEntry(window, release->Previous, &ReleaseThunkProc, release);
    if (entry && (msg == WM_NCDESTROY || IsCurrentProc(window, entry->Thunk))) {
      RemoveEntry(entry);
      Free(release);
    }
  }
  return result;
}

}  // namespace

uint32_t MainThreadId() { return MainThread; }
bool IsMainThread() { return GetCurrentThreadId() == MainThread; }

WNDPROC SubclassWindow(HWND window, TWndProcMethod method, void* object) {
  KX_ASSERT_MSG(IsMainThread(), "SubclassWindow: not on the main thread");
  KX_ASSERT_MSG(IsWindow(window), "SubclassWindow: not a window");
  auto* entry = new TSubclassEntry{window, method, object, MakeWndProcThunk(method, object), nullptr, Subclasses};
  entry->Previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(entry->Thunk)));
  Subclasses = entry;
  return entry->Previous;
}

void UnsubclassWindow(HWND window, WNDPROC previousProc, TWndProcMethod method, void* object) {
  KX_ASSERT_MSG(IsMainThread(), "UnsubclassWindow: not on the main thread");
  TSubclassEntry* entry = FindEntry(window, previousProc, method, object);
  KX_ASSERT_MSG(entry != nullptr, "UnsubclassWindow: no such subclass");
  if (IsWindow(window) && !IsCurrentProc(window, entry->Thunk)) {
    // Another subclass sits on top and calls this thunk: keep it, forwarding.
    auto* release = New<TReleaseThunk>(previousProc);
    entry->Method = &ReleaseThunkProc;
    entry->Object = release;
    PatchWndProcThunk(entry->Thunk, &ReleaseThunkProc, release);
    return;
  }
  RemoveEntry(entry);
}

size_t SubclassEntryCount() {
  size_t n = 0;
  for (TSubclassEntry* e = Subclasses; e; e = e->Next) ++n;
  return n;
}

// --- TWndAPI -------------------------------------------------------------------

TWndAPI* WndAPI = nullptr;

namespace {
TWndAPI DefaultWndAPI;
}

HINSTANCE ProgramInstance() { return GetModuleHandleW(nullptr); }

int32_t ShowCommandToSW(TShowCommand command) {
  static constexpr int32_t Values[] = {SW_HIDE,          SW_MAXIMIZE,        SW_MINIMIZE, SW_RESTORE,
                                       SW_SHOW,          SW_SHOWDEFAULT,     SW_SHOWMAXIMIZED, SW_SHOWMINIMIZED,
                                       SW_SHOWMINNOACTIVE, SW_SHOWNA,        SW_SHOWNOACTIVATE, SW_SHOWNORMAL};
  auto index = static_cast<size_t>(command);
  KX_ASSERT(index < sizeof(Values) / sizeof(Values[0]));
  return Values[index];
}

WideChar* TWndAPI::AllocChars(size_t count) { return new WideChar[count]; }

void TWndAPI::FreeChars(WideChar* p) { delete[] p; }

WideChar* TWndAPI::StrAlloc(const WideString& text) {
  if (text.empty()) return nullptr;
  WideChar* p = AllocChars(text.size() + 1);
  std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(WideChar));
  return p;
}

void TWndAPI::StrFromBuffer(const WideChar* p, int64_t count, WideString& text) {
  if (!p) text.clear();
  else if (count < 0) text.assign(p);
  else text.assign(p, static_cast<size_t>(count));
}

ATOM TWndAPI::RegisterClass(const WNDCLASSW& wndClass) { return RegisterClassW(&wndClass); }

bool TWndAPI::UnregisterClass(const WideString& className, HINSTANCE instance) {
  return UnregisterClassW(WinText(className), instance) != FALSE;
}

HWND TWndAPI::CreateWindow(const TWndCreateParams& params, void* createParam) {
  return CreateWindowExFPU(params.ExStyle, WinText(params.ClassName), WinText(params.WindowName), params.Style,
                           params.X, params.Y, params.Width, params.Height, params.Parent, nullptr, ProgramInstance(),
                           createParam);
}

bool TWndAPI::DestroyWindow(HWND window) { return ::DestroyWindow(window) != FALSE; }

void TWndAPI::ShowWindow(HWND window, TShowCommand command, bool immediately) {
  int32_t sw = ShowCommandToSW(command);
  if (immediately) {
    ::ShowWindow(window, sw);
    return;
  }
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof(placement);
  if (!GetWindowPlacement(window, &placement)) return;
  placement.showCmd = static_cast<UINT>(sw);
  SetWindowPlacement(window, &placement);
}

LRESULT TWndAPI::CallWindowProc(WNDPROC prevProc, HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcW(prevProc, window, msg, wParam, lParam);
}

LRESULT TWndAPI::DefWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, msg, wParam, lParam);
}

int32_t TWndAPI::GetMessage(MSG& msg, HWND window, UINT first, UINT last) {
  const BOOL result = GetMessageW(&msg, window, first, last);
  return result > 0 ? 1 : result;
}

bool TWndAPI::PeekMessage(MSG& msg, HWND window, UINT first, UINT last, UINT remove) {
  return PeekMessageW(&msg, window, first, last, remove) != FALSE;
}

bool TWndAPI::PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return PostMessageW(window, msg, wParam, lParam) != FALSE;
}

LRESULT TWndAPI::SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(window, msg, wParam, lParam);
}

bool TWndAPI::SendNotifyMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return SendNotifyMessageW(window, msg, wParam, lParam) != FALSE;
}

bool TWndAPI::TranslateMessage(const MSG& msg) { return ::TranslateMessage(&msg) != FALSE; }

LRESULT TWndAPI::DispatchMessage(const MSG& msg) { return DispatchMessageW(&msg); }

void TWndAPI::GetWindowText(HWND window, WideString& text) {
  int length = GetWindowTextLengthW(window);
  text.clear();
  if (length <= 0) return;
  text.resize(static_cast<size_t>(length) + 1);
  int copied = GetWindowTextW(window, reinterpret_cast<wchar_t*>(text.data()), length + 1);
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
}

bool TWndAPI::SetWindowText(HWND window, const WideString& text) {
  return SetWindowTextW(window, WinText(text)) != FALSE;
}

LONG_PTR TWndAPI::GetWindowLong(HWND window, int32_t index) { return GetWindowLongPtrW(window, index); }

LONG_PTR TWndAPI::SetWindowLong(HWND window, int32_t index, LONG_PTR value) {
  return SetWindowLongPtrW(window, index, value);
}

void TWndAPI::GetWindowBounds(HWND window, RECT& rect) {
  rect = RECT{};
  const bool child = (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0;
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof(placement);
  if (IsIconic(window) && GetWindowPlacement(window, &placement)) {
    // A child's placement is in its parent's client coordinates and a tool
    // window's in screen coordinates; any other's in workspace coordinates.
    rect = placement.rcNormalPosition;
    TRect monitor, workArea;
    if (!child && !(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) &&
        GetWindowMonitorAreas(window, monitor, workArea)) {
      const TRect r = WorkspaceToScreen(TRect{rect.left, rect.top, rect.right, rect.bottom}, monitor, workArea);
      rect = RECT{r.Left, r.Top, r.Right, r.Bottom};
    }
    return;
  }
  GetWindowRect(window, &rect);
  if (child) MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
}

int32_t TWndAPI::MessageBox(HWND window, const WideString& text, const WideString& caption, uint32_t flags) {
  return MessageBoxW(window, WinText(text), WinText(caption), flags);
}

UINT TWndAPI::RegisterWindowMessage(const WideString& name) { return RegisterWindowMessageW(WinText(name)); }

void winWndAPIInitialize() {
  MainThread = GetCurrentThreadId();
  WndAPI = &DefaultWndAPI;
}

void winWndAPIFinalize() { WndAPI = nullptr; }
