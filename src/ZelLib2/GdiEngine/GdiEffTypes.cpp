/*
 * Holds the pixels of 24-bit surfaces, tracks which 8 by 8 cells of them changed, and copies or
 * blits only what is needed. Drawing code marks cells through rectangles; CopyDirtyTo and the blit
 * methods then read the flags as horizontal runs, pass on the pixels and reset the cells, so
 * marking must come before them. FTouched is shared by the marking, scanning and resetting code
 * and lets an untouched surface skip its cells. The effect base class checks that its three
 * surfaces match in size and clamps a position before a derived class sees it.
 */
#include "GdiEffTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kxDibInfo.h"
#include "kxSaturate.h"
#include "qpCPUInfo.h"
#include "qpExceptions.h"

// The GNU C library picks its copy for the processor when the program loads
// (the widest vector moves it has, string moves for long pieces): there a row
// piece is copied by it.
#if defined(__x86_64__) && !defined(__GLIBC__)
#define KX_ROW_COPY_BY_VECTOR_MOVES 1
#include <emmintrin.h>
#endif
#ifdef KX_HAVE_SSSE3_WIDENING
#include <tmmintrin.h>
#endif

// --- TEffDIB ---------------------------------------------------------------------

TEffDIB::TEffDIB(int32_t width, int32_t height) : FWidth(width), FHeight(height), FStride(0) {
  if (width < 0 || height < 0 || (width > 0 && height > 0 && !DibSizeAllowed(width, height, 24)))
    throw EOutOfMemory("TEffDIB");
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, and (15 + 3) & ~3 gives
  // 16.
  FStride = (static_cast<ptrdiff_t>(width) * 3 + 3) & ~static_cast<ptrdiff_t>(3);
  FBits.assign(static_cast<size_t>(FStride) * static_cast<size_t>(height), 0);
}

TEffDIB* TEffDIB::Copy() const {
  TEffDIB* copy = New<TEffDIB>(FWidth, FHeight);
  copy->FBits = FBits;
  return copy;
}

// The two ranges must not overlap, since memcpy does part or all of the work. With vector moves,
// 100 bytes go as one block of 64, two of 16 and a tail of 4.
void CopyRowBytes(uint8_t* out, const uint8_t* in, size_t bytes) {
#ifdef KX_ROW_COPY_BY_VECTOR_MOVES
  // Every x86-64 processor has SSE2.
  size_t k = 0;
  for (; k + 64 <= bytes; k += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 48), d);
  }
  for (; k + 16 <= bytes; k += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k)));
  std::memcpy(out + k, in + k, bytes - k);
#else
  std::memcpy(out, in, bytes);
#endif
}

// The first byte lands in the lowest bits and the top byte is 0: bytes 11 22 33 (hex) become
// 00332211.
void WidenRowTo32Plain(uint32_t* out, const uint8_t* in, size_t pixels) {
  for (size_t x = 0; x < pixels; ++x, in += 3)
    out[x] = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16;
}

#ifdef KX_HAVE_SSSE3_WIDENING
// Compiled for SSSE3 whatever the rest of the build targets, so it may be called only after the
// processor check in WidenRowTo32.
__attribute__((target("ssse3"))) void WidenRowTo32SSSE3(uint32_t* out, const uint8_t* in, size_t pixels) {
  // Four pixels of each 12 bytes, the fourth byte of each made 0; three loads
  // of 16 bytes give sixteen pixels and never read past the row.
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  size_t x = 0;
  for (; x + 16 <= pixels; x += 16, in += 48) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
    __m128i* o = reinterpret_cast<__m128i*>(out + x);
    _mm_storeu_si128(o, _mm_shuffle_epi8(a, spread));
    // Joins the last 4 bytes of a to the first 12 of b, giving bytes 12 to 27 of the block; the
    // next two lines start at bytes 24 and 36 in the same way.
    _mm_storeu_si128(o + 1, _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread));
    _mm_storeu_si128(o + 2, _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread));
    _mm_storeu_si128(o + 3, _mm_shuffle_epi8(_mm_srli_si128(c, 4), spread));
  }
  // Both pointers already stand past the finished blocks; 0 to 15 pixels are left.
  WidenRowTo32Plain(out + x, in, pixels - x);
}
#endif

