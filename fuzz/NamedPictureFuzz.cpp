// Arbitrary names of the named-picture families. The first byte chooses the
// family; the rest is the name after its prefix, one character per byte.
//
// Shadows: besides no crash, a parsed record's floats are finite; a name
// formatted from it reads back to the same fields and formats to the same
// name again; and a record small enough to make quickly is made through the
// image cache, which must give the picture of the blur's layout for a shape
// shadow and some picture for any other.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "DropShadow2.h"
#include "ShadowSynthesis.h"
#include "kxZelImageCache.h"
#include "qpUnits.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

WideString NameOf(const WideString& prefix, const uint8_t* data, size_t size) {
  WideString name = prefix;
  for (size_t i = 0; i < size; ++i) name += static_cast<char16_t>(data[i]);
  return name;
}

// --- Shadows ----------------------------------------------------------------------

// A source without files: picture sources give the cache's placeholder.
class TNoFiles : public TFileSource {
public:
  TStream* OpenStream(const WideString&) override { return nullptr; }
};

constexpr int64_t MaxFuzzShadowPixels = 1 << 16;

bool SmallEnoughToMake(const TShadowParams& p) {
  try {
    CheckShadowParams(p);
  } catch (const EShadowError&) {
    return false;
  }
  int32_t w = p.Width, h = p.Height;
  const int32_t scale = FitShadowSize(w, h);
  const TDropShadowLayout layout = DropShadowLayout(w, h, static_cast<double>(p.Blur) / scale + 1);
  return layout.Valid && layout.MaskWidth * layout.MaskHeight <= MaxFuzzShadowPixels &&
         layout.ReducedWidth * layout.ReducedHeight <= MaxFuzzShadowPixels;
}

void FuzzShadowName(const uint8_t* data, size_t size) {
  // Made once and kept to the end of the process: released by a static
  // destructor, the source's lock would outlive the thread's lock records.
  static TNoFiles* source = New<TNoFiles>();
  static TShadowGenerator* generator = New<TShadowGenerator>();

  const WideString name = NameOf(ShadowNamePrefix, data, size);
  TShadowParams p;
  ParseShadowName(name, p);
  Check(std::isfinite(p.Blur) && std::isfinite(p.Opacity));

  const WideString formatted = FormatShadowName(p);
  TShadowParams back;
  ParseShadowName(formatted, back);
  Check(FormatShadowName(back) == formatted);
  back.Opacity = p.Opacity;  // written with 2 decimals: compared through the name above
  Check(SameShadowParams(back, p) && back.SourceFile == p.SourceFile);

  // A nested shadow's own size is not capped here: only plain sources are made.
  if (!SmallEnoughToMake(p) || IsShadowName(p.SourceFile)) return;
  TOwned<TImage> image(SynthesizeShadowImage(generator, source, formatted));
  Check(static_cast<bool>(image));
  if (p.SourceFile != ShapeShadowSource) return;
  int32_t w = p.Width, h = p.Height;
  const int32_t scale = FitShadowSize(w, h);
  const TDropShadowLayout layout = DropShadowLayout(w, h, static_cast<double>(p.Blur) / scale + 1);
  Check(image->Width() == layout.MaskWidth && image->Height() == layout.MaskHeight);
  Check(image->Params().FileName == formatted);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0]) {
    case 'S': FuzzShadowName(data + 1, size - 1); break;
    default: break;
  }
  return 0;
}
