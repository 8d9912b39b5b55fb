/*
 * Keeps glyph outlines in per-font caches and resolves the glyphs of stored vector texts against
 * them. Outlines arrive either from a stream through TGlyphCache::LoadFromStream or from the
 * installed fonts through CreateCachedVectorText. A stored glyph carries just its font
 * description, index, size and pen position; Resolve finds the outline on first use and keeps a
 * reference, so the font's cache must be loaded before the text is measured or drawn. TFontCache
 * holds its lock while it takes a glyph cache's lock, and nothing here nests them the other way
 * round. kxGlyphCacheInitialize has to run before FontCache is used.
 */
#include "kxGlyphCache.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <limits>
#include <utility>

#include "kxLog.h"
#include "kxSaturate.h"
#include "qpStringUtils.h"

// Null outside the span between kxGlyphCacheInitialize and kxGlyphCacheFinalize; Resolve and
// CreateCachedVectorText must run within it.
TFontCache* FontCache = nullptr;

// --- Reading show data -----------------------------------------------------------------

namespace {

// Minimal sizes of the records, for the check of a count against the bytes left.
constexpr int64_t GlyphRecordBytes = 2 + 3 * 4 + 2 * 4 + 4 + 4;  // without its points
constexpr int64_t PointBytes = 3 * 4;
// X, size, glyph index and description length: 14 bytes, the least a glyph reference takes when
// its description is empty.
constexpr int64_t PointerBytes = 4 + 4 + 2 + 4;                // without its description
// A line without glyphs is still its 4-byte glyph count.
constexpr int64_t LineBytes = 4;

[[noreturn]] void Damaged(const char* what) { throw EStreamReadError(Exception::Fmt("Damaged glyph data: %s", what)); }

// A count of records read from the stream: within 0..bound and, when the
// stream knows its size, no more records of recordBytes than the bytes left.
int32_t ReadCount(TStream& stream, int32_t bound, int64_t recordBytes, const char* what) {
  const int32_t count = stream.ReadInteger();
  if (count < 0 || count > bound) Damaged(what);
  // A negative size means the stream cannot tell its length; then only the bound applies and a
  // short stream shows up in the later reads.
  const int64_t size = stream.GetSize();
  // The product is formed in 64 bits so that a large count cannot wrap past the check. With 100
  // bytes left, 8 points of 12 bytes (96) pass and 9 (108) are refused.
  if (size >= 0 && static_cast<int64_t>(count) * recordBytes > size - stream.GetPosition()) Damaged(what);
  return count;
}

// An int32 length in UTF-16 code units (within 0..bound and the bytes left), then the units.
WideString ReadText(TStream& stream, int32_t bound, const char* what) {
  const int32_t length = ReadCount(stream, bound, 2, what);
  WideString text(static_cast<size_t>(length), u'\0');
  // The string already has its full length, and the units are stored from position 1, as string
  // positions are 1-based here. Fewer units than asked for would leave zeros at the end, so that
  // counts as a failure.
  if (stream.ReadWideChars(text, 1, length) != length) throw EStreamReadError(Exception::Fmt("Short read of %s", what));
  return text;
}

WideString ReadDescription(TStream& stream, const char* what) { return ReadText(stream, MaxFontDescriptionLength, what); }

bool KnownCommand(int32_t command) {
  return command == PathMove || command == PathLine || command == PathQuadratic || command == PathCubic ||
         command == PathEndFigure;
}

void ReadPath(TStream& stream, TPath& path) {
  const int32_t count = ReadCount(stream, MaxGlyphPoints, PointBytes, "point count");
  // Allocated only after ReadCount has held the count against the bound and the bytes left.
  // Points.size() and Count are equal for a loaded path.
  path.Points.resize(static_cast<size_t>(count));
  path.Count = count;
  for (TPathPoint& p : path.Points) {
    p.X = stream.ReadSingle();
    p.Y = stream.ReadSingle();
    p.Command = stream.ReadInteger();
    if (!KnownCommand(p.Command)) Damaged("path command");
    // NaN or infinity would survive the scaling in GetGlyphPath and reach whoever draws the path.
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) Damaged("path point");
  }
}

}  // namespace

// --- TGlyphCache ----------------------------------------------------------------------

WideString TGlyphCache::FontName() {
  TLockGuard<TCriticalSection> guard(*FLock);
  return FFontName;
}

void TGlyphCache::SetFontName(const WideString& name) {
  TLockGuard<TCriticalSection> guard(*FLock);
  FFontName = name;
}

