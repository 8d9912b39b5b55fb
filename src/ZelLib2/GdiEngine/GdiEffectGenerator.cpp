/*
 * Turns a type number and a variant letter into an effect wired to the three surfaces, and sets
 * the direction its position runs. CreateEffect reduces the variant to one letter, MakeEffect
 * picks the class in its switch or through the table, and the effect's own range, taken in order
 * or reversed, becomes the progress range. The public parameter fields are read during that call,
 * so they must be filled before it. The wipes and the mosaic share one block of arrival values
 * whenever no living effect holds it.
 */
#include "GdiEffectGenerator.h"

#include <iterator>

#include "GdiPushSlideFadeEffects.h"

namespace {

enum class TClass : uint8_t { Circle, Square, Rectangle, DoubleLine, Line, Push, Slide, Roll };

// One variant of a type: the class with its own argument (variant, axis,
// side or direction), S = the surfaces swapped, B = the range run backward.
struct TEntry {
  int32_t Type;
  char Letter;
  TClass Class;
  // Circle, Square and Rectangle take no argument; their rows hold 0.
  int32_t Argument;
  bool Swapped, Backward;
};

// Both columns are plain bools, so the compiler does not notice a swap flag written in the range
// column.
constexpr bool N = false, S = true, F = false, B = true;

constexpr TEntry Catalogue[] = {
    {4, '2', TClass::Circle, 0, N, F},      {4, '1', TClass::Circle, 0, S, B},
    {5, '2', TClass::Square, 0, N, F},      {5, '1', TClass::Square, 0, S, B},
    {6, '1', TClass::Rectangle, 0, N, F},   {6, '2', TClass::Rectangle, 0, S, B},
    {7, '4', TClass::DoubleLine, 3, N, F},  {7, '3', TClass::DoubleLine, 3, S, B},
    {7, '2', TClass::DoubleLine, 4, N, F},  {7, '1', TClass::DoubleLine, 4, S, B},
    {8, '4', TClass::DoubleLine, 2, N, F},  {8, '3', TClass::DoubleLine, 2, S, B},
    {8, '2', TClass::DoubleLine, 1, N, F},  {8, '1', TClass::DoubleLine, 1, S, B},
    {9, '1', TClass::Line, 4, N, F},        {9, '2', TClass::Line, 4, S, B},
    {9, '3', TClass::Line, 3, N, F},        {9, '4', TClass::Line, 3, S, B},
    {10, '2', TClass::Line, 1, N, F},       {10, '1', TClass::Line, 1, S, B},
    {10, '4', TClass::Line, 2, N, F},       {10, '3', TClass::Line, 2, S, B},
    {12, '1', TClass::Push, 1, N, F},       {12, '2', TClass::Push, 1, S, B},
    {12, '4', TClass::Push, 2, N, F},       {12, '3', TClass::Push, 2, S, B},
    {13, '1', TClass::Slide, 1, N, F},      {13, '2', TClass::Slide, 2, N, F},
    {13, '3', TClass::Slide, 4, N, F},      {13, '4', TClass::Slide, 3, N, F},
    {14, '1', TClass::Roll, 1, N, F},       {14, '2', TClass::Roll, 4, N, F},
    {14, '3', TClass::Roll, 2, N, F},       {14, '4', TClass::Roll, 3, N, F},
    {14, '5', TClass::Roll, 2, S, B},       {14, '6', TClass::Roll, 3, S, B},
    {14, '7', TClass::Roll, 1, S, B},       {14, '8', TClass::Roll, 4, S, B},
    // The diagonal rolls 7 and 8 list their first position above the last:
    // run backward they unroll as 5 and 6 run forward.
    {15, '1', TClass::Roll, 5, N, F},       {15, '2', TClass::Roll, 7, N, B},
    {15, '3', TClass::Roll, 8, N, B},       {15, '4', TClass::Roll, 6, N, F},
    {15, '5', TClass::Roll, 8, S, F},       {15, '6', TClass::Roll, 6, S, B},
    {15, '7', TClass::Roll, 5, S, B},       {15, '8', TClass::Roll, 7, S, F},
};

// The broom's directions for the variants 1..8 (and a..h, run backward).
constexpr int32_t BroomDirections[8] = {3, 1, 4, 2, 6, 5, 7, 8};

}  // namespace

// The output must already have its cell grid, which sets the block's size: 100 x 75 cells take
// 480,000 values.
TEffectGenerator::TEffectGenerator(TGdiEffSurface* output, TGdiEffSurface* outgoing, TGdiEffSurface* incoming)
    : FOutput(output),
      FOutgoing(outgoing),
      FIncoming(incoming),
      FArrivalMemory(std::make_shared<TArrivalMemory>(ArrivalCount(*output), true)) {}

