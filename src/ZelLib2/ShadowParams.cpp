/*
 * Turns one shadow's settings into a text name and back, and decides whether, and at what reduced
 * size, a picture of them can be made. FormatShadowName and ParseShadowName mirror each other
 * field by field, so a field moved or added in one has to move in the other. Parsing reports no
 * errors: an unreadable field takes a fallback value, and CheckShadowParams judges the resulting
 * record before it becomes a picture. No function here keeps state between calls.
 */
#include "ShadowParams.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "ContourPresets.h"
#include "DropShadow2.h"
#include "kxBitmap.h"
#include "kxSaturate.h"
#include "qpStringUtils.h"

namespace {

constexpr size_t PrefixLength = std::char_traits<char16_t>::length(ShadowNamePrefix);
constexpr int32_t NumberFields = 12;
constexpr uint8_t UnreadGradientKind = 8;
constexpr int32_t BlurDecimals = 16;
constexpr int32_t OpacityDecimals = 2;

constexpr int64_t MaxFittedPixels = 700000;
constexpr int32_t MaxFittedSide = 10000;
constexpr double ShapeArea = 40000;

// Blur with 16 decimals; a value so small that 16 decimals do not read back to
// the same single is written with as many as it needs (names are compared only
// with names of this formatter, which gives one text per value).
WideString BlurText(float blur) {
  AnsiString text = FloatToStrA(blur, BlurDecimals);
  double back = 0;
  if (TryStrToFloatW(WideString(text.begin(), text.end()), back) == 0 && static_cast<float>(back) == blur) {
    return WideString(text.begin(), text.end());
  }
  // For 1e-20 the 16 decimals read back as 0, so the shortest fixed text that gives the same
  // single is written; even the smallest singles fit the buffer.
  char buffer[128];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), blur, std::chars_format::fixed);
  return ec == std::errc() ? WideString(buffer, end) : WideString(u"0");
}

int32_t IntField(std::u16string_view field, int32_t unread) {
  int32_t value = 0;
  return TryStrToIntW(field, value) == 0 ? value : unread;
}

// The -1 marks unreadable text and fails the range test, so "x", "-5" and "256" all end as the
// unread value.
uint8_t ByteField(std::u16string_view field, uint8_t unread) {
  const int32_t value = IntField(field, -1);
  return value >= 0 && value <= 255 ? static_cast<uint8_t>(value) : unread;
}

// A value beyond the single range reads as not read, so every float is finite.
float FloatField(std::u16string_view field) {
  double value = 0;
  if (TryStrToFloatW(field, value) != 0) return 0;
  const float single = static_cast<float>(value);
  return std::isfinite(single) ? single : 0;
}

int32_t HalveSide(int32_t side) { return side > 1 ? side / 2 : 1; }

}  // namespace

// Case ignored, as the image cache keys its names.
bool IsShadowName(const WideString& name) { return StartsTextW(name, ShadowNamePrefix); }

WideString FormatShadowName(const TShadowParams& params) {
  const WideChar colon = u':';
  WideString name = ShadowNamePrefix;
  for (int32_t value : {params.Width, params.Height}) name += IntToStrW(value) + colon;
  name += BlurText(params.Blur) + colon;
  for (int32_t value : {params.Contour, int32_t{params.GradientKind}, int32_t{params.AlphaStart},
                        int32_t{params.AlphaEnd}, int32_t{params.Color.B}, int32_t{params.Color.G},
                        int32_t{params.Color.R}})
    name += IntToStrW(value) + colon;
  name += FloatToStrW(params.Opacity, OpacityDecimals) + colon;
  name += IntToStrW(params.SourceLevel) + colon;
  return name + params.SourceFile;
}

