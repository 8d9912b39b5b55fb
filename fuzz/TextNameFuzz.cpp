// Arbitrary UTF-16 text after "Text: " as a text picture name. Besides no
// crash: the case-preserving form decodes back to every line it encodes; the
// "VectTxt2: " name made from the text name parses to the same face, style
// and lines; the offsets read alone are those of the whole parse; and a name
// formatted from the parse reads back to the same fields (numbers as their
// 6-decimal text, and lines whenever joining them can be undone: a line
// holding "^&" has no joined form); lines without one always split back.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kxTextParams.h"
#include "qpUnits.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool SameFloat(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WideString name = TextNamePrefix;
  for (size_t i = 0; i + 1 < size; i += 2) name += static_cast<char16_t>(data[i] | data[i + 1] << 8);

  std::vector<WideString> lines;
  TTextParams params = DefaultTextParams;
  ParseTextName(name, lines, params);
  Check(!lines.empty());
  Check(params.Scale >= 0 && params.Scale <= MaxTextScale);
  for (const WideString& line : lines) Check(DecodeCaseSensitive(EncodeCaseSensitiveLine(line)) == line);

  const TPointF offset = ParseTextNameOffset(name);
  Check(SameFloat(offset.X, params.OffsetX) && SameFloat(offset.Y, params.OffsetY));

  std::vector<WideString> vectLines;
  TFontParams font = DefaultFontParams;
  ParseVectTextName(TextNameToVectTextName(name), vectLines, font);
  Check(vectLines == lines);
  Check(font.Face == params.FontName && font.Style == params.Style);

  const std::vector<WideString> encoded = EncodeCaseSensitive(lines);
  std::vector<WideString> split;
  SplitTextLines(JoinTextLines(encoded), split);
  const bool joinable = std::none_of(encoded.begin(), encoded.end(),
                                     [](const WideString& line) { return line.find(u"^&") != WideString::npos; });
  const bool onlyBlank = encoded.size() == 1 && encoded[0].empty();  // an empty text reads as " "
  Check(split == encoded || !joinable || onlyBlank);
  if (split != encoded) return 0;
  const WideString again = FormatTextName(lines, params);
  std::vector<WideString> lines2;
  TTextParams params2 = DefaultTextParams;
  ParseTextName(again, lines2, params2);
  Check(lines2 == lines);
  Check(params2.FontName == params.FontName && params2.Style == params.Style &&
        params2.Alignment == params.Alignment && params2.LineSpacing == params.LineSpacing &&
        params2.Color == params.Color);
  Check(FloatToText6(params2.Scale) == FloatToText6(params.Scale));
  Check(FloatToText6(params2.OffsetX) == FloatToText6(params.OffsetX));
  Check(FloatToText6(params2.OffsetY) == FloatToText6(params.OffsetY));
  return 0;
}
