// A decoder module that the binding refuses is not left loaded (natively: the
// module loader's own view).
#include <gtest/gtest.h>
#include <dlfcn.h>

#include "DllDec.h"
#include "kxUTF8.h"

WideString FakeDecoderPath(const char* name);

namespace {
bool Loaded(const WideString& path) {
  void* module = dlopen(WideToUTF8(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module) dlclose(module);
  return module != nullptr;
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
