// Font substitution on GDI: one item per face with its character coverage per
// style, and the process-wide replacer that cuts a line into runs of fonts that
// have its characters (the requested font where it covers them, else the first
// fallback of the same pitch class, sized to the requested font's ascent). The
// splitting itself is TRunSplitter's (kxFontRuns).
//
// Every public operation of the replacer runs under its lock, from any thread:
// lines are split one at a time in the whole process. The run callback runs
// inside that lock and may take the vectorizer's lock (never the other way).
#pragma once

#include <windows.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "kxBitUtils.h"
#include "kxFontRuns.h"
#include "qpThreads2.h"

class TFontReplacer;

class TFontItem : public TRunFont {
public:
  TFontItem(TFontReplacer* owner, const TFontParams& params, uint8_t pitchClass);

  // Loads the default glyph and the coverage sets still missing (no style,
  // italic, bold, bold and italic); false, with DefaultChar 63 and DefaultGlyph
  // 3, when one of them fails (a later call loads only what is still missing).
  bool Prepare() override;
  // How many characters from pos on the font draws itself: count when the
  // coverage set has them all, else the leading characters whose placed glyph
  // is not the default glyph. Bad positions answer 0.
  int32_t CoveredCount(int32_t style, const WideString& text, int32_t count, int32_t pos) override;
  // The size in points at which this face's ascent matches the requested font's
  // (kept for the last target and style).
  double MatchSize(const TFontParams& requested) override;

  bool Ready() const { return FReady; }
  bool HasCoverage(int32_t style) const { return static_cast<bool>(FCoverage[style & 3]); }
  uint16_t DefaultChar = 63;
  uint16_t DefaultGlyph = 3;

protected:
  void Dispose() override;

private:
  bool LoadCoverage(int32_t style);
  // A context of the item's own with its font in that style selected, made on
  // first use and kept (the checks of coverage place text often).
  HDC StyleDC(int32_t style);
  bool LoadDefaultGlyph();
  TFontParams StyledParams(int32_t style) const;

  TFontReplacer* FOwner;
  TOwned<TBitSet> FCoverage[4];
  HDC FDC[4] = {};
  HFONT FFont[4] = {};
  HGDIOBJ FPreviousFont[4] = {};
  bool FReady = false;
  bool FHasMatch = false;
  uint8_t FMatchStyle = 0;
  TTextMetricsRec FMatchMetrics;
  double FMatchSize = 0;
};

// Fills a coverage set of 65,536 bits for the font; false when it cannot.
using TCoverageHook = bool (*)(const TFontParams& params, TBitSet& coverage);

class TFontReplacer : public TCommonObject {
public:
  // The fallback faces, in the order they are tried.
  static const char16_t* const FallbackFaces[14];

  // With the screen's vertical resolution; fallbacks are registered by
  // RegisterFallbacks (the unit does it when it starts).
  TFontReplacer();
  void RegisterFallbacks();

  // The item of the face (made and measured on first use), prepared; null when
  // GDI cannot measure the face at all.
  TFontItem* GetItem(const TFontParams& params, bool addToFallbacks);
  // Reports the runs of count characters of text from start (1-based) through
  // onRun. Nothing for an empty text, a count of 0 or a requested font that
  // cannot be measured.
  void SplitRuns(const WideString& text, int32_t start, const TRunEvent& onRun, const TFontParams& requested,
                 int32_t count);
  // Reports the runs of text[p..e] in item and the fallbacks after it.
  void SplitRange(const WideString& text, int32_t p, const TFontParams& requested, TFontItem& item, int32_t e);
  void SetRunCallback(const TRunEvent& onRun);

  std::vector<TFontItem*> Fallbacks();
  int32_t DpiY() const { return FDpiY; }
  TCoverageHook CoverageHook;

protected:
  void Dispose() override;

private:
  TFontItem* AddItem(const TFontParams& params, bool addToFallbacks);
  std::vector<int32_t> VisualOrder(const WideString& text, int32_t start, int32_t count, const TFontParams& font);

  std::unordered_map<WideString, TOwned<TFontItem>> FItems;  // by mapped face
  TRunSplitter FSplitter;                                     // its Fallbacks are the registered items
  TOwned<TSafeCriticalSection> FLock;
  int32_t FDpiY = 96;
};

// The one replacer, made when the unit starts.
extern TFontReplacer* FontReplacer;

void winFontSubstituteInitialize();
void winFontSubstituteFinalize();