int32_t TGlyphCache::GlyphCount() {
  TLockGuard<TCriticalSection> guard(*FLock);
  return static_cast<int32_t>(FGlyphs.size());
}

// The caller holds FLock. A second glyph with the same index is still appended and gets its own
// list index, but FindGlyph goes on answering the first.
int32_t TGlyphCache::AddLocked(TRef<TGlyphData> data) {
  const int32_t index = static_cast<int32_t>(FGlyphs.size());
  FFirst.emplace(data->Info.ID.Glyph, index);  // keeps the first of an index
  FGlyphs.push_back(std::move(data));
  return index;
}

void TGlyphCache::LoadFromStream(TStream& stream) {
  // Read into a list of our own and published with the name in one step, so
  // that FindCache never answers a cache that is still loading (a reader
  // would then miss glyphs that the stream holds).
  std::vector<TRef<TGlyphData>> glyphs;
  WideString name = FontName();  // kept when the stream fails before its name
  try {
    const int32_t count = ReadCount(stream, MaxCachedGlyphs, GlyphRecordBytes, "glyph count");
    name = ReadDescription(stream, "font name");
    // The reservation cannot exceed MaxCachedGlyphs, which ReadCount has enforced.
    glyphs.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) glyphs.push_back(ReadGlyph(stream, name));
  } catch (...) {
    // If the failure came before the name was read, name is still the old one, and the cache ends
    // up with that name and no glyphs.
    Publish(name, glyphs);  // a damaged stream keeps the glyphs read before
    throw;
  }
  Publish(name, glyphs);
}

// The records carry no font description, so each glyph gets the one from the stream's head. The
// reads must keep the order of WriteGlyphCacheStream.
TRef<TGlyphData> TGlyphCache::ReadGlyph(TStream& stream, const WideString& name) {
  auto data = MakeRef<TGlyphData>();
  TGlyphInfo& info = data->Info;
  info.ID.FontDesc = name;
  info.ID.Glyph = stream.ReadWord();
  info.A = stream.ReadInteger();
  info.B = stream.ReadInteger();
  info.C = stream.ReadInteger();
  info.Ascent = stream.ReadInteger();
  info.Descent = stream.ReadInteger();
  info.ID.Size = stream.ReadSingle();
  // The outline is scaled by pointer size / this size.
  if (!(info.ID.Size > 0) || !std::isfinite(info.ID.Size)) Damaged("glyph size");
  ReadPath(stream, data->Path);
  return data;
}

void TGlyphCache::Publish(const WideString& name, std::vector<TRef<TGlyphData>>& glyphs) {
  // Built before the lock is taken, to keep the locked part down to one assignment and two swaps.
  // For glyph indexes 5, 7, 5 the map holds 5 -> 0 and 7 -> 1, the same first-wins rule as
  // AddLocked.
  std::unordered_map<uint16_t, int32_t> first;
  for (size_t i = 0; i < glyphs.size(); ++i) first.emplace(glyphs[i]->Info.ID.Glyph, static_cast<int32_t>(i));
  TLockGuard<TCriticalSection> guard(*FLock);
  FFontName = name;
  // The list and the map must change under the same lock, because FindGlyph uses the map's value
  // as a position in the list without a further check. The old glyphs move to the caller's vector
  // and are released after the lock.
  FGlyphs.swap(glyphs);
  FFirst.swap(first);
}

TRef<TGlyphData> TGlyphCache::FindGlyph(uint16_t glyph, int32_t* index) {
  TLockGuard<TCriticalSection> guard(*FLock);
  const auto it = FFirst.find(glyph);
  if (index) *index = it == FFirst.end() ? -1 : it->second;
  return it == FFirst.end() ? TRef<TGlyphData>() : FGlyphs[static_cast<size_t>(it->second)];
}

// Does not look for an existing glyph of that index; callers ask FindGlyph first.
TRef<TGlyphData> TGlyphCache::AddGlyph(const TGlyphInfo& info, const TPath& path, int32_t* index) {
  auto data = MakeRef<TGlyphData>();
  data->Info = info;
  // Points may be longer than Count, since GetGlyphPath grows a path's buffer and never shrinks
  // it. With 100 points and a Count of 30, only the first 30 are copied; a negative Count copies
  // none.
  data->Path.Points.assign(path.Points.begin(), path.Points.begin() + std::clamp<int64_t>(path.Count, 0, static_cast<int64_t>(path.Points.size())));
  data->Path.Count = static_cast<int32_t>(data->Path.Points.size());
  TLockGuard<TCriticalSection> guard(*FLock);
  KX_ASSERT_MSG(info.ID.FontDesc == FFontName, "TGlyphCache.AddGlyph: the glyph is of another font");
  const int32_t i = AddLocked(data);
  if (index) *index = i;
  return data;
}