void WidenRowTo32(uint32_t* out, const uint8_t* in, size_t pixels) {
#ifdef KX_HAVE_SSSE3_WIDENING
  if (CPUInfo.Features & cfSSSE3) return WidenRowTo32SSSE3(out, in, pixels);
#endif
  WidenRowTo32Plain(out, in, pixels);
}

// --- TGdiEffSurface --------------------------------------------------------------

TRect IntersectSurfaceRects(const TRect& a, const TRect& b) {
  const TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                std::min(a.Bottom, b.Bottom)};
  // Disjoint rectangles would give crossed sides, so an empty result is returned as the default
  // rectangle instead.
  return RectIsEmpty(r) ? TRect{} : r;
}

// The surface owns the picture: the former one is freed, unless the same pointer is passed again.
void TGdiEffSurface::SetDIB(TEffDIB* dib) {
  if (dib != FDIB) {
    Free(FDIB);
    FDIB = dib;
  }
  const int32_t width = dib ? dib->Width() : 0, height = dib ? dib->Height() : 0;
  // A picture of the same size keeps the cells with their flags, so the swap by itself marks
  // nothing dirty.
  if (width == FWidth && height == FHeight && !FCells.empty()) return;
  FWidth = width;
  FHeight = height;
  // A side of 0 pixels has no cells.
  FColumns = width > 0 && height > 0 ? (width - 1) / 8 + 1 : 0;
  // Rounded up so that a partial cell counts: 17 rows give 16 / 8 + 1 = 3.
  FRows = width > 0 && height > 0 ? (height - 1) / 8 + 1 : 0;
  FCells.assign(static_cast<size_t>(FColumns) * static_cast<size_t>(FRows), TGdiCell{});
  FTouched = true;
}

void TGdiEffSurface::Dispose() {
  FreeAndNil(FDIB);
  TCommonObject::Dispose();
}

bool TGdiEffSurface::RowHasDirtyCell(int32_t row) const {
  if (!FTouched) return false;
  for (int32_t column = 0; column < FColumns; ++column)
    if (Cell(column, row).Dirty) return true;
  return false;
}

// FTouched may be false only while the cells are in this reset state. Code that changes a cell has
// to set it, or the change is skipped here and in ForRuns.
void TGdiEffSurface::ResetCells() {
  if (!FTouched) return;
  for (TGdiCell& cell : FCells) cell = {0, 0, -1};
  FTouched = false;
}

void TGdiEffSurface::SetAllDirty() {
  FTouched = true;
  for (TGdiCell& cell : FCells) {
    cell.Dirty = 1;
    cell.Tag = -1;
  }
}

bool TGdiEffSurface::CellRange(const TRect& rect, bool touching, TRect& cells) const {
  const TRect r = IntersectSurfaceRects(rect, {0, 0, FWidth, FHeight});
  if (RectIsEmpty(r)) return false;
  // Touching: every cell the rectangle reaches into; otherwise only the cells
  // that begin inside it (the first column rounded up).
  cells.Left = touching ? r.Left / 8 : (r.Left + 7) / 8;
  cells.Top = touching ? r.Top / 8 : (r.Top + 7) / 8;
  // Rounded up in both modes: a right side of 20 gives 19 / 8 + 1 = 3, so cell 2 is included
  // though it reaches to 24.
  cells.Right = (r.Right - 1) / 8 + 1;
  cells.Bottom = (r.Bottom - 1) / 8 + 1;
  // Without touching, a rectangle inside one cell can hold no cell start: from 3 to 6 the columns
  // run from 1 to 1, which is empty.
  return cells.Left < cells.Right && cells.Top < cells.Bottom;
}

