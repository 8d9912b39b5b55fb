/*
 * Walks the segments of a JPEG and splits an Adobe APP13 segment into its resource blocks.
 * TJPEGHeaderParser copies each wanted segment into a memory stream of its own and remembers where
 * to go on, so the caller may move the source stream between two MoveNext calls. IsAdobeApp13
 * finds the length of the Adobe header, and GetAdobeBlocks starts an enumerator right behind it,
 * which loads one block per MoveNext from the segment's data. Data that ends too early inside a
 * block or a wanted segment raises EStreamReadError.
 */
#include "VytExifJpegUtils.h"

#include <algorithm>
#include <cstring>

namespace {

// The smallest block: signature 4, type 2, name length 1, pad 1 and data size 4.
constexpr int64_t AdobeBlockMinimum = 12;
// One more than the longer header (19), so both header comparisons stay inside the data.
constexpr int64_t AdobeApp13Minimum = 20;

bool HasNoLength(uint8_t marker) { return marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9); }

// Reads count bytes into a new memory stream; fewer raise the stream's read error.
void ReadBlockData(TStream& stream, int64_t count, TMemoryStream& data) {
  data.Clear();
  if (count <= 0) return;
  // Tested before copying, so a size field larger than the rest of the stream fails before any
  // data is copied.
  if (count > stream.GetSize() - stream.GetPosition()) throw EStreamReadError();
  if (data.CopyFrom(stream, count) != count) throw EStreamReadError();
  data.SetPosition(0);
}

}  // namespace

// --- Adobe blocks -----------------------------------------------------------------

TAdobeBlock::TAdobeBlock() : FData(New<TMemoryStream2>()) {}

void TAdobeBlock::Dispose() {
  FreeAndNil(FData);
  TCommonRefObject::Dispose();
}

void TAdobeBlock::SetSignature(const AnsiString& value) {
  FSignature = value.substr(0, 4);
  FSignature.resize(4, ' ');
}

void TAdobeBlock::LoadFromStream(TStream& stream) {
  FSignature.assign(4, ' ');
  if (stream.ReadAnsiChars(FSignature, 1, 4) != 4) throw EStreamReadError();
  TypeID = stream.ReadWordBE();
  const uint8_t nameLength = stream.ReadByte();
  Name.assign(nameLength, '\0');
  if (nameLength && stream.ReadAnsiChars(Name, 1, nameLength) != nameLength) throw EStreamReadError();
  // A name of 3 takes 1 + 3 = 4 bytes and has no pad; an empty name takes 1 + 1 pad.
  if (nameLength % 2 == 0) stream.ReadByte();  // length byte and name take an even count
  const int32_t size = static_cast<int32_t>(stream.ReadCardinalBE());
  const int64_t dataSize = size < 0 ? 0 : size;
  ReadBlockData(stream, dataSize, *FData);
  // The last block of a segment may lack its pad byte, hence the test for the end.
  if (dataSize % 2 != 0 && stream.GetPosition() < stream.GetSize()) stream.ReadByte();
}

void TAdobeBlock::SaveToStream(TStream&) { KX_ASSERT_MSG(false, "TAdobeBlock.SaveToStream - Not Supported"); }

bool TAdobeBlock::HasIPTCData() {
  return TypeID == 0x0404 && FData->GetSize() > 4 && FData->Memory()[0] == 0x1C;
}

bool TAdobeApp13Enumerator::MoveNext() {
  // Current is null after the last block and after a failed read. FNext moves on only when a block
  // was read whole, and restoring the position from it lets callers use the segment's stream in
  // between.
  FCurrent.Reset();
  if (FData->GetSize() - FNext < AdobeBlockMinimum) return false;
  FData->SetPosition(FNext);
  TRef<TAdobeBlock> block = MakeRef<TAdobeBlock>();
  block->LoadFromStream(*FData);
  FNext = FData->GetPosition();
  FCurrent = block;
  return true;
}

// --- Segments ---------------------------------------------------------------------

TUserJPEGSegment::TUserJPEGSegment() : FData(New<TMemoryStream2>()) {}

void TUserJPEGSegment::Dispose() {
  FreeAndNil(FData);
  TCommonRefObject::Dispose();
}

bool TUserJPEGSegment::IsAdobeApp13() {
  static const char Header3[] = "Photoshop 3.0";    // with its zero byte: 14
  static const char Header25[] = "Adobe_Photoshop2.5:";  // 19, no zero byte
  FAdobeHeaderLength = 0;
  if (MarkerNum != JpegApp13 || FData->GetSize() < AdobeApp13Minimum) return false;
  const uint8_t* data = FData->Memory();
  if (std::memcmp(data, Header3, sizeof Header3) == 0)
    FAdobeHeaderLength = sizeof Header3;
  else if (std::memcmp(data, Header25, sizeof Header25 - 1) == 0)
    FAdobeHeaderLength = sizeof Header25 - 1;
  return FAdobeHeaderLength != 0;
}

