/*
 * Turns a text's lines and drawing parameters into one string name and reads them back, so a name
 * alone is enough to rebuild the vector text. Writing encodes each line for letter case, joins the
 * lines and appends them as the last field. Reading goes the other way: cut at colons, split the
 * joined lines, then decode each one. Fields are known by position only, so writers and readers
 * must agree on order and count. The font conversions start from DefaultFontParams, which
 * kxTextProducer2Initialize has to fill first.
 */
#include "kxTextParams.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "kxGlyphCache.h"
#include "kxIniFile.h"
#include "qpStringUtils.h"

namespace {

constexpr int32_t TextFieldCount = 12;  // the last one takes the rest of the name
constexpr int32_t VectTextFieldCount = 3;

// Splits before decoding because each line was encoded on its own: a run left open in one line
// then ends with that line and cannot swallow the next.
void DecodedLines(const WideString& joined, std::vector<WideString>& lines) {
  SplitTextLines(joined, lines);
  for (WideString& line : lines) line = DecodeCaseSensitive(line);
}

WideString EncodedJoined(const std::vector<WideString>& lines) { return JoinTextLines(EncodeCaseSensitive(lines)); }

}  // namespace

// --- Fields of picture names -------------------------------------------------------

std::vector<WideString> NameFields(const WideString& name, size_t prefixLength, int32_t count) {
  // count must be at least 1, since the last field is reached through back().
  std::vector<WideString> fields(static_cast<size_t>(count));
  size_t p = std::min(prefixLength, name.size());
  for (int32_t i = 0; i < count - 1 && p <= name.size(); ++i) {
    const size_t colon = name.find(u':', p);
    if (colon == WideString::npos) {
      // With no colon left, the rest belongs to the current field and the later ones stay empty:
      // "Arial:x" cut into 3 gives "Arial", "x" and "".
      fields[static_cast<size_t>(i)] = name.substr(p);
      return fields;
    }
    fields[static_cast<size_t>(i)] = name.substr(p, colon - p);
    p = colon + 1;
  }
  if (p <= name.size()) fields.back() = name.substr(p);
  return fields;
}

double FloatField(const WideString& field, double fallback) {
  double value = 0;
  // A return of 0 means the whole conversion succeeded; on any other result the content of value
  // is ignored.
  return TryStrToFloatW(field, value) == 0 ? value : fallback;
}

int32_t IntField(const WideString& field, int32_t fallback) {
  int32_t value = 0;
  return TryStrToIntW(field, value) == 0 ? value : fallback;
}

uint8_t ByteField(const WideString& field, uint8_t fallback) {
  // Out-of-range numbers are clamped, not replaced by the fallback: "300" gives 255 and "-5" gives
  // 0.
  return static_cast<uint8_t>(std::clamp(IntField(field, fallback), 0, 255));
}

float SingleField(const WideString& field, float fallback) {
  const double value = FloatField(field, fallback);
  // The range is tested while the value is still a double, because converting one that a float
  // cannot hold is undefined. "1e39" therefore gives the fallback.
  return std::isfinite(value) && std::fabs(value) <= 3.0e38 ? static_cast<float>(value) : fallback;
}

// --- Names ---------------------------------------------------------------------------

WideString FormatTextName(const std::vector<WideString>& lines, const TTextParams& params) {
  const TColorARGB c = params.Color;
  // Fields are appended one by one: no temporary per field, and GCC 12's false
  // "restrict" warning on ":" + temporary strings stays away from optimised builds.
  WideString name = TextNamePrefix;
  name += params.FontName;
  // Writes the colon before the text, so the font name follows the prefix directly and no colon
  // trails the last field.
  const auto field = [&name](const WideString& text) {
    name += u':';
    name += text;
  };
  field(FloatToText6(params.Scale));
  field(FloatToText6(params.OffsetX));
  field(FloatToText6(params.OffsetY));
  field(StyleBitsToWords(params.Style));
  field(IntToStrW(params.Alignment));
  field(FloatToStrW(params.LineSpacing, 2));
  // The color 0xFF102030 is written as 48:32:16:255.
  for (int32_t shift : {0, 8, 16, 24}) field(IntToStrW((c >> shift) & 0xFF));  // blue, green, red, alpha
  field(EncodedJoined(lines));
  return name;
}