// The prefix is skipped by length without being compared, so IsShadowName has to be asked first.
// InObjectPlane and ShapeOnly keep the values the record came with.
void ParseShadowName(const WideString& name, TShadowParams& params) {
  std::u16string_view rest(name);
  rest.remove_prefix(std::min(rest.size(), PrefixLength));
  std::u16string_view fields[NumberFields];
  for (std::u16string_view& field : fields) {
    const size_t colon = rest.find(u':');
    // Without a colon the field takes all the remaining text and the later fields are empty:
    // "Shadow: 200:100" gives Width 200, Height 100, GradientKind 8 and 0 for the other numbers.
    field = rest.substr(0, colon);
    rest = colon == std::u16string_view::npos ? std::u16string_view() : rest.substr(colon + 1);
  }
  params.Width = IntField(fields[0], 0);
  params.Height = IntField(fields[1], 0);
  params.Blur = FloatField(fields[2]);
  params.Contour = IntField(fields[3], 0);
  params.GradientKind = ByteField(fields[4], UnreadGradientKind);
  params.AlphaStart = ByteField(fields[5], 0);
  params.AlphaEnd = ByteField(fields[6], 0);
  params.Color.B = ByteField(fields[7], 0);
  params.Color.G = ByteField(fields[8], 0);
  params.Color.R = ByteField(fields[9], 0);
  params.Opacity = FloatField(fields[10]);
  params.SourceLevel = IntField(fields[11], 0);
  params.SourceFile = WideString(rest);  // the rest of the name, colons included
}

bool SameShadowParams(const TShadowParams& a, const TShadowParams& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Blur == b.Blur && a.Color.B == b.Color.B &&
         a.Color.G == b.Color.G && a.Color.R == b.Color.R && a.Opacity == b.Opacity && a.Contour == b.Contour &&
         a.AlphaStart == b.AlphaStart && a.AlphaEnd == b.AlphaEnd && a.GradientKind == b.GradientKind &&
         a.SourceLevel == b.SourceLevel && a.InObjectPlane == b.InObjectPlane && a.ShapeOnly == b.ShapeOnly;
}

// 2000 x 1000 halves once to 1000 x 500 and answers 2; 40000 x 10 is within the area limit but
// becomes 10000 x 2 for its long side and answers 4. The second loop only shrinks the area, so the
// first limit still holds after it.
int32_t FitShadowSize(int32_t& width, int32_t& height) {
  if (width < 1 || height < 1) return 1;
  int32_t scale = 1;
  auto halve = [&] {
    width = HalveSide(width);
    height = HalveSide(height);
    scale *= 2;
  };
  while (static_cast<int64_t>(width) * height > MaxFittedPixels) halve();
  while (width > MaxFittedSide || height > MaxFittedSide) halve();
  return scale;
}

void NormalizeShapeSize(TShadowParams& params) {
  if (params.Width < 1 || params.Height < 1) return;
  // 200 x 100 has r = 2 and becomes 283 x 141.
  const double r = static_cast<double>(params.Width) / params.Height;
  params.Width = RoundToInt32(std::sqrt(ShapeArea * r));
  params.Height = RoundToInt32(std::sqrt(ShapeArea / r));
}

// 50 percent gives 127.5, cut to 127. The clamp has to come before the cast, or 101 percent (257)
// would wrap to 1.
uint8_t ShadowAlpha(float opacity) {
  const double alpha = std::trunc(static_cast<double>(opacity) * 255 / 100);
  return static_cast<uint8_t>(std::clamp(RoundToInt32(alpha), 0, 255));
}

void CheckShadowParams(const TShadowParams& params) {
  if (!BitmapSizeAllowed(params.Width, params.Height, 4))
    throw EShadowError(Exception::Fmt("Invalid shadow size: %d x %d", params.Width, params.Height));
  if (!std::isfinite(params.Opacity)) throw EShadowError("Invalid shadow opacity");
  if (params.Contour < 0 || params.Contour >= ContourPresetCount)
    throw EShadowError(Exception::Fmt("Invalid shadow contour: %d", params.Contour));
  if (params.SourceLevel < 0 || params.SourceLevel > MaxShadowSourceLevel)
    throw EShadowError(Exception::Fmt("Invalid shadow source level: %d", params.SourceLevel));
  // The blur as the generator applies it: divided by the pixel scale of the fitted size.
  int32_t w = params.Width, h = params.Height;
  // w and h are copies, so the record keeps its full size. 2000 x 1000 with blur 30 is tested as
  // 1000 x 500 with 30 / 2 + 1 = 16.
  const int32_t scale = FitShadowSize(w, h);
  if (!std::isfinite(params.Blur) || !DropShadowLayout(w, h, static_cast<double>(params.Blur) / scale + 1).Valid)
    throw EShadowError("Invalid shadow blur");
}
