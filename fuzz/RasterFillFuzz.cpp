// Arbitrary paths (any command, NaN, infinite and huge coordinates, counts that
// disagree with the points) filled through TRasterHelper.FillPath into a small
// bitmap. Besides no crash, overrun or hang, the results are checked against
// second paths:
// - a path that FillPath refuses draws nothing;
// - a helper reused after other fills draws the same pixels as a new one;
// - the even-odd rule covers no pixel more than the non-zero rule;
// - a path of lines on the 1/16 grid within the bitmap's reach (so that no
//   clipping takes place), moved by 16 pixels into a bitmap larger by 32,
//   draws the same pixels there.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kxFuzzReader.h"
#include "kxRasterizerUtils.h"
#include "qpUnits.h"

namespace {

// A coordinate on the 1/16 pixel grid between -2 and 62 pixels.
float GridValue(TFuzzReader& r) {
  const int32_t v = static_cast<int32_t>(r.Byte()) | (static_cast<int32_t>(r.Byte() & 0x03) << 8);
  return static_cast<float>(v) / 16.0f - 2.0f;
}

const int32_t Commands[] = {0, 1, 1, 1, 2, 2, 3, 3, 9, 0, 1, 2, 3, 9, 4, -1};

struct TCase {
  int32_t W = 1, H = 1;
  bool Grid = false;
  bool HasCurves = false;
  TPath Path;

  // All points in use lie within a pixel of the bitmap.
  bool WithinReach() const {
    for (int32_t i = 0; i < Path.Count && i < static_cast<int32_t>(Path.Points.size()); ++i) {
      const TPathPoint& p = Path.Points[static_cast<size_t>(i)];
      if (!(p.X >= -1 && p.X <= W + 1 && p.Y >= -1 && p.Y <= H + 1)) return false;
    }
    return true;
  }
};

TCase Decode(const uint8_t* data, size_t size) {
  TFuzzReader r(data, size);
  TCase c;
  c.W = 1 + r.Byte() % 48;
  c.H = 1 + r.Byte() % 48;
  const uint8_t flags = r.Byte();
  c.Grid = (flags & 1) != 0;
  const int32_t countDelta = (flags >> 1) % 8 == 0 ? static_cast<int32_t>((flags >> 4) % 3) - 1 : 0;
  while (!r.Empty() && c.Path.Points.size() < 4096) {
    TPathPoint p;
    p.Command = Commands[r.Byte() % 16];
    c.HasCurves |= p.Command == 2 || p.Command == 3;
    p.X = c.Grid ? GridValue(r) : r.Float();
    p.Y = c.Grid ? GridValue(r) : r.Float();
    c.Path.Points.push_back(p);
  }
  c.Path.Count = static_cast<int32_t>(c.Path.Points.size()) + countDelta;
  return c;
}

struct TResult {
  bool Filled;
  std::vector<TColorARGB> Pixels;
};

void Shift16(TRasterHelper*, const TPointF& s, TPointF& d) { d = {s.X + 16, s.Y + 16}; }

TResult Fill(TRasterHelper* helper, const TPath& path, bool evenOdd, int32_t w, int32_t h, bool shift = false) {
  helper->BeginPaint(w, h, 0xFF000000);
  if (shift)
    helper->OnTransform = TPointTransform(
        [](void*, TRasterHelper* sender, const TPointF& s, TPointF& d) { Shift16(sender, s, d); }, nullptr);
  const bool filled = helper->FillPath(path, evenOdd);
  helper->ResetTransform();
  TOwned<TDirectBitmap> bitmap(helper->EndPaint());
  TResult result{filled, {}};
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const TColorARGB*>(bitmap->Row(y));
    result.Pixels.insert(result.Pixels.end(), row, row + w);
  }
  return result;
}

// White over opaque black: every pixel is a grey.
int32_t Grey(TColorARGB p) {
  Check((p >> 24) == 0xFF && (p & 0xFF) == ((p >> 8) & 0xFF) && (p & 0xFF) == ((p >> 16) & 0xFF));
  return static_cast<int32_t>(p & 0xFF);
}

TRasterHelper* ReusedHelper() {
  static TRasterHelper* helper = New<TRasterHelper>();
  return helper;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TCase c = Decode(data, size);
  TOwned<TRasterHelper> fresh(New<TRasterHelper>());
  const TResult nonZero = Fill(fresh.Get(), c.Path, false, c.W, c.H);
  const TResult evenOdd = Fill(ReusedHelper(), c.Path, true, c.W, c.H);
  Check(nonZero.Filled == evenOdd.Filled);
  for (size_t i = 0; i < nonZero.Pixels.size(); ++i) {
    const int32_t nz = Grey(nonZero.Pixels[i]), eo = Grey(evenOdd.Pixels[i]);
    if (!nonZero.Filled) Check(nz == 0 && eo == 0);
    Check(eo <= nz);
  }
  // The reused helper (after the even-odd fill and every earlier input) agrees
  // with the fresh one.
  Check(Fill(ReusedHelper(), c.Path, false, c.W, c.H).Pixels == nonZero.Pixels);

  if (c.Grid && !c.HasCurves && nonZero.Filled && c.WithinReach()) {
    const TResult moved = Fill(fresh.Get(), c.Path, false, c.W + 32, c.H + 32, true);
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x)
        Check(moved.Pixels[static_cast<size_t>((y + 16) * (c.W + 32) + x + 16)] ==
              nonZero.Pixels[static_cast<size_t>(y * c.W + x)]);
  }
  return 0;
}
