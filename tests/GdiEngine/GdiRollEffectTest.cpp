#include "GdiRollEffect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <random>
#include <set>
#include <vector>

#include "GdiEffectGenerator.h"
#include "RollTriangles3.h"
#include "kxRollModel.h"
#include "kxEffectSurfaces.h"
#include "kxTestSupport.h"
#include "qpCPUInfo.h"

namespace {

TRollParams Params(float size, float angle, bool back = false) {
  TRollParams p;
  p.RollSize = size;
  p.RollAngle = angle;
  p.UseBackColor = back;
  p.BackColor = {10, 20, 30};
  return p;
}

const TPainter Page = [](int32_t, int32_t) { return TPixel{50, 100, 200}; };
const TPainter Ground = [](int32_t, int32_t) { return TPixel{0, 255, 0}; };

// The position at which a forward run of the direction leaves the page flat.
float FlatEnd(const TGdiRollEffect& roll) {
  const int32_t d = roll.Direction();
  return static_cast<float>(d == 7 || d == 8 ? roll.FirstPosition() : roll.LastPosition());
}

}  // namespace

// The range of each direction, the radius below 2 taken as 2 (the Direct3D
// roll's bound: its default 0 would divide by 0) and the angle limit.
TEST(GdiRoll, RangesSizeAndAngle) {
  TEffectSurfaces e(64, 48);
  struct TCase {
    int32_t Direction;
    int32_t First, Last;
  };
  // R = 10: diagonal R / 1.4142136 = 7.07.
  const TCase cases[] = {{1, -10, 64}, {2, 0, 74}, {3, 0, 58}, {4, -10, 48},
                         {5, 0, 63},   {6, 0, 63}, {7, 63, 0}, {8, 63, 0}};
  for (const TCase& c : cases) {
    TOwned<TGdiRollEffect> roll(New<TGdiRollEffect>(Params(10, Pi), c.Direction, e.Second, e.First, e.Output));
    EXPECT_EQ(roll->FirstPosition(), c.First) << c.Direction;
    EXPECT_EQ(roll->LastPosition(), c.Last) << c.Direction;
  }
  for (const float size : {0.0f, -5.0f, 1.5f, std::nanf("")}) {
    TOwned<TGdiRollEffect> roll(New<TGdiRollEffect>(Params(size, Pi), 1, e.Second, e.First, e.Output));
    EXPECT_EQ(roll->RollSize(), 2);
    roll->Render(10);
  }
  TOwned<TGdiRollEffect> full(New<TGdiRollEffect>(Params(10, 2 * Pi), 1, e.Second, e.First, e.Output));
  EXPECT_FLOAT_EQ(full->RollAngle(), 4.712389f);
}

// At the end of every direction's forward run the page lies flat: the first
// input exactly, whatever the frames before were.
TEST(GdiRoll, FlatAtTheEndOfEveryDirection) {
  for (int32_t d = 1; d <= 8; ++d)
    for (const float angle : {Pi, 2 * Pi}) {
      TEffectSurfaces e(61, 43);
      TOwned<TGdiRollEffect> roll(New<TGdiRollEffect>(Params(7, angle, true), d, e.Second, e.First, e.Output));
      const float end = FlatEnd(*roll), start = d == 7 || d == 8 ? roll->LastPosition() : roll->FirstPosition();
      for (const float f : {0.0f, 0.3f, 0.6f, 0.5f, 0.9f, 1.0f}) roll->Render(start + f * (end - start));
      int32_t wrong = 0;
      for (int32_t y = 0; y < 43; ++y)
        for (int32_t x = 0; x < 61; ++x) wrong += PixelAt(*e.Output, x, y) != FirstPattern(x, y);
      EXPECT_EQ(wrong, 0) << "direction " << d << " angle " << angle;
    }
}

