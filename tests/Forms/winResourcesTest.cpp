// The program's icon and cursors, as windres took them in from the pictures drawn at build time.
#include <windows.h>
#include <gtest/gtest.h>

namespace {

struct TIconFacts {
  bool IsIcon;
  POINT HotSpot;
  SIZE Size;
  bool Monochrome;
};

// Takes cursors as well, since Windows treats both handle kinds alike here. GetIconInfo creates
// new bitmaps on each call, which is why both are deleted before returning. A monochrome 32 by 32
// cursor has a mask 64 rows high, and 64 / 2 gives the 32 reported.
TIconFacts FactsOf(HICON icon) {
  ICONINFO info = {};
  EXPECT_TRUE(GetIconInfo(icon, &info));
  BITMAP mask = {};
  GetObjectW(info.hbmMask, sizeof(mask), &mask);
  TIconFacts facts{info.fIcon != FALSE, {static_cast<LONG>(info.xHotspot), static_cast<LONG>(info.yHotspot)},
                   // A monochrome cursor has no colour bitmap: its mask holds both halves.
                   {mask.bmWidth, info.hbmColor ? mask.bmHeight : mask.bmHeight / 2}, info.hbmColor == nullptr};
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  return facts;
}

TEST(ProgramResources, OwnCursorsAre32By32MonochromeWithTheHotSpotAt9And9) {
  for (int id : {106, 107, 135}) {
    // LoadCursorW hands out a shared cursor, so it is not destroyed, unlike the icons loaded
    // below.
    HCURSOR cursor = LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
    ASSERT_NE(cursor, nullptr) << id;
    TIconFacts facts = FactsOf(cursor);
    EXPECT_FALSE(facts.IsIcon) << id;
    EXPECT_EQ(facts.HotSpot.x, 9) << id;
    EXPECT_EQ(facts.HotSpot.y, 9) << id;
    EXPECT_EQ(facts.Size.cx, 32) << id;
    EXPECT_EQ(facts.Size.cy, 32) << id;
    EXPECT_TRUE(facts.Monochrome) << id;
  }
}

TEST(ProgramResources, MainIconHasLargeAndSmallImages) {
  HRSRC group = FindResourceW(GetModuleHandleW(nullptr), L"MAINICON", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(group, nullptr);
  // The group starts with three words: a reserved one, the type and the image count. Resource
  // memory belongs to the module and needs no freeing.
  auto* directory = static_cast<const WORD*>(LockResource(LoadResource(GetModuleHandleW(nullptr), group)));
  ASSERT_NE(directory, nullptr);
  EXPECT_EQ(directory[1], 1);  // icons
  EXPECT_EQ(directory[2], 2);  // images
  for (int size : {32, 16}) {
    // LoadImageW can stretch an image to the size asked for, so the count above is what shows that
    // there are two.
    auto icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << size;
    TIconFacts facts = FactsOf(icon);
    EXPECT_TRUE(facts.IsIcon);
    EXPECT_EQ(facts.Size.cx, size);
    EXPECT_FALSE(facts.Monochrome);
    DestroyIcon(icon);
  }
}

}  // namespace
