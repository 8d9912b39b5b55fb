// Window procedures served by methods of objects: thunks in executable memory,
// safe subclassing of existing windows, and TWndAPI, the table of wide Win32
// window calls through which the library's window code goes.
//
// A window-procedure thunk hands its object and the four arguments of the
// window procedure, as a TWndProcArgs record, to a TWndProcMethod. The method
// may free the thunk that called it: it never returns into the thunk (see the
// thunk design in docs/CONVENTIONS.md). A hook thunk inserts its data as a new
// first argument in front of up to three arguments of a callback.
#pragma once

#include <windows.h>

#include <cstdint>

// TWndAPI's operations carry the names of the calls they wrap; the A/W macros
// of those names would rename them. Code that includes this header calls the
// system's functions by their W names.
#undef RegisterClass
#undef UnregisterClass
#undef CreateWindow
#undef CallWindowProc
#undef DefWindowProc
#undef GetMessage
#undef PeekMessage
#undef PostMessage
#undef SendMessage
#undef SendNotifyMessage
#undef DispatchMessage
#undef GetWindowText
#undef SetWindowText
#undef GetWindowLong
#undef SetWindowLong
#undef MessageBox
#undef RegisterWindowMessage

#include "kxMessages.h"
#include "qpTypes.h"

// The four arguments of a window procedure, as the thunk lays them out.
struct TWndProcArgs {
  HWND Window;
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
};

// The calling convention of thunk methods: on i686 the object comes in EAX and
// the record in EDX (register convention), on x86_64 in RCX and RDX as usual.
#if defined(__i386__)
#define KX_THUNK_METHOD __attribute__((regparm(2)))
#else
#define KX_THUNK_METHOD
#endif

// Must not let an exception escape: it runs under the window manager's frames.
using TWndProcMethod = LRESULT(KX_THUNK_METHOD*)(void* object, TWndProcArgs* args);

// The method of an object as a TWndProcMethod: WndProcMethodOf<TForm, &TForm::WndProc>
// calls form->WndProc(args) for the thunk's object.
template <class T, LRESULT (T::*Method)(TWndProcArgs& args)>
LRESULT KX_THUNK_METHOD WndProcMethodOf(void* object, TWndProcArgs* args) noexcept {
  return (static_cast<T*>(object)->*Method)(*args);
}

// The class procedure's part for windows that objects serve through thunks.
// creating is the object whose window is being made (its first message comes
// from inside CreateWindowEx, before the object knows its handle): it takes the
// handle, its thunk FThunk becomes the window's procedure and its MainWndProc
// gets this message. Messages with no object being made go to DefWindowProcW.
// T declares the instance for its class a friend.
template <class T>
LRESULT ServeFirstMessage(T*& creating, HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  T* self = creating;
  if (!self) return DefWindowProcW(window, msg, wParam, lParam);
  creating = nullptr;
  self->FHandle = window;
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(self->FThunk));
  TWndProcArgs args{window, msg, wParam, lParam};
  return self->MainWndProc(args);
}

// A window-procedure thunk for method and object (a WNDPROC).
WNDPROC MakeWndProcThunk(TWndProcMethod method, void* object);
// Frees the thunk and clears the variable; null does nothing.
void FreeWndProcThunk(WNDPROC& thunk);
// Makes an existing thunk call another method and object.
void PatchWndProcThunk(WNDPROC thunk, TWndProcMethod method, void* object);

// A thunk that calls code with data inserted as its first argument. code takes
// the callback's arguments (at most three) after data, in the callback's own
// calling convention (CALLBACK).
void* MakeHookThunk(const void* code, void* data);
void FreeHookThunk(void*& thunk);

// The byte sizes of the two thunks.
size_t WndProcThunkSize();
size_t HookThunkSize();

// --- Subclassing ---------------------------------------------------------------