// --- TFontCache -----------------------------------------------------------------------

TRef<TGlyphCache> TFontCache::FindLocked(const WideString& fontDesc, int32_t* index) {
  // The caller holds FLock. FontName takes each cache's own lock in turn, so the search sees a
  // cache's old or new name, never a half-written one.
  for (size_t i = 0; i < FCaches.size(); ++i)
    if (FCaches[i]->FontName() == fontDesc) {
      if (index) *index = static_cast<int32_t>(i);
      return FCaches[i];
    }
  if (index) *index = -1;
  return {};
}

TRef<TGlyphCache> TFontCache::AddLocked(const WideString& fontDesc) {
  auto cache = MakeRef<TGlyphCache>();
  // Named before it is appended, so it is in the list under its final name from the start.
  cache->SetFontName(fontDesc);
  FCaches.push_back(cache);
  return cache;
}

TRef<TGlyphCache> TFontCache::FindCache(const WideString& fontDesc, int32_t* index) {
  TLockGuard<TCriticalSection> guard(*FLock);
  return FindLocked(fontDesc, index);
}

TRef<TGlyphCache> TFontCache::AddCache(const WideString& fontDesc) {
  TLockGuard<TCriticalSection> guard(*FLock);
  // Appends even when the name is already present; look-ups then keep answering the earlier cache.
  return AddLocked(fontDesc);
}

TRef<TGlyphCache> TFontCache::FindOrAddCache(const WideString& fontDesc) {
  TLockGuard<TCriticalSection> guard(*FLock);
  // Search and append share one hold of the lock. Calling FindCache and then AddCache would let
  // another thread add the same font in between.
  TRef<TGlyphCache> cache = FindLocked(fontDesc, nullptr);
  return cache ? cache : AddLocked(fontDesc);
}

TRef<TGlyphCache> TFontCache::NewCache() { return AddCache(WideString()); }

void TFontCache::SetExeGUID(const WideString& id) {
  std::vector<TRef<TGlyphCache>> dropped;
  {
    TLockGuard<TCriticalSection> guard(*FLock);
    if (id == FExeGUID) return;
    FExeGUID = id;
    // The references move to a local declared outside the locked block, so the caches are
    // destroyed after the lock is released.
    dropped.swap(FCaches);
  }
  // Released outside the lock; readers holding a cache keep it alive.
}

WideString TFontCache::ExeGUID() {
  TLockGuard<TCriticalSection> guard(*FLock);
  return FExeGUID;
}

int32_t TFontCache::CacheCount() {
  TLockGuard<TCriticalSection> guard(*FLock);
  return static_cast<int32_t>(FCaches.size());
}

// --- TCachedVectorText ----------------------------------------------------------------

TCachedVectorText::TCachedVectorText(int32_t lineCount) : Lines(static_cast<size_t>(std::max(lineCount, 0))) {
  // Clamped like the size of Lines, so both agree: -3 gives LineCount 0 and no lines.
  LineCount = std::max(lineCount, 0);
}

// The reference points into Lines and is valid only until that line's Pointers are resized.
TGlyphPointer& TCachedVectorText::Pointer(int32_t line, int32_t glyph) {
  KX_ASSERT_MSG(line >= 0 && static_cast<size_t>(line) < Lines.size(), "TCachedVectorText: line out of range");
  std::vector<TGlyphPointer>& pointers = Lines[static_cast<size_t>(line)].Pointers;
  KX_ASSERT_MSG(glyph >= 0 && static_cast<size_t>(glyph) < pointers.size(), "TCachedVectorText: glyph out of range");
  return pointers[static_cast<size_t>(glyph)];
}

