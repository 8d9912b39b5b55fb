/*
 * Checks that a host turns prefixed names ("Gray: ", "Mask: ", border and text names) into
 * pictures derived from a source picture. A test registers small pictures or byte streams with a
 * test host, loads a derived name, and compares pixels, size, tags or the wrapper that ties the
 * result to its source. Live handle counts before and after show that the sources are released
 * too. The placeholder renderer and the font cache are global, so a scope swaps the renderer and
 * puts it back, and a show's files must be in place before its host is made.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "BorderPicture.h"
#include "SysBitmapUtils.h"
#include "kxFakeText.h"
#include "kxGlyphCache.h"
#include "kxRectUtils.h"
#include "kxShowLookups.h"
#include "kxTestHost.h"
#include "kxTextParams.h"
#include "kxZelImageCache.h"
#include "kxZelMaskBorderImages.h"
#include "qpStreams.h"

namespace {

// The headers of the placeholders drawn while a scope lives.
std::vector<WideString> Headers;

// Stands in for the global placeholder renderer and keeps the first line of each request, so the
// lines must not be empty. Its 7 x 3 result matches none of the test pictures, which lets a width
// check tell a placeholder from a real picture.
TImage* RecordingRenderer(const std::vector<WideString>& lines, TColorARGB, TColorARGB, double) {
  Headers.push_back(lines.front());
  return ImageFromBitmap(CreateSysBitmap(7, 3, A8R8G8B8), true, WideString());
}

// The previous renderer is saved by the member initialiser, before the body replaces it, and
// restored on destruction. Headers is emptied on entry only, so each scope counts from zero.
struct TPlaceholderScope {
  TPlaceholderScope() : Previous(PlaceholderTextRenderer) {
    PlaceholderTextRenderer = RecordingRenderer;
    Headers.clear();
  }
  ~TPlaceholderScope() { PlaceholderTextRenderer = Previous; }
  TPlaceholderTextRenderer Previous;
};

// Reads one pixel of level 0 as A8R8G8B8, four bytes each. The coordinates are not checked against
// the picture's size.
uint32_t PixelAt(TImage* image, int32_t x, int32_t y) {
  auto* b = static_cast<TSysBitmap*>(image->Store()->GetBitmap(0, A8R8G8B8, &TSysBitmap::ClassInfo));
  uint32_t v = 0;
  std::memcpy(&v, b->ScanLine(y) + x * 4, 4);
  return v;
}

// Opaque, with red telling the column and green the row, so a swapped or shifted pixel shows: (1,
// 2) gives red 50, green 120, blue 90, or 0xFF32785A. The channels stay below 256 up to x = 6 and
// y = 4; beyond that they would spill into their neighbours.
uint32_t Colourful(int32_t x, int32_t y) { return 0xFF000000u | (x * 40 + 10) << 16 | (y * 50 + 20) << 8 | 90; }

// Gives the first tag of that type or of one derived from it, null when there is none. The pointer
// is borrowed from the picture's store and must not be freed.
template <class T>
T* TagOf(TImage* image) {
  TList* tags = image->Store()->GetTags();
  for (int32_t i = 0; i < tags->Count(); ++i)
    if (auto* t = dynamic_cast<T*>(tags->Get(i))) return t;
  return nullptr;
}

}  // namespace

TEST(TZelSlideHost, PrefixesAreComparedWithCaseAndInOrder) {
  TPlaceholderScope placeholders;
  TTestHost t;
  t.AddPicture(u"a.bmp", 4, 3, A8R8G8B8, Colourful);
  // A plain file name is refused here as well: this call answers only to derived names, and gives
  // null without drawing a placeholder.
  for (const char16_t* name : {u"Shadow:x", u"gray: a.bmp", u"GRAY: a.bmp", u"sepia: a.bmp", u"mask: a.bmp",
                               u"text: Arial", u"a.bmp", u"Grey: a.bmp", u""}) {
    TOwned<TImage> made(t.Host->MakeNamedPicture(name));
    EXPECT_FALSE(made) << std::u16string(name).size();
  }
  // "Mask: " is no "PresetedMask: ", nor the other way round.
  TOwned<TImage> preset(t.Host->MakeNamedPicture(u"PresetedMask: 4:2:0:0:0"));
  ASSERT_TRUE(preset);
  EXPECT_EQ(preset->Width(), 4);
  EXPECT_TRUE(Headers.empty());
}

TEST(TZelSlideHost, GreyAndSepiaCopiesKeepTheirSourceAlive) {
  TTestHost t;
  t.AddPicture(u"a.bmp", 4, 3, A8R8G8B8, Colourful);
  // Counted after the picture is registered and before anything is loaded. The inner block then
  // ends the life of every owned picture before the second count.
  const int32_t live = LiveImageHandles();
  {
    TOwned<TImage> grey(t.Load(u"Gray: a.bmp"));
    ASSERT_TRUE(grey);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 4; ++x) {
        const uint32_t c = Colourful(x, y);
        const uint32_t r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
        // The weights add up to 1024, so the shift by 10 is the division. Pixel (0, 0) is 10, 20,
        // 90: 3060 + 12020 + 10530 = 25610, which gives grey 25.
        const uint32_t l = (306 * r + 601 * g + 117 * b) >> 10;
        EXPECT_EQ(PixelAt(grey.Get(), x, y), 0xFF000000u | l << 16 | l << 8 | l);
      }
    TImageWrapper* wrapper = FindImageWrapper(grey.Get());
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->Image()->Store()->FileName(), u"a.bmp");

    TOwned<TImage> sepia(t.Load(u"Sepia: a.bmp"));
    TOwned<TImage> plain(t.Load(u"a.bmp"));
    // The tone is applied to a copy, because changing the loaded picture's own bitmap would alter
    // the source.
    TOwned<TSysBitmap> expected(static_cast<TSysBitmap*>(
        plain->Store()->GetBitmap(0, A8R8G8B8, &TSysBitmap::ClassInfo)->MakeCopy(A8R8G8B8, &TSysBitmap::ClassInfo)));
    SepiaTone(expected.Get());
    uint32_t e = 0;
    std::memcpy(&e, expected->ScanLine(2) + 3 * 4, 4);
    EXPECT_EQ(PixelAt(sepia.Get(), 3, 2), e);
    EXPECT_EQ(sepia->Store()->FileName(), u"Sepia: a.bmp");
  }
  // Freed pictures leave no handle behind, their sources included.
  EXPECT_EQ(LiveImageHandles(), live);
}

TEST(TZelSlideHost, MaskBranches) {
  TTestHost t;
  // 24-bit: alpha is the brightest channel (at least 1), the colour scaled up to it.
  t.AddPicture(u"rgb", 2, 1, R8G8B8, [](int32_t x, int32_t) { return x == 0 ? 0x204080u : 0u; });
  // 32-bit with unused alpha (all opaque), grey: a white mask of the grey.
  t.AddPicture(u"grey32", 2, 1, A8R8G8B8, [](int32_t x, int32_t) { return x == 0 ? 0xFF808080u : 0xFF202020u; });
  // 32-bit with real transparency in one colour: whitened, alpha kept.
  t.AddPicture(u"one", 2, 1, A8R8G8B8, [](int32_t x, int32_t) { return x == 0 ? 0x80102030u : 0x00000000u; });
  // Real transparency in several colours: the picture itself.
  t.AddPicture(u"many", 2, 1, A8R8G8B8, [](int32_t x, int32_t) { return x == 0 ? 0x80102030u : 0x40FF0000u; });
  // 16-bit 5-6-5: read as 24-bit (pure red 0xF800).
  t.AddPicture(u"r565", 2, 1, R5G6B5, [](int32_t x, int32_t) { return x == 0 ? 0xF800u : 0u; });
  const int32_t live = LiveImageHandles();
  {
    TOwned<TImage> rgb(t.Load(u"Mask: rgb"));
    // The brightest channel is 0x80 = 128 and becomes the alpha. The others are scaled and cut
    // off: 32 x 255 / 128 = 63 (0x3F), 64 x 255 / 128 = 127 (0x7F).
    EXPECT_EQ(PixelAt(rgb.Get(), 0, 0), 0x803F7FFFu);  // alpha 0x80, each channel x 255 / 0x80
    EXPECT_EQ(PixelAt(rgb.Get(), 1, 0) >> 24, 1u);

    TOwned<TImage> grey(t.Load(u"Mask: grey32"));
    TOwned<TSysBitmap> expected(CreateSysBitmap(2, 1, A8R8G8B8));
    reinterpret_cast<uint32_t*>(expected->ScanLine(0))[0] = 0xFF808080u;
    reinterpret_cast<uint32_t*>(expected->ScanLine(0))[1] = 0xFF202020u;
    MakeMaskInPlace(expected.Get(), true);
    EXPECT_EQ(PixelAt(grey.Get(), 0, 0), reinterpret_cast<uint32_t*>(expected->ScanLine(0))[0]);
    EXPECT_EQ(PixelAt(grey.Get(), 1, 0), reinterpret_cast<uint32_t*>(expected->ScanLine(0))[1]);

    TOwned<TImage> one(t.Load(u"Mask: one"));
    EXPECT_EQ(PixelAt(one.Get(), 0, 0), 0x80FFFFFFu);

    TOwned<TImage> source(t.Load(u"many"));
    TOwned<TImage> many(t.Load(u"Mask: many"));
    // The same store means that no copy was made, not merely that the pixels are equal.
    EXPECT_EQ(many->Store(), source->Store());

    TOwned<TImage> r565(t.Load(u"Mask: r565"));
    ASSERT_TRUE(r565);
    EXPECT_EQ(PixelAt(r565.Get(), 0, 0) & 0x00FFFFFFu, 0x00FF0000u);
    // Five bits of full red may widen to 0xF8 or to 0xFF, so either is accepted as alpha.
    EXPECT_GE(PixelAt(r565.Get(), 0, 0) >> 24, 0xF8u);
  }
  EXPECT_EQ(LiveImageHandles(), live) << "a source is left behind";
}

TEST(TZelSlideHost, BorderedNamesCloneOrRender) {
  TTestHost t;
  t.AddPicture(u"p", 4, 2, A8R8G8B8, Colourful);
  // The picture carries sprite information, which the framed picture keeps.
  {
    TOwned<TImage> p(t.Load(u"p"));
    auto* tiles = New<TTilesTag>();
    tiles->Columns = 2;
    tiles->Intervals = u"50";
    // The tag goes on the store, which later loads of "p" share, so it has to be added before the
    // framed picture is made.
    p->Store()->GetTags()->Add(tiles);

    TBorderParams plain = DefaultBorderParams;
    plain.Zoom = 100;
    plain.SourceFile = u"p";
    TOwned<TImage> same(t.Load(FormatBorderName(plain)));
    EXPECT_EQ(same->Store(), p->Store()) << "nothing to frame: the picture itself";

    TBorderParams band = plain;
    band.HasBorder = true;
    band.BorderWidth = 50;
    band.BorderColor = 0xFFFF0000u;
    TOwned<TImage> framed(t.Load(FormatBorderName(band)));
    // The source is 4 wide, so this border adds two columns in all.
    EXPECT_EQ(framed->Width(), 6);
    EXPECT_EQ(PixelAt(framed.Get(), 0, 0), 0xFFFF0000u);
    ASSERT_TRUE(FindImageWrapper(framed.Get()));
    EXPECT_EQ(FindImageWrapper(framed.Get())->Image()->Store(), p->Store());
    ASSERT_TRUE(TagOf<TTilesTag>(framed.Get()));
    EXPECT_EQ(TagOf<TTilesTag>(framed.Get())->Columns, 2);
    EXPECT_EQ(TagOf<TTilesTag>(framed.Get())->Intervals, u"50");
    EXPECT_TRUE(TagOf<TTilesTag>(p.Get())) << "the source keeps its own";
  }
}

TEST(TZelSlideHost, DerivedNamesNestABoundedDepth) {
  TPlaceholderScope placeholders;
  TTestHost t;
  t.AddPicture(u"p", 2, 2, A8R8G8B8, Colourful);
  WideString name = u"p";
  // Each round puts a prefix in front, so the last one added is the outermost: three rounds give
  // "Mask: Sepia: Gray: p".
  for (int32_t i = 0; i < MaxBorderNesting; ++i) name = (i % 3 == 0 ? u"Gray: " : i % 3 == 1 ? u"Sepia: " : u"Mask: ") + name;
  TOwned<TImage> deepest(t.Load(name));
  EXPECT_EQ(deepest->Width(), 2);
  EXPECT_TRUE(Headers.empty()) << "MaxBorderNesting derived names are made";

  // Another source: none of the inner names is cached for it.
  TTestHost other;
  other.AddPicture(u"p", 2, 2, A8R8G8B8, Colourful);
  TOwned<TImage> deeper(other.Load(u"Gray: " + name));
  ASSERT_TRUE(deeper);
  // One level too many still gives a picture, but it is a placeholder, and a single one is drawn
  // for the whole chain.
  ASSERT_EQ(Headers.size(), 1u);
  EXPECT_EQ(Headers[0], u"Image load error:");
}

TEST(TZelSlideHost, TextPicturesPreferTheStoredVectorText) {
  TFakeVectorizerScope vectorizer;
  TTestHost t;
  TTextParams params = DefaultTextParams;
  params.Color = 0xFF00FF00u;
  const WideString made = FormatTextName({u"ab"}, params);
  TOwned<TImage> fromFonts(t.Load(made));
  ASSERT_TRUE(fromFonts);
  const TRectListWrapper* boxes = TagOf<TRectListWrapper>(fromFonts.Get());
  ASSERT_TRUE(boxes);
  // Two letters share one rectangle, so the list does not hold one per glyph.
  EXPECT_EQ(boxes->List().Count, 1);
  EXPECT_EQ(PixelAt(fromFonts.Get(), 0, 0), 0x0000FF00u) << "no background: the colour at alpha 0";

  // A stored vector text of the same name (here one of four glyphs) is the one drawn.
  const WideString stored = FormatTextName({u"cd"}, params);
  TOwned<TMemoryStream> four(CreateVectTextStream(FormatVectTextName({u"wxyz"}, TextParamsToFontParams(params))));
  TBytes bytes(static_cast<size_t>(four->GetSize()));
  four->SetPosition(0);
  four->ReadBytes(bytes, static_cast<int32_t>(bytes.size()));
  // Filed under the name that belongs to "cd" although it holds "wxyz", so the width reveals which
  // source was drawn.
  t.Source()->Files[TextNameToVectTextName(stored)] = bytes;
  TOwned<TImage> fromShow(t.Load(stored));
  // Two columns of the width do not depend on the text. At 10 per glyph, two letters give 22 and
  // four give 42, and 40 is twice 20.
  EXPECT_EQ(fromShow->Width() - 2, 2 * (fromFonts->Width() - 2));
  // The accessor's own fall-back opener is left alone.
  EXPECT_FALSE(t.Host->Accessor()->OpenStream(TextNameToVectTextName(made)));
}

TEST(TZelSlideHost, ShowIdentityAndGlyphCaches) {
  TOwned<TMemoryStream> id(New<TMemoryStream>());
  const WideString identity = u"{show-49}";
  const int32_t length = static_cast<int32_t>(identity.size());
  // The identity is stored as a 4-byte count of characters, then two bytes for each: 9 characters
  // here, so 4 + 18 bytes.
  id->WriteBytes(TConstByteSpan(reinterpret_cast<const uint8_t*>(&length), 4), 4);
  id->WriteBytes(TConstByteSpan(reinterpret_cast<const uint8_t*>(identity.data()), identity.size() * 2),
                 length * 2);
  TBytes idBytes(static_cast<size_t>(id->GetSize()));
  id->SetPosition(0);
  id->ReadBytes(idBytes, static_cast<int32_t>(idBytes.size()));

  TOwned<TMemoryStream> glyphs(New<TMemoryStream>());
  WriteGlyphCacheStream(*glyphs, u"Stored Face", {TGlyphRecord{7, 1, 8, 1, 10, 2, 12, {}}});
  TBytes glyphBytes(static_cast<size_t>(glyphs->GetSize()));
  glyphs->SetPosition(0);
  glyphs->ReadBytes(glyphBytes, static_cast<int32_t>(glyphBytes.size()));

  // The host reads the identity when it is made.
  TRef<TFakeFileSource> source = MakeRef<TFakeFileSource>();
  source->Files[u"ExeGUID"] = idBytes;
  source->Files[u"VectTextCache: Stored Face"] = glyphBytes;
  // Both files must be in the source by now, since the identity is read during construction and
  // ends up in the global font cache.
  TOwned<TZelSlideHost> host(New<TZelSlideHost>(
      New<TFileAccessor>(source.Get()), [](const WideString&) { return static_cast<TCommonIniSection*>(nullptr); },
      [] { return TPoint3F{}; }, [] { return TSize{}; }, WideString(), true));
  EXPECT_EQ(FontCache->ExeGUID(), identity);
  EXPECT_FALSE(host->LoadGlyphCache(u"Stored Face")) << "loaded from the show, answered next time";
  TRef<TGlyphCache> cache = host->LoadGlyphCache(u"Stored Face");
  ASSERT_TRUE(cache);
  EXPECT_TRUE(cache->FindGlyph(7));
  EXPECT_FALSE(host->LoadGlyphCache(u"Missing Face"));
}

TEST(TZelSlideHost, ButtonPicturesNeedALoadedSkin) {
  TTestHost t;
  EXPECT_FALSE(t.Host->MakeNamedPicture(u"Button: skin1:0:100:0:0:0"));
  // Asking twice gives the same producer, even though the skin has no files.
  EXPECT_EQ(t.Host->GetButtonProducer(u"skin1"), t.Host->GetButtonProducer(u"skin1"));
}

// Two threads make text pictures over one accessor while a third opens files
// through it: each text gets its own vectoriser for its open, and the producer
// draws one text at a time.
TEST(TZelSlideHost, TextsOfSeveralThreadsAtOnce) {
  TFakeVectorizerScope vectorizer;
  TTestHost t;
  t.Source()->Files[u"f.bin"] = TBytes(16, 7);
  constexpr int32_t Rounds = 40;
  // Runs on a worker thread and only records widths in a list of its own; a missing picture
  // becomes -1 and fails the comparison after the joins.
  auto texts = [&](char16_t letter, std::vector<int32_t>& widths) {
    for (int32_t i = 0; i < Rounds; ++i) {
      const WideString line(static_cast<size_t>(1 + i % 5), letter);
      TTextParams params = DefaultTextParams;
      // The text length repeats every five rounds, so without this the names would repeat and a
      // cached picture could answer.
      params.LineSpacing = i;  // a name of its own every round
      TOwned<TImage> picture(t.Load(FormatTextName({line}, params)));
      widths.push_back(picture ? picture->Width() : -1);
    }
  };
  std::vector<int32_t> a, b;
  // A thread copies its arguments, so the lists go in by reference wrapper and must outlive the
  // joins.
  std::thread first(texts, u'a', std::ref(a)), second(texts, u'b', std::ref(b));
  std::thread files([&] {
    // The temporary owner closes each stream at once, so 160 opens and closes run alongside the
    // text making.
    for (int32_t i = 0; i < 4 * Rounds; ++i) TOwned<TStream>(t.Host->Accessor()->OpenStream(u"f.bin"));
  });
  first.join();
  second.join();
  files.join();
  // The lists are read only after the joins. In round 7 the text has 1 + 7 % 5 = 3 letters, so the
  // width is 32.
  for (int32_t i = 0; i < Rounds; ++i) {
    EXPECT_EQ(a[i], 10 * (1 + i % 5) + 2);
    EXPECT_EQ(b[i], 10 * (1 + i % 5) + 2);
  }
}