// With two flat colours every output pixel is the ground, the page darkened
// (also past a quarter turn, with the back colour off) or the back colour
// darkened; positions outside the range and hostile sizes read nothing outside.
TEST(GdiRoll, OutputsAreThePageDarkenedTheGroundOrTheBackColour) {
  // Every shade of a colour, looked up by the pixel.
  const auto shades = [](const TPixel& c) {
    std::set<TPixel> all;
    for (int32_t f = 0; f <= 255; ++f)
      all.insert(TPixel{static_cast<uint8_t>(c[0] * f >> 8), static_cast<uint8_t>(c[1] * f >> 8),
                        static_cast<uint8_t>(c[2] * f >> 8)});
    return all;
  };
  const std::set<TPixel> pageShades = shades({50, 100, 200}), backShades = shades({10, 20, 30});
  const auto darkened = [&](const TPixel& o, const TPixel& c) {
    return (c == TPixel{50, 100, 200} ? pageShades : backShades).count(o) > 0;
  };
  for (int32_t d = 1; d <= 8; ++d)
    for (const bool back : {false, true})
      for (const float size : {2.0f, 9.0f, 1e9f}) {
        TEffectSurfaces e(37, 23, Page, Ground);
        TOwned<TGdiRollEffect> roll(New<TGdiRollEffect>(Params(size, Pi, back), d, e.Second, e.First, e.Output));
        const float a = static_cast<float>(roll->FirstPosition()), b = static_cast<float>(roll->LastPosition());
        int32_t pageShown = 0, backShown = 0;
        for (const float f : {-1.0f, 0.1f, 0.35f, 0.6f, 0.85f, 2.0f}) {
          roll->Render(a + f * (b - a));
          for (int32_t y = 0; y < 23; ++y)
            for (int32_t x = 0; x < 37; ++x) {
              const TPixel o = PixelAt(*e.Output, x, y);
              const bool isPage = o == TPixel{50, 100, 200} || darkened(o, {50, 100, 200}), isBack = back && darkened(o, {10, 20, 30});
              ASSERT_TRUE(o == (TPixel{0, 255, 0}) || isPage || isBack) << d << " at " << x << ", " << y;
              pageShown += isPage && o != (TPixel{50, 100, 200});
              backShown += isBack && !isPage;
            }
        }
        // The rolled page shows shaded; with the back colour the upper half of
        // the curl, which faces away, covers the lower one.
        if (size < 100) {
          EXPECT_GT(back ? backShown : pageShown, 0) << d << " size " << size << " back " << back;
        }
      }
}

// A roll across columns is a roll across rows of the transposed pictures:
// direction 1 mirrors 4 and 2 mirrors 3, as the columns of one frame are the
// rows of the other. The row pass of the horizontal rolls is checked against
// the line pass of the vertical ones over random pictures, sizes off the cell
// grid, radii, angles with and without the back colour, and frames in any
// order with one input changing between them.
TEST(GdiRoll, RollsAcrossColumnsEqualRollsAcrossRowsTransposed) {
  std::mt19937 random(7);
  const auto noise = [&random](int32_t w, int32_t h) {
    std::vector<TPixel> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (TPixel& p : pixels) p = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
    return pixels;
  };
  struct TPair {
    int32_t Across, Down;
  };
  for (const TPair pair : {TPair{1, 4}, TPair{2, 3}})
    for (const float size : {2.0f, 5.0f, 13.0f})
      for (const float angle : {0.0f, 0.7f, Pi / 2, Pi, 4.7f})
        for (const bool back : {false, true}) {
          const int32_t W = 45, H = 27;
          const std::vector<TPixel> page = noise(W, H), ground = noise(W, H);
          const auto at = [](const std::vector<TPixel>& v, int32_t x, int32_t y) { return v[static_cast<size_t>(y) * W + x]; };
          TEffectSurfaces wide(W, H, [&](int32_t x, int32_t y) { return at(page, x, y); },
                               [&](int32_t x, int32_t y) { return at(ground, x, y); });
          TEffectSurfaces tall(H, W, [&](int32_t x, int32_t y) { return at(page, y, x); },
                               [&](int32_t x, int32_t y) { return at(ground, y, x); });
          TOwned<TGdiRollEffect> across(New<TGdiRollEffect>(Params(size, angle, back), pair.Across, wide.Second, wide.First, wide.Output));
          TOwned<TGdiRollEffect> down(New<TGdiRollEffect>(Params(size, angle, back), pair.Down, tall.Second, tall.First, tall.Output));
          ASSERT_EQ(across->FirstPosition(), down->FirstPosition());
          ASSERT_EQ(across->LastPosition(), down->LastPosition());
          const float a = static_cast<float>(across->FirstPosition()), b = static_cast<float>(across->LastPosition());
          int32_t frame = 0;
          for (const float f : {0.0f, 0.05f, 0.2f, 0.2f, 0.45f, 0.3f, 0.7f, 0.71f, 0.95f, 0.5f, 1.0f, 0.1f}) {
            if (++frame == 6) {
              // One input changes in part: its cells reach the output in both.
              for (TGdiEffSurface* s : {wide.First, tall.First, wide.Second, tall.Second})
                Paint(*s, [s](int32_t x, int32_t y) {
                  TPixel p = PixelAt(*s, x, y);
                  p[0] = static_cast<uint8_t>(255 - p[0]);
                  return p;
                });
              wide.First->MarkDirty({8, 0, 30, 12});
              tall.First->MarkDirty({0, 8, 12, 30});
              wide.Second->MarkDirty({0, 10, 45, 27});
              tall.Second->MarkDirty({10, 0, 27, 45});
            }
            across->Render(a + f * (b - a));
            down->Render(a + f * (b - a));
            int32_t wrong = 0;
            for (int32_t y = 0; y < H; ++y)
              for (int32_t x = 0; x < W; ++x) wrong += PixelAt(*wide.Output, x, y) != PixelAt(*tall.Output, y, x);
            EXPECT_EQ(wrong, 0) << "directions " << pair.Across << " and " << pair.Down << " size " << size << " angle "
                                << angle << " back " << back << " at " << f;
          }
        }
}

