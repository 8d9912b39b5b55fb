/*
 * Looks up two GDI functions at run time and wraps them, so that a system without one of them
 * gives callers a false result. winTextAPIInitialize has to run first, because the wrappers test
 * the pointers it fills. winTextAPIFinalize clears these pointers before it lets go of the
 * library, and from then on the wrappers return false again.
 */
#include "winTextAPI.h"

#include <algorithm>
#include <cstddef>

#include "winFontUtils.h"

namespace {

using TGetFontUnicodeRanges = DWORD(WINAPI*)(HDC, LPGLYPHSET);
using TGetCharABCWidthsI = BOOL(WINAPI*)(HDC, UINT, UINT, LPWORD, LPABC);

HMODULE Gdi = nullptr;
TGetFontUnicodeRanges FontUnicodeRanges = nullptr;
TGetCharABCWidthsI CharABCWidthsI = nullptr;

template <class T>
T Bind(const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(Gdi ? GetProcAddress(Gdi, name) : nullptr));
}

bool ReadRanges(HDC dc, TBitSet& coverage) {
  // Without a buffer the call only reports the bytes needed; the second call must report the same
  // number.
  const DWORD size = FontUnicodeRanges(dc, nullptr);
  if (size < sizeof(GLYPHSET)) return false;
  std::vector<uint8_t> buffer(size);
  auto* set = reinterpret_cast<GLYPHSET*>(buffer.data());
  if (FontUnicodeRanges(dc, set) != size) return false;
  // Ranges beyond the buffer the call filled are not read.
  const size_t room = (size - offsetof(GLYPHSET, ranges)) / sizeof(WCRANGE);
  coverage.SetCount(65536);
  // With a size of 28 and the ranges at offset 16, room is (28 - 16) / 4 = 3, so a larger cRanges
  // is cut to 3.
  for (size_t i = 0; i < std::min<size_t>(set->cRanges, room); ++i) {
    const WCRANGE& range = set->ranges[i];
    for (int32_t c = range.wcLow; c < range.wcLow + range.cGlyphs && c < 65536; ++c) coverage.SetBit(c, true);
  }
  return true;
}

}  // namespace

bool GetFontCoverage(const TFontParams& params, TBitSet& coverage) {
  if (!FontUnicodeRanges) return false;
  HDC dc = GetDC(nullptr);
  bool ok = false;
  {
    // The inner scope ends the life of the selection object before its DC is released.
    TSelectedFont font(dc, FontFromParams(params));
    ok = font.Selected() && ReadRanges(dc, coverage);
  }
  ReleaseDC(nullptr, dc);
  return ok;
}

bool CheckedGetCharABCWidthsI(HDC dc, const std::vector<uint16_t>& glyphs, int32_t first, int32_t count, ABC* widths) {
  // With 10 glyphs, first 8 and count 3 add up to 11 and are refused.
  if (!CharABCWidthsI || first < 0 || count < 0 || static_cast<size_t>(first) + count > glyphs.size()) return false;
  if (count == 0) return true;
  return CharABCWidthsI(dc, 0, static_cast<UINT>(count), const_cast<LPWORD>(glyphs.data() + first), widths) != 0;
}

void winTextAPIInitialize() {
  Gdi = LoadLibraryW(L"gdi32.dll");
  FontUnicodeRanges = Bind<TGetFontUnicodeRanges>("GetFontUnicodeRanges");
  CharABCWidthsI = Bind<TGetCharABCWidthsI>("GetCharABCWidthsI");
}

void winTextAPIFinalize() {
  FontUnicodeRanges = nullptr;
  CharABCWidthsI = nullptr;
  if (Gdi) FreeLibrary(Gdi);
  Gdi = nullptr;
}
