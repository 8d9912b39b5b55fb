#include "kxRasterizer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kxSaturate.h"

namespace {

constexpr int32_t MaxInt = std::numeric_limits<int32_t>::max();
// Active edges beyond which each sub-scanline is sorted in full; a glyph
// rarely has more than a few dozen on one line.
constexpr int32_t MaxShakerSortEdges = 64;

// The sign of a - b, without the overflow of a 32-bit difference.
int32_t CompareInt(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Arrays that grow from 16 entries by doubling until index fits.
template <class T>
void GrowFor(std::vector<T>& v, size_t index) {
  if (index < v.size()) return;
  size_t n = v.empty() ? 16 : v.size();
  while (n <= index) n *= 2;
  v.resize(n);
}

void ExchangeInts(void* array, int32_t i, int32_t j) {
  auto* a = static_cast<int32_t*>(array);
  std::swap(a[i], a[j]);
}

// X of the edge at the centre of the sub-scanline dy below its top: rounded to
// even, then moved by XTop, and only then kept within 32 bits (an edge from one
// end of the range to the other passes through the middle).
int32_t EdgeXAt(const TOutlineEdge& e, int64_t dy) {
  const double dx = RoundHalfEven((static_cast<double>(dy) + 0.5) * static_cast<double>(e.Slope));
  if (!(std::fabs(dx) < 4e18)) return dx > 0 ? MaxInt : -MaxInt;  // NaN cannot occur: the slope is finite
  return SaturateToInt32(static_cast<int64_t>(dx) + e.XTop);
}

}  // namespace

int32_t ToFixed28_4(float c) {
  const int32_t v = RoundToInt32(static_cast<double>(c) * 16.0);
  return std::max(v, -MaxInt);
}

// --- Outline ---------------------------------------------------------------------

void TOutline::Reset() {
  FCount = 0;
  FClosed = true;
}

void TOutline::MoveTo(const TPointF& point) {
  if (FClosed)
    FClosed = false;
  else
    AddPoint(FStartPoint);
  FStartPoint = point;
  FLastPoint = {ToFixed28_4(point.X), ToFixed28_4(point.Y)};
}

void TOutline::AddPoint(const TPointF& point) {
  KX_ASSERT_MSG(!FClosed, "TOutline.AddPoint Error: No Start Point or Closed Outline");
  AddEdge({ToFixed28_4(point.X), ToFixed28_4(point.Y)});
}

void TOutline::AddEdge(TPoint p) {
  const TPoint q = FLastPoint;
  FLastPoint = p;
  // Differences of clamped 28.4 values can pass the 32-bit range: computed in
  // 64 bits and kept within it.
  const int64_t dy = static_cast<int64_t>(p.Y) - q.Y;
  if (dy == 0) return;  // horizontal and zero-length edges are never kept
  GrowFor(FEdges, static_cast<size_t>(FCount));
  TOutlineEdge& e = FEdges[static_cast<size_t>(FCount)];
  const TPoint& top = dy < 0 ? p : q;
  const TPoint& bottom = dy < 0 ? q : p;
  e.XTop = top.X;
  e.YTop = top.Y;
  e.X = top.X;
  e.Height = static_cast<int64_t>(bottom.Y) - top.Y;
  e.Slope = static_cast<float>(static_cast<double>(static_cast<int64_t>(bottom.X) - top.X) /
                               static_cast<double>(e.Height));
  e.Dir = dy < 0 ? -1 : 1;
  ++FCount;
}

int32_t TOutline::CompareSortedTops(void* self, int32_t i, int32_t j) {
  auto* o = static_cast<TOutline*>(self);
  const int32_t a = o->FSorted[static_cast<size_t>(i)], b = o->FSorted[static_cast<size_t>(j)];
  if (a == b) return 0;
  return CompareInt(o->FEdges[static_cast<size_t>(a)].YTop, o->FEdges[static_cast<size_t>(b)].YTop);
}

void TOutline::Close() {
  if (FClosed) return;
  AddPoint(FStartPoint);
  if (FSorted.size() < static_cast<size_t>(FCount)) FSorted.resize(static_cast<size_t>(FCount));
  for (int32_t i = 0; i < FCount; ++i) FSorted[static_cast<size_t>(i)] = i;
  TSortCallbacks callbacks;
  InitSortCallbacks(callbacks, CompareSortedTops, this, ExchangeInts, FSorted.data());
  SortRange(callbacks, 0, FCount - 1);
  FClosed = true;
}

// --- Rasteriser ------------------------------------------------------------------

TRasterizer::TRasterizer() { InitSortCallbacks(FSortCallbacks, CompareActive, this, ExchangeActive, this); }

int32_t TRasterizer::CompareActive(void* self, int32_t i, int32_t j) {
  auto* r = static_cast<TRasterizer*>(self);
  return CompareInt(r->FOutline->Edge(r->FActive[static_cast<size_t>(i)]).X,
                    r->FOutline->Edge(r->FActive[static_cast<size_t>(j)]).X);
}

void TRasterizer::ExchangeActive(void* self, int32_t i, int32_t j) {
  auto* r = static_cast<TRasterizer*>(self);
  std::swap(r->FActive[static_cast<size_t>(i)], r->FActive[static_cast<size_t>(j)]);
}

void TRasterizer::EmitRow() {
  if (FMaxPixel < FMinPixel) return;
  FOutline->OnSpan(FOutline, FCoverageRow, FMinPixel, FMaxPixel,
                   std::span<const uint16_t>(FCoverage.data(), static_cast<size_t>(FWidth)));
  std::fill(FCoverage.begin() + FMinPixel, FCoverage.begin() + FMaxPixel + 1, uint16_t{0});
  FMinPixel = MaxInt;
  FMaxPixel = 0;
}

bool TRasterizer::FillSpan(const TOutlineEdge& edge) {
  const int32_t m = std::min(edge.X, FWidthSub);
  if (FWinding == 0) FOpeningDir = edge.Dir;
  // SpanX only moves right: edges left of 0 never take it below 0, and m never
  // passes the width, so every write stays within columns 0..width-1.
  if (FSpanX < m) {
    if (((FWinding * FOpeningDir) & FRuleMask) > 0) {
      const int32_t p0 = FSpanX >> 4, f = FSpanX & 15;
      const int32_t p1 = (m - 1) >> 4, g = (m - 1) & 15;
      uint16_t* cov = FCoverage.data();
      if (p0 == p1) {
        cov[p0] = static_cast<uint16_t>(cov[p0] + g - f + 1);
      } else {
        cov[p0] = static_cast<uint16_t>(cov[p0] + 16 - f);
        for (int32_t x = p0 + 1; x < p1; ++x) cov[x] = static_cast<uint16_t>(cov[x] + 16);
        cov[p1] = static_cast<uint16_t>(cov[p1] + g + 1);
      }
      FMinPixel = std::min(FMinPixel, p0);
      FMaxPixel = std::max(FMaxPixel, p1);
    }
    FSpanX = m;
  }
  FWinding += edge.Dir;
  return edge.X < FWidthSub;
}

int32_t TRasterizer::UpdateActive(int64_t j, int32_t& next, int64_t& nextTop) {
  int32_t added = 0;
  const int32_t count = FOutline->Count();
  while (nextTop <= j) {
    GrowFor(FActive, static_cast<size_t>(FActiveCount));
    FActive[static_cast<size_t>(FActiveCount++)] = FOutline->SortedEdge(next);
    ++added;
    ++next;
    nextTop = next < count ? FOutline->Edge(FOutline->SortedEdge(next)).YTop : MaxInt;
  }
  // Step every active edge to the centre of sub-scanline j; those that end leave
  // the list, the others keep their order.
  int32_t kept = 0;
  for (int32_t a = 0; a < FActiveCount; ++a) {
    const int32_t index = FActive[static_cast<size_t>(a)];
    TOutlineEdge& e = FOutline->Edge(index);
    const int64_t dy = j - e.YTop;
    if (dy >= e.Height) continue;
    e.X = EdgeXAt(e, dy);
    FActive[static_cast<size_t>(kept++)] = index;
  }
  FActiveCount = kept;
  return added;
}

void TRasterizer::Rasterize(TOutline* outline, int32_t width, int32_t height) {
  if (!outline->OnSpan || outline->Count() == 0 || width <= 0 || height <= 0) return;
  outline->Close();
  FOutline = outline;
  FRuleMask = outline->EvenOdd ? 1 : -1;
  FActiveCount = 0;
  FWidth = width;
  FWidthSub = SaturateToInt32(int64_t{16} * width);
  // Every row clears what it wrote once it is reported, so the coverage is
  // all 0 between calls and the cost of a call follows what the outline
  // covers, not the width. Only a call left by an exception from OnSpan
  // leaves cells to clear.
  if (FCoverage.size() < static_cast<size_t>(width)) FCoverage.resize(static_cast<size_t>(width));
  if (FCoverageDirty) std::fill(FCoverage.begin(), FCoverage.end(), uint16_t{0});
  FCoverageDirty = true;

  const int64_t heightSub = int64_t{16} * height;
  int32_t next = 0;
  int64_t nextTop = std::max<int64_t>(outline->Edge(outline->SortedEdge(0)).YTop, 0);
  int64_t j = nextTop;
  FMinPixel = MaxInt;
  FMaxPixel = 0;
  for (;;) {
    if (FActiveCount == 0) {
      if ((nextTop >> 4) != (j >> 4)) EmitRow();
      j = nextTop;  // jump over the empty sub-scanlines
    }
    if (j >= heightSub) {
      EmitRow();
      break;
    }
    const int32_t added = UpdateActive(j, next, nextTop);
    if (FActiveCount == 0 && nextTop == MaxInt) {
      EmitRow();
      break;
    }
    // The order of the previous sub-scanline is nearly right: the shaker sort
    // costs one pass then. Many new edges at once get the full sort, and so do
    // many active edges: where they all cross, the shaker sort's passes grow
    // with their square (a stored outline can have a million of them).
    if (added > 10 || FActiveCount > MaxShakerSortEdges)
      SortRange(FSortCallbacks, 0, FActiveCount - 1);
    else
      ShakerSortRange(FSortCallbacks, 0, FActiveCount - 1);
    FSpanX = 0;
    FWinding = 0;
    FCoverageRow = static_cast<int32_t>(j >> 4);
    for (int32_t a = 0; a < FActiveCount; ++a)
      if (!FillSpan(outline->Edge(FActive[static_cast<size_t>(a)]))) break;
    ++j;
    if ((j & 15) == 0) EmitRow();
  }
  FCoverageDirty = false;
  FOutline = nullptr;
}