// The shuffle kernel of the mirrored runs against the plain one: every run
// length up to 40 pixels, several shades, the run at the very start and end
// of its buffer (so that a read outside it is an error), and bytes around the
// output that must stay as they were.
TEST(GdiRoll, TheMirroredRunKernelsAgree) {
#ifdef KX_HAVE_SSSE3_KERNELS
  if (!(CPUInfo.Features & cfSSSE3)) GTEST_SKIP() << "no SSSE3";
  std::mt19937 random(11);
  std::vector<uint8_t> scratch;
  for (size_t pixels = 0; pixels <= 40; ++pixels)
    for (const uint16_t factor : {0, 1, 100, 128, 200, 254, 255}) {
      std::vector<uint8_t> in(pixels * 3);
      for (uint8_t& b : in) b = static_cast<uint8_t>(random());
      std::vector<uint8_t> plain(pixels * 3 + 32), shuffled;
      for (uint8_t& b : plain) b = static_cast<uint8_t>(random());
      shuffled = plain;
      ShadeMirroredPlain(plain.data() + 16, in.data(), factor, pixels, scratch);
      ShadeMirroredSSSE3(shuffled.data() + 16, in.data(), factor, pixels, scratch);
      EXPECT_EQ(plain, shuffled) << pixels << " pixels, factor " << factor;
      if (pixels > 0) {
        EXPECT_EQ(plain[16], static_cast<uint8_t>((in[3 * pixels - 3] * factor) >> 8));
        EXPECT_EQ(plain[16 + 3 * pixels - 1], static_cast<uint8_t>((in[2] * factor) >> 8));
      }
    }
#else
  GTEST_SKIP() << "no shuffle kernel on this processor family";
#endif
}