// A count of 1 means that only the generator holds the block. While an earlier effect lives, a new
// one gets null and allocates its own, so neither overwrites the other's values.
TSharedArrivals TEffectGenerator::FreeArrivalMemory() const {
  return FArrivalMemory.use_count() == 1 ? FArrivalMemory : nullptr;
}

void TEffectGenerator::Dispose() {
  FreeAndNil(FOutput);
  TCommonObject::Dispose();
}

// An effect keeps the surfaces it was made with; the exchange shows only in effects created later.
void TEffectGenerator::SwapSurfaces() { std::swap(FOutgoing, FIncoming); }

TGdiEffect* TEffectGenerator::CreateEffect(int32_t type, const AnsiString& variant, int32_t softWidth) {
  bool backward = false;
  // The letter is compared exactly: a text of another length matches none.
  TGdiEffect* effect = MakeEffect(type, variant.size() == 1 ? variant[0] : '\0', softWidth, backward);
  if (effect) {
    // Must follow the construction, since each effect works out its range there.
    ProgressStart = static_cast<float>(backward ? effect->LastPosition() : effect->FirstPosition());
    ProgressEnd = static_cast<float>(backward ? effect->FirstPosition() : effect->LastPosition());
  }
  // Also done when no effect was made. A wipe leaves cells outside its band alone while their
  // input is unchanged, so without this the output would keep older pixels there.
  for (TGdiEffSurface* surface : {FOutput, FOutgoing, FIncoming}) surface->SetAllDirty();
  return effect;
}

TGdiEffect* TEffectGenerator::MakeEffect(int32_t type, char letter, int32_t s, bool& backward) {
  // Natural order: the outgoing slide is the second input (shown at the start
  // of a forward run), the incoming slide the first.
  const auto inputs = [&](bool swap, TGdiEffSurface*& first, TGdiEffSurface*& second) {
    // With swap the first input is the outgoing slide, which a backward run shows at its start.
    first = swap ? FOutgoing : FIncoming;
    second = swap ? FIncoming : FOutgoing;
  };
  TGdiEffSurface *first, *second;
  const int32_t w = EffectWidth, h = EffectHeight;
  switch (type) {
    case 1:
      inputs(false, first, second);
      return New<TGdiRandomEffect>(FOutput, first, second, MosaicDX, MosaicDY, MosaicSC, *Random, FreeArrivalMemory());
    case 2:
    case 16:
    case 17:
    case 18:
      inputs(false, first, second);
      // The fade, like Push, Slide and Roll below, is handed the second input before the first.
      // The letter is ignored for these types and for type 1.
      return New<TGdiFade>(FOutput, second, first);
    case 3:
      if (letter != '1' && letter != '2') return nullptr;
      inputs(letter == '2', first, second);
      backward = letter == '2';
      return New<TGdiArrow>(FOutput, first, second, s, w, h, FreeArrivalMemory());
    case 11: {
      const bool digit = letter >= '1' && letter <= '8', small = letter >= 'a' && letter <= 'h';
      if (!digit && !small) return nullptr;
      inputs(small, first, second);
      backward = small;
      // '3' and 'c' both give index 2, direction 4; they differ only in the swap and the run's
      // direction.
      const int32_t direction = BroomDirections[letter - (digit ? '1' : 'a')];
      return New<TGdiBroom>(FOutput, first, second, s, w, h, direction, BroomOffset, FreeArrivalMemory());
    }
    default: break;
  }
  const TEntry* entry = nullptr;
  for (const TEntry& e : Catalogue)
    if (e.Type == type && e.Letter == letter) entry = &e;
  if (!entry) return nullptr;
  inputs(entry->Swapped, first, second);
  backward = entry->Backward;
  const int32_t arg = entry->Argument;
  switch (entry->Class) {
    case TClass::Circle: return New<TGdiCircle>(FOutput, first, second, s, w, h, CentreX, CentreY, FreeArrivalMemory());
    case TClass::Square: return New<TGdiSquare>(FOutput, first, second, s, w, h, FreeArrivalMemory());
    case TClass::Rectangle: return New<TGdiRectangle>(FOutput, first, second, s, w, h, FreeArrivalMemory());
    case TClass::DoubleLine: return New<TGdiDoubleLine>(FOutput, first, second, s, w, h, arg, FreeArrivalMemory());
    case TClass::Line: return New<TGdiLine>(FOutput, first, second, s, w, h, arg, FreeArrivalMemory());
    case TClass::Push: return New<TGdiPush>(FOutput, arg, second, first);
    case TClass::Slide: return New<TGdiSlide>(FOutput, arg, second, first);
    case TClass::Roll: return New<TGdiRollEffect>(Roll, arg, second, first, FOutput);
  }
  return nullptr;
}
