/*
 * Exercises the desktop actions with real child processes, windows and dialogs. Child processes
 * are started through RunAndWait and judged by exit code and by the command line they record.
 * Dialogs block the calling thread while they are open, so a driver is set up first to post the
 * keystrokes, and a watchdog guards the waits. Layout tests only construct the dialogs from
 * settings and look at their controls.
 */
#include "winZelActions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kxTempManager.h"
#include "kxTestSupport.h"
#include "kxWatchdog.h"
#include "kxUTF8.h"
#include "winDialogDriver.h"
#include "winZelDialogs.h"
#include "kxShowSettings.h"

namespace {

WideString Wide(const std::string& text) { return UTF8ToWide(text); }

// Takes the file's bytes as wide characters without any conversion, which fits a file written as
// raw wchar_t text. An incomplete last character is dropped by the division, and a file that
// cannot be opened gives an empty string.
std::wstring ReadWideFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

TEST(RunAndWait, GivesTheChildsExitCode) {
  TWatchdog watchdog(30000, "the child process");
  const WideString exe = u"\"" + Wide(TestBinDir()) + u"\\winExitWithCode.exe\"";
  int32_t code = 0;
  EXPECT_TRUE(RunAndWait(nullptr, exe + u" 1", code));
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(ChildProcessRunning);
  EXPECT_TRUE(RunAndWait(nullptr, exe + u" 0", code));
  EXPECT_EQ(code, 0);
  // Set to a value that is neither 0 nor -1, so the check proves that a failed start writes -1
  // itself.
  code = 5;
  EXPECT_FALSE(RunAndWait(nullptr, u"\"C:\\no such folder\\none.exe\"", code));
  EXPECT_EQ(code, -1);
  EXPECT_FALSE(ChildProcessRunning);
}

TEST(RunAndWait, TellsTheChildItsOwnerWindow) {
  TWatchdog watchdog(30000, "the child process");
  HWND window = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window);
  const std::string folder = WideToUTF8(CreateTempFolder(true));
  const std::string record = folder + "line.txt";
  int32_t code = 0;
  // The child's second argument names the file in which it records its command line. RunAndWait
  // has to append the owner switch with the window handle as a decimal number, so only the end of
  // that line is compared.
  EXPECT_TRUE(RunAndWait(window, u"\"" + Wide(TestBinDir()) + u"\\winExitWithCode.exe\" 1 \"" + Wide(record) + u"\"",
                         code));
  EXPECT_EQ(code, 1);
  const std::wstring line = ReadWideFile(record);
  const std::wstring tail = L" -ownerwnd " + std::to_wstring(reinterpret_cast<intptr_t>(window));
  ASSERT_GE(line.size(), tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
  DestroyWindow(window);
}

TEST(FindVisibleThreadWindow, FindsOnlyVisibleWindows) {
  HWND hidden = CreateWindowExW(0, L"STATIC", L"hidden", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(FindVisibleThreadWindow(GetCurrentThreadId()), nullptr);
  // SW_SHOWNA shows the window without activating it, so visibility alone makes the difference
  // between the two lookups.
  ShowWindow(hidden, SW_SHOWNA);
  EXPECT_EQ(FindVisibleThreadWindow(GetCurrentThreadId()), hidden);
  DestroyWindow(hidden);
}

// --- The password dialog ---------------------------------------------------------------

bool RefusedWith(const AnsiString& mainLines, std::function<void(HWND)> steps, bool& shown) {
  TOwned<TIniFile> settings(NewSettings("[main]\r\n" + mainLines));
  TWatchdog watchdog(20000, "the password dialog");
  // Has to exist before PasswordRefused is called, because that call returns only once the dialog
  // is closed. Join then tells whether a dialog turned up at all, which separates an accepted
  // password from one that was never asked for.
  TDialogDriver driver(GetCurrentThreadId(), std::move(steps), 3000);
  const bool refused = PasswordRefused(nullptr, *settings);
  shown = driver.Join();
  return refused;
}

// Escape refuses, the exact text opens, and "secret" against "Secret" is refused because the
// comparison respects case. The keys go to the focused control of the dialog's thread, which must
// be the edit field as soon as the dialog appears.
TEST(TZelPasswordDialog, CancelRefusesAndTheRightTextOpens) {
  bool shown = false;
  EXPECT_TRUE(RefusedWith("opt_usepass=1\r\nopt_pass=Secret\r\n",
                          [](HWND dialog) { PostKey(FocusOfThread(GetWindowThreadProcessId(dialog, nullptr)), VK_ESCAPE); },
                          shown));
  EXPECT_TRUE(shown);
  EXPECT_FALSE(RefusedWith("opt_usepass=1\r\nopt_pass=Secret\r\n",
                           [](HWND dialog) {
                             HWND edit = FocusOfThread(GetWindowThreadProcessId(dialog, nullptr));
                             PostText(edit, L"Secret");
                             PostKey(edit, VK_RETURN);
                           },
                           shown));
  EXPECT_TRUE(shown);
  EXPECT_TRUE(RefusedWith("opt_usepass=1\r\nopt_pass=Secret\r\n",
                          [](HWND dialog) {
                            HWND edit = FocusOfThread(GetWindowThreadProcessId(dialog, nullptr));
                            PostText(edit, L"secret");
                            PostKey(edit, VK_RETURN);
                          },
                          shown));
  // Without a password to ask for no dialog appears.
  EXPECT_FALSE(RefusedWith("opt_usepass=0\r\n", [](HWND) {}, shown));
  EXPECT_FALSE(shown);
}

// Label and button take their texts from the settings, while the title has no key here and falls
// back to its default.
TEST(TZelPasswordDialog, LayoutAndTexts) {
  TOwned<TIniFile> settings(NewSettings({"[main]", "opt_lng_password_label=Kennwort:", "opt_lng_button_ok=Ja"}));
  TOwned<TZelPasswordDialog> dialog(New<TZelPasswordDialog>(*settings));
  EXPECT_EQ(WideToUTF8(dialog->Text), "Password required");
  EXPECT_EQ(WideToUTF8(dialog->Label()->Text), "Kennwort:");
  EXPECT_EQ(WideToUTF8(dialog->Ok()->Text), "Ja");
  EXPECT_TRUE(dialog->Ok()->Default);
  EXPECT_TRUE(dialog->Edit()->Flags.Password);
  EXPECT_EQ(dialog->GetItemCount(), 4);
}

// Without CanRestore the save button is not created at all rather than hidden: the accessor gives
// null and the dialog has 3 items instead of 4.
TEST(TZelPrintDialog, SaveButtonOnlyWithCanRestore) {
  TCallBackClass provider(nullptr, nullptr, -1);
  TOwned<TIniFile> plain(NewSettings({"[main]"}));
  TOwned<TZelPrintDialog> without(New<TZelPrintDialog>(*plain, provider));
  EXPECT_EQ(without->SaveButton(), nullptr);
  EXPECT_EQ(without->GetItemCount(), 3);
  TOwned<TIniFile> restore(NewSettings({"[main]", "CanRestore=1", "opt_lng_print_button6=Sichern"}));
  TOwned<TZelPrintDialog> with(New<TZelPrintDialog>(*restore, provider));
  ASSERT_NE(with->SaveButton(), nullptr);
  EXPECT_EQ(WideToUTF8(with->SaveButton()->Text), "Sichern");
  EXPECT_EQ(with->GetItemCount(), 4);
}

}  // namespace
