// The marker segments of a JPEG stream and the resource blocks of an Adobe
// APP13 segment, read only.
//
// A JPEG starts with FF D8. Each segment is FF, a marker number (further FF
// bytes are fill), and, except for markers 00, 01 and D0 .. D9, a big-endian
// 16-bit length that counts itself, then the data. The compressed scan follows
// the start-of-scan segment (DA) and ends at FF D9.
//
// An Adobe APP13 segment (ED) starts with "Photoshop 3.0" and a zero byte, or
// with "Adobe_Photoshop2.5:"; resource blocks follow back to back, each (all
// numbers big-endian): signature (4 bytes, "8BIM"), type id (16 bits), name
// length N (1 byte), the name, a pad byte when N is even, data size D (32 bits,
// negative taken as 0), the data, a pad byte when D is odd. Type 0x0404 is
// IPTC data. A block never reaches past its segment: a data size beyond it
// raises the stream's read error.
#pragma once

#include <bitset>

#include "qpStreams.h"
#include "qpTypes.h"

class EInvalidJPEGHeader : public Exception {
public:
  EInvalidJPEGHeader() : Exception("JPEG header is not valid") {}
};

class TMemoryStream2 : public TMemoryStream {};

// The markers a walk stops at (bit n: marker number n).
using TJPEGMarkers = std::bitset<256>;
constexpr uint8_t JpegApp13 = 0xED;
constexpr uint8_t JpegSOS = 0xDA;
constexpr uint8_t JpegEOI = 0xD9;

class TAdobeBlock : public TCommonRefObject {
public:
  TAdobeBlock();
  // Reads one block from the stream's position (see the header).
  void LoadFromStream(TStream& stream);
  // Writing blocks is not supported: an assertion.
  void SaveToStream(TStream& stream);
  // Type 0x0404, more than 4 data bytes, the first of them 0x1C.
  bool HasIPTCData();

  const AnsiString& Signature() const { return FSignature; }
  // Keeps 4 characters, a shorter text padded with blanks.
  void SetSignature(const AnsiString& value);
  uint16_t TypeID = 0;
  AnsiString Name;
  TMemoryStream2* Data() const { return FData; }

protected:
  void Dispose() override;

private:
  AnsiString FSignature;
  TMemoryStream2* FData;
};

// The resource blocks of an APP13 segment's data, after its Adobe header.
class TAdobeApp13Enumerator : public TCommonObject {
public:
  TAdobeApp13Enumerator(TStream* data, int64_t start) : FNext(start), FData(data) {}
  // Reads the next block while at least 12 bytes remain.
  bool MoveNext();
  TAdobeBlock* Current() const { return FCurrent.Get(); }

private:
  TRef<TAdobeBlock> FCurrent;
  int64_t FNext;
  TStream* FData;  // the segment's
};

class TUserJPEGSegment : public TCommonRefObject {
public:
  TUserJPEGSegment();
  uint8_t MarkerNum = 0;
  TMemoryStream2* Data() const { return FData; }
  // Marker ED with at least 20 data bytes and one of the two Adobe headers.
  bool IsAdobeApp13();
  // The blocks after the Adobe header (asserts IsAdobeApp13 first); the
  // segment outlives the enumerator.
  TOwned<TAdobeApp13Enumerator> GetAdobeBlocks();

protected:
  void Dispose() override;

private:
  int32_t FAdobeHeaderLength = 0;  // 14 or 19 after the last test, else 0
  TMemoryStream2* FData;
};

class TFoundJPEGSegment : public TUserJPEGSegment {
public:
  // The place of the segment's FF byte in the parsed stream.
  int64_t GetOffset() const { return Offset; }
  int64_t GetOffsetOfData() const { return Offset + 4; }
  // Data size + 4; + 2 for markers without a length.
  int64_t GetTotalSize();
  int64_t Offset = 0;
};

// Walks the segments of a JPEG and stops at those in the wanted set.
class TJPEGHeaderParser : public TCommonRefObject {
public:
  // Remembers the position as the start; raises EInvalidJPEGHeader unless the
  // next two bytes are FF D8. With owned set the parser frees the stream when
  // the walk is over (or when the check fails).
  TJPEGHeaderParser(TStream* stream, const TJPEGMarkers& markers, bool owned);
  bool MoveNext();
  TFoundJPEGSegment* GetCurrent() const { return FCurrent.Get(); }

protected:
  void Dispose() override;

private:
  // Reads one marker at the continue position: false at the end of the walk.
  bool NextMarker(uint8_t& marker, int64_t& offset);
  bool FindEOI();
  void Finish();

  TRef<TFoundJPEGSegment> FCurrent;
  uint8_t FLastMarker = 0;
  TJPEGMarkers FMarkers;
  int64_t FContinue;
  int64_t FStart;
  TStream* FStream;
  bool FOwned;
};

TRef<TJPEGHeaderParser> JPEGHeader(TStream* stream, const TJPEGMarkers& markers, bool owned);
