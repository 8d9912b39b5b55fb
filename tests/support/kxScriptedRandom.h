// A generator for the slide orders and transition choices that gives the
// values of a script in order, so that a test knows what every shuffle and
// choice draws. A value is taken modulo the range asked for; an exhausted
// script gives 0. Put in place for a scope with TShowRandomScope.
#pragma once

#include <vector>

#include "kxZelSlideRandom.h"

class TScriptedRandom final : public IShowRandom {
public:
  TScriptedRandom() = default;
  explicit TScriptedRandom(std::vector<int32_t> script) : Script(std::move(script)) {}

  std::vector<int32_t> Script;
  size_t Next = 0;
  int32_t Reseeds = 0;
  std::vector<int32_t> Ranges;  // every range asked for, in order

  void Randomize() override { ++Reseeds; }
  int32_t Random(int32_t range) override {
    Ranges.push_back(range);
    if (range <= 0) return 0;
    const int32_t value = Next < Script.size() ? Script[Next++] : 0;
    return value % range;
  }
};

class TShowRandomScope {
public:
  explicit TShowRandomScope(IShowRandom& random) : FPrevious(SetShowRandom(&random)) {}
  ~TShowRandomScope() { SetShowRandom(FPrevious); }
  TShowRandomScope(const TShowRandomScope&) = delete;
  TShowRandomScope& operator=(const TShowRandomScope&) = delete;

private:
  IShowRandom* FPrevious;
};