const TGlyphData& TCachedVectorText::Resolve(TGlyphPointer& pointer) {
  // Once resolved, a pointer no longer asks the font cache, so the text keeps its outlines even
  // after SetExeGUID has dropped the caches.
  if (pointer.Data) return *pointer.Data;
  TRef<TGlyphCache> cache = FontCache->FindCache(pointer.FontDesc);
  if (!cache) {
    GetLog()->Add(u"Font " + pointer.FontDesc + u" not found");
    throw EGlyphCacheError("Font " + WideToAnsiCopy(pointer.FontDesc, 1, MaxFontDescriptionLength) + " not found");
  }
  // A miss leaves Data null, so the next call looks again and can succeed if the font has been
  // loaded meanwhile.
  pointer.Data = cache->FindGlyph(pointer.Glyph);
  if (!pointer.Data) {
    GetLog()->Add(u"Glyph " + pointer.FontDesc + u" " + IntToStrW(pointer.Glyph) + u" not found");
    throw EGlyphCacheError("Glyph " + WideToAnsiCopy(pointer.FontDesc, 1, MaxFontDescriptionLength) + " " +
                           std::to_string(pointer.Glyph) + " not found");
  }
  return *pointer.Data;
}

int32_t TCachedVectorText::GetGlyphCount(int32_t line) {
  KX_ASSERT_MSG(line >= 0 && static_cast<size_t>(line) < Lines.size(), "TCachedVectorText: line out of range");
  return static_cast<int32_t>(Lines[static_cast<size_t>(line)].Pointers.size());
}

void TCachedVectorText::GetGlyphMetrics(int32_t line, int32_t glyph, TGlyphMetrics& m) {
  TGlyphPointer& pointer = Pointer(line, glyph);
  const TGlyphInfo& info = Resolve(pointer).Info;
  // X comes from the pointer, because the cached glyph is shared by every place that uses it and
  // its own X says nothing about this line.
  m = {info.A, info.B, info.C, info.Advance, info.Ascent, info.Descent, info.Height, pointer.X};
}

void TCachedVectorText::GetGlyphPath(int32_t line, int32_t glyph, TPath& path) {
  TGlyphPointer& pointer = Pointer(line, glyph);
  const TGlyphData& data = Resolve(pointer);
  // Cached sizes are above 0 (checked at load; a vectorizer's glyph of size 0 keeps its outline).
  const float factor = data.Info.ID.Size > 0 ? pointer.Size / data.Info.ID.Size : 1.0f;
  const int32_t count = data.Path.Count;
  // The buffer only grows, so one TPath can serve many glyphs without reallocating; Count, not
  // Points.size(), tells how many points are valid.
  if (path.Points.size() < static_cast<size_t>(count)) path.Points.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const TPathPoint& p = data.Path.Points[static_cast<size_t>(i)];
    // An outline cached at 12 points and drawn at 24 has factor 2, so point (3, 5) becomes (6,
    // 10). The command is copied unchanged.
    path.Points[static_cast<size_t>(i)] = {p.X * factor, p.Y * factor, p.Command};
  }
  path.Count = count;
}

void TCachedVectorText::WriteToStream(TStream& stream) const {
  // The reader takes this as the number of lines that follow, while the loop below runs over
  // Lines, so the two must be equal.
  stream.WriteInteger(LineCount);
  stream.WriteInteger(Font.Ascent);
  stream.WriteInteger(Font.Descent);
  stream.WriteSingle(Font.UnderlinePosition);
  stream.WriteSingle(Font.UnderlineSize);
  stream.WriteSingle(Font.StrikeOutPosition);
  stream.WriteSingle(Font.StrikeOutSize);
  for (const TGlyphLine& line : Lines) {
    stream.WriteInteger(static_cast<int32_t>(line.Pointers.size()));
    for (const TGlyphPointer& p : line.Pointers) {
      // Data is not written; a text read back resolves its glyphs from the font cache again. The
      // field order must match LoadCachedVectorText.
      stream.WriteInteger(p.X);
      stream.WriteSingle(p.Size);
      stream.WriteWord(p.Glyph);
      stream.WriteInteger(static_cast<int32_t>(p.FontDesc.size()));
      stream.WriteWideString(p.FontDesc);
    }
  }
}

TCachedVectorText* LoadCachedVectorText(TStream& stream, const TFontCallback& onFont) {
  stream.SetPosition(0);
  const int32_t lineCount = ReadCount(stream, MaxStoredLines, LineBytes, "line count");
  // Owned until Release at the end, so an exception from a read or from onFont frees the partly
  // filled text.
  TOwned<TCachedVectorText> text(New<TCachedVectorText>(lineCount));
  text->Font.Ascent = stream.ReadInteger();
  text->Font.Descent = stream.ReadInteger();
  text->Font.UnderlinePosition = stream.ReadSingle();
  text->Font.UnderlineSize = stream.ReadSingle();
  text->Font.StrikeOutPosition = stream.ReadSingle();
  text->Font.StrikeOutSize = stream.ReadSingle();
  for (TGlyphLine& line : text->Lines) {
    const int32_t count = ReadCount(stream, MaxStoredLineGlyphs, PointerBytes, "glyph count");
    line.Pointers.resize(static_cast<size_t>(count));
    for (TGlyphPointer& p : line.Pointers) {
      p.X = stream.ReadInteger();
      p.Size = stream.ReadSingle();
      // The size is a factor for each point in GetGlyphPath, so NaN and infinity are refused here.
      if (!std::isfinite(p.Size)) Damaged("glyph size");
      p.Glyph = stream.ReadWord();
      p.FontDesc = ReadDescription(stream, "font description");
      // Called while the stream is still being read, once per glyph, so the same font is reported
      // repeatedly, and also when a later read fails.
      if (onFont) onFont(p.FontDesc);
    }
  }
  return text.Release();
}

