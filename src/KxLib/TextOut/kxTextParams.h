// The names of text pictures and the helpers around them.
//
// "Text: " names carry everything a text object is drawn with, as fields
// joined by ":" after the prefix:
//   0 font name, 1 scale, 2 offset x, 3 offset y (numbers with up to 6
//   decimals), 4 style words, 5 alignment, 6 line spacing (up to 2 decimals),
//   7..10 colour blue, green, red, alpha, 11 the joined lines (to the end of
//   the name, colons included).
// "VectTxt2: " names carry what the glyphs depend on: face ":" style words
// ":" joined lines. They name the stored vector text of a text.
//
// Names are compared without regard to letter case, so the lines travel in a
// case-preserving form: "<" is written "<<" and ">" ">>"; a run of characters
// that change when lower-cased is written between "<" and ">"; a character
// that upper-casing changes into one that lower-cases to something else (final
// sigma, long s, dotless i, the micro sign) is written after an empty run
// "<>", so that no two texts share a name. Only the lines are encoded: the
// face and the other fields stand as they are.
//
// Joined lines: the lines with "^&" between them, the whole in double quotes.
#pragma once

#include <cstdint>
#include <vector>

#include "kxColors.h"
#include "kxIniStorage.h"
#include "kxTextProducer2.h"
#include "qpStreams.h"
#include "qpTypes.h"

inline constexpr char16_t TextNamePrefix[] = u"Text: ";
inline constexpr char16_t VectTextNamePrefix[] = u"VectTxt2: ";

// The "Text: " name of the lines (plain; encoded here) and the params.
WideString FormatTextName(const std::vector<WideString>& lines, const TTextParams& params);
// Reads the fields in order after the prefix; a field that does not parse
// leaves the default (scale 1, offsets 0, alignment 1, spacing 0, colour bytes
// 255) - params should start as DefaultTextParams. A scale that is not a
// finite number in 0..MaxTextScale counts as not parsing. The lines are
// decoded; an empty text gives one line of one blank.
void ParseTextName(const WideString& name, std::vector<WideString>& lines, TTextParams& params);
// Fields 2 and 3 only; 0 for a value that does not parse.
TPointF ParseTextNameOffset(const WideString& name);
// "VectTxt2: " + field 0 + ":" + field 4 + ":" + everything from field 11 on,
// unchanged (still encoded).
WideString TextNameToVectTextName(const WideString& textName);
// "VectTxt2: " + face + ":" + style words + ":" + the joined, encoded lines.
WideString FormatVectTextName(const std::vector<WideString>& lines, const TFontParams& font);
// Face, style words, then the lines (decoded). font should start as
// DefaultFontParams.
void ParseVectTextName(const WideString& name, std::vector<WideString>& lines, TFontParams& font);
// DefaultFontParams with the face and style of the params.
TFontParams TextParamsToFontParams(const TTextParams& params);
// The stored vector text of a "VectTxt2: " name made with the installed fonts,
// as a memory stream the caller owns. Raises ETextProducerError when there is
// no vectorizer.
TMemoryStream* CreateVectTextStream(const WideString& vectTextName);

// Each line in the case-preserving form, and back. Decoding keeps a "<" at the
// very end; an unclosed run gives its characters.
std::vector<WideString> EncodeCaseSensitive(const std::vector<WideString>& lines);
WideString EncodeCaseSensitiveLine(const WideString& line);
WideString DecodeCaseSensitive(const WideString& text);

// With at least two characters, a leading then a trailing double quote are
// removed; an empty text becomes " "; then every "^&" ends a line (also one
// after another "^": "a^^&b" is "a^" and "b"), every other character stays,
// and the rest is the last line.
void SplitTextLines(const WideString& joined, std::vector<WideString>& lines);
WideString JoinTextLines(const std::vector<WideString>& lines);

// The key's value split at commas (at most four items) read as style words; 0
// when the key is missing.
uint8_t ReadFontStyle(const TCommonIniSection* section, const WideString& key);
// A Windows colour value 0x00BBGGRR as a triple.
TColorTriple SplitColorRef(TColorRef color);
// --- Fields of picture names (shared by every named-picture family) ---

// The fields of a name after its prefix: count - 1 fields cut at ":", then the
// rest (colons included). Missing fields are empty.
std::vector<WideString> NameFields(const WideString& name, size_t prefixLength, int32_t count);
// A number field: the value, or fallback when it does not read as one ("." as
// the decimal point).
double FloatField(const WideString& field, double fallback);
int32_t IntField(const WideString& field, int32_t fallback);
// An integer clamped to 0..255.
uint8_t ByteField(const WideString& field, uint8_t fallback);
// A single: a value beyond the range of singles does not read.
float SingleField(const WideString& field, float fallback);

// "1" or "0".
WideString BoolToDigit(bool value);
// FloatToStrW with 6 decimals.
WideString FloatToText6(double value);
