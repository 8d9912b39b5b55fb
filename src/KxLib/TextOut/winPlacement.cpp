/*
 * Runs GDI's character placement and turns its raw arrays into a TPlacement whose order, glyphs
 * and advances agree. The steps depend on their sequence: the mark's entries go first, then the
 * order is repaired, and only a valid order can be used to rearrange glyphs and advances.
 */
#include "winPlacement.h"

#include <algorithm>

#include "kxTextRuns.h"

namespace {

template <class T>
void DropFirst(std::vector<T>& values) {
  if (!values.empty()) values.erase(values.begin());
}

// True when the glyphs are the characters' own glyphs in logical order: some
// GDI implementations answer so, whatever the order array says.
bool GlyphsAreLogical(HDC dc, const WideString& text, const TPlacement& p) {
  // An identity order needs no rearranging, and an order with shared or missing positions cannot
  // be matched one to one with the characters.
  if (p.GlyphCount != static_cast<int32_t>(text.size()) || IsIdentityOrder(p.Order) || !IsPermutation(p.Order))
    return false;
  std::vector<WORD> own(text.size());
  if (GetGlyphIndicesW(dc, reinterpret_cast<LPCWSTR>(text.data()), static_cast<int>(text.size()), own.data(), 0) ==
      GDI_ERROR)
    return false;
  return std::equal(own.begin(), own.end(), p.Glyphs.begin());
}

}  // namespace

bool PlaceText(HDC dc, const WideString& text, WideChar mark, DWORD flags, TPlacement& p) {
  WideString placed = text;
  if (mark != 0) placed.insert(placed.begin(), mark);
  const size_t n = placed.size();
  std::vector<UINT> order(n + 1, static_cast<UINT>(-1));
  std::vector<int> dx(n + 1, -1);
  std::vector<char> classes(2 * n + 1, 0);
  std::vector<WCHAR> glyphs(2 * n + 1, 0);
  GCP_RESULTSW r{};
  r.lStructSize = sizeof r;
  r.lpOrder = order.data();
  r.lpDx = dx.data();
  r.lpClass = classes.data();
  r.lpGlyphs = reinterpret_cast<LPWSTR>(glyphs.data());
  // The call is offered n glyphs, although the buffers are larger.
  r.nGlyphs = static_cast<UINT>(n);
  if (n == 0) return false;
  if (GetCharacterPlacementW(dc, reinterpret_cast<LPCWSTR>(placed.data()), static_cast<int>(n), 0, &r, flags) == 0)
    return false;
  p.GlyphCount = static_cast<int32_t>(std::min<UINT>(r.nGlyphs, static_cast<UINT>(n)));
  p.Order.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n));
  p.Advances.assign(dx.begin(), dx.begin() + p.GlyphCount);
  p.Classes.assign(classes.begin(), classes.begin() + static_cast<std::ptrdiff_t>(n));
  p.Glyphs.assign(glyphs.begin(), glyphs.begin() + p.GlyphCount);
  if (mark != 0) {
    DropFirst(p.Order);
    DropFirst(p.Advances);
    DropFirst(p.Classes);
    DropFirst(p.Glyphs);
    p.GlyphCount = std::max(p.GlyphCount - 1, 0);
    // Without the mark the positions no longer start at 0: 2, 1 has to become 1, 0.
    DenseRanks(p.Order);
  }
  // An order that stays inconsistent is taken as one glyph per character.
  if (!RepairVisualOrder(p.Order, p.GlyphCount, text))
    for (size_t i = 0; i < p.Order.size(); ++i) p.Order[i] = std::min<int32_t>(static_cast<int32_t>(i), std::max(p.GlyphCount - 1, 0));
  if (GlyphsAreLogical(dc, text, p)) {
    // With order 2, 1, 0 and glyphs a, b, c this gives c, b, a, so character 0 finds its glyph a
    // at position 2.
    ToVisualOrder(p.Glyphs, p.Order);
    ToVisualOrder(p.Advances, p.Order);
  }
  return true;
}
