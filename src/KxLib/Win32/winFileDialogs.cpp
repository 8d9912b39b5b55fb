/*
 * Asks the user for a file name to save to, through the classic common dialog on systems before
 * version 6 and through the COM dialog from there on. Both runners work on the same parameter
 * block: they fill its file list and put the first path in its file name, which the dialog object
 * takes over only on confirmation. The classic route also needs a hook object, which subclasses
 * the dialog's inner window at WM_INITDIALOG, turns its notifications into method calls and lets
 * go at WM_NCDESTROY.
 */
#include "winFileDialogs.h"

#include <commdlg.h>
#include <shobjidl.h>

#include <vector>

#include "qpFileUtils.h"
#include "qpSysInfo.h"
#include "winApplication.h"
#include "winShellCOM.h"

static_assert(sdo::AllowMultiSelect == 1u << 6);

// --- TCommonDialog / TSaveDialog -----------------------------------------------------

TCommonDialog::TCommonDialog(HWND owner) : FOwner(owner) {
  // Without an owner the application's window is used; before the application object exists the
  // owner stays null.
  if (!FOwner && WinApplication) FOwner = WinApplication->GetHandle();
}

TSaveDialog::TSaveDialog(HWND owner) : TCommonDialog(owner), FFiles(New<TStringList>()) {}

void TSaveDialog::Dispose() {
  FFiles.Reset();
  TCommonDialog::Dispose();
}

bool TSaveDialog::DoExecute() {
  // The dialogs can change the process's current directory. The destructor of restore puts it back
  // on every way out, exceptions included; it refers to currentDir, which must therefore be
  // declared first.
  const WideString currentDir = GetCurrentDirW(false);
  struct TRestoreDir {
    const WideString& Dir;
    ~TRestoreDir() { SetCurrentDirW(Dir); }
  } restore{currentDir};
  TFileDialogParams params{FOwner, Options, Filter, FilterIndex, InitialDir, FileName, DefaultExt, FFiles.Get()};
  bool confirmed;
  // Windows XP reports major version 5 and takes the classic route; Vista, the first with
  // IFileSaveDialog, reports 6.
  if (OSVersionInfo.MajorVersion < 6) {
    TOwned<TXPFileDialog> binder = MakeOwned<TXPFileDialog>(FOwner);
    confirmed = RunClassicFileDialog(params, *binder, nullptr);
  } else {
    confirmed = RunComFileDialog(params, false);
  }
  // After a cancel the old name stays. The list of files needs no copying back, as the runner
  // writes straight into FFiles.
  if (confirmed) FileName = params.FileName;
  return confirmed;
}

// --- TXPFileDialog -------------------------------------------------------------------

TXPFileDialog::TXPFileDialog(HWND owner) : FOwner(owner) {
  FHookThunk = MakeWndProcThunk(&WndProcMethodOf<TXPFileDialog, &TXPFileDialog::Hook>, this);
}

void TXPFileDialog::Dispose() {
  // After a normal close WM_NCDESTROY has already cleared both fields; this covers an object that
  // ends while its window is still subclassed. It comes before the end of the object the window
  // procedure calls.
  if (FChildWindow && FPrevProc)
    UnsubclassWindow(FChildWindow, FPrevProc, &WndProcMethodOf<TXPFileDialog, &TXPFileDialog::GuardedWndProc>, this);
  FreeWndProcThunk(FHookThunk);
  TCommonObject::Dispose();
}

LPOFNHOOKPROC TXPFileDialog::HookProc() const {
  // The pointer is valid only while this object lives, so the object has to outlast the dialog.
  // LRESULT and the hook's UINT_PTR result have the same width.
  return reinterpret_cast<LPOFNHOOKPROC>(reinterpret_cast<void*>(FHookThunk));
}

// The hook binds the object to the dialog's inner window at WM_INITDIALOG; it
// answers 0 to every message.
LRESULT TXPFileDialog::Hook(TWndProcArgs& args) {
  if (args.Msg == WM_INITDIALOG && !FChildWindow) {
    FChildWindow = args.Window;
    FPrevProc =
        SubclassWindow(args.Window, &WndProcMethodOf<TXPFileDialog, &TXPFileDialog::GuardedWndProc>, this);
    // This message is already being delivered and does not pass through the new window procedure,
    // so it is handed over directly.
    GuardedWndProc(args);
  }
  return 0;
}