// Each roll variant of the catalogue shows the page on the side where the
// Direct3D roll of the same direction and order has it lying flat, and the
// slide under it on the other side.
TEST(GdiRoll, ThePageLiesWhereTheDirect3DRollHasIt) {
  const int32_t W = 64, H = 48;
  // Directions by variant 1..8 of types 14 and 15 (the Direct3D tables), and
  // what the software catalogue makes of them: direction, backward range.
  const int32_t axis3D[8] = {1, 4, 2, 3, 2, 3, 1, 4}, diag3D[8] = {5, 7, 8, 6, 8, 6, 5, 7};
  struct TSoft {
    int32_t Direction;
    bool Backward;
  };
  const TSoft axisSoft[8] = {{1, false}, {4, false}, {2, false}, {3, false},
                             {2, true},  {3, true},  {1, true},  {4, true}};
  const TSoft diagSoft[8] = {{5, false}, {7, true}, {8, true}, {6, false},
                             {8, false}, {6, true}, {5, true}, {7, false}};
  const TPoint3F corners[4] = {{0.5f, 0.5f, 0}, {W - 0.5f, 0.5f, 0}, {0.5f, H - 0.5f, 0}, {W - 0.5f, H - 0.5f, 0}};
  for (const bool diagonal : {false, true})
    for (int32_t v = 1; v <= 8; ++v) {
      SCOPED_TRACE(testing::Message() << (diagonal ? "type 15" : "type 14") << " variant " << v);
      const bool reversed = v > 4;
      TRoller3 roller((diagonal ? diag3D : axis3D)[v - 1], 0, 0, W, H, false, 0);
      roller.SetRadius(4);
      roller.SetMaxAngle(Pi);
      roller.SetSink([](const TPoint3F&, const TPoint3F&, bool, const TPoint3F&) {});
      float start, end;
      roller.GetRange(start, end);
      if (reversed) std::swap(start, end);
      roller.SetPosition(start + 0.3f * (end - start));
      // The page is the incoming slide unrolling, or in a reversed run the
      // outgoing one rolling up; here the page is red and the other slide green.
      TEffectSurfaces e(W, H, Page, Ground);
      const TSoft soft = (diagonal ? diagSoft : axisSoft)[v - 1];
      TOwned<TGdiRollEffect> roll(New<TGdiRollEffect>(Params(4, Pi), soft.Direction, e.Second, e.First, e.Output));
      const float a = static_cast<float>(soft.Backward ? roll->LastPosition() : roll->FirstPosition());
      const float b = static_cast<float>(soft.Backward ? roll->FirstPosition() : roll->LastPosition());
      roll->Render(a + 0.3f * (b - a));
      int32_t flat = 0, rolled = 0;
      for (const TPoint3F& c : corners) {
        const TPoint3F p = roller.Project(c);
        const TPixel o = PixelAt(*e.Output, static_cast<int32_t>(c.X), static_cast<int32_t>(c.Y));
        if (p.X == c.X && p.Y == c.Y) {
          ++flat;
          EXPECT_TRUE(o[2] > o[1]) << "the page at corner " << c.X << ", " << c.Y;
        } else {
          ++rolled;
          EXPECT_EQ(o, (TPixel{0, 255, 0})) << "the slide under it at corner " << c.X << ", " << c.Y;
        }
      }
      EXPECT_GT(flat, 0);
      EXPECT_GT(rolled, 0);
    }
}

namespace {

rollmodel::TPicture PictureOf(const TGdiEffSurface& s) {
  rollmodel::TPicture p;
  p.Init(s.Width(), s.Height());
  for (int32_t y = 0; y < s.Height(); ++y) std::memcpy(p.At(0, y), s.DIB()->Row(y), static_cast<size_t>(s.Width()) * 3);
  return p;
}

TGdiEffSurface* CopyOf(const TGdiEffSurface& s) {
  TGdiEffSurface* copy = New<TGdiEffSurface>();
  copy->SetDIB(s.DIB()->Copy());
  return copy;
}

// The first place where the surface and the model's picture differ: pixels,
// then the output cells to be sent to the window (cleared after).
std::string Difference(TGdiEffSurface& out, rollmodel::TPicture& model) {
  for (int32_t y = 0; y < out.Height(); ++y) {
    const uint8_t* row = out.DIB()->Row(y);
    if (std::memcmp(row, model.At(0, y), static_cast<size_t>(out.Width()) * 3) == 0) continue;
    int32_t x = 0;
    while (std::memcmp(row + 3 * x, model.At(x, y), 3) == 0) ++x;
    const uint8_t *o = row + 3 * x, *m = model.At(x, y);
    return "pixel " + std::to_string(x) + ", " + std::to_string(y) + ": " + std::to_string(o[0]) + " " +
           std::to_string(o[1]) + " " + std::to_string(o[2]) + " against " + std::to_string(m[0]) + " " +
           std::to_string(m[1]) + " " + std::to_string(m[2]);
  }
  for (int32_t r = 0; r < out.GetRowCount(); ++r)
    for (int32_t c = 0; c < out.GetColumnCount(); ++c)
      if ((out.Cell(c, r).Dirty != 0) != (model.Cell(c, r) != 0))
        return "output cell " + std::to_string(c) + ", " + std::to_string(r) + " dirty " +
               std::to_string(out.Cell(c, r).Dirty) + " against " + std::to_string(model.Cell(c, r));
  out.ResetCells();
  std::fill(model.Dirty.begin(), model.Dirty.end(), 0);
  return {};
}

}  // namespace

