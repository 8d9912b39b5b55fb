/*
 * Lays out one line of text with GDI and answers questions about its glyphs, carets and bounds.
 * Insert changes the text and rebuilds the layout: the font replacer reports runs to AddRun, and
 * Layout then places them and fills the glyph list, the caret positions and the bounds. Most
 * answers read those arrays, while font metrics and the details of each run's glyphs are fetched
 * on first use. FRuns is in visual order after a layout of several runs, and FGlyphs and
 * FRunGlyphs follow that order.
 */
#include "winTextElement.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "kxSaturate.h"
#include "qpSysInfo.h"
#include "winFontSubstitute.h"
#include "winFontUtils.h"
#include "winTextAPI.h"

namespace {

constexpr WideChar RightToLeftOverride = 0x202E;
constexpr WideChar LeftToRightOverride = 0x202D;
// The value of a bearing before any glyph was seen. It loses against a real bearing in the
// minimum, and the sums are in 64 bits, so adding an advance to it does not overflow.
constexpr int64_t NoBearing = std::numeric_limits<int32_t>::max();
constexpr char GlyphClassRightToLeft = 2;

int32_t ScreenDpiY() {
  // The replacer's resolution comes first, so that runs are drawn at the one their fallback sizes
  // were matched at.
  if (FontReplacer) return FontReplacer->DpiY();
  int32_t x = 0, y = 0;
  GetScreenDPI(x, y);
  return y;
}

HFONT RunFont(const TFontParams& font) { return CreateFontFromParams(font.Face, ScreenDpiY(), font.Style, font.Size); }

int32_t AdvanceOf(const TPlacement& p, int32_t glyph) {
  // Negative advances count as 0, so the pen never moves back, and a position outside the array
  // adds nothing.
  return glyph >= 0 && static_cast<size_t>(glyph) < p.Advances.size() ? std::max(p.Advances[static_cast<size_t>(glyph)], 0) : 0;
}

uint16_t GlyphOf(const TPlacement& p, int32_t glyph) {
  return glyph >= 0 && glyph < p.GlyphCount ? p.Glyphs[static_cast<size_t>(glyph)] : 0;
}

// The ABC widths of the first count glyphs; the advance as the black box where GDI gives none.
std::vector<ABC> WidthsOf(HDC dc, const TPlacement& p, int32_t count) {
  std::vector<ABC> widths(static_cast<size_t>(count));
  if (!CheckedGetCharABCWidthsI(dc, p.Glyphs, 0, count, widths.data()))
    for (int32_t g = 0; g < count; ++g) widths[static_cast<size_t>(g)] = ABC{0, static_cast<UINT>(AdvanceOf(p, g)), 0};
  return widths;
}

}  // namespace

// The element's context for a scope.
class TElementDC {
public:
  TElementDC(const TMethod<HDC()>& get, const TMethod<void(HDC)>& release) : FRelease(release) {
    // The callbacks are used only as a pair. With just one of them set, the element takes the
    // screen context and releases it itself.
    FOwn = !(get && release);
    FDC = FOwn ? GetDC(nullptr) : get();
  }
  ~TElementDC() {
    if (FOwn)
      ReleaseDC(nullptr, FDC);
    else
      FRelease(FDC);
  }
  TElementDC(const TElementDC&) = delete;
  TElementDC& operator=(const TElementDC&) = delete;
  HDC Get() const { return FDC; }

private:
  TMethod<void(HDC)> FRelease;
  bool FOwn;
  HDC FDC;
};

TWinTextElement::TWinTextElement(const TFontParams& font, uint8_t direction) : TTextElementEx(font) {
  // Written as a negation so that a NaN size is replaced as well as zero and negative ones.
  if (!(FFont.Size > 0)) FFont.Size = DefaultFontSize;
  FDirection = direction;
}

void TWinTextElement::Dispose() {
  FRuns = {};
  FRunGlyphs = {};
  FGlyphs = {};
  TTextElementEx::Dispose();
}

// The mark forces the direction of the whole text. For another direction 0 is returned, and
// PlaceText then puts nothing in front.
WideChar TWinTextElement::DirectionMark() const {
  if (FDirection == DirectionRightToLeft) return RightToLeftOverride;
  if (FDirection == DirectionLeftToRight) return LeftToRightOverride;
  return 0;
}

