// TIniFile: a settings document that loads itself from a stream (any encoding
// the text readers know) and saves itself as UTF-8 with a byte-order mark and
// CR LF after every line; and the typed readers with which the show model,
// the skins, the text pictures and the composite sounds read values.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "kxColors.h"
#include "kxGeometry.h"
#include "kxIniParser.h"
#include "kxIniStorage.h"

class TStream;
class TUTF8Writer;
class TIniFile;

// Gets the file, the error kind, the 0-based line number and the 1-based
// position in the line.
using TIniFileErrorEvent = std::function<void(TIniFile& file, uint8_t kind, int32_t line, int32_t position)>;

class TIniFile : public TIniStorage {
public:
  TIniFile() = default;

  // Empties the document and reads the stream into it. True although the text
  // held lines the format drops or blocks left open (LastLoadErrors tells
  // which kinds of error it met, for the caller to report); false only when
  // OnError or OnKeyword stopped the load with EIniParseError, or the text
  // has more lines than LineLimit (kind iekTooManyLines). What parsed
  // stays in the document either way. A decoding or stream failure raises,
  // leaving what was parsed until then and a false LastLoadResult.
  bool LoadFromStream(TStream* stream);
  // Writes the document; false on any failure (the stream keeps what was
  // written). An empty document writes only the byte-order mark.
  bool SaveToStream(TStream* stream) const;

  bool LastLoadResult() const { return FLastLoadResult; }
  // The error kinds of the last load, one bit (1 << kind) each.
  uint32_t LastLoadErrors() const { return FLastLoadErrors; }

  // Called for every error of a load (nothing calls it when it is not set).
  TIniFileErrorEvent OnError;
  // Asked for first words that are no keyword of the format.
  TIniKeywordEvent OnKeyword;
  // The most lines a loaded text may have (TIniParser's LineLimit).
  int32_t LineLimit = 0;

private:
  bool FLastLoadResult = false;
  uint32_t FLastLoadErrors = 0;
};

// The settings writer target over a UTF-8 writer it owns: every line, the
// last one too, ends with CR LF.
class TIniSaver : public TCommonObject, public IIniWriter {
public:
  // Writes EF BB BF at once (into the writer's buffer).
  explicit TIniSaver(TStream* stream);

  void NewLine() override;
  void WriteLine(std::u16string_view text) override;
  // Writes what is buffered; a failure raises (and the rest is dropped).
  void Close();

protected:
  void Dispose() override;

private:
  TUTF8Writer* FWriter;
};

// --- Typed readers ----------------------------------------------------------------
//
// Each takes a section or an object block (null gives the default) and a key
// found without regard to case, reads the key's value (from the first
// non-blank after "=", trailing tabs and blanks removed) and answers the
// default when the key is missing or the value does not fit. None raises.
//
// Which grammar each reader uses:
//   integer rules (IniStrToInt: spaces, sign, decimal or "$"/"x"/"0x" hex):
//     IniReadInteger, IniReadIntegerDef64, IniReadIntegers, IniReadRGB,
//     IniReadRGBA, IniReadPoint
//   strict integers (TryStrToIntW: no blanks, no "+", no hex):
//     IniReadBool
//   float rules (TryStrToFloatW, "." as the decimal point):
//     IniReadFloat, IniReadFloats, IniReadFloatPoint, IniReadFloatRect
//
// Comma lists (IniReadStrings, IniReadIntegers, IniReadFloats and the readers
// built on them): the value is cut at every comma; blanks before an item are
// skipped, blanks after it stay part of it (so "1 ,2" spoils the first
// integer). An empty value is one empty item; "a,,b" holds three items.

int32_t IniReadInteger(const TCommonIniSection* section, const WideString& key, int32_t defaultValue);
// The low 32 bits of the 64-bit default are used (positions and sizes of
// container entries); the answer is 32-bit.
int32_t IniReadIntegerDef64(const TCommonIniSection* section, const WideString& key, int64_t defaultValue);
double IniReadFloat(const TCommonIniSection* section, const WideString& key, double defaultValue);
// The value compared with 0; an empty value gives the default.
bool IniReadBool(const TCommonIniSection* section, const WideString& key, bool defaultValue);
// A flag as settings hold it: "1" or "0".
WideString IniBoolText(bool value);
// The index of the first name equal to the value (case-sensitive), else the default.
int32_t IniReadEnum(const TCommonIniSection* section, const WideString& key, std::span<const WideString> names,
                    int32_t defaultValue);
// The same with both sides lower-cased.
int32_t IniReadEnumNoCase(const TCommonIniSection* section, const WideString& key,
                          std::span<const WideString> names, int32_t defaultValue);
// The number of items in the value, of which at most items.size() are stored;
// 0 when the section is null or the key missing.
int32_t IniReadStrings(const TCommonIniSection* section, const WideString& key, std::span<WideString> items);
// The items parsed by the integer rules into values (those beyond its size are
// counted, neither stored nor parsed). Returns the number of items, 0 when the
// section is null or the key missing, or - when a stored item does not parse -
// the bitwise complement (~i, a negative number) of that item's 0-based index.
// A negative answer is no count: callers test for it before using the values.
int32_t IniReadIntegers(const TCommonIniSection* section, const WideString& key, std::span<int32_t> values);
// The same with the float rules.
int32_t IniReadFloats(const TCommonIniSection* section, const WideString& key, std::span<double> values);
// Exactly three integers r, g, b, each clamped to 0..255, stored blue, green,
// red; otherwise the three low bytes of the default (0xRRGGBB).
void IniReadRGB(const TCommonIniSection* section, const WideString& key, TColorTriple& colour, int32_t defaultValue);
// Exactly four integers r, g, b, a, each clamped to 0..255, as 0xAARRGGBB.
TColorARGB IniReadRGBA(const TCommonIniSection* section, const WideString& key, TColorARGB defaultValue);
// Exactly two integers (x, y).
TPoint IniReadPoint(const TCommonIniSection* section, const WideString& key, TPoint defaultValue);
// Exactly two numbers (x, y), in single precision.
TPointF IniReadFloatPoint(const TCommonIniSection* section, const WideString& key, TPointF defaultValue);
// Four numbers: the rectangle (left, top, right, bottom) and the pair (-1, -1);
// six numbers: the rectangle from the first four and the pair from the last
// two; anything else: the default rectangle and the pair (0, 0).
void IniReadFloatRect(const TCommonIniSection* section, const WideString& key, const TRectF& defaultValue,
                      TRectF& rect, TPointF& pair);
