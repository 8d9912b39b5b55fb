// Objects of the container tests that count their ends, plain and reference-counted.
#pragma once

#include <functional>

#include "qpTypes.h"

class TTrackedObject : public TCommonObject {
public:
  explicit TTrackedObject(int* ends) : FEnds(ends) {}
  // Runs during Dispose (a release that looks at its container).
  std::function<void()> OnDispose;

protected:
  void Dispose() override {
    ++*FEnds;
    if (OnDispose) OnDispose();
    TCommonObject::Dispose();
  }

private:
  int* FEnds;
};

class TTrackedRef : public TCommonRefObject {
public:
  explicit TTrackedRef(int* ends) : FEnds(ends) {}

protected:
  void Dispose() override {
    ++*FEnds;
    TCommonRefObject::Dispose();
  }

private:
  int* FEnds;
};