namespace {

struct TRollCase {
  int32_t W, H, Type;
  char Variant;
  bool Back;
  float Angle;
};

// Calls add for every roll of the catalogue: types 14 and 15, variants 1..8,
// with and without the back colour.
template <class F>
void ForEveryRoll(F add) {
  for (const int32_t type : {14, 15})
    for (char variant = '1'; variant <= '8'; ++variant)
      for (const bool back : {false, true}) add(type, variant, back);
}

std::string CaseName(const TRollCase& c) {
  return std::to_string(c.W) + " x " + std::to_string(c.H) + " type " + std::to_string(c.Type) + " variant " +
         c.Variant + (c.Back ? " back colour" : "") + " angle " + std::to_string(c.Angle) + ": ";
}

// Each case's result, the cases run on four threads (each roll keeps its
// working values to itself).
std::vector<std::string> OnFourThreads(const std::vector<TRollCase>& cases,
                                       const std::function<std::string(const TRollCase&)>& run) {
  std::vector<std::string> results(cases.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int32_t t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < cases.size();) results[i] = run(cases[i]);
    });
  for (std::thread& w : workers) w.join();
  return results;
}

// One variant's run of 41 frames through the catalogue against the model;
// the first difference, or nothing.
std::string RunAgainstTheModel(const TRollCase& c, const TEffectSurfaces& patterns) {
  const std::string name = CaseName(c);
  TOwned<TGdiEffSurface> outgoing(CopyOf(*patterns.First)), incoming(CopyOf(*patterns.Second));
  TOwned<TEffectGenerator> generator(New<TEffectGenerator>(CopyOf(*patterns.Output), outgoing.Get(), incoming.Get()));
  generator->EffectWidth = c.W, generator->EffectHeight = c.H;
  generator->Roll = Params(c.W * 0.1f, c.Angle, c.Back);
  TOwned<TGdiEffect> effect(generator->CreateEffect(c.Type, AnsiString(1, c.Variant), 10));
  auto* roll = dynamic_cast<TGdiRollEffect*>(effect.Get());
  if (!roll) return name + "no roll";
  rollmodel::TPicture first = PictureOf(*roll->FirstInput()), second = PictureOf(*roll->SecondInput());
  rollmodel::TPicture out = PictureOf(*roll->Output());
  const uint8_t backColour[3] = {10, 20, 30};
  rollmodel::TRoll model(c.W * 0.1f, c.Angle, c.Back, backColour, roll->Direction(), second, first, out);
  if (model.FirstPosition() != roll->FirstPosition() || model.LastPosition() != roll->LastPosition())
    return name + "range " + std::to_string(roll->FirstPosition()) + " .. " + std::to_string(roll->LastPosition());
  const float start = generator->ProgressStart, end = generator->ProgressEnd;
  for (int32_t i = 0; i <= 40; ++i) {
    const float position = start + static_cast<float>(i) / 40 * (end - start);
    roll->Render(position);
    model.Render(position);
    const std::string difference = Difference(*roll->Output(), out);
    if (!difference.empty()) return name + "frame " + std::to_string(i) + " at " + std::to_string(position) + ", " + difference;
  }
  return {};
}

}  // namespace

