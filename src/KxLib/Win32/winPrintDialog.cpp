/*
 * Shows the system's print dialog and carries the choice over to the global printer. DoExecute
 * gives the dialog copies of the printer's names and settings, and on confirmation passes the
 * chosen names and settings block to SelectPrinter and reads the flags, pages and copies back into
 * its fields. The dialog hook runs during that call to place the window.
 */
#include "winPrintDialog.h"

#include <commdlg.h>

#include <algorithm>
#include <cstring>

#include "winApplication.h"
#include "winPrinters.h"

namespace {

// A movable global block holding the bytes; null when it cannot be made.
HGLOBAL GlobalCopy(const void* data, size_t size) {
  HGLOBAL block = GlobalAlloc(GHND, size);
  if (!block) return nullptr;
  if (void* p = GlobalLock(block)) {
    std::memcpy(p, data, size);
    GlobalUnlock(block);
    return block;
  }
  GlobalFree(block);
  return nullptr;
}

HGLOBAL CopyBlock(HGLOBAL source) {
  const void* p = GlobalLock(source);
  if (!p) return nullptr;
  HGLOBAL copy = GlobalCopy(p, GlobalSize(source));
  GlobalUnlock(source);
  return copy;
}

// The dialog's page fields are 16 bits wide: -1 becomes 0 and 70000 becomes 65535.
WORD ToWord(int32_t value) { return static_cast<WORD>(std::clamp(value, 0, 0xFFFF)); }

}  // namespace

void TPrintDialog::Dispose() {
  FreeWndProcThunk(FHookThunk);
  TCommonDialog::Dispose();
}

LRESULT TPrintDialog::Hook(TWndProcArgs& args) {
  // A dialog owned by the application window stays where the system puts it. The hook returns 0 in
  // either case, so the dialog still handles the message itself.
  if (args.Msg == WM_INITDIALOG && (!WinApplication || FOwner != WinApplication->GetHandle())) {
    RECT owner{}, dialog{};
    if (GetWindowRect(FOwner, &owner) && GetWindowRect(args.Window, &dialog)) {
      const TPoint p = PrintDialogPosition(TRect{owner.left, owner.top, owner.right, owner.bottom},
                                           dialog.right - dialog.left, dialog.bottom - dialog.top);
      SetWindowPos(args.Window, nullptr, p.X, p.Y, 0, 0, SWP_NOACTIVATE | SWP_NOSIZE | SWP_NOZORDER);
    }
  }
  return 0;
}

bool TPrintDialog::DoExecute() {
  TPrinter* printer = GetPrinter();
  PRINTDLGA pd{};
  pd.lStructSize = sizeof(pd);
  pd.hwndOwner = FOwner;
  HGLOBAL current = printer->SettingsBlock();
  if (current) {
    AnsiString device, driver, port;
    HGLOBAL settings = nullptr;
    printer->GetCurrentPrinter(device, driver, port, settings);
    const TBytes names = BuildDevNames({driver, device, port});
    pd.hDevNames = GlobalCopy(names.data(), names.size());
    // The printer keeps its own block locked, while the dialog's block may be replaced or freed,
    // so the dialog gets a copy.
    pd.hDevMode = CopyBlock(current);
  }
  pd.Flags = PrintDialogFlags(Options, PrintRange, Collate, PrintToFile, !PrintTemplateName.empty());
  if (!PrintTemplateName.empty()) pd.lpPrintTemplateName = PrintTemplateName.c_str();
  pd.nFromPage = ToWord(FromPage);
  pd.nToPage = ToWord(ToPage);
  pd.nMinPage = ToWord(MinPage);
  pd.nMaxPage = ToWord(MaxPage);
  // The thunk is made once, serves later runs too and is freed in Dispose.
  if (!FHookThunk) FHookThunk = MakeWndProcThunk(&WndProcMethodOf<TPrintDialog, &TPrintDialog::Hook>, this);
  pd.lpfnPrintHook = reinterpret_cast<LPPRINTHOOKPROC>(reinterpret_cast<void*>(FHookThunk));
  pd.lpfnSetupHook = reinterpret_cast<LPSETUPHOOKPROC>(reinterpret_cast<void*>(FHookThunk));
  if (!PrintDlgA(&pd)) {
    if (pd.hDevMode) GlobalFree(pd.hDevMode);
    if (pd.hDevNames) GlobalFree(pd.hDevNames);
    return false;
  }
  TPrinterNames names;
  bool parsed = false;
  if (pd.hDevNames) {
    if (const auto* p = static_cast<const uint8_t*>(GlobalLock(pd.hDevNames))) {
      parsed = ParseDevNames(p, GlobalSize(pd.hDevNames), names);
      GlobalUnlock(pd.hDevNames);
    }
    GlobalFree(pd.hDevNames);
  }
  // SelectPrinter takes over the settings block, so it is freed here only when no names could be
  // read and nobody takes it.
  if (parsed)
    printer->SelectPrinter(names.Device, names.Driver, names.Port, pd.hDevMode);
  else if (pd.hDevMode)
    GlobalFree(pd.hDevMode);
  Collate = CollateOfFlags(pd.Flags);
  PrintToFile = PrintToFileOfFlags(pd.Flags);
  PrintRange = PrintRangeOfFlags(pd.Flags);
  FromPage = pd.nFromPage;
  ToPage = pd.nToPage;
  // A driver that makes the copies itself leaves nCopies at 1 and has the number in the settings:
  // with dmCopies at 3, Copies becomes 3.
  if (pd.nCopies == 1 && printer->SettingsBlock())
    Copies = printer->GetCopies();
  else
    Copies = pd.nCopies;
  if (printer->SettingsBlock()) printer->SetCopies(Copies);
  return true;
}