// Both run on the program's main thread only (asserted). SubclassWindow makes
// method and object the window's procedure and returns the previous one, to
// which the method passes what it does not handle (TWndAPI::CallWindowProc).
WNDPROC SubclassWindow(HWND window, TWndProcMethod method, void* object);
// Takes the subclass off again. When another subclass was installed on top, the
// thunk stays and forwards to previousProc until the window is destroyed.
void UnsubclassWindow(HWND window, WNDPROC previousProc, TWndProcMethod method, void* object);
// The number of subclass records (for the tests).
size_t SubclassEntryCount();

// --- The window call table -----------------------------------------------------

// The portable order of show commands.
enum class TShowCommand : uint8_t {
  Hide, Maximize, Minimize, Restore, Show, ShowDefault, ShowMaximized, ShowMinimized,
  ShowMinNoActive, ShowNA, ShowNoActivate, ShowNormal
};
// The SW_ value of a show command.
int32_t ShowCommandToSW(TShowCommand command);

struct TWndCreateParams {
  WideString ClassName;
  WideString WindowName;
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  HWND Parent = nullptr;
  HINSTANCE Instance = nullptr;  // not used by TWndAPI::CreateWindow (always the program's)
};

// Instance-free table of the wide window calls. WndAPI is set by the unit's start-up.
class TWndAPI {
public:
  virtual ~TWndAPI() = default;

  virtual WideChar* AllocChars(size_t count);
  virtual void FreeChars(WideChar* p);
  // Null for an empty text, else a zero-terminated copy (free it with FreeChars).
  virtual WideChar* StrAlloc(const WideString& text);
  // count below 0: the zero-terminated text at p; else exactly count units.
  virtual void StrFromBuffer(const WideChar* p, int64_t count, WideString& text);
  virtual ATOM RegisterClass(const WNDCLASSW& wndClass);
  virtual bool UnregisterClass(const WideString& className, HINSTANCE instance);
  // Raises nothing: null when the window could not be made (GetLastError tells why).
  virtual HWND CreateWindow(const TWndCreateParams& params, void* createParam);
  virtual bool DestroyWindow(HWND window);
  // Immediately: ShowWindow. Else the show state of the window's placement is
  // replaced and written back; the system applies it as it writes the placement,
  // so this shows a hidden window too, unless the command is Hide.
  virtual void ShowWindow(HWND window, TShowCommand command, bool immediately);
  virtual LRESULT CallWindowProc(WNDPROC prevProc, HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  // GetMessageW's answer: positive with a message, 0 for WM_QUIT, -1 when it
  // failed (msg is then not filled; GetLastError tells why).
  virtual int32_t GetMessage(MSG& msg, HWND window, UINT first, UINT last);
  virtual bool PeekMessage(MSG& msg, HWND window, UINT first, UINT last, UINT remove);
  virtual bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  virtual LRESULT SendMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  virtual bool SendNotifyMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  virtual bool TranslateMessage(const MSG& msg);
  virtual LRESULT DispatchMessage(const MSG& msg);
  virtual void GetWindowText(HWND window, WideString& text);
  virtual bool SetWindowText(HWND window, const WideString& text);
  virtual LONG_PTR GetWindowLong(HWND window, int32_t index);
  virtual LONG_PTR SetWindowLong(HWND window, int32_t index, LONG_PTR value);
  // The window rectangle in screen coordinates (the restored one while
  // minimised); a child window's in the client coordinates of its parent.
  virtual void GetWindowBounds(HWND window, RECT& rect);
  virtual int32_t MessageBox(HWND window, const WideString& text, const WideString& caption, uint32_t flags);
  virtual UINT RegisterWindowMessage(const WideString& name);
};

extern TWndAPI* WndAPI;

// The program's module handle.
HINSTANCE ProgramInstance();
// The thread that started the program, and whether the caller is it.
uint32_t MainThreadId();
bool IsMainThread();

inline const wchar_t* WinText(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
// A constant text as it is: through the WideString overload it would become a
// temporary copy, gone at the end of the statement that took its pointer.
inline const wchar_t* WinText(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }

void winWndAPIInitialize();
void winWndAPIFinalize();