// Every roll variant of the catalogue (types 14 and 15, variants 1..8, with
// and without the back colour) against the model of the roll's description,
// frame by frame over 41 positions of its run, on a picture of whole cells and
// one off the cell grid, and at three quarters of a turn on the first: the
// pixels and the cells sent to the window. The cases run on four threads (each
// roll keeps its working values to itself); an unoptimised build (the
// sanitizers') takes pictures of a fifth of the size.
TEST(GdiRoll, EveryVariantAgreesWithTheModel) {
#ifdef __OPTIMIZE__
  const int32_t w = 800, h = 600, oddW = 1023, oddH = 767;
#else
  const int32_t w = 160, h = 120, oddW = 205, oddH = 153;
#endif
  const TEffectSurfaces whole(w, h), odd(oddW, oddH);
  Paint(*whole.Output, Ground);
  Paint(*odd.Output, Ground);
  std::vector<TRollCase> cases;
  ForEveryRoll([&](int32_t type, char variant, bool back) {
    cases.push_back({w, h, type, variant, back, Pi});
    cases.push_back({oddW, oddH, type, variant, back, Pi});
    if (back) cases.push_back({w, h, type, variant, back, 2 * Pi});
  });
  const std::vector<std::string> results =
      OnFourThreads(cases, [&](const TRollCase& c) { return RunAgainstTheModel(c, c.W == w ? whole : odd); });
  for (const std::string& r : results) EXPECT_EQ(r, "");
}

namespace {

// Overwrites the cells of an input that a frame does not read and clears
// their flags, as the drawer leaves them when it composes only what the
// effect reads.
void SpoilUnread(TGdiEffSurface& s, const std::vector<uint8_t>& reads) {
  const int32_t columns = s.GetColumnCount();
  for (int32_t r = 0; r < s.GetRowCount(); ++r)
    for (int32_t c = 0; c < columns; ++c) {
      if (reads[static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c)]) continue;
      s.Cell(c, r).Dirty = 0;
      for (int32_t y = 8 * r; y < std::min(8 * r + 8, s.Height()); ++y)
        for (int32_t x = 8 * c; x < std::min(8 * c + 8, s.Width()); ++x)
          std::memset(s.DIB()->Row(y) + 3 * x, 0x5a ^ (x + y), 3);
    }
}

// One variant's run of 30 frames, over inputs that change in every frame, by
// a roll whose unread input cells are spoilt and by a twin that reads them
// all; the first frame where their outputs differ, or nothing.
std::string RunWithWhatItReads(const TRollCase& c) {
  const std::string name = CaseName(c);
  struct TTwin {
    TTwin(const TRollCase& c) : Surfaces(c.W, c.H) {
      Generator.Reset(New<TEffectGenerator>(CopyOf(*Surfaces.Output), Surfaces.First, Surfaces.Second));
      Generator->EffectWidth = c.W, Generator->EffectHeight = c.H;
      Generator->Roll = Params(c.W * 0.15f, c.Angle, c.Back);
      Effect.Reset(Generator->CreateEffect(c.Type, AnsiString(1, c.Variant), 10));
    }
    TEffectSurfaces Surfaces;
    TOwned<TEffectGenerator> Generator;
    TOwned<TGdiEffect> Effect;
  } whole(c), reading(c);
  if (!whole.Effect || !reading.Effect) return name + "no roll";
  std::vector<uint8_t> first, second;
  const float start = whole.Generator->ProgressStart, end = whole.Generator->ProgressEnd;
  for (int32_t f = 0; f <= 30; ++f) {
    Paint(*whole.Surfaces.First, [f](int32_t x, int32_t y) { return FirstPattern(x + 3 * f, y + f); });
    Paint(*whole.Surfaces.Second, [f](int32_t x, int32_t y) { return SecondPattern(x + f, y + 2 * f); });
    for (int32_t y = 0; y < c.H; ++y) {
      std::memcpy(reading.Surfaces.First->DIB()->Row(y), whole.Surfaces.First->DIB()->Row(y), static_cast<size_t>(c.W) * 3);
      std::memcpy(reading.Surfaces.Second->DIB()->Row(y), whole.Surfaces.Second->DIB()->Row(y), static_cast<size_t>(c.W) * 3);
    }
    for (TTwin* t : {&whole, &reading}) {
      t->Surfaces.First->SetAllDirty();
      t->Surfaces.Second->SetAllDirty();
    }
    const float position = start + static_cast<float>(f) / 30 * (end - start);
    reading.Effect->CellsRead(position, first, second);
    SpoilUnread(*reading.Effect->FirstInput(), first);
    SpoilUnread(*reading.Effect->SecondInput(), second);
    whole.Effect->Render(position);
    reading.Effect->Render(position);
    const TGdiEffSurface &a = *whole.Effect->Output(), &b = *reading.Effect->Output();
    for (int32_t y = 0; y < c.H; ++y)
      if (std::memcmp(a.DIB()->Row(y), b.DIB()->Row(y), static_cast<size_t>(c.W) * 3) != 0)
        return name + "frame " + std::to_string(f) + " row " + std::to_string(y);
  }
  return {};
}

}  // namespace

