/*
 * Loads and saves settings documents and turns the text of single keys into typed values. Loading
 * runs a TIniParser that fills the document and passes its errors on to the file's own event;
 * saving sends the document through a TIniSaver to a UTF-8 writer. The typed readers share one
 * path: FindKey gets the identifier or null, a parser tries the text, and failure leads to the
 * default. Readers of colours, points and rectangles build on the comma-list readers and accept a
 * value only when the item count fits.
 */
#include "kxIniFile.h"

#include <algorithm>
#include <cfloat>

#include "kxTextWriter.h"
#include "qpStringUtils.h"

// --- TIniFile ----------------------------------------------------------------------

bool TIniFile::LoadFromStream(TStream* stream) {
  Clear();
  // Both results are reset before parsing, so an exception leaves the load marked as failed.
  FLastLoadResult = false;
  FLastLoadErrors = 0;
  TOwned<TIniParser> parser(New<TIniParser>(stream));
  parser->OnKeyword = OnKeyword;
  parser->LineLimit = LineLimit;
  // Installed even when the file has no handler; the inner test keeps an empty std::function from
  // being called, which would throw.
  parser->OnError = [this](TIniParser& p, uint8_t kind) {
    if (OnError) OnError(*this, kind, p.LineNumber(), p.Position());
  };
  try {
    FLastLoadResult = parser->Parse(this);
  } catch (...) {
    // The kinds met so far are copied while the parser still exists, then the exception goes on to
    // the caller.
    FLastLoadErrors = parser->ErrorKinds();
    throw;
  }
  FLastLoadErrors = parser->ErrorKinds();
  return FLastLoadResult;
}

bool TIniFile::SaveToStream(TStream* stream) const {
  try {
    TOwned<TIniSaver> saver(New<TIniSaver>(stream));
    SaveTo(*saver);
    // Closing inside the try block turns a failure to write the buffered rest into a false result
    // too.
    saver->Close();
    return true;
  } catch (const std::exception&) {
    return false;  // what could be written stays in the stream
  }
}

// --- TIniSaver ---------------------------------------------------------------------

TIniSaver::TIniSaver(TStream* stream) : FWriter(New<TUTF8Writer>(stream)) {}

void TIniSaver::NewLine() { FWriter->NewLine(); }

void TIniSaver::WriteLine(std::u16string_view text) { FWriter->WriteLine(text); }

void TIniSaver::Close() { FWriter->Close(); }

void TIniSaver::Dispose() {
  FreeAndNil(FWriter);
  TCommonObject::Dispose();
}

// --- Typed readers -----------------------------------------------------------------

namespace {

// A null section and a missing key look the same to the readers: both give null.
const TIniIdent* FindKey(const TCommonIniSection* section, const WideString& key) {
  return section ? section->FindIdent(key) : nullptr;
}

// Calls item(index, text) for every item of a comma list and returns the
// number of items; an item for which it answers false ends the walk with the
// complement of its index.
template <class TItem>
int32_t ForEachListItem(std::u16string_view value, TItem item) {
  int32_t count = 0;
  size_t i = 0;
  for (;;) {
    while (i < value.size() && IsBlankChar(value[i])) ++i;
    // "1, 2" yields "1" at index 0 and "2" at index 1, and returns 2. After a final comma, i
    // equals the size, so "5," yields "5" and an empty item.
    const size_t comma = value.find(u',', i);
    const size_t end = comma == std::u16string_view::npos ? value.size() : comma;
    // The complement keeps a failure at index 0 (-1) apart from a count of 0; a failure at index 2
    // gives -3.
    if (!item(count, value.substr(i, end - i))) return ~count;
    ++count;
    if (comma == std::u16string_view::npos) return count;
    i = comma + 1;
  }
}

// The items of a key's comma list parsed into values (see IniReadIntegers).
template <class T, class TParse>
int32_t ReadList(const TCommonIniSection* section, const WideString& key, std::span<T> values, TParse parse) {
  const TIniIdent* k = FindKey(section, key);
  if (!k) return 0;
  return ForEachListItem(k->GetValue(), [&](int32_t index, std::u16string_view text) {
    // The size test comes first, so items beyond the span are accepted without touching memory
    // outside it. Items before a failing one have already been stored.
    return static_cast<size_t>(index) >= values.size() || parse(text, values[static_cast<size_t>(index)]);
  });
}

bool ParseInteger(std::u16string_view text, int32_t& value) { return IniStrToInt(text, value); }
// TryStrToFloatW answers 0 for success, hence the comparison.
bool ParseFloat(std::u16string_view text, double& value) { return TryStrToFloatW(text, value) == 0; }

// Clamping before the cast makes 300 into 255 and -5 into 0; the cast alone would wrap them to 44
// and 251.
uint8_t ClampByte(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// A number of the settings as a single, saturated to the single range.
float SingleOf(double value) { return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX))); }

}  // namespace

int32_t IniReadInteger(const TCommonIniSection* section, const WideString& key, int32_t defaultValue) {
  const TIniIdent* k = FindKey(section, key);
  int32_t value;
  // The uninitialised value is read only after IniStrToInt has succeeded.
  return k && IniStrToInt(k->GetValue(), value) ? value : defaultValue;
}

