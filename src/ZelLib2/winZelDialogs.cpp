/*
 * Runs the show's password check and its modal print and save dialog. RunAccessCheck leads through
 * ShowAccessCheck and PasswordRefused to PasswordRefusedBy, which calls back for the typed text.
 * In the print dialog, DialogProc passes button ids to OnCommand, whose handlers ask the provider
 * for a picture and then print it or write it to a file. The show's settings must be loaded before
 * either entry that takes a show.
 */
#include "winZelDialogs.h"

#include "kxIniFile.h"
#include "kxScreenMetrics.h"
#include "kxZelLoader2.h"
#include "qpFileStream.h"
#include "qpFileUtils.h"
#include "qpStreams.h"
#include "kxUTF8.h"
#include "qpStringUtils.h"
#include "winDibPrint.h"
#include "winFastDIB.h"
#include "winFileDialogs.h"
#include "winPrintDialog.h"
#include "winPrinters.h"

void ShowSlideshowError(HWND owner, const WideString& text) {
  WndAPI->MessageBox(owner, text, SSlideshowError, MB_ICONEXCLAMATION | MB_OK);
}

namespace {

// Scales each place and size on its own from 96 dots per inch. The casts to 16 bits wrap outside
// 0..65535, so no argument may be negative.
template <class T>
T* AddControl(TDialog* dialog, const WideString& text, int32_t left, int32_t top, int32_t width, int32_t height) {
  T* control = New<T>(dialog);
  control->Text = text;
  control->Left = ScaleByDpiWord(static_cast<uint16_t>(left));
  control->Top = ScaleByDpiWord(static_cast<uint16_t>(top));
  control->Width = ScaleByDpiWord(static_cast<uint16_t>(width));
  control->Height = ScaleByDpiWord(static_cast<uint16_t>(height));
  return control;
}

void SizeDialog(TDialog& dialog, const WideString& caption, int32_t width, int32_t height) {
  dialog.Text = caption;
  dialog.Width = ScaleByDpiWord(static_cast<uint16_t>(width));
  dialog.Height = ScaleByDpiWord(static_cast<uint16_t>(height));
  dialog.Placement = dpWorkArea;  // centred on the screen
}

}  // namespace

// --- Password -------------------------------------------------------------------------------

TZelPasswordDialog::TZelPasswordDialog(const TIniStorage& settings) {
  const TPasswordTexts texts = PasswordTexts(settings);
  SizeDialog(*this, texts.Caption, 260, 98);
  FLabel = AddControl<TDialogStatic>(this, texts.Label, 12, 12, 244, 16);
  FEdit = AddControl<TDialogEdit>(this, u"", 12, 32, 236, 21);
  FEdit->Flags.Password = true;
  // The two buttons are centred in the width of 260: 52 + 75 + 6 + 75 + 52.
  FOk = AddControl<TDialogButton>(this, texts.Ok, 52, 62, 75, 25);
  FOk->Default = true;
  // PasswordRefused counts only the result 1 as confirmed, so this id must stay 1.
  FOk->Id = 1;
  FCancel = AddControl<TDialogButton>(this, texts.Cancel, 133, 62, 75, 25);
  FCancel->Id = 2;
}

bool PasswordRefused(HWND owner, const TIniStorage& settings) {
  // The dialog is created inside the prompt, so a show that asks for no password shows none.
  return PasswordRefusedBy(settings, [&](WideString& typed) {
    TOwned<TZelPasswordDialog> dialog(New<TZelPasswordDialog>(settings));
    const bool confirmed = dialog->Execute(owner) == 1;
    // Copied out before the dialog is freed at the end of the prompt. It is filled after a cancel
    // too; the returned flag decides whether it counts.
    typed = dialog->Edit()->Text;
    return confirmed;
  });
}

bool ShowAccessCheck(HWND owner, const TIniStorage& settings) {
  try {
    return PasswordRefused(owner, settings);
  } catch (const Exception&) {
    return true;  // a check that fails refuses the show
  }
}

