// The shell's COM services the file dialogs use: COM for the main thread, the
// desktop folder and the shell allocator, kept from start to exit, and
// SHCreateItemFromParsingName, bound on first use (it is missing before
// Windows Vista).
#pragma once

#include <windows.h>
#include <shlobj.h>

// The desktop folder and the shell allocator taken at start; null when the shell refused.
extern IShellFolder* DesktopFolder;
extern IMalloc* ShellMalloc;

// shell32's SHCreateItemFromParsingName; E_NOTIMPL when the module or the
// function is missing.
HRESULT BoundSHCreateItemFromParsingName(PCWSTR path, IBindCtx* bindContext, REFIID iid, void** item);

void winShellCOMInitialize();
void winShellCOMFinalize();
