// Windows helpers of the platform layer: loading a DLL from the program's own
// folder or from the system folder, creating a window without losing the
// floating-point settings, a plain mutex, and the desktop-composition query. Only Windows units include this header.
#pragma once

#include <windows.h>

#include "qpFloatState.h"
#include "qpTypes.h"

// The full file name of a module (the program for null), however long.
WideString ModuleFileNameW(HMODULE module);
// The program's folder with its trailing "\".
WideString ProgramFolderW();

// Loads a DLL so that it is found in the program's folder first: a relative path
// is taken from the program's folder, a bare file name goes through the system's
// search (which begins with the program's folder), an absolute path is loaded as
// given. The current directory is never touched. Null when loading fails.
HMODULE LoadLibraryFromExeDirW(const WideString& name);
// The same for a name in the ANSI code page.
HMODULE LoadLibraryFromExeDirA(const AnsiString& name);
// Loads a DLL of the system from the system folder only: a copy beside the
// program or in the current directory is never taken. Null when loading fails.
HMODULE LoadSystemLibrary(const wchar_t* name);

// CreateWindowExW that keeps the floating-point control state of the calling
// thread (the x87 control word and, on x86_64, the SSE control register), which
// drivers and hooks that run during window creation may change.
HWND CreateWindowExFPU(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                       int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);

// CreateMutexA with the initial-owner flag made TRUE or FALSE.
HANDLE CreateMutexSimple(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name);

// DwmIsCompositionEnabled of dwmapi.dll, bound from the system folder on first
// use: whether desktop composition is on. E_NOTIMPL when the library or the
// function is missing (Windows before Vista). dwmapi.h is not included anywhere,
// so this binding is the one declaration of the name.
HRESULT DwmIsCompositionEnabled(BOOL* enabled);