template <class F>
void TGdiEffSurface::ForCells(const TRect& rect, bool touching, F&& f) {
  TRect cells;
  if (!CellRange(rect, touching, cells)) return;
  FTouched = true;
  // Through a pointer to each row's cells: the writes to the cells' bytes
  // could otherwise be the flag's, and every cell would store it again.
  for (int32_t row = cells.Top; row < cells.Bottom; ++row) {
    TGdiCell* line = FCells.data() + Index(0, row);
    for (int32_t column = cells.Left; column < cells.Right; ++column) f(line[column]);
  }
}

void TGdiEffSurface::MarkDirty(const TRect& rect) {
  ForCells(rect, true, [](TGdiCell& c) { c.Dirty = 1; });
}

// Marked cells are sent by BlitCells like dirty ones, but CopyDirtyTo passes over them and its
// reset drops the mark.
void TGdiEffSurface::MarkInvalid(const TRect& rect) {
  ForCells(rect, true, [](TGdiCell& c) { c.Marked = 1; });
}

// A cell that begins left of or above the rectangle keeps its flag, because part of it was not
// covered.
void TGdiEffSurface::ClearDirty(const TRect& rect) {
  ForCells(rect, false, [](TGdiCell& c) { c.Dirty = 0; });
}

void TGdiEffSurface::SetTag(const TRect& rect, int32_t value) {
  ForCells(rect, false, [value](TGdiCell& c) { c.Tag = value; });
}

// Calls f with the longest runs of passing cells within a row, end exclusive: for cells 0 1 1 0 1
// it gets (1, 3) and (4, 5). The early return requires a pass that rejects reset cells.
template <class P, class F>
void TGdiEffSurface::ForRuns(P&& pass, F&& f) const {
  if (!FTouched) return;
  for (int32_t row = 0; row < FRows; ++row) {
    int32_t column = 0;
    while (column < FColumns) {
      if (!pass(Cell(column, row))) {
        ++column;
        continue;
      }
      const int32_t first = column;
      while (column < FColumns && pass(Cell(column, row))) ++column;
      f(row, first, column);
    }
  }
}

void TGdiEffSurface::CopyRect(TEffDIB& destination, const TRect& rect) const {
  if (!FDIB) return;
  // Source and destination share coordinates. Runs of whole cells can reach past the right and
  // bottom sides, so this cut is needed before the rows are copied.
  const TRect r = IntersectSurfaceRects(
      IntersectSurfaceRects(rect, {0, 0, destination.Width(), destination.Height()}), {0, 0, FWidth, FHeight});
  if (RectIsEmpty(r)) return;
  const size_t bytes = static_cast<size_t>(r.Right - r.Left) * 3;
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    std::memcpy(destination.Row(y) + static_cast<ptrdiff_t>(r.Left) * 3,
                static_cast<const TEffDIB*>(FDIB)->Row(y) + static_cast<ptrdiff_t>(r.Left) * 3, bytes);
}

void TGdiEffSurface::CopyDirtyTo(TEffDIB& destination) {
  ForRuns([](const TGdiCell& c) { return c.Dirty != 0; },
          [&](int32_t row, int32_t first, int32_t end) {
            CopyRect(destination, {8 * first, 8 * row, 8 * end, 8 * row + 8});
          });
  ResetCells();
}

// The rectangle is in surface pixels, the clip in target pixels, and x0, y0 is where the surface's
// corner lies on the target. FDIB must not be null, which the callers here check. Having nothing
// to show counts as success.
bool TGdiEffSurface::BlitPart(TBlitTarget& target, TRect rect, int32_t x0, int32_t y0, const TRect& clip) const {
  rect = IntersectSurfaceRects(rect, {0, 0, FWidth, FHeight});
  if (RectIsEmpty(rect)) return true;
  const TRect shown = IntersectSurfaceRects(
      {SaturatedSum(rect.Left, x0), SaturatedSum(rect.Top, y0), SaturatedSum(rect.Right, x0),
       SaturatedSum(rect.Bottom, y0)},
      clip);
  if (RectIsEmpty(shown)) return true;
  // Taking the offset off again finds the source pixel after clipping: with x0 = 100 and a clip
  // starting at 110, reading starts at column 10.
  return target.Blit(*FDIB, shown, shown.Left - x0, shown.Top - y0);
}