TCachedVectorText* CreateCachedVectorText(TFontParams& params, const std::vector<WideString>& lines) {
  TOwned<TVectorizer> vectorizer(CreateVectorizer ? CreateVectorizer() : nullptr);
  if (!vectorizer) throw ETextProducerError("No vectorizer is installed");
  // Changes the caller's params, and must come before the metrics and the elements, which are all
  // taken from the final face.
  if (!vectorizer->IsTrueType(params)) params.Face = DefaultFontParams.Face;
  TOwned<TCachedVectorText> text(New<TCachedVectorText>(SaturateToInt32(static_cast<int64_t>(lines.size()))));
  vectorizer->GetFontMetrics(params, text->Font);
  TPath path;
  for (size_t i = 0; i < lines.size(); ++i) {
    const WideString& line = lines[i];
    TOwned<TTextElementEx> element(
        vectorizer->CreateTextElement(params, line, 1, SaturateToInt32(static_cast<int64_t>(line.size()))));
    std::vector<TGlyphPointer>& pointers = text->Lines[i].Pointers;
    const int32_t count = element->GetGlyphCount();
    pointers.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t j = 0; j < count; ++j) {
      TGlyphInfo info;
      element->GetGlyph(j, info);
      // The cache is chosen by the glyph's own font description, not by params: glyphs of one line
      // may come from different fonts and then go to different caches.
      TRef<TGlyphCache> cache = FontCache->FindOrAddCache(info.ID.FontDesc);
      TRef<TGlyphData> data = cache->FindGlyph(info.ID.Glyph);
      if (!data) {
        // A glyph without an outline is cached with an empty path, so it is found next time and
        // not vectorized again. Count must be reset because path still belongs to the previous
        // glyph.
        if (!vectorizer->GetGlyphOutline(info.ID, path)) path.Count = 0;
        data = cache->AddGlyph(info, path);
      }
      // Data is set at once, so Resolve needs no look-up for a text made here.
      pointers.push_back({info.ID.Glyph, info.ID.FontDesc, info.X, info.ID.Size, data});
    }
  }
  return text.Release();
}

// --- Show identity ---------------------------------------------------------------------

WideString ReadExeGUID(TStream& stream) { return ReadText(stream, MaxExeGUIDLength, "show identity"); }

// --- Writer of glyph-cache streams -----------------------------------------------------

void WriteGlyphCacheStream(TStream& stream, const WideString& fontDesc, const std::vector<TGlyphRecord>& glyphs) {
  // Counts are written as they are, without the bounds that LoadFromStream applies on reading.
  stream.WriteInteger(static_cast<int32_t>(glyphs.size()));
  stream.WriteInteger(static_cast<int32_t>(fontDesc.size()));
  stream.WriteWideString(fontDesc);
  for (const TGlyphRecord& g : glyphs) {
    stream.WriteWord(g.Glyph);
    for (int32_t v : {g.A, g.B, g.C, g.Ascent, g.Descent}) stream.WriteInteger(v);
    stream.WriteSingle(g.Size);
    // Count decides how many points follow, so it must not exceed Points.size().
    stream.WriteInteger(g.Path.Count);
    for (int32_t i = 0; i < g.Path.Count; ++i) {
      const TPathPoint& p = g.Path.Points[static_cast<size_t>(i)];
      stream.WriteSingle(p.X);
      stream.WriteSingle(p.Y);
      stream.WriteInteger(p.Command);
    }
  }
}

// --- Unit -----------------------------------------------------------------------------

void kxGlyphCacheInitialize() { FontCache = New<TFontCache>(); }

// Glyphs that texts have already resolved stay alive through their own references; unresolved ones
// can no longer be looked up.
void kxGlyphCacheFinalize() { FreeAndNil(FontCache); }