TOwned<TAdobeApp13Enumerator> TUserJPEGSegment::GetAdobeBlocks() {
  // A header length found by an earlier test is reused; otherwise the test runs here and sets it
  // for the next line.
  KX_ASSERT_MSG(FAdobeHeaderLength != 0 || IsAdobeApp13(), "TUserJPEGSegment.GetAdobeBlocks - Not Adobe APP13");
  return TOwned<TAdobeApp13Enumerator>(New<TAdobeApp13Enumerator>(FData, FAdobeHeaderLength));
}

int64_t TFoundJPEGSegment::GetTotalSize() { return Data()->GetSize() + (HasNoLength(MarkerNum) ? 2 : 4); }

// --- The walk ---------------------------------------------------------------------

TJPEGHeaderParser::TJPEGHeaderParser(TStream* stream, const TJPEGMarkers& markers, bool owned)
    : FMarkers(markers), FStream(stream), FOwned(owned) {
  FStart = stream->GetPosition();
  // The walk begins behind the two bytes FF D8, wherever in the stream the JPEG starts.
  FContinue = FStart + 2;
  uint8_t soi[2] = {};
  if (stream->ReadBytes(soi, 2) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) {
    Finish();
    throw EInvalidJPEGHeader();
  }
}

void TJPEGHeaderParser::Dispose() {
  Finish();
  FCurrent.Reset();
  TCommonRefObject::Dispose();
}

void TJPEGHeaderParser::Finish() {
  // Does nothing the second time, as FStream is null by then; MoveNext takes a null stream as the
  // end of the walk.
  if (FOwned && FStream) Free(FStream);
  FStream = nullptr;
}

bool TJPEGHeaderParser::NextMarker(uint8_t& marker, int64_t& offset) {
  uint8_t byte = 0;
  if (FStream->ReadBytes(TByteSpan(&byte, 1), 1) != 1 || byte != 0xFF) return false;
  do {
    // Taken again for each fill byte, so it ends at the last FF: for FF FF FF E1 at 100 the offset
    // is 102.
    offset = FStream->GetPosition() - 1;
    if (FStream->ReadBytes(TByteSpan(&byte, 1), 1) != 1) return false;
  } while (byte == 0xFF);  // fill bytes
  marker = byte;
  return true;
}

// The first FF D9 after the scan, as the current segment.
bool TJPEGHeaderParser::FindEOI() {
  uint8_t buffer[4096];
  bool afterFF = false;
  for (;;) {
    const int64_t base = FStream->GetPosition();
    const int32_t got = FStream->ReadBytes(buffer, sizeof buffer);
    if (got <= 0) return false;
    for (int32_t i = 0; i < got; ++i) {
      // afterFF outlives the buffer, so a marker split between two reads is found too: with i = 0
      // the offset is base - 1, the last byte of the previous read.
      if (afterFF && buffer[i] == JpegEOI) {
        FCurrent = MakeRef<TFoundJPEGSegment>();
        FCurrent->MarkerNum = JpegEOI;
        FCurrent->Offset = base + i - 1;
        FLastMarker = JpegEOI;
        return true;
      }
      afterFF = buffer[i] == 0xFF;
    }
  }
}

bool TJPEGHeaderParser::MoveNext() {
  FCurrent.Reset();
  if (!FStream || FLastMarker == JpegEOI) {
    Finish();
    return false;
  }
  FStream->SetPosition(FContinue);
  uint8_t marker = 0;
  int64_t offset = 0;
  while (NextMarker(marker, offset)) {
    FLastMarker = marker;
    int64_t size = 0;
    // The length counts its own two bytes: 16 leaves 14 bytes of data.
    if (!HasNoLength(marker)) size = static_cast<uint16_t>(FStream->ReadWordBE() - 2);
    if (FMarkers.test(marker)) {
      TRef<TFoundJPEGSegment> segment = MakeRef<TFoundJPEGSegment>();
      segment->MarkerNum = marker;
      segment->Offset = offset;
      ReadBlockData(*FStream, size, *segment->Data());
      FContinue = FStream->GetPosition();
      FCurrent = segment;
      return true;
    }
    if (marker == JpegEOI) break;
    // A segment that claims more than the stream holds puts the position at the end, where
    // NextMarker then fails.
    FStream->SetPosition(std::min(FStream->GetPosition() + size, FStream->GetSize()));
  }
  // The loop stops at bytes that are no marker. After a start-of-scan segment these are compressed
  // data, which is searched only when the end marker is wanted.
  if (FLastMarker == JpegSOS && FMarkers.test(JpegEOI) && FindEOI()) {
    FContinue = FStream->GetPosition();
    return true;
  }
  if (FStream) FStream->SetPosition(FStream->GetSize());
  FLastMarker = JpegEOI;
  Finish();
  return false;
}

TRef<TJPEGHeaderParser> JPEGHeader(TStream* stream, const TJPEGMarkers& markers, bool owned) {
  return MakeRef<TJPEGHeaderParser>(stream, markers, owned);
}
