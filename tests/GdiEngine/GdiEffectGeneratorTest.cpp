#include "GdiEffectGenerator.h"

#include <gtest/gtest.h>

#include <memory>

#include "GdiPushSlideFadeEffects.h"
#include "kxEffectSurfaces.h"

namespace {

enum class TKind { None, Random, Fade, Arrow, Circle, Square, Rectangle, DoubleLine, Line, Broom, Push, Slide, Roll };

// What the catalogue made: the class, its own argument where it has one, the
// order of the surfaces (swapped: the incoming slide is the second input) and
// whether the range runs backward.
struct TMade {
  TKind Kind = TKind::None;
  int32_t Argument = 0;
  bool Swapped = false, Backward = false;
};

bool operator==(const TMade& a, const TMade& b) {
  return a.Kind == b.Kind && (a.Kind == TKind::None || (a.Argument == b.Argument && a.Swapped == b.Swapped && a.Backward == b.Backward));
}

std::ostream& operator<<(std::ostream& os, const TMade& m) {
  return os << "kind " << static_cast<int>(m.Kind) << " arg " << m.Argument << (m.Swapped ? " S" : " N")
            << (m.Backward ? " B" : " F");
}

struct TFixture {
  TFixture() : Outgoing(NewSurface(40, 30)), Incoming(NewSurface(40, 30)) {
    Generator = New<TEffectGenerator>(NewSurface(40, 30), Outgoing, Incoming);
    Generator->EffectWidth = 40;
    Generator->EffectHeight = 30;
  }
  ~TFixture() {
    Free(Generator);
    Free(Outgoing);
    Free(Incoming);
  }
  TGdiEffSurface* Outgoing;
  TGdiEffSurface* Incoming;
  TEffectGenerator* Generator;

  TMade Make(int32_t type, const char* letter) {
    for (TGdiEffSurface* s : {Generator->Output(), Outgoing, Incoming}) s->ResetCells();
    TOwned<TGdiEffect> effect(Generator->CreateEffect(type, letter, 4));
    // Every cell of the three surfaces is dirty afterwards, effect or not.
    for (TGdiEffSurface* s : {Generator->Output(), Outgoing, Incoming})
      EXPECT_TRUE(s->Cell(0, 0).Dirty && s->Cell(4, 3).Dirty) << type << letter;
    TMade m;
    if (!effect) return m;
    EXPECT_EQ(effect->Output(), Generator->Output());
    m.Swapped = effect->SecondInput() == Incoming;
    EXPECT_EQ(m.Swapped ? effect->FirstInput() : effect->SecondInput(), Outgoing);
    m.Backward = Generator->ProgressStart == static_cast<float>(effect->LastPosition()) &&
                 Generator->ProgressEnd == static_cast<float>(effect->FirstPosition()) &&
                 effect->FirstPosition() != effect->LastPosition();
    TGdiEffect* e = effect.Get();
    if (dynamic_cast<TGdiRandomEffect*>(e)) m.Kind = TKind::Random;
    if (auto* f = dynamic_cast<TGdiPushSlideFadeEffects*>(e)) {
      const int32_t kind = f->Kind();
      m.Kind = kind == 5 ? TKind::Fade : kind <= 2 ? TKind::Push : TKind::Slide;
      m.Argument = kind;
    }
    if (dynamic_cast<TGdiArrow*>(e)) m.Kind = TKind::Arrow;
    if (dynamic_cast<TGdiCircle*>(e)) m.Kind = TKind::Circle;
    if (dynamic_cast<TGdiSquare*>(e)) m.Kind = TKind::Square;
    if (dynamic_cast<TGdiRectangle*>(e)) m.Kind = TKind::Rectangle;
    if (dynamic_cast<TGdiDoubleLine*>(e)) m.Kind = TKind::DoubleLine;
    if (dynamic_cast<TGdiLine*>(e)) m.Kind = TKind::Line;
    if (dynamic_cast<TGdiBroom*>(e)) m.Kind = TKind::Broom;
    if (auto* wipe = dynamic_cast<TGdiManyEffects*>(e)) m.Argument = wipe->Variant();
    if (auto* r = dynamic_cast<TGdiRollEffect*>(e)) {
      m.Kind = TKind::Roll;
      m.Argument = r->Direction();
    }
    return m;
  }
};

}  // namespace

