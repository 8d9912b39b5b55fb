// The GDI text element: one line of text cut into runs of one font each by the
// font replacer, the runs put into visual order for bidirectional text, each
// run shaped with GetCharacterPlacementW into glyphs, and each glyph answered
// with its font, index, ABC widths and pen position. Characters no installed
// font covers are drawn as the "L" of "Wingdings", one glyph per character.
//
// Used by one thread at a time. Device contexts come from OnGetDC/OnReleaseDC
// when both are set (the vectorizer's one screen context under its lock), else
// from the screen for each call.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "kxFontRuns.h"
#include "kxTextElementEx.h"
#include "kxTextRuns.h"
#include "winPlacement.h"

class TWinTextElement : public TTextElementEx {
public:
  // A size that is not above 0 becomes 8 points.
  TWinTextElement(const TFontParams& font, uint8_t direction);

  void GetTextMetrics(TTextMetricsRec& metrics) override;
  int32_t GetCaretX(int32_t index) override;
  bool IsInsideCluster(int32_t index) override;
  int32_t GetUnderlineSize() override;
  int32_t GetUnderlinePosition() override;
  int32_t MeasureRange(int32_t start, int32_t count) override;
  void GetBounds(TTextBounds& bounds) override;
  TTextElement* CreateSubElement(int32_t start, int32_t count) override;
  void GetDrawRect(const TPoint& origin, TRect& rect) override;
  int32_t GetGlyphCount() override { return FGlyphCount; }
  void GetGlyph(int32_t index, TGlyphInfo& info) override;
  // Inserts count characters of source from sourceStart (1-based) before index
  // and lays the line out again (arguments out of range are brought into it).
  virtual void Insert(int32_t index, const WideString& source, int32_t sourceStart, int32_t count);

  const WideString& Text() const { return FText; }
  const std::vector<TTextRun>& Runs() const { return FRuns; }

  // Asked before a run in a substitute font is accepted: (text, start, accept, covered, font, count).
  TRunEvent OnCheckFont;
  TMethod<HDC()> OnGetDC;
  TMethod<void(HDC dc)> OnReleaseDC;

protected:
  void Dispose() override;

private:
  // What GetGlyph needs of a run, placed alone once and kept.
  struct TRunGlyphs {
    bool Ready = false;
    TTextMetricsRec Metrics;
    std::vector<int32_t> PenX;  // per glyph of the alone placement, from the run's start
    std::vector<ABC> Widths;    // empty when GDI could not give them
    std::vector<int32_t> Advances;
    int32_t Total = 0;
  };

  // The placement of the whole line in one run's font, with the glyphs' widths;
  // runs in the same font share it within one layout.
  struct TLinePlacement {
    TFontParams Font;
    bool Valid = false;
    TPlacement Placement;
    std::vector<ABC> Widths;  // per glyph
  };

  void Relayout();
  void AddRun(const WideString& text, int32_t start, bool& accept, bool covered, const TFontParams& font,
              int32_t count);
  void Layout();
  void LayoutRun(HDC dc, TTextRun& run, int32_t x0, bool alone, bool endsLine);
  void LayoutAlone(HDC dc, TTextRun& run, int32_t x0, bool endsLine);
  void LayoutInLine(HDC dc, TTextRun& run, int32_t x0);
  const TLinePlacement& LinePlacement(HDC dc, const TTextRun& run);
  void Bear(int64_t x, int32_t adv, const ABC& abc);
  void MeasureMetrics();
  WideString ShapedText(const TTextRun& run) const;
  WideChar DirectionMark() const;
  const TRunGlyphs& RunGlyphs(size_t run);

  WideString FText;
  std::vector<TTextRun> FRuns;
  std::vector<TRunGlyphs> FRunGlyphs;
  std::vector<TLinePlacement> FLinePlacements;  // while a line is laid out
  bool FMeasured = false;
  TTextMetricsRec FMetrics;
  int32_t FUnderlineSize = 0, FUnderlinePosition = 0;
  TTextBounds FBounds;
  std::vector<int32_t> FCaretX;
  std::vector<int32_t> FCharToGlyph;
  std::vector<uint16_t> FGlyphs;
  int32_t FGlyphCount = 0;
  int64_t* FLeft = nullptr;  // while a line is laid out: its bearings so far
  int64_t* FRight = nullptr;
};