WideString TWinTextElement::ShapedText(const TTextRun& run) const {
  if (run.Covered) return FText.substr(static_cast<size_t>(run.Start), static_cast<size_t>(run.Length));
  // An uncovered run gets one letter for each of its characters, so character indices stay the
  // same as in FText. AddRun gives such a run the matching face.
  return WideString(static_cast<size_t>(run.Length), u'L');
}

// --- Text and runs ------------------------------------------------------------

void TWinTextElement::Insert(int32_t index, const WideString& source, int32_t sourceStart, int32_t count) {
  const TInsertSpan span = ClampInsert(static_cast<int32_t>(FText.size()), index,
                                       static_cast<int32_t>(source.size()), sourceStart, count);
  FText.insert(static_cast<size_t>(span.At), source, static_cast<size_t>(span.SourceStart),
               static_cast<size_t>(span.Count));
  // Fonts, visual order and carets can change anywhere in the line after an insertion, so
  // everything is computed again.
  Relayout();
}

void TWinTextElement::Relayout() {
  FLength = static_cast<int32_t>(FText.size());
  FRuns.clear();
  FRunGlyphs.clear();
  FGlyphs.clear();
  FGlyphCount = 0;
  FBounds = {};
  FCharToGlyph.assign(static_cast<size_t>(FLength), 0);
  // One entry more than there are characters: the last is the caret at the end of the line.
  FCaretX.assign(static_cast<size_t>(FLength) + 1, 0);
  if (FLength == 0 || !FontReplacer) return;
  // The runs arrive through AddRun during this call, so FRuns is complete when Layout starts.
  FontReplacer->SplitRuns(FText, 1, TRunEvent::Of<&TWinTextElement::AddRun>(this), FFont, FLength);
  Layout();
}

void TWinTextElement::AddRun(const WideString& text, int32_t start, bool& accept, bool covered,
                             const TFontParams& font, int32_t count) {
  accept = true;
  // The check may refuse a covered run by clearing accept, which goes back to the caller by
  // reference. An uncovered run is not offered to it and so is accepted.
  if (covered && OnCheckFont) OnCheckFont(text, start, accept, covered, font, count);
  if (!accept || count <= 0) return;
  TTextRun run;
  run.Font = font;
  // Positions arrive 1-based, while runs are stored with 0-based starts.
  run.Start = start - 1;
  run.Length = count;
  run.Covered = covered;
  if (!covered) run.Font.Face = u"Wingdings";
  FRuns.push_back(run);
}

// --- Layout -------------------------------------------------------------------

void TWinTextElement::Layout() {
  if (FText.empty() || FRuns.empty()) return;
  FBounds = {};
  int64_t left = NoBearing, right = NoBearing;
  // Bear updates these locals through the members while runs are laid out. They are set back to
  // null at the end because the locals die with this call.
  FLeft = &left;
  FRight = &right;
  TElementDC dc(OnGetDC, OnReleaseDC);
  if (FRuns.size() == 1) {
    TSelectedFont font(dc.Get(), RunFont(FRuns[0].Font));
    LayoutRun(dc.Get(), FRuns[0], 0, true, true);
  } else {
    // Logical order serves as the visual order if the line cannot be placed.
    std::vector<int32_t> visual(static_cast<size_t>(FLength));
    for (int32_t i = 0; i < FLength; ++i) visual[static_cast<size_t>(i)] = i;
    {
      TSelectedFont font(dc.Get(), RunFont(FFont));
      TPlacement p;
      if (PlaceText(dc.Get(), FText, DirectionMark(), PlaceLineFlags, p) && p.Order.size() == visual.size())
        visual = p.Order;
    }
    // A run whose characters are not neighbours on screen cannot be given one x position, so runs
    // are cut at the jumps before they are sorted from left to right.
    CutRunsAtOrderJumps(FRuns, visual);
    SortRunsVisually(FRuns, visual);
    int32_t x0 = 0;
    // The kept placements belong to this text only, so they are dropped before and after the loop.
    FLinePlacements.clear();
    for (size_t k = 0; k < FRuns.size(); ++k) {
      TSelectedFont font(dc.Get(), RunFont(FRuns[k].Font));
      LayoutRun(dc.Get(), FRuns[k], x0, false, k + 1 == FRuns.size());
      x0 = SaturatedSum(x0, FRuns[k].Width);
    }
    FLinePlacements.clear();
  }
  int64_t advance = 0;
  for (const TTextRun& run : FRuns) advance += run.Width;
  // A line without glyphs keeps its bearings at 0.
  FBounds.LeftBearing = left == NoBearing ? 0 : SaturateToInt32(left);
  FBounds.RightBearing = right == NoBearing ? 0 : SaturateToInt32(right);
  FBounds.Advance = SaturateToInt32(advance);
  // Bearings lie inside the advance: with advance 30, left 1 and right 2 the ink is 27 wide. A
  // negative bearing makes the ink wider than the advance.
  FBounds.InkWidth = SaturateToInt32(advance - FBounds.LeftBearing - FBounds.RightBearing);
  FGlyphCount = static_cast<int32_t>(FGlyphs.size());
  // Sized after the cutting, so that each final run has an entry. The entries are empty, and
  // RunGlyphs fills them when asked.
  FRunGlyphs.assign(FRuns.size(), TRunGlyphs{});
  FLeft = FRight = nullptr;
}

