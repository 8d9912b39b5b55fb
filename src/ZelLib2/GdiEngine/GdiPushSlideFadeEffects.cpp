/*
 * Draws the push, slide and fade frames between two inputs into the output. The constructor turns
 * the kind into a position range; RenderAt cuts each position to a whole number q and passes it to
 * the renderer for the kind. Push and slide see the picture as lines along their axis: Bands gives
 * the line ranges for q, CopyLines copies them, and CellsReadAt marks the cells of the same
 * ranges, so the two must stay in step. The fade blends whole rows through BlendBytes and carries
 * a row parity between frames.
 */
#include "GdiPushSlideFadeEffects.h"

#include <algorithm>
#include <cstring>

#include "AffinnLoops.h"
#include "SysBilinearUtils.h"
#include "kxSaturate.h"

// Set from the start, so a fade drawn before SelectBlendKernel runs has a function to call.
TBlendBytesProc BlendBytes = BlendRowsPlain;

void SelectBlendKernel() { BlendBytes = RowBlendOf(SpanKernel()); }

TGdiPushSlideFadeEffects::TGdiPushSlideFadeEffects(TGdiEffSurface* output, TGdiEffSurface* first,
                                                   TGdiEffSurface* second, TKind kind)
    : TGdiEffect(output, first, second), FKind(kind) {
  const int32_t last = std::max(Lines() - 1, 0);
  switch (kind) {
    case Fade: SetEffectRange(0, 256); break;
    // These two run downward: the incoming picture begins at output line q, which moves from the
    // last line to 0.
    case SlideFromRight:
    case SlideFromTop: SetEffectRange(static_cast<float>(last), 0); break;
    default: SetEffectRange(0, static_cast<float>(last)); break;
  }
  // A slide's first frame starts from the outgoing picture.
  if (kind == SlideFromLeft || kind == SlideFromRight || kind == SlideFromBottom || kind == SlideFromTop)
    CopyLines(SecondDIB(), 0, 0, Lines());
}

bool TGdiPushSlideFadeEffects::Vertical() const {
  return FKind == PushVertical || FKind == SlideFromBottom || FKind == SlideFromTop;
}

int32_t TGdiPushSlideFadeEffects::Lines() const { return Vertical() ? FOutput->Height() : FOutput->Width(); }

void TGdiPushSlideFadeEffects::CopyLines(const TEffDIB& source, int32_t from, int32_t to, int32_t count) {
  // The output's line count bounds source and target alike, so an input must be no smaller than
  // the output. A count that is too long is cut, but a negative start copies nothing.
  count = std::min({count, Lines() - from, Lines() - to});
  if (count <= 0 || from < 0 || to < 0) return;
  TEffDIB& out = OutputDIB();
  if (Vertical()) {
    const size_t bytes = static_cast<size_t>(out.Width()) * 3;
    for (int32_t k = 0; k < count; ++k)
      std::memcpy(out.Bits() + (to + k) * out.Stride(), source.Bits() + (from + k) * source.Stride(), bytes);
    return;
  }
  const size_t bytes = static_cast<size_t>(count) * 3;
  for (int32_t r = 0; r < out.Height(); ++r)
    std::memcpy(out.Bits() + r * out.Stride() + to * 3, source.Bits() + r * source.Stride() + from * 3, bytes);
}

void TGdiPushSlideFadeEffects::RenderAt(float position) {
  FPosition = TruncToInt32(position);
  FOutput->SetAllDirty();
  if (FKind == Fade)
    RenderFade(FPosition);
  else if (FKind == PushHorizontal || FKind == PushVertical)
    RenderPush(FPosition);
  else
    RenderSlide(FPosition);
}

TGdiPushSlideFadeEffects::TLineBands TGdiPushSlideFadeEffects::Bands(int32_t q) const {
  // The push and the slides from the left or bottom show the first input's
  // last q + 1 lines in front; the other slides its first n - q lines behind.
  const int32_t n = Lines();
  switch (FKind) {
    case PushHorizontal:
    case PushVertical: return {n - 1 - q, q + 1, 0, n - q - 1};
    case SlideFromLeft:
    case SlideFromBottom: return {n - 1 - q, q + 1, q, n - q};
    default: return {0, n - q, 0, q + 1};
  }
}

void TGdiPushSlideFadeEffects::RenderPush(int32_t q) {
  const TLineBands b = Bands(q);
  CopyLines(FirstDIB(), b.FirstFrom, 0, b.FirstCount);
  CopyLines(SecondDIB(), b.SecondFrom, q + 1, b.SecondCount);
}

// Both bands include output line q, and the second input, copied last, holds it. Swapping the
// copies would change that line.
void TGdiPushSlideFadeEffects::RenderSlide(int32_t q) {
  const TLineBands b = Bands(q);
  if (FKind == SlideFromLeft || FKind == SlideFromBottom) {
    CopyLines(FirstDIB(), b.FirstFrom, 0, b.FirstCount);
    CopyLines(SecondDIB(), b.SecondFrom, q, b.SecondCount);
  } else {
    CopyLines(FirstDIB(), b.FirstFrom, q, b.FirstCount);
    CopyLines(SecondDIB(), b.SecondFrom, 0, b.SecondCount);
  }
}