bool RunAccessCheck(HWND owner, TZelShowLocator& show) {
  KX_ASSERT_MSG(show.Settings(), "RunAccessCheck - Settings not Loaded");
  // The sense turns round here: ShowAccessCheck answers true for refused, this function true for
  // may play.
  return !ShowAccessCheck(owner, *show.Settings());
}

// --- Print and save ---------------------------------------------------------------------------

TZelPrintDialog::TZelPrintDialog(const TIniStorage& settings, TCallBackClass& provider) : FProvider(provider) {
  const WideString main = u"main";
  auto text = [&](const char16_t* key, const char16_t* fallback) { return settings.ReadString(main, key, fallback); };
  SizeDialog(*this, text(u"opt_lng_print_caption", u"Print"), 282, 86);
  // Two columns fill the width of 282: 12 + 125 + 8 + 125 + 12.
  FPrint = AddControl<TDialogButton>(this, text(u"opt_lng_print_button5", u"Print"), 12, 12, 125, 25);
  FPrint->Id = IdPrint;
  FPrint->Default = true;
  // Without the setting FSave stays null, so users of SaveButton must test it.
  if (settings.ReadBool(main, u"CanRestore", false)) {
    FSave = AddControl<TDialogButton>(this, text(u"opt_lng_print_button6", u"Save"), 145, 12, 125, 25);
    FSave->Id = IdSave;
  }
  FChangePrinter = AddControl<TDialogButton>(this, text(u"opt_lng_print_label", u"Change Printer"), 12, 49, 125, 25);
  FChangePrinter->Id = IdChangePrinter;
  FMainImageOnly =
      AddControl<TDialogCheckBox>(this, text(u"opt_lng_print_button7", u"Only Main Image"), 145, 49, 125, 25);
}

LRESULT TZelPrintDialog::DialogProc(TWndProcArgs& args) {
  // Commands with id 0 stay with TDialog; in OnCommand they would reach the default branch and
  // close the dialog.
  if (args.Msg == WM_COMMAND && LOWORD(args.WParam) != 0) {
    OnCommand(LOWORD(args.WParam));
    return 0;
  }
  return TDialog::DialogProc(args);
}

void TZelPrintDialog::OnCommand(uint16_t id) {
  switch (id) {
    case IdChangePrinter:
      ChangePrinter();
      break;
    case IdPrint:
      Print();
      break;
    case IdSave:
      Save();
      break;
    default:
      EndDialog(id);
  }
}

// Serves the two bitmap kinds only, as it passes no stream for a picture file. The caller owns the
// result.
TFastDIB* TZelPrintDialog::ProvideDib(uint8_t kind, int32_t& slide) {
  TOwned<TFastDIB> dib(New<TFastDIB>());
  WideString fileName;
  bool filled = false;
  const bool provided = FProvider.Provide(kind, slide, fileName, nullptr, [&](TBitmap& bitmap) {
    dib->SetSize(bitmap.Width(), bitmap.Height(), 32);
    TOwned<TDibBitmap> view(dib->CreateSysBitmap(false));
    view->CopyRect({0, 0, bitmap.Width(), bitmap.Height()}, &bitmap, {0, 0});
    filled = true;
  });
  // Both are needed: provided alone does not prove that the target was called and the DIB has a
  // size. Otherwise the DIB is freed here.
  return provided && filled ? dib.Release() : nullptr;
}

void TZelPrintDialog::Print() {
  int32_t slide = -1;
  TOwned<TFastDIB> dib;
  if (FMainImageOnly->GetChecked()) dib.Reset(ProvideDib(pkSlidePicture, slide));
  // Reached without the check mark, and also when the slide has no picture of its own; the
  // captured screen then takes its place.
  if (!dib) dib.Reset(ProvideDib(pkCaptured, slide));
  if (dib && dib->Width() > 0 && dib->Height() > 0) {
    try {
      TPrinter* printer = GetPrinter();
      // Set before printing, from the picture itself: 1024 x 768 is wider than high and gives
      // landscape.
      printer->SetOrientation(PrintOrientation(dib->Width(), dib->Height()));
      PrintDib(*dib, "Slideshow");
    } catch (const Exception& e) {
      ShowSlideshowError(Handle(), UTF8ToWideLenient(e.Message));
    }
  }
  // Ends the dialog after a failure or without a picture too. It comes after the error box, which
  // needs this window as its owner.
  EndDialog(1);
}