// Every roll variant, with and without the back colour, at half and three
// quarters of a turn, on a picture of whole cells and one off the cell grid:
// what the roll shows of inputs that change in every frame does not depend on
// the input cells it does not report as read.
TEST(GdiRoll, ShowsNothingOfTheCellsItDoesNotRead) {
#ifdef __OPTIMIZE__
  const int32_t w = 320, h = 240, oddW = 405, oddH = 303;
#else
  const int32_t w = 96, h = 72, oddW = 109, oddH = 85;
#endif
  std::vector<TRollCase> cases;
  ForEveryRoll([&](int32_t type, char variant, bool back) {
    for (const float angle : {Pi, 2 * Pi}) {
      cases.push_back({w, h, type, variant, back, angle});
      cases.push_back({oddW, oddH, type, variant, back, angle});
    }
  });
  for (const std::string& r : OnFourThreads(cases, RunWithWhatItReads)) EXPECT_EQ(r, "");
}

// The vector shading of a diagonal line's pixel pairs against the plain one,
// byte for byte over the whole buffer (nothing beside the pairs changes):
// pictures of several strides, lines going up and down, left and right, all
// shades.
TEST(GdiRoll, TheLinePairKernelsAgree) {
#ifdef KX_HAVE_SSE2_LINE_PAIRS
  std::mt19937 random(23);
  for (int32_t trial = 0; trial < 2000; ++trial) {
    const int32_t width = 2 + static_cast<int32_t>(random() % 40), height = 1 + static_cast<int32_t>(random() % 30);
    const ptrdiff_t stride = 3 * width + static_cast<ptrdiff_t>(random() % 4);
    std::vector<uint8_t> in(static_cast<size_t>(stride * height)), plain(in.size());
    for (uint8_t& b : in) b = static_cast<uint8_t>(random());
    for (uint8_t& b : plain) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> shuffled = plain;
    // A line from one corner of the picture toward the other: x moves by
    // -sigma as y moves by one row, up or down in memory.
    const int32_t sigma = random() % 2 ? 1 : -1, down = random() % 2 ? 1 : -1;
    const int64_t rows = 1 + static_cast<int64_t>(random() % std::min(height, width - 1));
    const int32_t x = sigma > 0 ? width - 2 : 0, y = down > 0 ? 0 : height - 1;
    const ptrdiff_t start = y * stride + 3 * x, step = down * stride - 3 * sigma;
    const uint16_t factor = static_cast<uint16_t>(random() % 256);
    ShadeLinePairsPlain(plain.data() + start, in.data() + start, step, step, rows, factor);
    ShadeLinePairsSSE2(shuffled.data() + start, in.data() + start, step, step, rows, factor);
    ASSERT_EQ(plain, shuffled) << "trial " << trial << ": " << width << " x " << height << ", " << rows << " rows";
    EXPECT_EQ(plain[static_cast<size_t>(start)], static_cast<uint8_t>(in[static_cast<size_t>(start)] * factor >> 8));
  }
#else
  GTEST_SKIP() << "no vector kernel on this processor family";
#endif
}