// The bearings after a glyph at x of advance adv: the leftmost ink, and the
// gap from the rightmost ink to the end of the advance so far.
void TWinTextElement::Bear(int64_t x, int32_t adv, const ABC& abc) {
  *FLeft = std::min(*FLeft, x + abc.abcA);
  *FRight = std::min(*FRight + adv, static_cast<int64_t>(abc.abcC));
}

void TWinTextElement::LayoutRun(HDC dc, TTextRun& run, int32_t x0, bool alone, bool endsLine) {
  // A run that cannot be placed keeps these zeros and takes no room in the line.
  run.GlyphCount = 0;
  run.Width = 0;
  if (alone)
    LayoutAlone(dc, run, x0, endsLine);
  else
    LayoutInLine(dc, run, x0);
}

void TWinTextElement::LayoutAlone(HDC dc, TTextRun& run, int32_t x0, bool endsLine) {
  TPlacement p;
  if (!PlaceText(dc, ShapedText(run), DirectionMark(), PlaceRunFlags, p) || p.Order.empty()) return;
  // GDI may return more glyphs than characters point at. The count starts after the highest
  // position used and goes on over following glyphs that are not 0: order 0, 1, 1 gives 2, and one
  // more non-zero glyph makes it 3.
  int32_t count = *std::max_element(p.Order.begin(), p.Order.end()) + 1;
  while (count < p.GlyphCount && p.Glyphs[static_cast<size_t>(count)] != 0) ++count;
  count = std::clamp(count, 0, p.GlyphCount);
  const int32_t base = static_cast<int32_t>(FGlyphs.size());
  std::vector<int32_t> penBefore(static_cast<size_t>(count) + 1, 0);
  const std::vector<ABC> widths = WidthsOf(dc, p, count);
  for (int32_t g = 0; g < count; ++g) {
    const int32_t adv = AdvanceOf(p, g);
    // The right bearing is carried along: after glyphs of advance 10 with C widths 2 and -1 it is
    // first 2, then the smaller of 12 and -1.
    Bear(static_cast<int64_t>(x0) + penBefore[static_cast<size_t>(g)], adv, widths[static_cast<size_t>(g)]);
    penBefore[static_cast<size_t>(g) + 1] = SaturatedSum(penBefore[static_cast<size_t>(g)], adv);
    FGlyphs.push_back(p.Glyphs[static_cast<size_t>(g)]);
  }
  run.GlyphCount = count;
  run.Width = penBefore[static_cast<size_t>(count)];
  // A cluster's advance: its glyph and the glyphs after it that no character maps to.
  std::vector<bool> mapped(static_cast<size_t>(count) + 1, false);
  for (int32_t v : p.Order)
    if (v >= 0 && v < count) mapped[static_cast<size_t>(v)] = true;
  // With advances 8, 3, 7 and characters mapped to glyphs 0 and 2 only, the cluster at 0 is 11
  // wide.
  auto clusterAdvance = [&](int32_t g) {
    int32_t end = g + 1;
    while (end < count && !mapped[static_cast<size_t>(end)]) ++end;
    return penBefore[static_cast<size_t>(end)] - penBefore[static_cast<size_t>(g)];
  };
  for (int32_t i = 0; i < run.Length; ++i) {
    // With no glyphs g is 0, and clusterAdvance would read past penBefore, so both uses below test
    // count first.
    const int32_t g = std::clamp(p.Order[static_cast<size_t>(i)], 0, std::max(count - 1, 0));
    const size_t c = static_cast<size_t>(run.Start + i);
    FCharToGlyph[c] = base + g;
    const bool rtl = p.Classes[static_cast<size_t>(i)] == GlyphClassRightToLeft || FDirection == DirectionRightToLeft;
    // The caret before a right-to-left character stands at the right edge of its cluster, that of
    // a left-to-right one at the left edge.
    FCaretX[c] = x0 + penBefore[static_cast<size_t>(g)] + (rtl && count > 0 ? clusterAdvance(g) : 0);
    // The caret at the end of the line lies on the other side of the last character: for a
    // right-to-left cluster of width 8 at x 0, the character's caret is 8 and the end is 0.
    if (endsLine && i + 1 == run.Length)
      FCaretX[c + 1] = FCaretX[c] + (count > 0 ? (rtl ? -clusterAdvance(g) : clusterAdvance(g)) : 0);
  }
}