void TGdiPushSlideFadeEffects::MarkLineCells(int32_t from, int32_t count, std::vector<uint8_t>& cells) const {
  // CopyLines reads no line past the last.
  const int32_t n = Lines(), last = std::min(n, SaturatedSum(from, count)) - 1;
  // last is inclusive, so a count of 0 leaves it below from and nothing is marked.
  from = std::max(from, 0);
  if (last < from) return;
  const int32_t columns = FOutput->GetColumnCount(), rows = FOutput->GetRowCount();
  // Vertically the lines are memory rows: picture rows H - 1 - line.
  const int32_t lo = Vertical() ? n - 1 - last : from, hi = Vertical() ? n - 1 - from : last;
  // The columns or rows of cells k0 .. k1 hold them.
  const int32_t k0 = lo / 8, k1 = std::min(hi / 8, (Vertical() ? rows : columns) - 1);
  // For example, 20 vertical lines with from 0 and count 5 are picture rows 15 to 19, which gives
  // cell rows 1 and 2.
  if (k0 > k1) return;
  const size_t width = static_cast<size_t>(columns), k = static_cast<size_t>(k0), span = static_cast<size_t>(k1 - k0 + 1);
  // Cells are stored row after row, so whole cell rows are one stretch, while columns need a fill
  // in each row.
  if (Vertical()) {
    std::fill_n(cells.begin() + static_cast<ptrdiff_t>(k * width), span * width, 1);
    return;
  }
  for (size_t r = 0; r < static_cast<size_t>(rows); ++r)
    std::fill_n(cells.begin() + static_cast<ptrdiff_t>(r * width + k), span, 1);
}

void TGdiPushSlideFadeEffects::CellsReadAt(float position, std::vector<uint8_t>& first,
                                           std::vector<uint8_t>& second) const {
  // The fade leaves both vectors as the caller filled them.
  if (FKind == Fade) return;
  const TLineBands b = Bands(TruncToInt32(position));
  // MarkLineCells only sets ones, so old marks must go first.
  std::fill(first.begin(), first.end(), 0);
  std::fill(second.begin(), second.end(), 0);
  MarkLineCells(b.FirstFrom, b.FirstCount, first);
  MarkLineCells(b.SecondFrom, b.SecondCount, second);
}

void TGdiPushSlideFadeEffects::RenderFade(int32_t q) {
  TEffDIB &out = OutputDIB(), &a = FirstDIB(), &b = SecondDIB();
  const int32_t bytes = SaturateToInt32(int64_t{out.Width()} * 3);
  const bool full = FFirstInput->FullUpdate || FSecondInput->FullUpdate;
  if (full) {
    FFirstInput->MarkDirty({0, 0, a.Width(), a.Height()});
    FSecondInput->MarkDirty({0, 0, b.Width(), b.Height()});
  }
  // Every row, or every other picture row: the odd ones while the parity is
  // clear, which are the rows the drawer's alternate-row blit sends with the
  // parity it has after this frame.
  // From the bottom row up, the order of the rows in memory, which the
  // processor fetches ahead.
  const int32_t step = full ? 1 : 2, start = full ? 0 : (FRowParity ? 0 : 1);
  // With 6 rows and the parity clear, this blends rows 5, 3 and 1; the next frame blends 4, 2 and
  // 0. Skipped rows keep their earlier pixels.
  for (int32_t y = out.Height() - 1; y >= start; --y)
    if ((y - start) % step == 0) BlendBytes(out.Row(y), a.Row(y), b.Row(y), q, bytes);
  // Flips after full frames too.
  FRowParity = !FRowParity;
}

TGdiPush::TGdiPush(TGdiEffSurface* output, int32_t axis, TGdiEffSurface* second, TGdiEffSurface* first)
    : TGdiPushSlideFadeEffects(output, first, second, axis == 2 ? PushVertical : PushHorizontal) {}

namespace {
// These numbers differ from the TKind values (2 is the right here, SlideFromRight is 6), so a cast
// cannot replace the switch.
TGdiPushSlideFadeEffects::TKind SlideKind(int32_t from) {
  switch (from) {
    case 2: return TGdiPushSlideFadeEffects::SlideFromRight;
    case 3: return TGdiPushSlideFadeEffects::SlideFromBottom;
    case 4: return TGdiPushSlideFadeEffects::SlideFromTop;
    default: return TGdiPushSlideFadeEffects::SlideFromLeft;
  }
}
}  // namespace

TGdiSlide::TGdiSlide(TGdiEffSurface* output, int32_t from, TGdiEffSurface* second, TGdiEffSurface* first)
    : TGdiPushSlideFadeEffects(output, first, second, SlideKind(from)) {}

TGdiFade::TGdiFade(TGdiEffSurface* output, TGdiEffSurface* second, TGdiEffSurface* first)
    : TGdiPushSlideFadeEffects(output, first, second, Fade) {}
