#include <gtest/gtest.h>

#include "qpTypes.h"

namespace {

int DisposeCount = 0;

class TCounted : public TCommonRefObject {
protected:
  void Dispose() override {
    ++DisposeCount;
    TCommonRefObject::Dispose();
  }
};

TEST(ObjectModel, NewRefObjectHasCountOneAndOneReleaseDisposesOnce) {
  DisposeCount = 0;
  TCounted* obj = New<TCounted>();
  EXPECT_EQ(obj->RefCount(), 1);
  EXPECT_EQ(ReleaseObject(obj), 0);
  EXPECT_EQ(DisposeCount, 1);
}

}  // namespace