void ParseTextName(const WideString& name, std::vector<WideString>& lines, TTextParams& params) {
  const std::vector<WideString> f = NameFields(name, std::char_traits<char16_t>::length(TextNamePrefix), TextFieldCount);
  params.FontName = f[0];
  const double scale = FloatField(f[1], 1.0);
  // NaN fails both comparisons and so becomes 1.0 too. The range is the one ProduceEx accepts; it
  // throws on a scale outside it.
  params.Scale = scale >= 0 && scale <= MaxTextScale ? scale : 1.0;
  params.OffsetX = SingleField(f[2], 0);
  params.OffsetY = SingleField(f[3], 0);
  params.Style = StyleWordsToBits(f[4]);
  params.Alignment = ByteField(f[5], 1);
  params.LineSpacing = IntField(f[6], 0);
  // Each byte is widened to TColorARGB before the shift; as a plain int, an alpha of 255 shifted
  // by 24 would run into the sign bit.
  params.Color = static_cast<TColorARGB>(ByteField(f[7], 255)) | static_cast<TColorARGB>(ByteField(f[8], 255)) << 8 |
                 static_cast<TColorARGB>(ByteField(f[9], 255)) << 16 |
                 static_cast<TColorARGB>(ByteField(f[10], 255)) << 24;
  DecodedLines(f[11], lines);
}

TPointF ParseTextNameOffset(const WideString& name) {
  const std::vector<WideString> f = NameFields(name, std::char_traits<char16_t>::length(TextNamePrefix), TextFieldCount);
  return {SingleField(f[2], 0), SingleField(f[3], 0)};
}

WideString TextNameToVectTextName(const WideString& textName) {
  const std::vector<WideString> f =
      NameFields(textName, std::char_traits<char16_t>::length(TextNamePrefix), TextFieldCount);
  // Scale, offsets, alignment, spacing and color are dropped, so texts that differ only in these
  // get the same vector text name. The lines must stay encoded, as FormatVectTextName writes them
  // encoded as well.
  return VectTextNamePrefix + f[0] + u":" + f[4] + u":" + f[11];
}

WideString FormatVectTextName(const std::vector<WideString>& lines, const TFontParams& font) {
  return VectTextNamePrefix + font.Face + u":" + StyleBitsToWords(font.Style) + u":" + EncodedJoined(lines);
}

void ParseVectTextName(const WideString& name, std::vector<WideString>& lines, TFontParams& font) {
  const std::vector<WideString> f =
      NameFields(name, std::char_traits<char16_t>::length(VectTextNamePrefix), VectTextFieldCount);
  font.Face = f[0];
  font.Style = StyleWordsToBits(f[1]);
  DecodedLines(f[2], lines);
}

// The size stays that of DefaultFontParams; the scale of the params is not carried over.
TFontParams TextParamsToFontParams(const TTextParams& params) {
  TFontParams font = DefaultFontParams;
  font.Face = params.FontName;
  font.Style = params.Style;
  return font;
}

TMemoryStream* CreateVectTextStream(const WideString& vectTextName) {
  std::vector<WideString> lines;
  TFontParams font = DefaultFontParams;
  ParseVectTextName(vectTextName, lines, font);
  // Both objects are held by TOwned until the end, so an exception while writing frees them;
  // Release then hands the stream to the caller.
  TOwned<TCachedVectorText> text(CreateCachedVectorText(font, lines));
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  text->WriteToStream(*stream);
  return stream.Release();
}

// --- Case-preserving form ------------------------------------------------------------------

namespace {

// How a character travels: as it is, inside a run, or after an empty run.
enum class TCaseClass { Plain, Run, Marked };

}  // namespace

// For example, "aBC<" becomes "a<BC><<": "a" stands as it is, "BC" shares one run, and the run is
// closed before the doubled "<".
WideString EncodeCaseSensitiveLine(const WideString& line) {
  const WideString lower = LowerCaseW(line), upper = UpperCaseW(line), lowerOfUpper = LowerCaseW(upper);
  // The case mappings of the system keep the length; a table that did not
  // would be read character by character.
  const bool whole = lower.size() == line.size() && upper.size() == line.size() && lowerOfUpper.size() == line.size();
  WideString out;
  out.reserve(line.size() + line.size() / 2 + 2);
  bool inRun = false;
  auto closeRun = [&] {
    if (inRun) out += u'>';
    inRun = false;
  };
  for (size_t i = 0; i < line.size(); ++i) {
    const char16_t c = line[i];
    if (c == u'<' || c == u'>') {
      closeRun();
      out += c;
      out += c;
      continue;
    }
    const char16_t l = whole ? lower[i] : LowerCaseW(WideString(1, c))[0];
    const char16_t u = whole ? upper[i] : UpperCaseW(WideString(1, c))[0];
    const char16_t lu = whole ? lowerOfUpper[i] : LowerCaseW(WideString(1, u))[0];
    // The Marked test comes first because a title-case letter such as U+01C5 changes both ways.
    // Written as a run, it would match the run of its upper-case form U+01C4 when case is ignored.
    TCaseClass kind = TCaseClass::Plain;
    if (u != c && lu != c)
      kind = TCaseClass::Marked;  // upper-casing loses it (final sigma, long s, dotless i, micro sign)
    else if (l != c)
      kind = TCaseClass::Run;
    if (kind == TCaseClass::Run) {
      if (!inRun) out += u'<';
      inRun = true;
      out += c;
      continue;
    }
    // An open run has to end before a marker or plain character, since the decoder copies a "<"
    // inside a run as text.
    closeRun();
    if (kind == TCaseClass::Marked) out += u"<>";
    out += c;
  }
  closeRun();
  return out;
}

