// A model of the software page roll for the tests, written from the roll's
// description step by step and kept as plain as possible: pictures top-down,
// a dirty flag per 8 x 8 cell and per surface, every line copied pixel by
// pixel. It shares no code with the roll itself, only its description:
//
// - the roll line a moves with the position; the first input lies flat on one
//   side of it, the part of it beyond the line is rolled up on a cylinder of
//   radius R and drawn shaded at the column that it reaches, the second input
//   shows in front of the roll;
// - cells whose input changed or whose side of the line changed are copied
//   from their input, a strip of 24 lines (16 diagonally) in front of the roll
//   is copied from the second input, then the rolled page is drawn over;
// - diagonally every cell is taken from the input on its side of the line
//   (the description sets the inputs' flags there rather than clearing them),
//   then marked as across columns;
// - diagonally the lines are 45-degree lines of pixels taken two at a time
//   (the line and the stair-step pixels beside it), one line step is 1.414214
//   pixels, and a line first drawn with the back colour is drawn again by a
//   later line that reaches it facing front.
//
// Where the description cannot be taken literally the model does what the
// roll must do: source and target lines outside the picture are skipped (the
// flat strip too), and the diagonal runs that roll toward the smaller lines
// (directions 7 and 8) count the roll line down from their first position
// (the one that shows the first input) and have their far end at line 0.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace rollmodel {

struct TPicture {
  int32_t W = 0, H = 0;
  std::vector<uint8_t> Pixels;  // top-down, 3 bytes a pixel, no padding
  std::vector<uint8_t> Dirty;   // per cell: row x columns + column
  int32_t Columns() const { return (W - 1) / 8 + 1; }
  int32_t Rows() const { return (H - 1) / 8 + 1; }
  uint8_t* At(int32_t x, int32_t y) { return &Pixels[(static_cast<size_t>(y) * W + x) * 3]; }
  uint8_t& Cell(int32_t c, int32_t r) { return Dirty[static_cast<size_t>(r) * Columns() + c]; }
  void Init(int32_t w, int32_t h) {
    W = w, H = h;
    Pixels.assign(static_cast<size_t>(w) * h * 3, 0);
    Dirty.assign(static_cast<size_t>(Columns()) * Rows(), 1);
  }
};

// The cell's pixels copied into out when it is dirty; the flags then reset.
inline void CopyDirty(TPicture& in, TPicture& out) {
  for (int32_t r = 0; r < in.Rows(); ++r)
    for (int32_t c = 0; c < in.Columns(); ++c) {
      if (!in.Cell(c, r)) continue;
      for (int32_t y = 8 * r; y < std::min(8 * r + 8, in.H); ++y)
        std::copy_n(in.At(8 * c, y), 3 * (std::min(8 * c + 8, in.W) - 8 * c), out.At(8 * c, y));
      in.Cell(c, r) = 0;
    }
}

inline double RoundEven(double v) { return std::nearbyint(v); }

class TRoll {
public:
  // size R, angle A (singles), direction 1..8; the pictures are not owned.
  TRoll(float size, float angle, bool useBack, const uint8_t back[3], int32_t direction, TPicture& second,
        TPicture& first, TPicture& output)
      : FOut(output), FFirst(first), FSecond(second), FUseBack(useBack) {
    std::copy_n(back, 3, FBack);
    W = output.W, H = output.H;
    R = size;
    const float q2 = 1.4142136f;
    float firstPos = 0, lastPos = 0;
    switch (direction) {
      case 1: Axis = 2, S = 1, firstPos = -R, lastPos = static_cast<float>(W); break;
      case 2: Axis = 2, S = -1, firstPos = 0, lastPos = R + W; break;
      case 3: Axis = 1, S = -1, firstPos = 0, lastPos = R + H; break;
      case 4: Axis = 1, S = 1, firstPos = -R, lastPos = static_cast<float>(H); break;
      case 5:
      case 6:
        Axis = 0, S = 1, Sign = direction == 5 ? 1 : -1;
        firstPos = (W - H) / 2.0f - R / q2, lastPos = static_cast<float>(W - 1);
        break;
      default:
        Axis = 0, S = -1, Sign = direction == 7 ? 1 : -1;
        firstPos = static_cast<float>(W - 1), lastPos = -R / q2 - (H - W) / 2.0f;
        break;
    }
    First = static_cast<int32_t>(firstPos), Last = static_cast<int32_t>(lastPos);
    A = std::min(angle, 4.712389f);
    L = static_cast<double>(R) * A;
    C = Axis == 0 ? std::cos(static_cast<double>(A)) / 1.4142136 : std::cos(static_cast<double>(A));
    Q = Axis == 0 ? R / 1.4142136 : R;
    LastLine = First;
    Extreme = Last;
    for (int32_t i = 0; i < 128; ++i) T[i] = i * i / 128, T[255 - i] = 255 - i * i / 128;
    // The lines of the picture: columns, rows or diagonal lines.
    if (Axis == 2) MinLine = 0, MaxLine = W - 1;
    if (Axis == 1) MinLine = 0, MaxLine = H - 1;
    if (Axis == 0) {
      MinLine = MaxLine = LineOf(0, 0);
      for (const int32_t corner : {LineOf(W - 1, 0), LineOf(0, H - 1), LineOf(W - 1, H - 1)})
        MinLine = std::min(MinLine, corner), MaxLine = std::max(MaxLine, corner);
    }
  }

