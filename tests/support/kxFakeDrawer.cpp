/*
 * Feeds image creation, bitmap copies and the test items' draws into the one ordered call list
 * kept by TFakeDrawer::Record.
 */
#include "kxFakeDrawer.h"

#include "SysBitmap.h"
#include "kxFakeYUVImage.h"

TYUVImage* TFakeDrawer::CreateYUVImage(int32_t width, int32_t height) {
  TCall c{TDrawerSlot::CreateYUVImage};
  c.Size = {width, height};
  c.Frame = New<TFakeYUVImage>(width, height);  // the image made, for the tests that follow it
  Record(c);
  return c.Frame;
}

bool TFakeDrawer::CopyToBitmap(TSysBitmap* bitmap) {
  TCall c{TDrawerSlot::CopyToBitmap};
  c.Size = bitmap->Size();
  Record(c);
  // Checked after recording, so a refused copy still counts and leaves the bitmap untouched.
  if (!CopyResult) return false;
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    // Needs a bitmap of four bytes per pixel.
    uint32_t* row = reinterpret_cast<uint32_t*>(bitmap->ScanLine(y));
    for (int32_t x = 0; x < bitmap->Width(); ++x) row[x] = CopyFillPixel;
  }
  return true;
}

namespace {

void RecordItem(TDeviceDrawer* drawer, TDrawerSlot slot, TDrawItem* item) {
  // With another kind of drawer, items only count their draws.
  if (auto* fake = dynamic_cast<TFakeDrawer*>(drawer)) {
    TFakeDrawer::TCall c{slot};
    c.Item = item;
    fake->Record(c);
  }
}

}  // namespace

void TFakeDrawItem::Draw(TDeviceDrawer* drawer) {
  ++Draws;
  RecordItem(drawer, TDrawerSlot::ItemDraw, this);
  // Runs after the count and record, so a raising draw shows in both but skips its children.
  if (Failure) Failure();
  for (TDrawItem* child : Children) drawer->Draw(child);
}

void TFakeDrawItem::AfterDraw(TDeviceDrawer* drawer) {
  ++AfterDraws;
  RecordItem(drawer, TDrawerSlot::ItemAfterDraw, this);
}