// Places the whole line in the run's font, so that letters at the edges of the run are shaped with
// their neighbours. Covered runs in the same font share the result. The reference holds only until
// the next call, which may clear or grow the vector.
const TWinTextElement::TLinePlacement& TWinTextElement::LinePlacement(HDC dc, const TTextRun& run) {
  auto same = [&](const TLinePlacement& l) {
    return run.Covered && l.Font.Face == run.Font.Face && l.Font.Style == run.Font.Style && l.Font.Size == run.Font.Size;
  };
  const auto found = std::find_if(FLinePlacements.begin(), FLinePlacements.end(), same);
  if (found != FLinePlacements.end()) return *found;
  TLinePlacement line;
  line.Font = run.Font;
  WideString text = FText;
  if (!run.Covered) text.replace(static_cast<size_t>(run.Start), static_cast<size_t>(run.Length), ShapedText(run));
  TPlacement& p = line.Placement;
  // A failed placement is kept too, with Valid false, so other covered runs in that font do not
  // repeat the call.
  line.Valid = PlaceText(dc, text, DirectionMark(), PlaceLineFlags, p) && p.Order.size() == text.size();
  if (line.Valid) line.Widths = WidthsOf(dc, p, p.GlyphCount);
  // An uncovered run's text is its own: its placement is not shared.
  if (!run.Covered) FLinePlacements.clear();
  FLinePlacements.push_back(std::move(line));
  return FLinePlacements.back();
}

void TWinTextElement::LayoutInLine(HDC dc, TTextRun& run, int32_t x0) {
  const TLinePlacement& line = LinePlacement(dc, run);
  if (!line.Valid) return;
  const TPlacement& p = line.Placement;
  auto widthsOf = [&](int32_t glyph) {
    if (glyph < 0 || glyph >= p.GlyphCount) return ABC{0, 0, 0};
    return line.Widths[static_cast<size_t>(glyph)];
  };
  const int32_t first = run.Start, last = run.Start + run.Length - 1;
  auto order = [&](int32_t c) { return p.Order[static_cast<size_t>(c)]; };
  // Glyphs, one per cluster, from the run's visual left end.
  const bool forward = order(first) <= order(last);
  const int32_t base = static_cast<int32_t>(FGlyphs.size());
  for (int32_t k = 0; k < run.Length; ++k) {
    const int32_t c = forward ? first + k : last - k;
    // Neighbouring characters with the same position share one glyph. For positions 5, 4, 4 the
    // loop runs from the last character, adds two glyphs and maps the characters to 1, 0, 0,
    // counted from base.
    if (k == 0 || order(c) != order(forward ? c - 1 : c + 1)) FGlyphs.push_back(GlyphOf(p, order(c)));
    FCharToGlyph[static_cast<size_t>(c)] = static_cast<int32_t>(FGlyphs.size()) - 1;
  }
  run.GlyphCount = static_cast<int32_t>(FGlyphs.size()) - base;
  // Bearings, width and carets, one cluster at a time in logical order.
  std::vector<int32_t> before(static_cast<size_t>(run.Length), 0);
  int32_t s = 0;
  for (int32_t c = first; c <= last; ++c) {
    if (c == first || order(c) != order(c - 1)) {
      // The advance of the clusters logically before this one. With positions 5, 4, 4 and cluster
      // advances 6 and 9 the entries are 0, 6, 6 and the run is 15 wide.
      before[static_cast<size_t>(c - first)] = s;
      const int32_t adv = AdvanceOf(p, order(c));
      Bear(static_cast<int64_t>(x0) + s, adv, widthsOf(order(c)));
      s = SaturatedSum(s, adv);
    } else {
      before[static_cast<size_t>(c - first)] = before[static_cast<size_t>(c - first - 1)];
    }
  }
  run.Width = s;
  auto rtl = [&](int32_t c) { return p.Classes[static_cast<size_t>(c)] == GlyphClassRightToLeft; };
  for (int32_t c = first; c <= last; ++c) {
    const int32_t b = before[static_cast<size_t>(c - first)];
    // Right-to-left carets are measured back from the right edge: the same example at x0 0 gives
    // 15, 9, 9, and the entry after the run gets 0.
    FCaretX[static_cast<size_t>(c)] = rtl(c) ? x0 + s - b : x0 + b;
  }
  // This entry is also the first caret of the logically next run, so the one of the two laid out
  // later sets it.
  FCaretX[static_cast<size_t>(last) + 1] = rtl(last) ? x0 : x0 + s;
}

