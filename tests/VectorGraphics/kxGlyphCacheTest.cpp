/*
 * Checks cached vector text: glyph outlines kept in named caches, texts whose glyphs point into
 * those caches, and the streams both are stored in. Glyph records are written to a memory stream
 * and loaded into a cache, which the shared FontCache then finds by name; a text resolves its
 * glyph pointers through that look-up when it is measured or drawn. SetExeGUID with a new identity
 * drops the caches, which gives a test an empty font cache. Damaged streams are made by patching
 * or cutting good ones. The thread tests run look-ups against loads and drops, and two creators
 * against each other.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "kxFakeText.h"
#include "kxGlyphCache.h"
#include "qpStringUtils.h"

namespace {

// A square glyph record: its ink from (0, -side) to (side, 0), taken at size.
TGlyphRecord Square(uint16_t glyph, float side, float size) {
  TGlyphRecord g;
  g.Glyph = glyph;
  g.B = static_cast<int32_t>(side);
  g.Ascent = 16;
  g.Descent = 4;
  g.Size = size;
  // y grows downwards, so the square stands on the baseline at 0 and reaches up to -side. Four
  // corners and the closing command make the 5 in Count, which is kept apart from the vector's own
  // size.
  g.Path.Points = {{0, -side, PathMove}, {side, -side, PathLine}, {side, 0, PathLine}, {0, 0, PathLine},
                   {0, 0, PathEndFigure}};
  g.Path.Count = 5;
  return g;
}

TOwned<TMemoryStream> GlyphCacheStream(const WideString& desc, const std::vector<TGlyphRecord>& glyphs) {
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  WriteGlyphCacheStream(*stream, desc, glyphs);
  stream->SetPosition(0);
  return stream;
}

// The stream's bytes with the int32 at offset replaced.
TOwned<TMemoryStream> Patched(TMemoryStream& source, int64_t offset, int32_t value) {
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteBytes({const_cast<uint8_t*>(source.Memory()), static_cast<size_t>(source.GetSize())},
                     static_cast<int32_t>(source.GetSize()));
  stream->SetPosition(offset);
  stream->WriteInteger(value);
  stream->SetPosition(0);
  return stream;
}

TOwned<TMemoryStream> Truncated(TMemoryStream& source, int64_t size) {
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteBytes({const_cast<uint8_t*>(source.Memory()), static_cast<size_t>(size)}, static_cast<int32_t>(size));
  stream->SetPosition(0);
  return stream;
}

struct TFontsSeen {
  std::vector<WideString> Seen;
  void OnFont(const WideString& desc) { Seen.push_back(desc); }
};

// The caller owns the result. The byte count and the patch offsets in the tests below are worked
// out from these lines, so a change here must be carried over to them.
TCachedVectorText* TwoLineText() {
  auto* text = New<TCachedVectorText>(2);
  text->Font = {16, 4, -2.5f, 1.25f, 5, 1};
  text->Lines[0].Pointers = {{36, u"Arial:", 0, 36, {}}, {37, u"Arial:Bold", 11, 72, {}}};
  text->Lines[1].Pointers = {{1200, u"MS Gothic:Italic", -3, 10.5f, {}}};
  return text;
}

TEST(TCachedVectorText, WrittenAndLoadedBackGivesTheSameLinesAndAsksForEveryReference) {
  TOwned<TCachedVectorText> text(TwoLineText());
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  text->WriteToStream(*stream);
  // 4 bytes of line count, 8 for ascent and descent and 16 for four floats; each line then has a
  // 4-byte count, and each glyph 14 bytes plus 2 for each character of its description. That is 28
  // + 64 + 50 = 142.
  EXPECT_EQ(stream->GetSize(), 4 + 8 + 16 + (4 + 2 * 14 + 2 * 6 + 2 * 10) + (4 + 14 + 2 * 16));
  TFontsSeen fonts;
  stream->SetPosition(7);  // the load starts from the stream's beginning
  TOwned<TCachedVectorText> loaded(LoadCachedVectorText(*stream, TFontCallback::Of<&TFontsSeen::OnFont>(&fonts)));
  EXPECT_EQ(loaded->LineCount, 2);
  EXPECT_EQ(loaded->Font.Ascent, 16);
  EXPECT_EQ(loaded->Font.UnderlinePosition, -2.5f);
  EXPECT_EQ(loaded->Font.UnderlineSize, 1.25f);
  EXPECT_EQ(loaded->Font.StrikeOutPosition, 5.0f);
  ASSERT_EQ(loaded->Lines.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(loaded->Lines[i].Pointers.size(), text->Lines[i].Pointers.size());
    for (size_t j = 0; j < text->Lines[i].Pointers.size(); ++j) {
      const TGlyphPointer &a = text->Lines[i].Pointers[j], &b = loaded->Lines[i].Pointers[j];
      EXPECT_EQ(b.Glyph, a.Glyph);
      EXPECT_EQ(b.FontDesc, a.FontDesc);
      EXPECT_EQ(b.X, a.X);
      EXPECT_EQ(b.Size, a.Size);
    }
  }
  EXPECT_EQ(fonts.Seen, (std::vector<WideString>{u"Arial:", u"Arial:Bold", u"MS Gothic:Italic"}));
}

TEST(TCachedVectorText, OutlinesAreScaledFromTheCachedSize) {
  TOwned<TMemoryStream> stream(GlyphCacheStream(u"Scaled:", {Square(5, 16, 72)}));
  TRef<TGlyphCache> cache = FontCache->NewCache();
  cache->LoadFromStream(*stream);
  EXPECT_EQ(cache->FontName(), u"Scaled:");
  TOwned<TCachedVectorText> text(New<TCachedVectorText>(1));
  // The outline was taken at 72, so at 36 it is halved, 16 becoming 8, and at 72 it is used as it
  // is.
  text->Lines[0].Pointers = {{5, u"Scaled:", 3, 36, {}}, {5, u"Scaled:", 20, 72, {}}};
  TPath half, full;
  text->GetGlyphPath(0, 0, half);
  text->GetGlyphPath(0, 1, full);
  ASSERT_EQ(half.Count, 5);
  EXPECT_EQ(half.Points[1].X, 8.0f);
  EXPECT_EQ(half.Points[1].Y, -8.0f);
  EXPECT_EQ(half.Points[4].Command, PathEndFigure);
  EXPECT_EQ(full.Points[1].X, 16.0f);
  TGlyphMetrics m;
  text->GetGlyphMetrics(0, 0, m);
  // Unlike the outline, the metrics are not scaled: B stays 16 at half the size. X comes from the
  // pointer.
  EXPECT_EQ(m.B, 16);
  EXPECT_EQ(m.X, 3);
  EXPECT_EQ(m.Ascent, 16);
  EXPECT_EQ(m.Advance, 0) << "a loaded glyph has no advance";
}

// Three misses: a name not cached, one that differs only in case, and a glyph index the cache
// lacks. The error is expected from Produce, not from SetText.
TEST(TCachedVectorText, AMissingFontOrGlyphFailsTheText) {
  FontCache->AddCache(u"Known:")->AddGlyph({{u"Known:", 1, 10}, 0, 5, 0, 5, 10, 2, 12, 0}, TPath{});
  struct TCase {
    const char16_t* Desc;
    uint16_t Glyph;
  } cases[] = {{u"Unknown:", 1}, {u"known:", 1}, {u"Known:", 2}};
  for (const TCase& c : cases) {
    TOwned<TTextProducer> producer(New<TTextProducer>());
    auto* text = New<TCachedVectorText>(1);
    text->Lines[0].Pointers = {{c.Glyph, c.Desc, 0, 10, {}}};
    producer->SetText(text, true);
    EXPECT_THROW(TOwned<TImage>(producer->Produce(0xFFFFFFFF, 0, 1)), EGlyphCacheError);
  }
}

TEST(TGlyphCache, ATruncatedStreamKeepsTheGlyphsReadBefore) {
  TOwned<TMemoryStream> whole(GlyphCacheStream(u"T:", {Square(1, 4, 10), Square(2, 4, 10), Square(3, 4, 10)}));
  // A record has 30 bytes before its points and at least 8 for each of the five points, so taking
  // 20 bytes off cuts only the third glyph's outline.
  TOwned<TMemoryStream> cut(Truncated(*whole, whole->GetSize() - 20));
  auto cache = MakeRef<TGlyphCache>();
  EXPECT_THROW(cache->LoadFromStream(*cut), EStreamReadError);
  // Glyphs join the cache as they are read and stay there after the error.
  EXPECT_EQ(cache->GlyphCount(), 2);
  EXPECT_TRUE(cache->FindGlyph(2));
  EXPECT_FALSE(cache->FindGlyph(3));
}

TEST(TGlyphCache, DamagedStreamsAreRefusedBeforeAllocating) {
  TOwned<TMemoryStream> good(GlyphCacheStream(u"D:", {Square(1, 4, 10)}));
  // Offsets: glyph count 0, name length 4, name 8, glyph 12, A B C 14, ascent
  // descent 26, size 34, point count 38, first point 42 (x, y, command at 50).
  const struct {
    const char* Name;
    int64_t Offset;
    // Written as a raw int32, so a float field takes its bit pattern: 0xBF800000 is -1 and
    // 0x7F800000 is infinity.
    int32_t Value;
  } cases[] = {
      {"negative glyph count", 0, -1},
      {"more glyphs than bytes", 0, 1000},
      {"glyph count beyond the bound", 0, MaxCachedGlyphs + 1},
      {"huge name", 4, 0x7FFFFFFF},
      {"name beyond the bytes", 4, 100},
      {"size 0", 34, 0},
      {"negative size", 34, static_cast<int32_t>(0xBF800000u)},
      {"NaN size", 34, 0x7FC00000},
      {"huge point count", 38, 0x40000000},
      {"point count beyond the bytes", 38, 6},
      {"unknown command", 50, 4},
      {"infinite point", 42, 0x7F800000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TMemoryStream> bad(Patched(*good, c.Offset, c.Value));
    auto cache = MakeRef<TGlyphCache>();
    EXPECT_THROW(cache->LoadFromStream(*bad), EStreamReadError);
    // With a count of 1000 the one glyph present is still whole, so 0 shows that the count was
    // refused before a glyph was read.
    EXPECT_EQ(cache->GlyphCount(), 0);
  }
  auto cache = MakeRef<TGlyphCache>();
  cache->LoadFromStream(*good);
  EXPECT_EQ(cache->GlyphCount(), 1);
}

TEST(LoadCachedVectorText, DamagedStreamsAreRefused) {
  TOwned<TCachedVectorText> text(TwoLineText());
  TOwned<TMemoryStream> good(New<TMemoryStream>());
  text->WriteToStream(*good);
  // Offsets: line count 0, first line's glyph count 28, its first glyph's size
  // 36 and description length 42.
  const struct {
    const char* Name;
    int64_t Offset;
    int32_t Value;
  } cases[] = {
      {"negative line count", 0, -1},
      {"more lines than bytes", 0, 1000},
      {"huge glyph count", 28, 0x7FFFFFFF},
      {"more glyphs than bytes", 28, 100},
      {"huge description", 42, 0x40000000},
      {"NaN size", 36, 0x7FC00000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TMemoryStream> bad(Patched(*good, c.Offset, c.Value));
    EXPECT_THROW(TOwned<TCachedVectorText>(LoadCachedVectorText(*bad, {})), EStreamReadError);
  }
  // One byte short refuses the whole text, whereas a cut glyph cache keeps what it has read.
  TOwned<TMemoryStream> cut(Truncated(*good, good->GetSize() - 1));
  EXPECT_THROW(TOwned<TCachedVectorText>(LoadCachedVectorText(*cut, {})), EStreamReadError);
}

TEST(TFontCache, SetExeGUIDKeepsTheCachesOfTheSameShowOnly) {
  FontCache->SetExeGUID(u"{show A}");
  FontCache->AddCache(u"Guid:");
  FontCache->SetExeGUID(u"{show A}");
  EXPECT_TRUE(FontCache->FindCache(u"Guid:"));
  int32_t index = 7;
  TRef<TGlyphCache> held = FontCache->FindCache(u"Guid:", &index);
  EXPECT_GE(index, 0);
  FontCache->SetExeGUID(u"{show a}");  // exact comparison: another show
  EXPECT_EQ(FontCache->ExeGUID(), u"{show a}");
  // The look-up above left 0 or more in index, so -1 shows that a miss writes it too.
  EXPECT_FALSE(FontCache->FindCache(u"Guid:", &index));
  EXPECT_EQ(index, -1);
  EXPECT_EQ(FontCache->CacheCount(), 0);
  EXPECT_EQ(held->FontName(), u"Guid:") << "a cache a reader holds outlives the drop";
}

TEST(ReadExeGUID, ReadsTheShowIdentityAndRefusesDamagedLengths) {
  // The entry as the authoring program writes it: int32 length, then UTF-16.
  auto entry = [](int32_t length, const WideString& units) {
    // The length is written apart from the text, so an entry can claim more than it holds.
    TOwned<TMemoryStream> stream(New<TMemoryStream>());
    stream->WriteInteger(length);
    stream->WriteWideString(units);
    stream->SetPosition(0);
    return stream;
  };
  const WideString guid = u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
  TOwned<TMemoryStream> good(entry(38, guid));
  EXPECT_EQ(ReadExeGUID(*good), guid);
  EXPECT_EQ(good->GetPosition(), 4 + 2 * 38);
  TOwned<TMemoryStream> empty(entry(0, u""));
  EXPECT_EQ(ReadExeGUID(*empty), u"");

  // The last case really holds 1025 characters, so only the limit can refuse it; 1024, below, must
  // be read.
  const struct {
    const char* Name;
    int32_t Length;
    WideString Units;
  } bad[] = {
      {"negative length", -1, guid},
      {"longer than the entry", 39, guid},
      {"huge length", 0x7FFFFFFF, guid},
      {"beyond the bound", 1025, WideString(1025, u'x')},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.Name);
    TOwned<TMemoryStream> stream(entry(c.Length, c.Units));
    EXPECT_THROW(ReadExeGUID(*stream), EStreamReadError);
  }
  TOwned<TMemoryStream> cut(Truncated(*good, 3));
  EXPECT_THROW(ReadExeGUID(*cut), EStreamReadError);
  TOwned<TMemoryStream> bounded(entry(1024, WideString(1024, u'x')));
  EXPECT_EQ(ReadExeGUID(*bounded).size(), 1024u);
}

TEST(TFontCache, ReadersAndANewShowOnOtherThreads) {
  std::atomic<bool> stop{false};
  std::atomic<int32_t> found{0};
  std::thread reader([&] {
    while (!stop) {
      // Holding the reference keeps the cache alive while its glyph is read, even if the main
      // thread drops it meanwhile.
      if (TRef<TGlyphCache> cache = FontCache->FindCache(u"Busy:"))
        if (cache->FindGlyph(1)) ++found;
    }
  });
  for (int32_t i = 0; i < 200; ++i) {
    // Each number is a new identity, so the caches are dropped again and again while the reader
    // looks them up.
    FontCache->SetExeGUID(IntToStrW(i));
    TRef<TGlyphCache> cache = FontCache->AddCache(u"Busy:");
    cache->AddGlyph({{u"Busy:", 1, 10}, 0, 5, 0, 5, 10, 2, 12, 0}, TPath{});
  }
  stop = true;
  reader.join();
  EXPECT_TRUE(FontCache->FindCache(u"Busy:")->FindGlyph(1));
}

TEST(TFontCache, ACacheIsFoundByNameOnlyOnceItIsLoaded) {
  // The slide host's font callback: a description the font cache has is not
  // loaded again. A finder that saw a cache before its glyphs were in would
  // fail a valid stored text.
  constexpr int32_t Glyphs = 300, Rounds = 40;
  std::vector<TGlyphRecord> records;
  for (int32_t g = 0; g < Glyphs; ++g) records.push_back(Square(static_cast<uint16_t>(g), 4, 10));
  TOwned<TMemoryStream> stream(GlyphCacheStream(u"Loading:", records));
  std::atomic<bool> stop{false};
  std::atomic<int32_t> complete{0}, incomplete{0};
  std::thread finder([&] {
    while (!stop) {
      TRef<TGlyphCache> cache = FontCache->FindCache(u"Loading:");
      if (!cache) continue;
      // Both the count and the last glyph are checked, so a cache seen with part of its glyphs
      // counts as incomplete.
      if (cache->GlyphCount() == Glyphs && cache->FindGlyph(Glyphs - 1))
        ++complete;
      else
        ++incomplete;
    }
  });
  for (int32_t round = 0; round < Rounds; ++round) {
    FontCache->SetExeGUID(u"loading " + IntToStrW(round));  // no cache left
    // Taken before the load, so a find that comes before the wait below starts already ends it.
    // The wait gives up after 1000 steps of 1 ms.
    const int32_t before = complete;
    stream->SetPosition(0);
    // The reference NewCache returns ends with this statement; finding the cache afterwards relies
    // on the font cache holding its own.
    FontCache->NewCache()->LoadFromStream(*stream);
    // Let the finder see the loaded cache before the next round drops it.
    for (int32_t wait = 0; wait < 1000 && complete == before; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  finder.join();
  EXPECT_EQ(incomplete, 0);
  // Without one complete sighting, the absence of incomplete ones would prove nothing.
  EXPECT_GT(complete, 0);
}

TEST(CreateCachedVectorText, TwoCreatorsOfAFontNotYetCachedShareOneCache) {
  // Both threads vectorize in a font the cache does not have yet; a text
  // whose glyphs went into a cache that look-ups do not find fails once it
  // is written and loaded back.
  TFakeVectorizerScope fake;
  // The threads meet only by chance at the critical moment, hence the many rounds; five failures
  // are enough to stop.
  constexpr int32_t Rounds = 2000;
  int32_t failed = 0;
  for (int32_t round = 0; round < Rounds && failed < 5; ++round) {
    // A new identity empties the font cache, so in each round both threads start without the font.
    FontCache->SetExeGUID(u"race " + IntToStrW(round));
    std::atomic<int32_t> ready{0};
    TOwned<TCachedVectorText> texts[2];
    auto create = [&](int32_t i) {
      TFontParams font = DefaultFontParams;
      font.Face = u"Race";
      ++ready;
      // Spins until both threads are here, so that the two creations overlap as closely as
      // possible.
      while (ready < 2) {
      }
      // Each thread fills its own element and both are joined before the reads, so no lock is
      // needed. The reversed text makes them ask for the glyphs in opposite order.
      texts[i].Reset(CreateCachedVectorText(font, {i == 0 ? u"ab" : u"ba"}));
    };
    std::thread first(create, 0), second(create, 1);
    first.join();
    second.join();
    EXPECT_EQ(FontCache->CacheCount(), 1) << "round " << round;
    for (TOwned<TCachedVectorText>& text : texts) {
      TOwned<TMemoryStream> stream(New<TMemoryStream>());
      text->WriteToStream(*stream);
      // A loaded text knows its fonts by name only, so the metrics call throws if a glyph went
      // into a cache the look-up does not find.
      TOwned<TCachedVectorText> loaded(LoadCachedVectorText(*stream, {}));
      try {
        TGlyphMetrics m;
        for (int32_t g = 0; g < loaded->GetGlyphCount(0); ++g) loaded->GetGlyphMetrics(0, g, m);
      } catch (const EGlyphCacheError& e) {
        ++failed;
        ADD_FAILURE() << "round " << round << ": " << e.what();
      }
    }
  }
  EXPECT_EQ(failed, 0);
}

TEST(CreateCachedVectorText, FillsTheFontCacheAndDrawsAsTheInstalledFonts) {
  TFakeVectorizerScope fake;
  FontCache->SetExeGUID(u"{created}");
  TFontParams font = DefaultFontParams;
  font.Face = u"Fake";
  TOwned<TCachedVectorText> text(CreateCachedVectorText(font, {u"ab", u"abc"}));
  EXPECT_EQ(text->LineCount, 2);
  ASSERT_EQ(text->Lines[1].Pointers.size(), 3u);
  EXPECT_EQ(text->Lines[1].Pointers[2].X, 20);
  EXPECT_EQ(text->Lines[1].Pointers[2].FontDesc, u"Fake:");
  TRef<TGlyphCache> cache = FontCache->FindCache(u"Fake:");
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->GlyphCount(), 3) << "one glyph per index: the second line reuses the first's";

  // Written, loaded and drawn, it gives the picture of the installed fonts.
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  text->WriteToStream(*stream);
  TOwned<TCachedVectorText> loaded(LoadCachedVectorText(*stream, {}));
  TOwned<TTextProducer> producer(New<TTextProducer>());
  producer->SetText(loaded.Release(), true);
  TOwned<TImage> cached(producer->Produce(0xFFFFFFFF, 0, 1));
  // The same producer, colours and lines, but without the font cache, so the two pictures should
  // differ only if caching changed something.
  producer->SetText(CreateSimpleVectorText(font, {u"ab", u"abc"}), true);
  TOwned<TImage> simple(producer->Produce(0xFFFFFFFF, 0, 1));
  // A fatal check, as the rows below are read from both pictures with the first one's width and
  // height.
  ASSERT_EQ(cached->Width(), simple->Width());
  ASSERT_EQ(cached->Height(), simple->Height());
  TBitmap* a = cached->Store()->GetBitmap(0, A8R8G8B8);
  TBitmap* b = simple->Store()->GetBitmap(0, A8R8G8B8);
  std::vector<TColorARGB> rowA(static_cast<size_t>(cached->Width())), rowB(rowA.size());
  for (int32_t y = 0; y < cached->Height(); ++y) {
    a->GetPixels32(rowA, 0, 0, y, cached->Width());
    b->GetPixels32(rowB, 0, 0, y, cached->Width());
    EXPECT_EQ(rowA, rowB) << "row " << y;
  }
}

}  // namespace
