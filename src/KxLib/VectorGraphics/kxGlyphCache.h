// Glyph outlines stored in a show, the process-wide font cache they are read
// into, and the stored vector text whose glyphs come from that cache.
//
// A glyph-cache stream (the show's "VectTextCache: " + font description entry,
// written by the authoring program; little-endian):
//   int32 glyph count n, int32 name length m, m UTF-16 code units of the font
//   description; then n records: uint16 glyph, int32 A, B, C, int32 ascent,
//   descent, float32 size (points the outline was taken at), int32 point count
//   k, k x (float32 x, float32 y, int32 command).
// A stored vector text stream ("VectTxt2: " names):
//   int32 line count, int32 ascent, descent, float32 underline position,
//   underline size, strike-out position, strike-out size; per line int32 glyph
//   count, per glyph int32 x, float32 size, uint16 glyph, int32 description
//   length and its UTF-16 code units.
// Both are show data: every count and length is checked against the bytes the
// stream still holds and a fixed bound before anything is allocated; damaged
// data raises EStreamReadError.
//
// Threads: the font cache and every glyph cache lock themselves; a lookup
// answers a reference, so a cache dropped by SetExeGUID stays alive for the
// readers that hold it. A TCachedVectorText is used by one thread at a time.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "kxMethod.h"
#include "kxTextProducer2.h"
#include "kxTextVectorizer.h"
#include "qpStreams.h"
#include "qpThreads2.h"
#include "qpTypes.h"

// A stored text that names a font or glyph missing from the font cache: a
// failure of that text (its placeholder), not of the program.
KX_COMMON_EXCEPTION(EGlyphCacheError, TCommonException);

// Bounds of the stored streams, far above what texts need.
inline constexpr int32_t MaxCachedGlyphs = 65536;         // records of one glyph cache
inline constexpr int32_t MaxGlyphPoints = 1 << 20;        // points of one outline
inline constexpr int32_t MaxFontDescriptionLength = 1024; // code units of a font description
inline constexpr int32_t MaxStoredLines = 65536;          // lines of a stored text
inline constexpr int32_t MaxStoredLineGlyphs = 1 << 20;   // glyphs of one stored line
inline constexpr int32_t MaxExeGUIDLength = 1024;         // code units of a show identity

// One cached glyph; never changed once added.
class TGlyphData : public TCommonRefObject {
public:
  TGlyphInfo Info;  // Advance, Height and X are 0 for a loaded glyph
  TPath Path;       // at Info.ID.Size
};

class TGlyphCache : public TCommonRefObject {
public:
  // Reads a glyph-cache stream from the current position; its name becomes
  // FontName and its glyphs replace the cache's, both in one step when the
  // reading ends, so FindCache finds a cache by that name only once it is
  // loaded. A short or damaged stream raises EStreamReadError; the glyphs
  // read before it failed are kept.
  void LoadFromStream(TStream& stream);
  // The first glyph of that index, null when missing; index -1 then.
  TRef<TGlyphData> FindGlyph(uint16_t glyph, int32_t* index = nullptr);
  // Stores copies; asserts that the info's font description is FontName.
  TRef<TGlyphData> AddGlyph(const TGlyphInfo& info, const TPath& path, int32_t* index = nullptr);

  WideString FontName();
  void SetFontName(const WideString& name);
  int32_t GlyphCount();

private:
  int32_t AddLocked(TRef<TGlyphData> data);
  static TRef<TGlyphData> ReadGlyph(TStream& stream, const WideString& name);
  // Name and glyphs replace the cache's under the lock; glyphs is left with the old ones.
  void Publish(const WideString& name, std::vector<TRef<TGlyphData>>& glyphs);

  TOwned<TCriticalSection> FLock{New<TCriticalSection>()};
  std::vector<TRef<TGlyphData>> FGlyphs;
  std::unordered_map<uint16_t, int32_t> FFirst;  // glyph index -> first list index
  WideString FFontName;
};

