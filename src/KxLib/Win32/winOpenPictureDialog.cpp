/*
 * Adds a preview beside a running classic file dialog. Initialized builds the panel, its label and
 * its image panel inside the dialog's child window; a change of selection loads the chosen file
 * into them, and WM_SIZE lays the panel out again. Closing and Dispose both free the controls.
 */
#include "winOpenPictureDialog.h"

#include <string>

#include "qpFileUtils.h"

namespace {

constexpr int SystemPartId = 1119;  // the template's static control: the system's part of the dialog

WideString DecimalW(int32_t n) {
  const std::string s = std::to_string(n);
  return WideString(s.begin(), s.end());
}

}  // namespace

void TXPOpenPictureDialog::Dispose() {
  FreeControls();
  TXPFileDialog::Dispose();
}

void TXPOpenPictureDialog::FreeControls() {
  // The image panel and the label go before the panel that is their parent window.
  FImagePanel.Reset();
  FLabel.Reset();
  FPanel.Reset();
}

void TXPOpenPictureDialog::StretchPanel() {
  HWND child = ChildWindow();
  HWND part = GetDlgItem(child, SystemPartId);
  if (!FPanel || !part) return;
  RECT client{}, partRect{};
  GetClientRect(child, &client);
  GetWindowRect(part, &partRect);
  // GetWindowRect answers in screen coordinates; both corners are mapped into the child's client
  // area, where the panel is placed.
  MapWindowPoints(nullptr, child, reinterpret_cast<POINT*>(&partRect), 2);
  FPanel->SetBounds(TRect{partRect.right, partRect.top + 4, client.right, client.bottom});
  if (FImagePanel) {
    RECT panel{};
    GetClientRect(FPanel->Handle(), &panel);
    FImagePanel->SetBounds(TRect{3, 35, 160, panel.bottom});
  }
}

void TXPOpenPictureDialog::Initialized() {
  FPanel.Reset(New<TWinPanel>(ChildWindow()));
  FLabel.Reset(New<TWinLabel>(FPanel->Handle()));
  FLabel->SetBounds(TRect{6, 6, 163, 29});
  FImagePanel.Reset(New<TImagePanel>(FPanel->Handle()));
  StretchPanel();
  FPanel->SetVisible(true);
  FLabel->SetVisible(true);
  FImagePanel->SetVisible(true);
}

void TXPOpenPictureDialog::SelectionChanged() {
  const WideString path = GetFileName();
  // A repeated notification for the same path does not load the picture again.
  if (path == FLastFile || !FImagePanel) return;
  FLastFile = path;
  if (FileExistsW(path) && FImagePanel->LoadFromFile(path)) {
    TImage* picture = FImagePanel->Picture();
    FLabel->SetText(u"(" + DecimalW(picture->Width()) + u"x" + DecimalW(picture->Height()) + u")");
  } else {
    FImagePanel->Clear();
    FLabel->SetText(u"");
  }
}

void TXPOpenPictureDialog::Closing() { FreeControls(); }

LRESULT TXPOpenPictureDialog::WndProc(TWndProcArgs& args) {
  const LRESULT result = TXPFileDialog::WndProc(args);
  if (args.Msg == WM_SIZE) StretchPanel();
  return result;
}
