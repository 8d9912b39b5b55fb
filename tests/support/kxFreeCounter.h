// An object that counts its frees, from any thread: tests see whether an owner
// freed what it held, once.
#pragma once

#include <atomic>
#include <cstdint>

#include "qpTypes.h"

struct TFreeCounted : TCommonObject {
  explicit TFreeCounted(std::atomic<int32_t>& frees) : Frees(frees) {}
  void Dispose() override {
    ++Frees;
    TCommonObject::Dispose();
  }
  std::atomic<int32_t>& Frees;
};
