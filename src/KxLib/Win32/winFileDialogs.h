// The system's file dialogs: TCommonDialog (the base of the system dialogs),
// TSaveDialog, and its two runners: the classic explorer-style dialog
// (GetSaveFileNameW with a hook, before Windows Vista) and the COM file-save
// dialog (IFileSaveDialog, from Windows Vista on). Both take the same settings
// and give back the chosen file name and the list of all chosen paths. The
// dialogs run modally on the GUI thread.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include "kxFileDialogUtils.h"
#include "kxStrings.h"
#include "winWndAPI.h"

class TCommonDialog : public TCommonObject {
public:
  // Owned by owner, else by the application window.
  explicit TCommonDialog(HWND owner);
  bool Execute() { return DoExecute(); }
  virtual bool DoExecute() = 0;
  HWND Owner() const { return FOwner; }

protected:
  HWND FOwner;
};

// What a runner of a file dialog takes and gives back.
struct TFileDialogParams {
  HWND Owner = nullptr;
  uint32_t Options = sdo::Default;
  WideString Filter;
  int32_t FilterIndex = 1;  // 1-based
  WideString InitialDir;
  WideString FileName;  // in: the proposed name; out: the first chosen path
  WideString DefaultExt;
  TStringList* Files = nullptr;  // out: every chosen path
};

class TSaveDialog : public TCommonDialog {
public:
  explicit TSaveDialog(HWND owner);
  // The current directory is the same afterwards, whatever happened. On
  // confirmation FileName holds the chosen path (the first of several) and Files
  // all of them; otherwise FileName stays and Files is empty.
  bool DoExecute() override;

  uint32_t Options = sdo::Default;
  WideString InitialDir;
  WideString FileName;
  WideString DefaultExt;  // without its dot
  int32_t FilterIndex = 1;
  WideString Filter;      // descriptions and patterns in turn, separated by "|"
  TStringList* Files() const { return FFiles.Get(); }

protected:
  void Dispose() override;

private:
  TOwned<TStringList> FFiles;
};

// The object bound to a running classic dialog: it serves the hook (through a
// thunk) and subclasses the explorer dialog's inner window that the hook gets.
class TXPFileDialog : public TCommonObject {
public:
  explicit TXPFileDialog(HWND owner);

  virtual void SelectionChanged() {}
  virtual void FolderChanged() {}
  virtual void Initialized() {}
  virtual void Closing() {}
  virtual LRESULT WndProc(TWndProcArgs& args);

  // While the dialog runs, the path it shows (CDM_GETFILEPATH); else the stored name.
  WideString GetFileName();
  // The hook procedure to give the dialog.
  LPOFNHOOKPROC HookProc() const;

  HWND ChildWindow() const { return FChildWindow; }
  WideString FileName;

protected:
  void Dispose() override;

private:
  LRESULT Hook(TWndProcArgs& args);
  LRESULT GuardedWndProc(TWndProcArgs& args);

  HWND FOwner;
  HWND FChildWindow = nullptr;
  WNDPROC FHookThunk = nullptr;
  WNDPROC FPrevProc = nullptr;
};

// The classic runner. With templateName the dialog takes that resource of the
// program as its template (the picture variant's "KXDLGTEMPLATE").
bool RunClassicFileDialog(TFileDialogParams& params, TXPFileDialog& binder, const wchar_t* templateName);
// The COM runner; preview asks for the preview pane.
bool RunComFileDialog(TFileDialogParams& params, bool preview);
