// The show's own dialogs: the password dialog that an access check shows before
// a show plays, and the print and save dialog of the print action. Both are
// in-memory dialogs (winCustomDialog) laid out at 96 dots per inch, scaled to
// the screen and centred on it; both run modally on the GUI thread.
#pragma once

#include "kxZelDialogs.h"
#include "winCustomDialog.h"

class TIniStorage;
class TFastDIB;
class TImage;
class TZelShowLocator;

inline constexpr const char16_t* SSlideshowError = u"Slideshow Error";

// A message box owned by the window: exclamation icon, OK, "Slideshow Error".
void ShowSlideshowError(HWND owner, const WideString& text);

class TZelPasswordDialog : public TDialog {
public:
  explicit TZelPasswordDialog(const TIniStorage& settings);

  TDialogStatic* Label() const { return FLabel; }
  TDialogButton* Ok() const { return FOk; }
  TDialogButton* Cancel() const { return FCancel; }
  TDialogEdit* Edit() const { return FEdit; }

private:
  TDialogStatic* FLabel;
  TDialogButton* FOk;
  TDialogButton* FCancel;
  TDialogEdit* FEdit;
};

// The password decision with the dialog as its prompt, owned by owner.
bool PasswordRefused(HWND owner, const TIniStorage& settings);
// Refused when the password refuses the show, or when the check itself fails.
bool ShowAccessCheck(HWND owner, const TIniStorage& settings);
// Whether the show may play; owner is the main form's window when it is
// visible, else the application's.
bool RunAccessCheck(HWND owner, TZelShowLocator& show);

class TZelPrintDialog : public TDialog {
public:
  static constexpr uint16_t IdChangePrinter = 1000, IdPrint = 1001, IdSave = 1002;

  // The Save button only with "main"/"CanRestore".
  TZelPrintDialog(const TIniStorage& settings, TCallBackClass& provider);

  LRESULT DialogProc(TWndProcArgs& args) override;
  // 1000 ChangePrinter, 1001 Print, 1002 Save; any other id ends the dialog.
  void OnCommand(uint16_t id);

  void Print();
  void Save();
  void ChangePrinter();

  TDialogButton* PrintButton() const { return FPrint; }
  TDialogButton* SaveButton() const { return FSave; }
  TDialogCheckBox* MainImageOnly() const { return FMainImageOnly; }

private:
  // The picture of a kind into a new DIB; null when the provider has none.
  TFastDIB* ProvideDib(uint8_t kind, int32_t& slide);
  bool SavePictureFile();
  void SaveScreenPicture();
  // Runs the save dialog; false when the user cancels.
  bool AskFileName(WideString& fileName, const WideString& extension);

  TDialogButton* FPrint;
  TDialogButton* FSave = nullptr;
  TDialogButton* FChangePrinter;
  TDialogCheckBox* FMainImageOnly;
  TCallBackClass& FProvider;
};

// Creates, runs modally and frees the dialog.
void ShowPrintDialog(HWND owner, const TIniStorage& settings, TCallBackClass& provider);
// The dialog for the show's slide with the captured picture.
void ShowPrintDialogForSlide(HWND owner, TZelShowLocator& show, TImage* captured, int32_t slide);
