/*
 * Runs real modal dialogs and works them through window messages. Each test sets up the dialog's
 * objects, hands its steps to a driver and calls Execute, which returns once the steps have ended
 * the dialog. Window handles are read inside the steps, while texts, check states and click counts
 * are checked after the close, when the objects must still hold them.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "kxWatchdog.h"
#include "winCustomDialog.h"
#include "winDialogDriver.h"

namespace {

// The password dialog of the show: a text, a password edit, a check box and two buttons.
class PasswordDialogTest : public testing::Test {
protected:
  // The items receive the dialog when they are created, and TearDown frees the dialog alone.
  void SetUp() override {
    Dialog = New<TDialog>();
    Dialog->Text = u"Password";
    Dialog->Width = 260;
    Dialog->Height = 120;
    Label = New<TDialogStatic>(Dialog);
    Label->Text = u"Enter the password";
    Label->Left = 12, Label->Top = 12, Label->Width = 244, Label->Height = 16;
    Edit = New<TDialogEdit>(Dialog);
    Edit->Flags.Password = true;
    Edit->Left = 12, Edit->Top = 32, Edit->Width = 236, Edit->Height = 21;
    Check = New<TDialogCheckBox>(Dialog);
    Check->Text = u"Remember";
    Check->Left = 12, Check->Top = 60, Check->Width = 120, Check->Height = 16;
    Ok = New<TDialogButton>(Dialog);
    Ok->Text = u"OK";
    Ok->Id = IDOK;
    Ok->Default = true;
    Ok->Left = 52, Ok->Top = 86, Ok->Width = 75, Ok->Height = 25;
    Cancel = New<TDialogButton>(Dialog);
    Cancel->Text = u"Cancel";
    Cancel->Id = IDCANCEL;
    Cancel->Left = 133, Cancel->Top = 86, Cancel->Width = 75, Cancel->Height = 25;
  }
  void TearDown() override { Free(Dialog); }

  // The driver must exist before Execute, which holds this thread until the dialog ends. Join
  // comes before the return, so a test can read what its steps stored. The watchdog is declared
  // first and is therefore destroyed last, covering the driver's end too.
  int32_t Run(std::function<void(HWND)> steps) {
    TWatchdog watchdog(20000, "the dialog");
    TDialogDriver driver(GetCurrentThreadId(), std::move(steps));
    const int32_t result = Dialog->Execute(nullptr);
    EXPECT_TRUE(driver.Join()) << "no dialog appeared";
    return result;
  }

  TDialog* Dialog = nullptr;
  TDialogStatic* Label = nullptr;
  TDialogEdit* Edit = nullptr;
  TDialogCheckBox* Check = nullptr;
  TDialogButton* Ok = nullptr;
  TDialogButton* Cancel = nullptr;
};

TEST_F(PasswordDialogTest, EscapeEndsItWithTwo) {
  // The key goes to the control with the focus, as a typed one would, and 2 is IDCANCEL.
  EXPECT_EQ(Run([](HWND dialog) { PostKey(FocusOfThread(GetWindowThreadProcessId(dialog, nullptr)), VK_ESCAPE); }), 2);
  EXPECT_EQ(Dialog->Result(), 2);
}

TEST_F(PasswordDialogTest, TheEditHasTheFocusAndTypedTextAndTheCheckStateSurviveTheClose) {
  // Filled while the dialog is open, because the handles are gone after it closes.
  std::atomic<HWND> focus{nullptr}, edit{nullptr}, check{nullptr};
  RECT client{};
  int32_t clicks = 0;
  struct TCounter {
    int32_t* N;
    void Clicked(TCustomDialogItem*) { ++*N; }
  } counter{&clicks};
  Ok->OnClick = TDialogItemEvent::Of<&TCounter::Clicked>(&counter);
  const int32_t result = Run([&](HWND dialog) {
    const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
    focus = FocusOfThread(thread);
    edit = Edit->Handle();
    check = Check->Handle();
    GetClientRect(dialog, &client);
    PostText(focus, L"s3cret");
    PostClick(Check->Handle());
    // The text and the check box click must be handled before the OK click ends the dialog.
    WaitUntilHandled(dialog);
    PostClick(Ok->Handle());
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(focus.load(), edit.load());
  EXPECT_NE(edit.load(), nullptr);
  EXPECT_EQ(Edit->Text, u"s3cret");
  EXPECT_TRUE(Check->Checked);
  EXPECT_TRUE(Check->GetChecked());
  EXPECT_EQ(clicks, 1);
  // Width and Height are those of the client area, without caption and frame.
  EXPECT_EQ(client.right, 260);
  EXPECT_EQ(client.bottom, 120);
  EXPECT_EQ(Edit->Handle(), nullptr);
}

TEST_F(PasswordDialogTest, TypingIntoTheEditDoesNotEndItAndAButtonReleasedOutsideIsNoClick) {
  int32_t clicks = 0;
  struct TCounter {
    int32_t* N;
    void Clicked(TCustomDialogItem*) { ++*N; }
  } counter{&clicks};
  Cancel->OnClick = TDialogItemEvent::Of<&TCounter::Clicked>(&counter);
  Check->Checked = true;  // the dialog starts with it checked
  std::atomic<bool> stillThere{false};
  const int32_t result = Run([&](HWND dialog) {
    PostText(Edit->Handle(), L"abc");
    PostKey(Edit->Handle(), 'X');  // the dialog's loop makes it the character "x"

    HWND cancel = Cancel->Handle();
    // A button takes the mouse on the press, so the release is its own message too. It counts as a
    // click just over the button, and 500 is far beyond its width of 75.
    PostMessageW(cancel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    PostMessageW(cancel, WM_LBUTTONUP, 0, MAKELPARAM(500, 2));  // released outside the button
    WaitUntilHandled(dialog);
    // Read before Escape is sent, so it shows that neither the typing nor the abandoned click
    // closed the dialog.
    stillThere = IsWindowVisible(dialog) != FALSE;
    PostKey(Edit->Handle(), VK_ESCAPE);
  });
  EXPECT_TRUE(stillThere);
  EXPECT_EQ(result, 2);
  // Escape gives the same result as the Cancel button but does not call its OnClick.
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(Edit->Text, u"abcx");
  EXPECT_TRUE(Check->Checked);
}

TEST(Dialog, WithoutItemsItRunsAndEndsByItsCloseBox) {
  TOwned<TDialog> dialog = MakeOwned<TDialog>();
  dialog->Text = u"Odd";  // an odd caption length before the font
  dialog->Width = 100;
  dialog->Height = 50;
  TWatchdog watchdog(20000, "the empty dialog");
  // The close box gives 2 even though no item has the id IDCANCEL.
  TDialogDriver driver(GetCurrentThreadId(), [](HWND d) { PostMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0); });
  EXPECT_EQ(dialog->Execute(nullptr), 2);
  EXPECT_TRUE(driver.Join());
}

}  // namespace