// --- Answers ------------------------------------------------------------------

void TWinTextElement::MeasureMetrics() {
  if (FMeasured) return;
  TElementDC dc(OnGetDC, OnReleaseDC);
  TSelectedFont font(dc.Get(), RunFont(FFont));
  GetTextMetricsRec(dc.Get(), FMetrics);
  OUTLINETEXTMETRICA otm;
  std::memset(&otm, 0, sizeof otm);
  // GDI reads the size field before it fills the structure. For a font without outline metrics the
  // call returns 0, and the underline values stay as they were.
  otm.otmSize = sizeof otm;
  if (GetOutlineTextMetricsA(dc.Get(), sizeof otm, &otm) != 0) {
    FUnderlineSize = static_cast<int32_t>(otm.otmsUnderscoreSize);
    FUnderlinePosition = otm.otmsUnderscorePosition;
  }
  // Set whether or not the calls succeeded, so the font is asked once. The values are those of the
  // requested font, not of the fallbacks in the line.
  FMeasured = true;
}

void TWinTextElement::GetTextMetrics(TTextMetricsRec& metrics) {
  MeasureMetrics();
  metrics = FMetrics;
}

int32_t TWinTextElement::GetUnderlineSize() {
  MeasureMetrics();
  return FUnderlineSize;
}

int32_t TWinTextElement::GetUnderlinePosition() {
  MeasureMetrics();
  return FUnderlinePosition;
}

int32_t TWinTextElement::GetCaretX(int32_t index) {
  if (FCaretX.empty()) return 0;
  // Index 0 is the caret before the first character and FLength the one at the end; anything
  // outside is clamped to these.
  return FCaretX[static_cast<size_t>(std::clamp(index, 0, static_cast<int32_t>(FCaretX.size()) - 1))];
}

bool TWinTextElement::IsInsideCluster(int32_t index) {
  if (index < 2 || index > FLength) return false;
  // The index is 1-based. With the map 0, 1, 1, index 3 compares entries 2 and 1 and is inside a
  // cluster, while index 2 is not.
  return FCharToGlyph[static_cast<size_t>(index) - 1] == FCharToGlyph[static_cast<size_t>(index) - 2];
}

void TWinTextElement::GetBounds(TTextBounds& bounds) { bounds = FBounds; }

int32_t TWinTextElement::MeasureRange(int32_t start, int32_t count) {
  int32_t pos = std::max(start, 1) - 1;
  // A start past the end or a negative count makes this zero or less, and the width is 0.
  int64_t remaining = std::min<int64_t>(count, static_cast<int64_t>(FLength) - pos);
  int64_t width = 0;
  TElementDC dc(OnGetDC, OnReleaseDC);
  while (remaining > 0) {
    // The run is searched anew for each part, since FRuns may be in visual order while the range
    // advances logically. With runs of 4 and 6 characters, start 3 and count 4 are measured as 2
    // and 2.
    const auto run = std::find_if(FRuns.begin(), FRuns.end(), [&](const TTextRun& r) {
      return r.Start <= pos && pos < r.Start + r.Length;
    });
    // Characters of a refused run belong to no run, and the measuring ends at the first of them.
    if (run == FRuns.end()) break;
    const int32_t part = static_cast<int32_t>(std::min<int64_t>(remaining, run->Start + run->Length - pos));
    const WideString shaped = ShapedText(*run);
    TSelectedFont font(dc.Get(), RunFont(run->Font));
    SIZE size{0, 0};
    if (GetTextExtentPoint32W(dc.Get(), reinterpret_cast<LPCWSTR>(shaped.data() + (pos - run->Start)), part, &size))
      width += size.cx;
    pos += part;
    remaining -= part;
  }
  return SaturateToInt32(width);
}

