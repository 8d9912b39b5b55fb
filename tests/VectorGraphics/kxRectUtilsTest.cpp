/*
 * Checks a list of half-open rectangles: which ones adding rejects, how the storage grows, the
 * point test, offsets that stop at the 32-bit limits, and a wrapper that keeps its own copy of a
 * list.
 */
#include <gtest/gtest.h>

#include "kxRectUtils.h"

namespace {

TEST(TRectList, AddsNonEmptyRectanglesAndGrowsByDoubling) {
  TRectList list;
  EXPECT_EQ(AddRect(list, {5, 5, 5, 9}), -1);  // right = left
  EXPECT_EQ(AddRect(list, {5, 9, 8, 9}), -1);  // bottom = top
  EXPECT_EQ(AddRect(list, {5, 5, 2, 9}), -1);  // negative width
  EXPECT_EQ(list.Count, 0);
  EXPECT_TRUE(list.Items.empty());
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(AddRect(list, {i, 0, i + 1, 1}), i);
  EXPECT_EQ(list.Items.size(), 4u);
  // The four slots are full, so the storage doubles to 8 while Count becomes 5: Items.size() is
  // the capacity, and Count tells how many rectangles are held.
  EXPECT_EQ(AddRect(list, {4, 0, 5, 1}), 4);
  EXPECT_EQ(list.Items.size(), 8u);
  EXPECT_EQ(list.Count, 5);
  EXPECT_EQ(list.Items[4], (TRect{4, 0, 5, 1}));
  ClearRectList(list);
  EXPECT_EQ(list.Count, 0);
  EXPECT_TRUE(list.Items.empty());
}

TEST(TRectList, ContainsIsHalfOpen) {
  TRectList list;
  AddRect(list, {10, 20, 30, 40});
  AddRect(list, {100, 0, 101, 1});
  struct {
    int32_t X, Y;
    bool In;
  } const cases[] = {{10, 20, true}, {29, 39, true}, {30, 25, false}, {15, 40, false},
                     {9, 25, false}, {100, 0, true}, {101, 0, false}, {50, 50, false}};
  for (const auto& c : cases) EXPECT_EQ(RectListContains(list, c.X, c.Y), c.In) << c.X << "," << c.Y;
  EXPECT_FALSE(RectListContains(TRectList{}, 0, 0));
}

TEST(TRectList, OffsetMovesBothSides) {
  TRect r{1, 2, 3, 4};
  OffsetRect(r, 10, -20);
  EXPECT_EQ(r, (TRect{11, -18, 13, -16}));
  // Left would become 2147483700 and Right 2147483740; both stop at 2147483647, which leaves a
  // rectangle without width.
  TRect far{2147483600, 0, 2147483640, 1};
  OffsetRect(far, 100, 0);  // stays at the edge of the range instead of wrapping
  EXPECT_EQ(far, (TRect{2147483647, 0, 2147483647, 1}));
}

TEST(TRectListWrapper, KeepsItsOwnCopy) {
  TRectList list;
  AddRect(list, {0, 0, 10, 10});
  TOwned<TRectListWrapper> wrapper(New<TRectListWrapper>(list));
  AddRect(list, {20, 20, 30, 30});
  // With a shared list, Count would now be 2 and (5, 5) would lie outside the first rectangle.
  list.Items[0] = {0, 0, 1, 1};
  EXPECT_EQ(wrapper->List().Count, 1);
  EXPECT_TRUE(RectListContains(wrapper->List(), 5, 5));
  EXPECT_FALSE(RectListContains(wrapper->List(), 25, 25));
}

}  // namespace