// An exception must not unwind through the system's window code that called in; it ends here and
// the message is answered with 0.
LRESULT TXPFileDialog::GuardedWndProc(TWndProcArgs& args) {
  try {
    return WndProc(args);
  } catch (const std::exception& e) {
    DebugOutput(std::string("TXPFileDialog: ") + e.what());
  } catch (...) {
  }
  return 0;
}

LRESULT TXPFileDialog::WndProc(TWndProcArgs& args) {
  // Copied before the handlers run, so the message still goes on to the same procedure if the
  // field changes meanwhile.
  const WNDPROC previous = FPrevProc;
  const HWND window = args.Window;
  switch (args.Msg) {
    case WM_INITDIALOG:
      // Comes from Hook and not from the window's message path, so it is not passed to the
      // previous procedure.
      return 0;
    case WM_DESTROY:
      // WM_DESTROY precedes WM_NCDESTROY, so FChildWindow is still set and GetFileName can still
      // ask the dialog.
      Closing();
      break;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(args.LParam);
      if (header && header->code == CDN_SELCHANGE) SelectionChanged();
      if (header && header->code == CDN_FOLDERCHANGE) FolderChanged();
      if (header && header->code == CDN_INITDONE) Initialized();
      break;
    }
    case WM_NCDESTROY: {
      // The previous procedure must see the window's last message before the subclass is removed
      // and the fields are cleared.
      const LRESULT result = WndAPI->CallWindowProc(previous, window, args.Msg, args.WParam, args.LParam);
      UnsubclassWindow(window, previous, &WndProcMethodOf<TXPFileDialog, &TXPFileDialog::GuardedWndProc>, this);
      FPrevProc = nullptr;
      FChildWindow = nullptr;
      return result;
    }
  }
  return WndAPI->CallWindowProc(previous, window, args.Msg, args.WParam, args.LParam);
}

WideString TXPFileDialog::GetFileName() {
  if (!FChildWindow) return FileName;
  std::vector<wchar_t> buffer(261, 0);
  // With an Explorer-style dialog the hooked window is a child of the real one, so the request
  // goes to its parent. The buffer starts as zeros, so a request that writes nothing gives an
  // empty name.
  SendMessageW(GetParent(FChildWindow), CDM_GETFILEPATH, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
  buffer.back() = 0;
  return reinterpret_cast<const WideChar*>(buffer.data());
}

// --- Classic runner -----------------------------------------------------------------

bool RunClassicFileDialog(TFileDialogParams& params, TXPFileDialog& binder, const wchar_t* templateName) {
  // Cleared before the dialog opens, so a cancel leaves an empty list.
  params.Files->Clear();
  const WideString filter = ClassicFilter(params.Filter);
  // The buffer works both ways: it carries the proposed name in and the chosen names out. Like
  // filter and defaultExt it is only pointed to by ofn and must live until the dialog returns.
  std::vector<WideChar> buffer =
      MakeFileBuffer(params.FileName, FileBufferUnits((params.Options & sdo::AllowMultiSelect) != 0));
  const WideString defaultExt = ClassicDefaultExtension(params.DefaultExt, params.FileName);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = params.Owner;
  ofn.hInstance = ProgramInstance();
  ofn.lpstrFilter = params.Filter.empty() ? nullptr : WinText(filter);
  ofn.nFilterIndex = static_cast<DWORD>(params.FilterIndex);
  ofn.lpstrFile = reinterpret_cast<wchar_t*>(buffer.data());
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  ofn.lpstrInitialDir = params.InitialDir.empty() ? nullptr : WinText(params.InitialDir);
  ofn.lpstrDefExt = defaultExt.empty() ? nullptr : WinText(defaultExt);
  ofn.lpfnHook = binder.HookProc();
  // OFN_ENABLEHOOK makes the system use lpfnHook; with a hook but without OFN_EXPLORER the
  // old-style dialog would appear.
  ofn.Flags = SaveOptionsToOFN(params.Options) | OFN_EXPLORER | OFN_NOREADONLYRETURN | OFN_ENABLEHOOK;
  if (templateName) {
    ofn.Flags |= OFN_ENABLETEMPLATE;
    ofn.lpTemplateName = templateName;
  }
  // Zero means a cancel or an error alike; params.FileName is then unchanged.
  if (!GetSaveFileNameW(&ofn)) return false;
  const std::vector<WideString> names =
      ParseFileBuffer(buffer.data(), buffer.size(), (params.Options & sdo::AllowMultiSelect) != 0);
  for (const WideString& name : names) params.Files->Add(name);
  params.FileName = names.empty() ? WideString() : names.front();
  return true;
}

// --- COM runner ---------------------------------------------------------------------

namespace {

// Releases its interface at the end of the scope. Operator & exposes the raw pointer for an out
// parameter without releasing an earlier one, so fill each object once, and never copy one, since
// both copies would release.
template <class T>
struct TComPtr {
  T* P = nullptr;
  ~TComPtr() {
    if (P) P->Release();
  }
  T** operator&() { return &P; }
  T* operator->() const { return P; }
};

// The item's file-system path, else its display name; empty when it has neither.
WideString ItemPath(IShellItem* item) {
  PWSTR name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) && FAILED(item->GetDisplayName(SIGDN_NORMALDISPLAY, &name)))
    return {};
  WideString path = reinterpret_cast<const WideChar*>(name);
  CoTaskMemFree(name);
  return path;
}

