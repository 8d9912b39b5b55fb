/*
 * Makes GDI fonts from the text stack's parameters and reads the screen resolution and the
 * selected font's metrics. FontFromParams fetches the screen's vertical resolution and passes it
 * to CreateFontFromParams, which turns the size into a pixel height for it.
 */
#include "winFontUtils.h"

#include <algorithm>
#include <cstring>

#include "kxFontRuns.h"

void GetScreenDPI(int32_t& x, int32_t& y) {
  HDC dc = GetDC(nullptr);
  x = GetDeviceCaps(dc, LOGPIXELSX);
  y = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
}

HFONT CreateFontFromParams(const WideString& face, int32_t resolution, uint8_t style, float size) {
  LOGFONTW font;
  std::memset(&font, 0, sizeof font);
  font.lfHeight = FontPixelHeight(resolution, size);
  font.lfWeight = (style & FontStyleBold) ? FW_BOLD : 0;
  font.lfItalic = (style & FontStyleItalic) ? 1 : 0;
  font.lfUnderline = (style & FontStyleUnderline) ? 1 : 0;
  font.lfStrikeOut = (style & FontStyleStrikeOut) ? 1 : 0;
  font.lfQuality = PROOF_QUALITY;
  font.lfCharSet = DEFAULT_CHARSET;
  // Of the 32 characters in lfFaceName at most 31 are written, so the zeroed last one ends the
  // name.
  const size_t length = std::min(face.size(), MaxFaceLength);
  std::memcpy(font.lfFaceName, face.data(), length * sizeof(WideChar));
  return CreateFontIndirectW(&font);
}

HFONT FontFromParams(const TFontParams& params) {
  int32_t x = 0, y = 0;
  GetScreenDPI(x, y);
  return CreateFontFromParams(params.Face, y, params.Style, params.Size);
}

void GetTextMetricsRec(HDC dc, TTextMetricsRec& metrics) {
  metrics = {};
  TEXTMETRICA tm;
  if (!GetTextMetricsA(dc, &tm)) return;
  metrics = {tm.tmAscent, tm.tmDescent, tm.tmHeight};
}
