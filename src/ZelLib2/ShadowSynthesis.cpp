#include "ShadowSynthesis.h"

#include "kxZelImageCache.h"

TShadowGenerator* GlobalShadowGenerator = nullptr;

namespace {

TCallbackHandle* Registration = nullptr;

// How many shadow pictures this thread is making inside one another (a
// shadow whose source is a shadow's name): the depth is bounded, so a long
// hostile name cannot exhaust the stack.
thread_local int32_t Nesting = 0;

class TNestingScope {
public:
  TNestingScope() { ++Nesting; }
  ~TNestingScope() { --Nesting; }
  TNestingScope(const TNestingScope&) = delete;
  TNestingScope& operator=(const TNestingScope&) = delete;
};

}  // namespace

TImage* SynthesizeShadowImage(void* userData, TFileSource* source, const WideString& fileName) {
  if (!IsShadowName(fileName)) return nullptr;
  auto* generator = static_cast<TShadowGenerator*>(userData);
  TNestingScope scope;
  try {
    if (Nesting > MaxShadowNesting) throw EShadowError("Shadow sources nested too deep");
    TShadowParams params;
    ParseShadowName(fileName, params);
    TOwned<TFileAccessor> accessor(New<TFileAccessor>(source));
    return generator->MakeShadow(params, accessor.Get());
  } catch (const EShadowError&) {
  } catch (const EOutOfMemory&) {
  }
  return MakePlaceholderImage(fileName, true, false);
}

void ShadowSynthesisInitialize() {
  GlobalShadowGenerator = New<TShadowGenerator>();
  Registration = GlobalFileAccessor->Source()->AddImageCallback(SynthesizeShadowImage, GlobalShadowGenerator);
}

void ShadowSynthesisFinalize() {
  FreeAndNil(Registration);
  FreeAndNil(GlobalShadowGenerator);
}
