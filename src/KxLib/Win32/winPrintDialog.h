// The print dialog (PrintDlgA): lets the user choose a printer and its settings
// for the global printer. Both of its hooks are a thunk of the dialog's hook,
// which moves the dialog over its owner.
#pragma once

#include "kxPrintUtils.h"
#include "winFileDialogs.h"

class TPrintDialog : public TCommonDialog {
public:
  using TCommonDialog::TCommonDialog;
  // The system's answer. On success the printer is the chosen one with its
  // settings, and the fields below hold what the user chose.
  bool DoExecute() override;

  bool Collate = false;
  bool PrintToFile = false;
  int32_t ToPage = 0, MaxPage = 0, MinPage = 0, FromPage = 0;
  int32_t Copies = 0;
  uint8_t Options = 0;  // pdo bits
  uint8_t PrintRange = prAllPages;
  AnsiString PrintTemplateName;

protected:
  void Dispose() override;

private:
  LRESULT Hook(TWndProcArgs& args);
  WNDPROC FHookThunk = nullptr;
};
