// The picture variant of the classic file dialog: beside the system's part of
// the dialog (control 1119 of the program's template "KXDLGTEMPLATE") a panel
// with a label giving the chosen picture's size and a thumbnail of it.
#pragma once

#include "winFileDialogs.h"
#include "winImageUtils.h"

// The program's template resource of the picture variant.
inline constexpr const wchar_t* PictureDialogTemplate = L"KXDLGTEMPLATE";

class TXPOpenPictureDialog : public TXPFileDialog {
public:
  using TXPFileDialog::TXPFileDialog;
  void Initialized() override;
  void SelectionChanged() override;
  void Closing() override;
  LRESULT WndProc(TWndProcArgs& args) override;

  TWinPanel* Panel() const { return FPanel.Get(); }
  TWinLabel* Label() const { return FLabel.Get(); }
  TImagePanel* ImagePanel() const { return FImagePanel.Get(); }

protected:
  void Dispose() override;

private:
  // The panel from the right of the system's part to the right edge, down to the bottom.
  void StretchPanel();
  void FreeControls();

  TOwned<TWinPanel> FPanel;
  TOwned<TWinLabel> FLabel;
  TOwned<TImagePanel> FImagePanel;
  WideString FLastFile;
};
