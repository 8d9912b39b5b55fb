/*
 * Holds what the bars share: the copied list of shown buttons and the owned bitmap, freed on
 * disposal.
 */
#include "CustomNavBar.h"

TNavBarFactory NavBarFactory = nullptr;

void TCustomNavBar::SetButtons(const int32_t* indexes, int32_t count) {
  ShownButtons.assign(indexes, indexes + std::max(count, 0));
}

TSize TCustomNavBar::BitmapSize() const {
  if (!FBitmap) return {};
  return {FBitmap->Width(), FBitmap->Height()};
}

void TCustomNavBar::Dispose() {
  FBitmap.Reset();
  TCommonObject::Dispose();
}