class TFontCache : public TCommonObject {
public:
  // Exact, case-sensitive comparison of FontName, first match; null and -1 when missing.
  TRef<TGlyphCache> FindCache(const WideString& fontDesc, int32_t* index = nullptr);
  // A new empty cache of that name, appended.
  TRef<TGlyphCache> AddCache(const WideString& fontDesc);
  // The cache of that name (as FindCache), or a new empty one appended when
  // there is none, in one step: two threads vectorizing a font not yet cached
  // share one cache, which later look-ups find.
  TRef<TGlyphCache> FindOrAddCache(const WideString& fontDesc);
  // A new unnamed empty cache, appended (the caller loads it).
  TRef<TGlyphCache> NewCache();
  // Another identity than the current one (exact comparison) is stored and
  // drops every cache; the same keeps them.
  void SetExeGUID(const WideString& id);
  WideString ExeGUID();
  int32_t CacheCount();

private:
  TRef<TGlyphCache> FindLocked(const WideString& fontDesc, int32_t* index);
  TRef<TGlyphCache> AddLocked(const WideString& fontDesc);

  TOwned<TCriticalSection> FLock{New<TCriticalSection>()};
  std::vector<TRef<TGlyphCache>> FCaches;
  WideString FExeGUID;
};

// The process-wide font cache, between the unit's start-up and shut-down.
extern TFontCache* FontCache;

// One glyph of a stored line.
struct TGlyphPointer {
  uint16_t Glyph = 0;
  WideString FontDesc;
  int32_t X = 0;     // pen position in the line
  float Size = 0;    // points
  TRef<TGlyphData> Data;  // the cached glyph, found on first use
};

struct TGlyphLine {
  std::vector<TGlyphPointer> Pointers;
};

// A vector text whose glyphs come from the font cache. A glyph whose font or
// index the cache lacks raises EGlyphCacheError (and is logged) when it is
// first measured or drawn.
class TCachedVectorText : public TVectorText {
public:
  // lineCount empty lines.
  explicit TCachedVectorText(int32_t lineCount);

  int32_t GetGlyphCount(int32_t line) override;
  // The cached outline scaled by pointer size / cached size.
  void GetGlyphPath(int32_t line, int32_t glyph, TPath& path) override;
  // The cached glyph's metrics with the pointer's X.
  void GetGlyphMetrics(int32_t line, int32_t glyph, TGlyphMetrics& metrics) override;

  void WriteToStream(TStream& stream) const;

  std::vector<TGlyphLine> Lines;

private:
  TGlyphPointer& Pointer(int32_t line, int32_t glyph);
  const TGlyphData& Resolve(TGlyphPointer& pointer);
};

// Called with the font description of every glyph reference read, so that the
// caller can load that font's glyph cache before the text is drawn.
using TFontCallback = TMethod<void(const WideString& fontDesc)>;

// Reads a stored vector text from the stream's start; the caller owns the
// result. A short or damaged stream raises EStreamReadError.
TCachedVectorText* LoadCachedVectorText(TStream& stream, const TFontCallback& onFont);
// Vectorizes the lines with the installed fonts, filling the font cache with
// their glyphs. A font that is not TrueType is replaced by DefaultFontParams'
// face in params. Raises ETextProducerError when there is no vectorizer.
TCachedVectorText* CreateCachedVectorText(TFontParams& params, const std::vector<WideString>& lines);

// The show identity that the show's "ExeGUID" entry holds (int32 length in
// UTF-16 code units, then the characters), read from the stream's position,
// for TFontCache::SetExeGUID. A length below 0, above MaxExeGUIDLength or
// beyond the stream's bytes, or a short stream, raises EStreamReadError.
WideString ReadExeGUID(TStream& stream);

// One glyph record of a glyph-cache stream, and the writer of such streams
// (the authoring program's form; used for fixtures and round trips).
struct TGlyphRecord {
  uint16_t Glyph = 0;
  int32_t A = 0, B = 0, C = 0;
  int32_t Ascent = 0, Descent = 0;
  float Size = 0;
  TPath Path;
};
void WriteGlyphCacheStream(TStream& stream, const WideString& fontDesc, const std::vector<TGlyphRecord>& glyphs);

void kxGlyphCacheInitialize();
void kxGlyphCacheFinalize();
