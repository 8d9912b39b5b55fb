// The cursors of the form's cursor indexes.
#include <windows.h>
#include <gtest/gtest.h>

#include "winCursors.h"

namespace {

// LoadCursorW gives the same shared handle each time a cursor is loaded, so handles can be
// compared directly.
HCURSOR System(LPCWSTR id) { return LoadCursorW(nullptr, id); }
// The resources come from the running program, so the test program itself must contain the
// numbered cursors.
HCURSOR Own(int id) { return LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id)); }

TEST(WinCursors, TheTableOfCursorIndexes) {
  // Only -1 gives no cursor. Indexes without a cursor of their own, such as -24, 1 and 5, fall
  // back on the arrow.
  const struct {
    int32_t Index;
    HCURSOR Expected;
  } cases[] = {
      {0, System(IDC_ARROW)},        {-1, nullptr},                 {-2, System(IDC_ARROW)},
      {-3, System(IDC_CROSS)},       {-4, System(IDC_IBEAM)},       {-5, System(IDC_SIZEALL)},
      {-6, System(IDC_SIZENESW)},    {-7, System(IDC_SIZENS)},      {-8, System(IDC_SIZENWSE)},
      {-9, System(IDC_SIZEWE)},      {-10, System(IDC_UPARROW)},    {-11, System(IDC_WAIT)},
      {-12, System(IDC_ARROW)},      {-13, System(IDC_ARROW)},      {-14, Own(107)},
      {-15, Own(135)},               {-16, System(IDC_ARROW)},      {-17, System(IDC_ARROW)},
      {-18, System(IDC_NO)},         {-19, System(IDC_APPSTARTING)}, {-20, System(IDC_HELP)},
      {-21, System(IDC_HAND)},       {-22, System(IDC_SIZEALL)},    {-23, Own(106)},
      {-24, System(IDC_ARROW)},      {1, System(IDC_ARROW)},        {5, System(IDC_ARROW)},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadFormCursor(c.Index), c.Expected) << c.Index;
  // If the resource were missing, both sides of the comparison for -23 would be null and still
  // agree.
  EXPECT_NE(Own(106), nullptr);
}

}  // namespace