TTextElement* TWinTextElement::CreateSubElement(int32_t start, int32_t count) {
  TWinTextElement* element = New<TWinTextElement>(FFont, FDirection);
  element->OnGetDC = OnGetDC;
  element->OnReleaseDC = OnReleaseDC;
  // The context callbacks are set before this, because Insert lays the text out at once and needs
  // them.
  element->Insert(1, FText, start, count);
  return element;
}

void TWinTextElement::GetDrawRect(const TPoint& origin, TRect& rect) {
  TTextElementEx::GetDrawRect(origin, rect);
  // From Vista on the rectangle is one pixel wider on the right.
  if (GetWindowsVersion() >= wvVistaOrLater) rect.Right = SaturatedSum(rect.Right, 1);
}

const TWinTextElement::TRunGlyphs& TWinTextElement::RunGlyphs(size_t index) {
  TRunGlyphs& glyphs = FRunGlyphs[index];
  if (glyphs.Ready) return glyphs;
  // Set before the work, so a run that cannot be placed is not tried again; its pen positions stay
  // empty and its total 0.
  glyphs.Ready = true;
  const TTextRun& run = FRuns[index];
  TElementDC dc(OnGetDC, OnReleaseDC);
  TSelectedFont font(dc.Get(), RunFont(run.Font));
  GetTextMetricsRec(dc.Get(), glyphs.Metrics);
  TPlacement p;
  // The run is placed without the rest of the line, so its glyph count can differ from the one
  // Layout recorded; GetGlyph allows for that.
  if (!PlaceText(dc.Get(), ShapedText(run), DirectionMark(), PlaceAloneFlags, p)) return glyphs;
  int32_t pen = 0;
  for (int32_t g = 0; g < p.GlyphCount; ++g) {
    glyphs.PenX.push_back(pen);
    glyphs.Advances.push_back(AdvanceOf(p, g));
    pen = SaturatedSum(pen, AdvanceOf(p, g));
  }
  glyphs.Widths.resize(static_cast<size_t>(p.GlyphCount));
  if (!CheckedGetCharABCWidthsI(dc.Get(), p.Glyphs, 0, p.GlyphCount, glyphs.Widths.data())) glyphs.Widths.clear();
  glyphs.Total = pen;
  return glyphs;
}

void TWinTextElement::GetGlyph(int32_t index, TGlyphInfo& info) {
  info = {};
  info.ID.FontDesc = FontDescription(FFont.Face, FFont.Style);
  info.ID.Size = FFont.Size;
  int32_t local = index;
  int64_t x = 0;
  size_t k = 0;
  // Turns the line index into a run and a glyph within it. With runs of 3 and 2 glyphs, index 4
  // becomes glyph 1 of the second run, and x starts at the first run's width.
  for (; k < FRuns.size() && (local < 0 || local >= FRuns[k].GlyphCount); ++k) {
    local -= FRuns[k].GlyphCount;
    x += FRuns[k].Width;
  }
  // For an index out of range the loop has passed all runs, so x is the end of the line; the font
  // fields keep the requested font.
  if (index < 0 || index >= FGlyphCount || k == FRuns.size()) {
    info.X = SaturateToInt32(x);
    return;
  }
  info.ID.Glyph = FGlyphs[static_cast<size_t>(index)];
  const TTextRun& run = FRuns[k];
  info.ID.FontDesc = FontDescription(run.Font.Face, run.Font.Style);
  info.ID.Size = run.Font.Size;
  const TRunGlyphs& glyphs = RunGlyphs(k);
  info.Ascent = glyphs.Metrics.Ascent;
  info.Descent = glyphs.Metrics.Descent;
  if (static_cast<size_t>(local) < glyphs.PenX.size()) {
    x += glyphs.PenX[static_cast<size_t>(local)];
    if (!glyphs.Widths.empty()) {
      const ABC& abc = glyphs.Widths[static_cast<size_t>(local)];
      info.A = abc.abcA;
      info.B = static_cast<int32_t>(abc.abcB);
      info.C = abc.abcC;
    } else {
      // The whole advance goes into B with A and C at 0, so the sum below is still the advance.
      info.B = glyphs.Advances[static_cast<size_t>(local)];
    }
  } else {
    x += glyphs.Total;  // the alone placement has fewer glyphs than the line: no widths
  }
  info.X = SaturateToInt32(x);
  info.Advance = info.A + info.B + info.C;
  info.Height = info.Ascent + info.Descent;
}
