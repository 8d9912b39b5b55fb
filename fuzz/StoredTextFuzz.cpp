// Arbitrary bytes as a stored vector text. Besides no crash, overrun or huge
// allocation: an accepted text, written again, gives back exactly the bytes
// that were read; the font callback was called once per glyph reference with
// the reference's description; and the text draws through the producer over
// a font cache that knows every description it names (one square glyph each
// for glyph 0, none for the others, whose refusal must be the cache's error).
#include <cstdint>
#include <cstring>

#include "kxGlyphCache.h"
#include "qpStringUtils.h"
#include "qpUnits.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct TCallbacks {
  std::vector<WideString> Seen;
  void OnFont(const WideString& desc) { Seen.push_back(desc); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TOwned<TMemoryStream> input(New<TMemoryStream>());
  input->WriteBytes({data, size}, static_cast<int32_t>(size));
  TCallbacks callbacks;
  TOwned<TCachedVectorText> text;
  try {
    text.Reset(LoadCachedVectorText(*input, TFontCallback::Of<&TCallbacks::OnFont>(&callbacks)));
  } catch (const EStreamReadError&) {
    return 0;
  }
  size_t pointers = 0;
  for (const TGlyphLine& line : text->Lines) {
    for (const TGlyphPointer& p : line.Pointers) {
      Check(pointers < callbacks.Seen.size() && callbacks.Seen[pointers] == p.FontDesc);
      ++pointers;
    }
  }
  Check(pointers == callbacks.Seen.size());
  Check(static_cast<int32_t>(text->Lines.size()) == text->LineCount);
  TOwned<TMemoryStream> written(New<TMemoryStream>());
  text->WriteToStream(*written);
  Check(written->GetSize() == input->GetPosition());
  Check(std::memcmp(written->Memory(), data, static_cast<size_t>(written->GetSize())) == 0);

  // Drawing: every description gets a cache holding glyph 0 as a square.
  static int64_t run = 0;
  FontCache->SetExeGUID(IntToStrW(++run));  // another identity: no cache left
  bool missing = false;
  for (const WideString& desc : callbacks.Seen) {
    if (FontCache->FindCache(desc)) continue;
    TRef<TGlyphCache> cache = FontCache->AddCache(desc);
    TGlyphInfo info;
    info.ID = {desc, 0, 10};
    info.B = 5;
    TPath square;
    square.Points = {{0, -5, PathMove}, {5, -5, PathLine}, {5, 0, PathLine}, {0, 0, PathLine}};
    square.Count = 4;
    cache->AddGlyph(info, square);
  }
  for (const TGlyphLine& line : text->Lines)
    for (const TGlyphPointer& p : line.Pointers) missing = missing || p.Glyph != 0;
  TOwned<TTextProducer> producer(New<TTextProducer>());
  producer->SetText(text.Release(), true);
  try {
    // Drawing costs what the glyphs cover, so wide pictures are drawn too; only
    // pictures above 1 M pixels (4 MB; the bitmap bound allows 1 GB) are left
    // out to keep the runs fast, as glyphs may cover a picture 64 times over.
    TTextLayout l;
    LayoutVectorText(*producer->Text(), 1, 0, l);
    Check(!missing);  // measuring found every glyph
    // A text without lines is a transparent pixel, whatever its font says.
    TTextPictureSize size = TextPictureSize(*producer->Text(), l, 1);
    if (producer->Text()->LineCount <= 0) size = {1, 1};
    if (!(size.Width * size.Height <= (1 << 20))) return 0;
    TOwned<TImage> image(producer->Produce(0xFFFFFFFF, 0x00FFFFFF, 1));
    Check(image->Width() == static_cast<int32_t>(size.Width) && image->Height() == static_cast<int32_t>(size.Height));
  } catch (const EGlyphCacheError&) {
    Check(missing);
  } catch (const ETextProducerError&) {
    // Beyond the bitmap bound, or glyphs that cover the picture over and over.
  }
  return 0;
}
