/*
 * Feeds snapshot key events to an input mapping built from in-memory settings and checks the
 * clipboard: text put there beforehand must survive without the lock, and a key-up under the lock
 * must put an image there.
 */
#include <gtest/gtest.h>

#include "kxClipbrd.h"
#include "kxShowSettings.h"
#include "kxZelInputMapping.h"

namespace {

TEST(PrintScreenLock, PutsTheNoticeOnTheClipboardOnlyUnderTheLock) {
  ASSERT_TRUE(Clipbrd);
  // Known text makes an unwanted write visible, since the first key-up has to leave exactly this
  // behind.
  Clipbrd->SetText(u"before");
  TOwned<TIniFile> open(NewSettings({"[main]"}));
  TOwned<TInputMappingClass> unlocked = MakeOwned<TInputMappingClass>(*open);
  unlocked->FindKey(0, vk::Snapshot, 0);
  TOwned<TImage> untouched(Clipbrd->GetImage());
  EXPECT_FALSE(untouched);
  EXPECT_EQ(Clipbrd->GetText(), u"before");

  TOwned<TIniFile> locked(NewSettings({"[main]", "opt_lockprintscr=1"}));
  TOwned<TInputMappingClass> mapping = MakeOwned<TInputMappingClass>(*locked);
  mapping->FindKey(0, vk::Snapshot, 1);  // the key-down leaves the copy alone
  TOwned<TImage> stillNone(Clipbrd->GetImage());
  EXPECT_FALSE(stillNone);
  mapping->FindKey(0, vk::Snapshot, 0);
  TOwned<TImage> notice(Clipbrd->GetImage());
  ASSERT_TRUE(notice);
  // Two lines of red text on yellow, wider than high.
  EXPECT_GT(notice->Width(), notice->Height());
  EXPECT_GT(notice->Height(), 0);
}

}  // namespace
