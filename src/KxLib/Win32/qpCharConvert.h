// A table of the ANSI code page, and converters that read bytes through it.
//
// The global table is built when the unit starts (GlobalAnsiCodePage) and only
// read afterwards; each reader of ANSI text makes a converter of its own.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "qpTypes.h"

class TCharConverter;

class TCodePage : public TCommonObject {
public:
  // A new converter that reads with this code page; the caller owns it.
  virtual TOwned<TCharConverter> CreateConverter() = 0;
};

// The UTF-16 code units of the two-byte sequences that start with one lead byte,
// by trail byte (0 where a sequence does not convert).
class TDBCSInfo : public TCommonObject {
public:
  WideChar Chars[256] = {};
};

class TAnsiCodePage : public TCodePage {
public:
  // Builds the table of a Windows code page from the system's conversions.
  explicit TAnsiCodePage(uint32_t codePage);

  uint32_t CodePage() const { return FCodePage; }
  // The code unit of a single byte (0 when it does not convert).
  WideChar Char(uint8_t byte) const { return FChars[byte]; }
  // The sequences of a lead byte; null for a byte that is none.
  const TDBCSInfo* LeadByte(uint8_t byte) const { return FLeadBytes[byte].Get(); }

  TOwned<TCharConverter> CreateConverter() override;

protected:
  void Dispose() override;

private:
  uint32_t FCodePage;
  WideChar FChars[256] = {};
  TOwned<TDBCSInfo> FLeadBytes[256];
};

// A byte buffer and a read position (0-based).
class TCharConverter : public TCommonObject {
public:
  // Clamped to 0 .. size - 1.
  virtual void SetPosition(int32_t position);
  virtual TCodePage* GetCodePage() const = 0;
  // Copies the bytes and rewinds.
  virtual void SetData(std::string_view bytes);
  // Copies count bytes into the buffer from the 0-based start (a negative start
  // drops that many leading bytes of the source), clamped to the buffer; the
  // buffer keeps its size and the position stays.
  virtual void SetDataRange(const uint8_t* bytes, int32_t start, int32_t count);
  // Reads at most count bytes from the position into text from the 1-based
  // index on (never past its end) and returns how many code units it wrote.
  virtual int32_t Convert(WideString& text, int32_t index, int32_t count) = 0;

  int32_t Position() const { return FPosition; }
  int32_t Size() const { return static_cast<int32_t>(FData.size()); }

protected:
  TBytes FData;
  int32_t FPosition = 0;
};

class TAnsiConverter : public TCharConverter {
public:
  explicit TAnsiConverter(TAnsiCodePage* codePage) : FCodePage(codePage) {}

  TCodePage* GetCodePage() const override { return FCodePage; }
  // A single byte gives its code unit. A lead byte gives the unit of its
  // sequence with the next byte; when the count or the data leave no room for
  // that byte, conversion stops before the lead byte.
  int32_t Convert(WideString& text, int32_t index, int32_t count) override;

private:
  TAnsiCodePage* FCodePage;  // not owned
};

// The table of the ANSI code page, made at start-up.
TAnsiCodePage* GlobalAnsiCodePage();

void qpCharConvertInitialize();
void qpCharConvertFinalize();

// The system's code-page services behind this unit (winCharConvert.cpp; the
// native build's stand-ins in posixCharConvert.cpp know Windows-1252 only).
namespace qpCharConvertOS {

// The ANSI code page of the running system.
uint32_t ChooseAnsiCodePage();
// The inclusive lead-byte ranges of a code page (none for a single-byte one).
std::vector<std::pair<uint8_t, uint8_t>> LeadByteRanges(uint32_t codePage);
// The first code unit of a sequence of one or two bytes; 0 when it does not convert.
WideChar ConvertSequence(uint32_t codePage, const uint8_t* bytes, int32_t count);

}  // namespace qpCharConvertOS