std::vector<WideString> EncodeCaseSensitive(const std::vector<WideString>& lines) {
  std::vector<WideString> encoded;
  encoded.reserve(lines.size());
  for (const WideString& line : lines) encoded.push_back(EncodeCaseSensitiveLine(line));
  return encoded;
}

WideString DecodeCaseSensitive(const WideString& text) {
  WideString out;
  out.reserve(text.size());
  bool inRun = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Guards the look at text[i + 1] below, so a bracket at the end is copied as it is.
    const bool last = i + 1 == text.size();
    if (inRun) {
      if (c == u'>')
        inRun = false;
      else
        out += c;
    } else if (c == u'<' && !last) {
      // A doubled "<" gives one character; a single one opens a run. The marker "<>" opens and
      // closes a run at once and so leaves nothing in the output.
      if (text[i + 1] == u'<')
        out += text[++i];
      else
        inRun = true;
    } else if (c == u'>' && !last && text[i + 1] == u'>') {
      out += text[++i];
    } else {
      out += c;  // also a "<" at the very end
    }
  }
  return out;
}

// --- Joined lines ----------------------------------------------------------------------

void SplitTextLines(const WideString& joined, std::vector<WideString>& lines) {
  // This is only a view, so joined must not be an element of lines, which is cleared while the
  // view is still being read.
  std::u16string_view text = joined;
  // A lone quote is kept as text, while a pair of quotes is stripped to nothing and takes the
  // empty branch below.
  if (text.size() >= 2) {
    if (text.front() == u'"') text.remove_prefix(1);
    if (!text.empty() && text.back() == u'"') text.remove_suffix(1);
  }
  lines.clear();
  if (text.empty()) {
    lines.emplace_back(u" ");
    return;
  }
  // Every "^&" ends a line, also one right after a "^" that ends the line
  // before ("a^" then "b" are joined as "a^^&b"): no line holds "^&", so
  // every joined form the writer makes splits back into its lines.
  WideString line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'^' && i + 1 < text.size() && text[i + 1] == u'&') {
      lines.push_back(std::move(line));
      // A moved-from string has unspecified content, so it is cleared before the next line is
      // collected.
      line.clear();
      ++i;
    } else {
      line += text[i];
    }
  }
  // Added even when empty, so "a^&" gives "a" and an empty line.
  lines.push_back(std::move(line));
}

// Quotes inside a line are not escaped: SplitTextLines strips just the outer pair. No lines and
// one empty line both give two bare quotes, which read back as one blank.
WideString JoinTextLines(const std::vector<WideString>& lines) {
  WideString joined = u"\"";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += u"^&";
    joined += lines[i];
  }
  return joined + u"\"";
}

// --- Helpers -----------------------------------------------------------------------------

uint8_t ReadFontStyle(const TCommonIniSection* section, const WideString& key) {
  WideString items[4];
  // Capped at the array size, because the count is used to index items.
  const int32_t count = std::min(IniReadStrings(section, key, items), 4);
  WideString words;
  for (int32_t i = 0; i < count; ++i) words += (i > 0 ? u"," : u"") + items[i];
  return count > 0 ? StyleWordsToBits(words) : 0;
}

TColorTriple SplitColorRef(TColorRef color) {
  TColorTriple triple;
  ColorRefToTriple(color, triple);
  return triple;
}

WideString BoolToDigit(bool value) { return value ? u"1" : u"0"; }

// FormatTextName uses this for scale and offsets, so values that differ only beyond the sixth
// decimal can end up in the same name.
WideString FloatToText6(double value) { return FloatToStrW(value, 6); }