// BlitPart stands before "&& ok" so that a failed run does not stop the later ones. The flags are
// reset even then, so the return value is the sole trace of a failure.
bool TGdiEffSurface::BlitCells(TBlitTarget& target, int32_t x0, const TRect& clip, int32_t y0) {
  bool ok = true;
  if (FDIB)
    ForRuns([](const TGdiCell& c) { return c.Dirty != 0 || c.Marked != 0; },
            [&](int32_t row, int32_t first, int32_t end) {
              ok = BlitPart(target, {8 * first, 8 * row, 8 * end, 8 * row + 8}, x0, y0, clip) && ok;
            });
  ResetCells();
  return ok;
}

// Sends the even or the odd rows without looking at the flags, yet resets them all; a second call
// with the other parity completes the picture.
bool TGdiEffSurface::BlitInterlaced(TBlitTarget& target, int32_t x0, bool odd, const TRect& clip, int32_t y0) {
  bool ok = true;
  if (FDIB)
    for (int32_t row = odd ? 1 : 0; row < FHeight; row += 2)
      ok = BlitPart(target, {0, row, FWidth, row + 1}, x0, y0, clip) && ok;
  ResetCells();
  return ok;
}

bool TGdiEffSurface::BlitWhole(TBlitTarget& target, int32_t x0, const TRect& clip, int32_t y0) {
  const bool ok = !FDIB || BlitPart(target, {0, 0, FWidth, FHeight}, x0, y0, clip);
  ResetCells();
  return ok;
}

// --- TGdiEffect ------------------------------------------------------------------

TGdiEffect::TGdiEffect(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second)
    : FOutput(output), FFirstInput(first), FSecondInput(second) {
  KX_ASSERT(output && first && second && output->DIB() && first->DIB() && second->DIB());
  // Equal sizes let an effect use one row and column index for its three surfaces, as
  // TGdiArrowMaket::RenderAt does.
  KX_ASSERT(first->Width() == output->Width() && second->Width() == output->Width() &&
            first->Height() == output->Height() && second->Height() == output->Height());
}

// Fractions are cut off: the 6283.1855 given by TGdiArrowMaket becomes 6283. The first value may
// be the larger one, for an effect that runs backwards.
void TGdiEffect::SetEffectRange(float first, float last) {
  FFirst = TruncToInt32(first);
  FLast = TruncToInt32(last);
}

float TGdiEffect::ClampedPosition(float position) const {
  // Push and slide index columns by the position and a fade weight past 256
  // would wrap colours: nothing renders outside the range. NaN is the start.
  const float lo = static_cast<float>(std::min(FFirst, FLast)), hi = static_cast<float>(std::max(FFirst, FLast));
  // NaN is tested first because std::clamp would hand it through, its comparisons being false.
  return std::isnan(position) ? static_cast<float>(FFirst) : std::clamp(position, lo, hi);
}

void TGdiEffect::Render(float position) { RenderAt(ClampedPosition(position)); }

// The position is clamped as in Render, so the answer fits the frame drawn for the same value.
// Both lists start as 1, "read", and CellsReadAt can then clear cells the effect does not need.
void TGdiEffect::CellsRead(float position, std::vector<uint8_t>& first, std::vector<uint8_t>& second) const {
  const size_t cells = static_cast<size_t>(FOutput->GetColumnCount()) * static_cast<size_t>(FOutput->GetRowCount());
  first.assign(cells, 1);
  second.assign(cells, 1);
  CellsReadAt(ClampedPosition(position), first, second);
}

// An effect that does not override this reports both inputs as read in full, which costs painting
// but leaves no stale cell in its inputs.
void TGdiEffect::CellsReadAt(float, std::vector<uint8_t>&, std::vector<uint8_t>&) const {}
