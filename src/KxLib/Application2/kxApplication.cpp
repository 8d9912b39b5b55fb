/*
 * Keeps the global Application pointer on the one living object: set at construction, cleared
 * again by Dispose.
 */
#include "kxApplication.h"

TApplication* Application = nullptr;

TApplication::TApplication() : TPostEventList(LargeBucketCount, 0) {
  KX_ASSERT_MSG(Application == nullptr, "TApplication: an application exists already");
  Application = this;
}

void TApplication::Dispose() {
  if (Application == this) Application = nullptr;
  TPostEventList::Dispose();
}