// The whole table: every type with every letter the drawer can make, each
// giving its class, argument, order and range, or nothing.
TEST(TEffectGenerator, TheCatalogue) {
  TFixture f;
  const char* letters[] = {"1", "2", "3", "4", "5", "6", "7", "8", "a", "b", "c", "d", "e", "f", "g", "h", "A", "9", ""};
  using K = TKind;
  const auto roll = [](int32_t d, bool s, bool b) { return TMade{K::Roll, d, s, b}; };
  for (int32_t type = -1; type <= 20; ++type)
    for (const char* l : letters) {
      const char c = l[0];
      const int32_t digit = c >= '1' && c <= '8' ? c - '0' : 0, small = c >= 'a' && c <= 'h' ? c - 'a' + 1 : 0;
      TMade want;
      switch (type) {
        case 1: want = {K::Random}; break;
        case 2: case 16: case 17: case 18: want = {K::Fade, 5}; break;
        case 3: if (digit == 1 || digit == 2) want = {K::Arrow, 0, digit == 2, digit == 2}; break;
        case 4: if (digit == 1 || digit == 2) want = {K::Circle, 0, digit == 1, digit == 1}; break;
        case 5: if (digit == 1 || digit == 2) want = {K::Square, 0, digit == 1, digit == 1}; break;
        case 6: if (digit == 1 || digit == 2) want = {K::Rectangle, 0, digit == 2, digit == 2}; break;
        case 7: case 8: case 9: case 10: {
          // Wipes of two variants each way: the class argument and the pairing.
          static const int32_t args[4][4] = {{4, 4, 3, 3}, {1, 1, 2, 2}, {4, 4, 3, 3}, {1, 1, 2, 2}};
          static const bool swapped[4][4] = {{true, false, true, false}, {true, false, true, false},
                                             {false, true, false, true}, {true, false, true, false}};
          if (digit >= 1 && digit <= 4)
            want = {type <= 8 ? K::DoubleLine : K::Line, args[type - 7][digit - 1], swapped[type - 7][digit - 1],
                    swapped[type - 7][digit - 1]};
          break;
        }
        case 11: {
          static const int32_t directions[8] = {3, 1, 4, 2, 6, 5, 7, 8};
          if (digit) want = {K::Broom, directions[digit - 1], false, false};
          if (small) want = {K::Broom, directions[small - 1], true, true};
          break;
        }
        case 12: if (digit >= 1 && digit <= 4) want = {K::Push, digit <= 2 ? 1 : 2, digit == 2 || digit == 3, digit == 2 || digit == 3}; break;
        case 13: {
          static const int32_t kinds[4] = {3, 6, 7, 4};  // left, right, top, bottom
          if (digit >= 1 && digit <= 4) want = {K::Slide, kinds[digit - 1], false, false};
          break;
        }
        case 14: {
          static const TMade rolls[8] = {roll(1, 0, 0), roll(4, 0, 0), roll(2, 0, 0), roll(3, 0, 0),
                                         roll(2, 1, 1), roll(3, 1, 1), roll(1, 1, 1), roll(4, 1, 1)};
          if (digit) want = rolls[digit - 1];
          break;
        }
        case 15: {
          static const TMade rolls[8] = {roll(5, 0, 0), roll(7, 0, 1), roll(8, 0, 1), roll(6, 0, 0),
                                         roll(8, 1, 0), roll(6, 1, 1), roll(5, 1, 1), roll(7, 1, 0)};
          if (digit) want = rolls[digit - 1];
          break;
        }
        default: break;
      }
      EXPECT_EQ(f.Make(type, l), want) << "type " << type << " letter '" << l << "'";
    }
}

// The ranges: a backward variant runs from the last position to the first, and
// the slides from the right and the top count down by themselves.
TEST(TEffectGenerator, ProgressRanges) {
  TFixture f;
  const struct {
    int32_t Type;
    const char* Letter;
    float Start, End;
  } cases[] = {{2, "x", 0, 256},   {9, "1", -4, 39},  {9, "2", 39, -4},  {13, "2", 39, 0},
               {14, "1", -2, 40},  {15, "2", 3, 39}, {15, "5", 39, 3}};
  for (const auto& c : cases) {
    TOwned<TGdiEffect> effect(f.Generator->CreateEffect(c.Type, c.Letter, 4));
    ASSERT_TRUE(effect) << c.Type << c.Letter;
    EXPECT_EQ(f.Generator->ProgressStart, c.Start) << c.Type << c.Letter;
    EXPECT_EQ(f.Generator->ProgressEnd, c.End) << c.Type << c.Letter;
  }
}

// Wipes made one after another write their arrival values into the memory the
// catalogue keeps; two alive at once must not share it. A circle and a line
// alive together, then a clock hand made after them, rendered through their
// ranges: after every frame each one's values are those of a twin that a
// catalogue of its own made alone.
TEST(TEffectGenerator, WipesAliveTogetherKeepTheirOwnArrivalValues) {
  TFixture f, alone;
  const auto wipe = [](TGdiEffect* e) { return dynamic_cast<TGdiManyEffects*>(e); };
  // Renders the wipe at the fraction of its range and counts its values that
  // differ from the twin's.
  const auto frame = [&](TGdiEffect& effect, const TGdiManyEffects& twin, float fraction) {
    for (TGdiEffSurface* s : {f.Outgoing, f.Incoming}) s->SetAllDirty();
    effect.Render(static_cast<float>(effect.FirstPosition()) +
                  fraction * static_cast<float>(effect.LastPosition() - effect.FirstPosition()));
    int32_t wrong = 0;
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 40; ++x) wrong += wipe(&effect)->ArrivalAt(x, y) != twin.ArrivalAt(x, y);
    return wrong;
  };
  {
    TOwned<TGdiEffect> circle(f.Generator->CreateEffect(4, "2", 4)), line(f.Generator->CreateEffect(9, "1", 4));
    TOwned<TGdiEffect> circleTwin(alone.Generator->CreateEffect(4, "2", 4));
    TOwned<TGdiEffect> lineTwin(New<TGdiLine>(alone.Generator->Output(), alone.Incoming, alone.Outgoing, 4, 40, 30, 4));
    for (float fraction = 0; fraction <= 1; fraction += 0.125f) {
      EXPECT_EQ(frame(*circle, *wipe(circleTwin.Get()), fraction), 0) << "circle at " << fraction;
      EXPECT_EQ(frame(*line, *wipe(lineTwin.Get()), 1 - fraction), 0) << "line at " << 1 - fraction;
    }
  }
  TOwned<TGdiEffect> arrow(f.Generator->CreateEffect(3, "1", 4));
  TOwned<TGdiEffect> arrowTwin(New<TGdiArrow>(alone.Generator->Output(), alone.Incoming, alone.Outgoing, 4, 40, 30));
  for (float fraction = 0; fraction <= 1; fraction += 0.125f)
    EXPECT_EQ(frame(*arrow, *wipe(arrowTwin.Get()), fraction), 0) << "arrow at " << fraction;
}