bool ReadResults(IFileSaveDialog* dialog, bool multiSelect, std::vector<WideString>& paths) {
  if (multiSelect) {
    TComPtr<IFileOpenDialog> open;
    TComPtr<IShellItemArray> items;
    // IFileSaveDialog itself offers only a single result; GetResults belongs to IFileOpenDialog,
    // and a dialog that does not provide that interface gives false.
    if (FAILED(dialog->QueryInterface(IID_IFileOpenDialog, reinterpret_cast<void**>(&open))) ||
        FAILED(open->GetResults(&items)))
      return false;
    DWORD count = 0;
    if (FAILED(items->GetCount(&count))) return false;
    for (DWORD i = 0; i < count; ++i) {
      TComPtr<IShellItem> item;
      // An item that cannot be fetched is skipped, so there may be fewer paths than count.
      if (SUCCEEDED(items->GetItemAt(i, &item))) paths.push_back(ItemPath(item.P));
    }
    return true;
  }
  TComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(&item))) return false;
  paths.push_back(ItemPath(item.P));
  return true;
}

}  // namespace

bool RunComFileDialog(TFileDialogParams& params, bool preview) {
  TComPtr<IFileSaveDialog> dialog;
  // COM must be initialised on this thread, or the creation fails and the caller gets the same
  // false as for a cancel.
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                              reinterpret_cast<void**>(&dialog))))
    return false;
  params.Files->Clear();
  const std::vector<TFilterPair> pairs = SplitFilter(params.Filter);
  if (!pairs.empty()) {
    std::vector<COMDLG_FILTERSPEC> specs;
    // Each spec points into the strings of pairs, so p has to stay a reference: a copy would be
    // gone after its turn of the loop.
    for (const TFilterPair& p : pairs) specs.push_back({WinText(p.Description), WinText(p.Pattern)});
    dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    // The index counts from 1: with two pairs, 2 selects the second.
    dialog->SetFileTypeIndex(static_cast<UINT>(params.FilterIndex));
  }
  dialog->SetOptions(SaveOptionsToFOS(params.Options) | (preview ? static_cast<DWORD>(FOS_FORCEPREVIEWPANEON) : 0));
  const WideString folder = ComDialogFolder(params.InitialDir, params.FileName);
  if (!folder.empty()) {
    TComPtr<IShellItem> item;
    // A folder that cannot be resolved is passed over, and the dialog picks its own starting
    // place.
    if (SUCCEEDED(BoundSHCreateItemFromParsingName(WinText(folder), nullptr, IID_IShellItem,
                                                   reinterpret_cast<void**>(&item))))
      dialog->SetFolder(item.P);
  }
  if (!params.DefaultExt.empty()) dialog->SetDefaultExtension(WinText(params.DefaultExt));
  const WideString name = ComDialogFileName(params.FileName);
  if (!name.empty()) dialog->SetFileName(WinText(name));
  // Show returns a failure code for a cancel too. The owner is made active again on both ways out.
  if (FAILED(dialog->Show(params.Owner))) {
    if (params.Owner) SetActiveWindow(params.Owner);
    return false;
  }
  std::vector<WideString> paths;
  const bool read = ReadResults(dialog.P, (params.Options & sdo::AllowMultiSelect) != 0, paths);
  for (const WideString& path : paths) params.Files->Add(path);
  // Without any path the earlier name is kept, whereas the classic runner empties it.
  if (!paths.empty()) params.FileName = paths.front();
  if (params.Owner) SetActiveWindow(params.Owner);
  return read;
}