bool TZelPrintDialog::AskFileName(WideString& fileName, const WideString& extension) {
  TOwned<TSaveDialog> dialog(New<TSaveDialog>(Handle()));
  dialog->Options |= sdo::OverwritePrompt;
  dialog->FileName = fileName;
  // An empty extension becomes "*" and the filter "*.*|*.*"; "bmp" gives "*.bmp|*.bmp". On cancel
  // fileName keeps the proposal.
  dialog->DefaultExt = extension.empty() ? u"*" : extension;
  dialog->Filter = u"*." + dialog->DefaultExt + u"|*." + dialog->DefaultExt;
  if (!dialog->Execute()) return false;
  fileName = dialog->FileName;
  return true;
}

// True means that a picture file was there and the user was asked, not that it was saved. After a
// cancel Save therefore does not go on to the screen picture, and the dialog stays open.
bool TZelPrintDialog::SavePictureFile() {
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  int32_t slide = -1;
  WideString fileName;
  if (!FProvider.Provide(pkPictureFile, slide, fileName, stream.Get(), {}) || fileName.empty()) return false;
  WideString chosen = ExtractFileNameW(fileName);
  WideString extension = ExtractFileExtW(fileName);
  // Drops the dot, as AskFileName puts its own in front: ".jpg" becomes "jpg".
  if (!extension.empty()) extension.erase(0, 1);
  if (AskFileName(chosen, extension)) {
    try {
      SaveStreamToFile(*stream, chosen);
    } catch (const Exception& e) {
      ShowSlideshowError(Handle(), UTF8ToWideLenient(e.Message));
    }
    EndDialog(1);
  }
  return true;
}

void TZelPrintDialog::SaveScreenPicture() {
  int32_t slide = -1;
  TOwned<TFastDIB> dib(ProvideDib(pkCaptured, slide));
  if (dib && dib->Width() > 0 && dib->Height() > 0) {
    WideString chosen = ScreenPictureName(slide);
    if (AskFileName(chosen, u"bmp")) {
      try {
        dib->SaveToFile(chosen);
      } catch (const Exception& e) {
        ShowSlideshowError(Handle(), UTF8ToWideLenient(e.Message));
      }
    }
  }
  // Unlike SavePictureFile, this closes the dialog even when the user cancels or there was nothing
  // to save.
  EndDialog(1);
}

void TZelPrintDialog::Save() {
  // The picture file asked for, when the slide has one; otherwise the screen.
  if (FMainImageOnly->GetChecked() && SavePictureFile()) return;
  SaveScreenPicture();
}

void TZelPrintDialog::ChangePrinter() {
  TOwned<TPrintDialog> dialog(New<TPrintDialog>(Handle()));
  // The result is not needed: the print dialog stays open either way, and the user can go on to
  // print.
  dialog->Execute();
}

void ShowPrintDialog(HWND owner, const TIniStorage& settings, TCallBackClass& provider) {
  TOwned<TZelPrintDialog> dialog(New<TZelPrintDialog>(settings, provider));
  dialog->Execute(owner);
}

void ShowPrintDialogForSlide(HWND owner, TZelShowLocator& show, TImage* captured, int32_t slide) {
  KX_ASSERT_MSG(show.Settings(), "ShowPrintDialogForSlide - Settings not Loaded");
  // The dialog keeps only a reference to this local provider. That holds because ShowPrintDialog
  // runs modally and frees the dialog before it returns.
  TCallBackClass provider(&show, captured, slide);
  ShowPrintDialog(owner, *show.Settings(), provider);
}
