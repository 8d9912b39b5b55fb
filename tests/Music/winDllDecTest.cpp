// A decoder module that the binding refuses is not left loaded (the module list of
// the process).
#include <gtest/gtest.h>
#include <windows.h>

#include "DllDec.h"

WideString FakeDecoderPath(const char* name);

namespace {
bool Loaded(const WideString& path) {
  return GetModuleHandleW(reinterpret_cast<const wchar_t*>(path.c_str())) != nullptr;
}
}  // namespace

TEST(TDllDecModule, UnloadedWhenRefusedAndWhenTheLastReferenceGoes) {
  const WideString noSeek = FakeDecoderPath("FakeDecoderNoSeek");
  TRef<TDllDec> refused = MakeRef<TDllDec>(noSeek);
  EXPECT_FALSE(refused->Ready());
  EXPECT_FALSE(Loaded(noSeek));
  const WideString full = FakeDecoderPath("FakeDecoder");
  TRef<TDllDec> decoder = MakeRef<TDllDec>(full);
  EXPECT_TRUE(Loaded(full));
  decoder.Reset();
  EXPECT_FALSE(Loaded(full));
}