  int32_t FirstPosition() const { return First; }
  int32_t LastPosition() const { return Last; }

  void Render(float p) {
    p = std::clamp(p, static_cast<float>(std::min(First, Last)), static_cast<float>(std::max(First, Last)));
    // 1. The roll line.
    int32_t a;
    if (S > 0)
      a = static_cast<int32_t>(p);
    else
      a = (Axis == 0 ? First : Last) - static_cast<int32_t>(p) - 1;
    // 2. The far edge of the page.
    double e;
    if (Axis == 0)
      e = std::abs((S > 0 ? Last : 0) - a) * 1.414214;
    else
      e = S < 0 ? std::abs(First - a) : std::abs(Last - a - 1);
    int32_t farEdge;
    if (e > L)
      farEdge = a + static_cast<int32_t>(RoundEven(std::sin(static_cast<double>(A)) * Q * S)) +
                S * static_cast<int32_t>(RoundEven((e - L) * C));
    else
      farEdge = a + static_cast<int32_t>(RoundEven(std::sin(e / R) * Q * S));
    Extreme = S > 0 ? std::min(Extreme, farEdge) : std::max(Extreme, farEdge);
    // 3. The cells.
    const int32_t a0 = LastLine, e0 = Extreme;
    const int32_t p1 = S > 0 ? std::max(a0, a) : std::min(a0, a);
    const int32_t p2 = S > 0 ? std::min(a0, a) : std::max(a0, a);
    const int32_t far = S > 0 ? std::min(e0, p2) : std::max(e0, p2);
    const bool back = S * (a0 - a) > 0;
    for (int32_t r = 0; r < FOut.Rows(); ++r)
      for (int32_t c = 0; c < FOut.Columns(); ++c) {
        uint8_t& f = FFirst.Cell(c, r);
        uint8_t& s = FSecond.Cell(c, r);
        uint8_t& o = FOut.Cell(c, r);
        const int32_t x0 = 8 * c, y0 = 8 * r;
        if (Axis == 0) {
          const int32_t y1 = Sign > 0 ? y0 : H - y0 - 1;
          const int32_t y2 = S < 0 ? H - y1 - 1 : y1 + W - H;
          const int32_t u = (x0 + y2) / 2;
          const bool firstSide = S * (u - a) <= 8;
          f = firstSide;
          s = !firstSide;
          if (S * (u - p1) < Q + 8 && S * (u - far) >= -8) o = 1;
          if (S * (u - a) < 8 && S * (u - e0) >= -8 && S * (a0 - a) < 1) f = 1;
          if (S * (u - a0) < Q + 8 && S * (u - a) >= 8 && S * (a0 - a) >= 1) s = 1;
        } else {
          const int32_t x = Axis == 2 ? x0 : y0;
          const int32_t off = S * (x - a);
          if (off >= 8) f = 0;
          if (S * (x - p1) < Q + 8) s = 0;
          if (S * (x - p1) < Q + 8 && S * (x - far) >= -8) o = 1;
          if (off < 8 && S * (x - e0) >= -8 && !back) f = 1;
          if (S * (x - a0) < Q + 8 && off >= 16 && back) s = 1;
        }
      }
    // 4. The dirty cells.
    for (size_t i = 0; i < FOut.Dirty.size(); ++i) FOut.Dirty[i] |= FFirst.Dirty[i] | FSecond.Dirty[i];
    CopyDirty(FFirst, FOut);
    CopyDirty(FSecond, FOut);
    // 5.
    Extreme = S * 10000;
    // 6. The flat strip in front of the roll.
    const int32_t strip = Axis == 0 ? 16 : 24;
    for (int32_t x = a + static_cast<int32_t>(RoundEven(S * Q)); (x - (S * Q + a)) * S <= strip; x += S)
      if (x >= MinLine && x <= MaxLine) CopyLine(FSecond, x, x, -1, false);
    // 7. The rolled page, from its far end toward the roll line.
    std::vector<uint8_t> written(static_cast<size_t>(MaxLine - MinLine + 1), 0), showsBack(written);
    const int32_t start = S < 0 ? (Axis == 0 ? 0 : First) : Last - 1;
    for (int32_t x2 = start; S * (x2 - a) >= 0; x2 -= S) {
      if (x2 < MinLine || x2 > MaxLine) continue;
      const double e = std::abs(x2 - a) * (Axis == 0 ? 1.414214 : 1.0);
      const double l = std::min(e / R, static_cast<double>(A));
      const double m = std::sin(l);
      int32_t x3 = a + static_cast<int32_t>(RoundEven(Q * m)) * S;
      if (e > L) x3 += static_cast<int32_t>(RoundEven((e - L) * C)) * S;
      if (x3 < MinLine || x3 > MaxLine) continue;
      Extreme = S > 0 ? std::min(Extreme, x3) : std::max(Extreme, x3);
      const bool isBack = FUseBack && l > 3.14159265358979 / 2;
      const size_t i = static_cast<size_t>(x3 - MinLine);
      if (written[i] && !(Axis == 0 && showsBack[i] && !isBack)) continue;
      const int32_t g = T[static_cast<int32_t>(RoundEven(std::abs(m) * (255.0 - 100.0)))];
      CopyLine(FFirst, x2, x3, 255 - g, isBack);
      written[i] = 1, showsBack[i] = isBack;
    }
    // 8.
    LastLine = a;
  }

private:
  // The diagonal line of a pixel.
  int32_t LineOf(int32_t x, int32_t y) const {
    const int32_t y1 = Sign > 0 ? y : H - y - 1;
    const int32_t y2 = S < 0 ? H - y1 - 1 : y1 + W - H;
    const int32_t k = x + y2;
    return k >= 0 ? k / 2 : -((1 - k) / 2);
  }
  // The pixels of line `from` of in written to line `to` of the output; factor
  // -1 copies them, else every channel (or the back colour's) is multiplied
  // by factor and shifted right by 8.
  void CopyLine(TPicture& in, int32_t from, int32_t to, int32_t factor, bool back) {
    // Plain pointers: the tests run unoptimised too.
    const uint8_t* source = in.Pixels.data();
    uint8_t* target = FOut.Pixels.data();
    const uint8_t* colour = FBack;
    const auto put = [source, target, colour, factor, back](size_t from, size_t to) {
      const uint8_t* src = back ? colour : source + 3 * from;
      uint8_t* dst = target + 3 * to;
      if (factor < 0)
        dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
      else
        dst[0] = static_cast<uint8_t>(src[0] * factor >> 8), dst[1] = static_cast<uint8_t>(src[1] * factor >> 8),
        dst[2] = static_cast<uint8_t>(src[2] * factor >> 8);
    };
    const size_t w = static_cast<size_t>(W);
    if (Axis == 2) {
      for (size_t y = 0; y < static_cast<size_t>(H); ++y) put(y * w + from, y * w + to);
    } else if (Axis == 1) {
      for (size_t x = 0; x < w; ++x) put(from * w + x, to * w + x);
    } else {
      // Line u holds the pixels with x + y'' = 2u or 2u + 1, y'' = sigma y +
      // constant: two neighbours in each row. Moving a pixel by d lines moves
      // it by d in x and in y''.
      const int32_t sigma = Sign * S, d = to - from;
      for (int32_t y = 0; y < H; ++y) {
        const int32_t ty = y + sigma * d;
        if (ty < 0 || ty >= H) continue;
        // y'' of row y, then the x that completes k.
        const int32_t y1 = Sign > 0 ? y : H - 1 - y;
        const int32_t y2 = S < 0 ? H - 1 - y1 : y1 + W - H;
        for (int32_t k = 2 * from; k <= 2 * from + 1; ++k) {
          const int32_t x = k - y2, tx = x + d;
          if (x >= 0 && x < W && tx >= 0 && tx < W)
            put(static_cast<size_t>(y) * w + static_cast<size_t>(x), static_cast<size_t>(ty) * w + static_cast<size_t>(tx));
        }
      }
    }
  }

  TPicture &FOut, &FFirst, &FSecond;
  bool FUseBack;
  uint8_t FBack[3];
  int32_t W, H, Axis = 2, S = 1, Sign = 1, First = 0, Last = 0, LastLine = 0, Extreme = 0;
  int32_t MinLine = 0, MaxLine = 0;
  float R, A;
  double L, C, Q;
  int32_t T[256];
};

}  // namespace rollmodel
