/*
 * Opens the real save dialogs, both through the dialog component and through the classic call with
 * its binder object. A driver types a path or presses Cancel while the test's thread waits in the
 * call. The tests then check the file name, the list of files and the current directory, which a
 * file dialog can change for the whole process. The chosen files are named but not created, so the
 * test folder stays empty.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "kxWatchdog.h"
#include "qpFileUtils.h"
#include "winDialogDriver.h"
#include "winFileDialogs.h"

namespace {

// Copies unit by unit, which is exact on Windows, where wchar_t has 16 bits.
WideString W(const std::wstring& s) { return WideString(s.begin(), s.end()); }

// A folder of the test's own, and a folder to be current while the dialog runs.
class FileDialogTest : public testing::Test {
protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps test runs at the same time from sharing a folder.
    Folder = std::wstring(temp) + L"kxsave" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(Folder.c_str(), nullptr);
    Current = GetCurrentDirW(false);
  }
  void TearDown() override {
    // The directory goes back first, because Windows does not remove a folder that is a process's
    // current one. RemoveDirectoryW also needs the folder to be empty.
    SetCurrentDirW(Current);
    RemoveDirectoryW(Folder.c_str());
  }
  // Puts text into the dialog's name box (the control with the focus) and presses the default button.
  static void FillAndConfirm(HWND dialog, const std::wstring& text) {
    HWND box = FocusOfThread(GetWindowThreadProcessId(dialog, nullptr));
    // Sending returns after the text is set, so the name is in place before the confirmation
    // arrives. That one is posted, so the driver does not wait in a call while the dialog closes.
    // Without a focused control, the text goes to the dialog itself.
    SendMessageW(box ? box : dialog, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
  static void PressCancel(HWND dialog) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

  std::wstring Folder;
  WideString Current;
};

TEST_F(FileDialogTest, TheSaveDialogGivesTheTypedPathAndPutsTheCurrentDirectoryBack) {
  TOwned<TSaveDialog> dialog = MakeOwned<TSaveDialog>(nullptr);
  dialog->Filter = u"Bitmap (*.bmp)|*.bmp";
  dialog->DefaultExt = u"bmp";
  dialog->InitialDir = W(Folder);
  const std::wstring chosen = Folder + L"\\picture.bmp";
  TWatchdog watchdog(30000, "the save dialog");
  TDialogDriver driver(GetCurrentThreadId(), [&](HWND d) { FillAndConfirm(d, chosen); });
  ASSERT_TRUE(dialog->Execute());
  EXPECT_TRUE(driver.Join());
  EXPECT_EQ(dialog->FileName, W(chosen));
  // A single choice is in the list as well as in FileName.
  ASSERT_EQ(dialog->Files()->GetCount(), 1);
  EXPECT_EQ(dialog->Files()->GetString(0), W(chosen));
  EXPECT_EQ(GetCurrentDirW(false), Current);
}

TEST_F(FileDialogTest, CancellingKeepsTheFileName) {
  TOwned<TSaveDialog> dialog = MakeOwned<TSaveDialog>(nullptr);
  dialog->FileName = W(Folder) + u"\\proposed.bmp";
  TWatchdog watchdog(30000, "the save dialog");
  TDialogDriver driver(GetCurrentThreadId(), [&](HWND d) { PressCancel(d); });
  EXPECT_FALSE(dialog->Execute());
  EXPECT_TRUE(driver.Join());
  EXPECT_EQ(dialog->FileName, W(Folder) + u"\\proposed.bmp");
  // Cancelling keeps the proposed name but leaves no file in the list.
  EXPECT_EQ(dialog->Files()->GetCount(), 0);
  EXPECT_EQ(GetCurrentDirW(false), Current);
}

// The object of the classic dialog, counting what the dialog told it.
class TCountingBinder : public TXPFileDialog {
public:
  using TXPFileDialog::TXPFileDialog;
  void Initialized() override {
    ++Inits;
    ShownPath = GetFileName();
  }
  void Closing() override { ++Closings; }
  int32_t Inits = 0, Closings = 0;
  WideString ShownPath;
};

TEST_F(FileDialogTest, TheClassicDialogIsServedThroughItsHookAndGivesTheChosenName) {
  TOwned<TStringList> files = MakeOwned<TStringList>();
  TFileDialogParams params;
  params.Filter = u"Bitmap|*.bmp";
  params.InitialDir = W(Folder);
  params.FileName = WideString(400, u'x');  // longer than the buffer: cut, never overrun
  // The parameters hold a plain pointer, so the list must live until the call returns.
  params.Files = files.Get();
  TOwned<TCountingBinder> binder = MakeOwned<TCountingBinder>(nullptr);
  const std::wstring chosen = Folder + L"\\classic.bmp";
  TWatchdog watchdog(30000, "the classic dialog");
  TDialogDriver driver(GetCurrentThreadId(), [&](HWND d) { FillAndConfirm(d, chosen); });
  // The chosen name comes back in the same parameters that carried the proposed one.
  ASSERT_TRUE(RunClassicFileDialog(params, *binder, nullptr));
  EXPECT_TRUE(driver.Join());
  EXPECT_EQ(params.FileName, W(chosen));
  ASSERT_EQ(files->GetCount(), 1);
  EXPECT_EQ(binder->Inits, 1);
  EXPECT_EQ(binder->Closings, 1);
  // After the close the binder must no longer hold the window's handle.
  EXPECT_EQ(binder->ChildWindow(), nullptr);
}

TEST_F(FileDialogTest, TheClassicDialogCancelledGivesNothing) {
  TOwned<TStringList> files = MakeOwned<TStringList>();
  // An entry from before the call shows that the list is emptied even when the dialog is
  // cancelled, while the file name stays.
  files->Add(u"old");
  TFileDialogParams params;
  params.FileName = u"a.bmp";
  params.Files = files.Get();
  TOwned<TXPFileDialog> binder = MakeOwned<TXPFileDialog>(nullptr);
  TWatchdog watchdog(30000, "the classic dialog");
  TDialogDriver driver(GetCurrentThreadId(), [&](HWND d) { PressCancel(d); });
  EXPECT_FALSE(RunClassicFileDialog(params, *binder, nullptr));
  EXPECT_TRUE(driver.Join());
  EXPECT_EQ(params.FileName, u"a.bmp");
  EXPECT_EQ(files->GetCount(), 0);
}

}  // namespace