int32_t IniReadIntegerDef64(const TCommonIniSection* section, const WideString& key, int64_t defaultValue) {
  // A default of 4294967301 (0x100000005) becomes 5.
  return IniReadInteger(section, key, static_cast<int32_t>(defaultValue));
}

double IniReadFloat(const TCommonIniSection* section, const WideString& key, double defaultValue) {
  const TIniIdent* k = FindKey(section, key);
  double value;
  return k && ParseFloat(k->GetValue(), value) ? value : defaultValue;
}

bool IniReadBool(const TCommonIniSection* section, const WideString& key, bool defaultValue) {
  const TIniIdent* k = FindKey(section, key);
  int32_t value;
  // Any nonzero integer counts as true, so "2" and "-1" do as well as "1".
  return k && TryStrToIntW(k->GetValue(), value) == 0 ? value != 0 : defaultValue;
}

WideString IniBoolText(bool value) { return value ? u"1" : u"0"; }

int32_t IniReadEnum(const TCommonIniSection* section, const WideString& key, std::span<const WideString> names,
                    int32_t defaultValue) {
  const TIniIdent* k = FindKey(section, key);
  if (!k) return defaultValue;
  const auto found = std::find(names.begin(), names.end(), k->GetValue());
  return found == names.end() ? defaultValue : static_cast<int32_t>(found - names.begin());
}

int32_t IniReadEnumNoCase(const TCommonIniSection* section, const WideString& key,
                          std::span<const WideString> names, int32_t defaultValue) {
  const TIniIdent* k = FindKey(section, key);
  if (!k) return defaultValue;
  // The value is lower-cased once, the names one by one; of names that differ only in case, the
  // first wins.
  const WideString value = LowerCaseW(k->GetValue());
  for (size_t i = 0; i < names.size(); ++i)
    if (LowerCaseW(names[i]) == value) return static_cast<int32_t>(i);
  return defaultValue;
}

int32_t IniReadStrings(const TCommonIniSection* section, const WideString& key, std::span<WideString> items) {
  // The callback accepts every text, so this reader never returns a negative number.
  return ReadList(section, key, items, [](std::u16string_view text, WideString& item) {
    item.assign(text);
    return true;
  });
}

int32_t IniReadIntegers(const TCommonIniSection* section, const WideString& key, std::span<int32_t> values) {
  return ReadList(section, key, values, ParseInteger);
}

int32_t IniReadFloats(const TCommonIniSection* section, const WideString& key, std::span<double> values) {
  return ReadList(section, key, values, ParseFloat);
}

void IniReadRGB(const TCommonIniSection* section, const WideString& key, TColorTriple& colour, int32_t defaultValue) {
  int32_t v[3];
  // A count of 3 means that all three elements of v were parsed. A missing key (0), a bad item
  // (negative) or a fourth item takes the default instead, where 0x336699 splits into red 0x33,
  // green 0x66 and blue 0x99.
  if (IniReadIntegers(section, key, v) == 3)
    RGBToTriple(ClampByte(v[0]), ClampByte(v[1]), ClampByte(v[2]), colour);
  else
    RGBToTriple(static_cast<uint8_t>(defaultValue >> 16), static_cast<uint8_t>(defaultValue >> 8),
                static_cast<uint8_t>(defaultValue), colour);
}

TColorARGB IniReadRGBA(const TCommonIniSection* section, const WideString& key, TColorARGB defaultValue) {
  int32_t v[4];
  if (IniReadIntegers(section, key, v) != 4) return defaultValue;
  // "255,128,0,300" has its alpha clamped to 255 and gives 0xFFFF8000.
  return RGBAToColor(ClampByte(v[0]), ClampByte(v[1]), ClampByte(v[2]), ClampByte(v[3]));
}

TPoint IniReadPoint(const TCommonIniSection* section, const WideString& key, TPoint defaultValue) {
  int32_t v[2];
  // "10,20,30" counts 3 and so gives the default, not the first two numbers.
  return IniReadIntegers(section, key, v) == 2 ? TPoint{v[0], v[1]} : defaultValue;
}

TPointF IniReadFloatPoint(const TCommonIniSection* section, const WideString& key, TPointF defaultValue) {
  double v[2];
  return IniReadFloats(section, key, v) == 2 ? PointF(SingleOf(v[0]), SingleOf(v[1])) : defaultValue;
}

void IniReadFloatRect(const TCommonIniSection* section, const WideString& key, const TRectF& defaultValue,
                      TRectF& rect, TPointF& pair) {
  double v[6];
  // At most six numbers are stored, but a seventh still raises the count, so a longer list is
  // refused rather than cut short.
  const int32_t count = IniReadFloats(section, key, v);
  if (count != 4 && count != 6) {
    rect = defaultValue;
    pair = PointF(0, 0);
    return;
  }
  // RectF takes right before top, hence v[2] before v[1]: "0,10,100,50" gives Left 0, Top 10,
  // Right 100, Bottom 50.
  rect = RectF(SingleOf(v[0]), SingleOf(v[2]), SingleOf(v[1]), SingleOf(v[3]));
  // The pair (-1, -1) lets the caller tell a rectangle given without a pair from the default case,
  // which sets (0, 0).
  pair = count == 6 ? PointF(SingleOf(v[4]), SingleOf(v[5])) : PointF(-1, -1);
}
