/*
 * Turns a byte stream into UTF-16 units and those units into lines. The registry asks each kind of
 * reader, oldest first, whether the stream starts with its mark; the one that accepts has consumed
 * the mark and decodes from there. ReadChars alternates Decode, which empties the byte buffer,
 * with Refill, which tops it up, and the UTF-8 and big-endian readers replace just the decoding
 * steps. The parser pulls blocks of units from its reader and cuts them at line breaks. The kinds
 * must be registered before a stream is opened, and Reset must follow Open before ReadLine is
 * used.
 */
#include "kxTextReader.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "kxUTF8.h"
#include "qpStreams.h"

namespace {

TReaderInfo* ReaderRegistry = nullptr;  // the newest kind; written only at start-up and shut-down

// Whether the stream holds the byte-order mark at its position, read byte by
// byte up to the first byte that differs.
bool HasMark(TStream* stream, std::initializer_list<uint8_t> mark) {
  if (!stream) return false;
  const int64_t size = stream->GetSize();
  // A stream too short for the whole mark is refused before a byte is read.
  if (size < 0 || size - stream->GetPosition() < static_cast<int64_t>(mark.size())) return false;
  for (uint8_t expected : mark) {
    uint8_t byte = 0;
    // A mismatch leaves the stream moved by the bytes read so far; FindReader puts it back.
    if (stream->Read(TByteSpan(&byte, 1), 0, 1) != 1 || byte != expected) return false;
  }
  return true;
}

// A constructor has no address, so the Create pointer of a reader class needs this function.
template <class T>
TTextReader* CreateReader(TStream* stream) {
  return New<T>(stream);
}

// Decodes pairs of bytes into units, low byte first or high byte first.
template <bool BigEndian>
int32_t DecodeUTF16(const uint8_t* buffer, int32_t& bufIndex, int32_t bufCount, WideChar* out, int32_t count) {
  // Whole pairs only: with 5 unread bytes and room for 10 units, 2 units are decoded and the odd
  // byte stays for the next refill.
  const int32_t pairs = std::min(count, (bufCount - bufIndex) / 2);
  const uint8_t* p = buffer + bufIndex;
  for (int32_t i = 0; i < pairs; ++i, p += 2)
    out[i] = static_cast<WideChar>(BigEndian ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8));
  bufIndex += pairs * 2;
  return pairs;
}

WideChar* UnitsAt(WideString& text, int32_t index) { return text.data() + (index - 1); }

// The first of the units from p to end that may be a line break: skips four
// units at a time while none of them is below U+000E (a unit below it sets the
// top bit of its lane after the subtraction, and only such a unit does).
const WideChar* SkipToBreakCandidate(const WideChar* p, const WideChar* end) {
  while (end - p >= 4) {
    uint64_t units;
    // Copied because p need not be aligned for a 64-bit read. A line feed gives 000A - 000E = FFFC
    // and stops the loop, while 0041 gives 0033 and passes; ~units clears the units that already
    // had their top bit set. The exact place within the four is left to the caller.
    std::memcpy(&units, p, sizeof(units));
    if (((units - 0x000E000E000E000Eu) & ~units & 0x8000800080008000u) != 0) break;
    p += 4;
  }
  return p;
}

// Whether the eight bytes from p are all below 80.
bool IsAsciiOctet(const uint8_t* p) {
  uint64_t octet;
  std::memcpy(&octet, p, sizeof(octet));
  return (octet & 0x8080808080808080u) == 0;
}

}  // namespace

// --- TTextReader -----------------------------------------------------------------

int32_t TTextReader::Skip(int32_t count) {
  constexpr int32_t Piece = 2048;
  WideString scratch(static_cast<size_t>(Piece), u'\0');
  int32_t skipped = 0;
  while (skipped < count) {
    // A count of 5000 is read as 2048, 2048 and 904. ReadChars moves FCharIndex along, and a short
    // piece means the stream has ended.
    const int32_t want = std::min(Piece, count - skipped);
    const int32_t got = ReadChars(scratch, 1, want);
    skipped += got;
    if (got < want) break;
  }
  return skipped;
}

int32_t TTextReader::RoomFor(const WideString& text, int32_t index, int32_t count) {
  const auto length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  KX_ASSERT_MSG(index >= 1 && index <= length, "Index outside the text");
  // With 10 units of text, index 8 and count 5 give 3. An empty text has no valid index, so
  // callers must size the text first.
  return std::min(count, length - index + 1);
}

void TTextReader::SeekStream(int64_t position) {
  if (!FStream) throw EStreamSeekError();
  FStream->SetPosition(position);
  // Reading the position back catches a stream that stops short without raising.
  if (FStream->GetPosition() != position) throw EStreamSeekError();
}

// --- TUnicodeReader --------------------------------------------------------------

const TTextReaderClass TUnicodeReader::Class = {
    "TUnicodeReader", [](TStream* s) { return HasMark(s, {0xFF, 0xFE}); }, CreateReader<TUnicodeReader>};

TUnicodeReader::TUnicodeReader(TStream* stream) : TTextReader(stream), FStreamPos(stream ? stream->GetPosition() : 0) {}

int32_t TUnicodeReader::ReadChars(WideString& text, int32_t index, int32_t count) {
  count = RoomFor(text, index, count);
  int32_t stored = 0;
  while (stored < count) {
    // Decode comes first, so bytes left from the last call are used before the stream is read
    // again.
    stored += Decode(text, index + stored, count - stored);
    if (stored == count) break;
    if (!Refill()) {
      // Bytes still unread here belong to a sequence that no refill can complete.
      if (FBufIndex < FBufCount) DecodeTail();
      break;
    }
  }
  FCharIndex += stored;
  return stored;
}

int32_t TUnicodeReader::Decode(WideString& text, int32_t index, int32_t count) {
  return DecodeUTF16<false>(FBuffer, FBufIndex, FBufCount, UnitsAt(text, index), count);
}

void TUnicodeReader::DecodeTail() { FBufIndex = FBufCount; }  // a last single byte is dropped

void TUnicodeReader::ResumePoint(int64_t& streamPosition, int32_t& pending) const {
  // The unread bytes are already behind the stream's own position, so they are taken off. After a
  // 2-byte mark and one full buffer FStreamPos is 32770; with FBufIndex at 100 the result is 32770
  // - 32668 = 102.
  streamPosition = FStreamPos - (FBufCount - FBufIndex);
  pending = 0;
}

void TUnicodeReader::EmptyBuffer() { FBufIndex = FBufCount = 0; }

bool TUnicodeReader::Refill() {
  const int32_t rest = FBufCount - FBufIndex;
  // Less than one sequence is left when ReadChars calls this, so there is room to read. An odd
  // byte at index 32767 moves to 0 and up to 32767 new bytes follow it.
  if (rest > 0 && FBufIndex > 0) std::copy(FBuffer + FBufIndex, FBuffer + FBufCount, FBuffer);
  FBufIndex = 0;
  FBufCount = rest;
  if (!FStream) return false;
  const int32_t room = BufferSize - rest;
  // The clamp keeps FBufCount inside the buffer whatever number the stream returns.
  const int32_t got = std::clamp(FStream->Read(TByteSpan(FBuffer, BufferSize), rest, room), 0, room);
  FStreamPos += got;
  FBufCount += got;
  return got > 0;
}

TOwned<TTextPosition> TUnicodeReader::GetPosition() {
  int64_t streamPosition;
  int32_t pending;
  ResumePoint(streamPosition, pending);
  return TOwned<TTextPosition>(New<TUnicodeTextPosition>(FCharIndex, this, streamPosition, pending));
}

void TUnicodeReader::SetPosition(const TTextPosition& position) {
  const auto* p = dynamic_cast<const TUnicodeTextPosition*>(&position);
  if (!p || p->Reader() != this) throw EIncorrectPositionValue();
  // The same index means the same place, so the buffer is kept and nothing is sought. A first
  // Reset just after Open ends here.
  if (FCharIndex == p->CharIndex()) return;
  // For a place between two halves the index starts one lower, and the Skip below brings it back.
  // Place 5 with one pending unit sets 4, seeks to the lead byte and skips the high half, which
  // leaves the low half waiting.
  FCharIndex = p->CharIndex() - p->Pending();
  FStreamPos = p->StreamPosition();
  EmptyBuffer();
  SeekStream(FStreamPos);
  if (p->Pending() > 0 && Skip(p->Pending()) < p->Pending()) throw EStreamSeekError();
}

// --- TUnicodeBEReader ------------------------------------------------------------

const TTextReaderClass TUnicodeBEReader::Class = {
    "TUnicodeBEReader", [](TStream* s) { return HasMark(s, {0xFE, 0xFF}); }, CreateReader<TUnicodeBEReader>};

int32_t TUnicodeBEReader::Decode(WideString& text, int32_t index, int32_t count) {
  return DecodeUTF16<true>(FBuffer, FBufIndex, FBufCount, UnitsAt(text, index), count);
}

// --- TUTF8Reader -----------------------------------------------------------------

const TTextReaderClass TUTF8Reader::Class = {
    "TUTF8Reader", [](TStream* s) { return HasMark(s, {0xEF, 0xBB, 0xBF}); }, CreateReader<TUTF8Reader>};

int32_t TUTF8Reader::Decode(WideString& text, int32_t index, int32_t count) {
  WideChar* out = UnitsAt(text, index);
  int32_t stored = 0;
  // The waiting half goes out before any new byte is decoded, or the pair would be torn apart.
  if (FPendingLow && count > 0) {
    out[stored++] = FPendingLow;
    FPendingLow = 0;
  }
  while (stored < count && FBufIndex < FBufCount) {
    // Runs of ASCII, the bulk of settings texts, take a loop of their own.
    const int32_t run = std::min(count - stored, FBufCount - FBufIndex);
    const uint8_t* bytes = FBuffer + FBufIndex;
    int32_t ascii = 0;
    // The bound on run keeps all eight units inside both the buffer and the room in text.
    while (ascii + 8 <= run && IsAsciiOctet(bytes + ascii)) {
      for (int32_t k = 0; k < 8; ++k) out[stored + ascii + k] = bytes[ascii + k];
      ascii += 8;
    }
    while (ascii < run && bytes[ascii] < 0x80) {
      out[stored + ascii] = bytes[ascii];
      ++ascii;
    }
    stored += ascii;
    FBufIndex += ascii;
    // Either the room or the bytes are used up. Past this line there is at least one unread byte
    // and room for one unit.
    if (ascii == run) break;
    const uint8_t lead = bytes[ascii];
    const int length = UTF8SequenceLength(lead);
    if (length == 0) throw EInvalidChar();
    // FBufIndex still points at the lead byte, so Refill moves the whole partial sequence to the
    // front.
    if (FBufCount - FBufIndex < length) break;  // the rest arrives with the next refill
    const uint32_t value = UTF8SequenceValue(FBuffer + FBufIndex, length);
    if (value > 0x10FFFF) throw EInvalidChar();  // malformed, or no UTF-16 form
    if (value <= 0xFFFF) {
      out[stored++] = static_cast<WideChar>(value);
    } else {
      // U+1F600 less 10000 is F600, whose upper bits 3D give D83D. The low ten bits, 200, give
      // DE00; subtracting 10000 would not change them.
      out[stored++] = static_cast<WideChar>(0xD800 + ((value - 0x10000) >> 10));
      const auto low = static_cast<WideChar>(0xDC00 + (value & 0x3FF));
      if (stored < count) {
        out[stored++] = low;
      } else {
        FPendingLow = low;
        // Taken before FBufIndex moves on, so that it names the lead byte and not the byte after
        // the sequence.
        FSplitPos = FStreamPos - (FBufCount - FBufIndex);
      }
    }
    FBufIndex += length;
  }
  return stored;
}

// A sequence cut by the end of the stream (a cut or carelessly written file) is
// dropped, as the UTF-16 reader drops an odd last byte; a byte that could never
// continue it raises.
void TUTF8Reader::DecodeTail() {
  // Decode has already accepted the lead byte, so the check starts after it. A final E2 82 is
  // dropped, but a final E2 41 raises.
  for (int32_t i = FBufIndex + 1; i < FBufCount; ++i)
    if (!IsUTF8Continuation(FBuffer[i])) throw EInvalidChar();
  FBufIndex = FBufCount;
}

void TUTF8Reader::ResumePoint(int64_t& streamPosition, int32_t& pending) const {
  // A low half is at least DC00, so zero can stand for none waiting.
  if (!FPendingLow) return TUnicodeReader::ResumePoint(streamPosition, pending);
  streamPosition = FSplitPos;
  pending = 1;
}

void TUTF8Reader::EmptyBuffer() {
  TUnicodeReader::EmptyBuffer();
  // Otherwise the half left from the old place would be the first unit delivered at the new one.
  FPendingLow = 0;
}

// --- Registry --------------------------------------------------------------------

TTextReader* TReaderInfo::FindReader(TStream* stream) const {
  // Going down to the oldest entry first makes registration order the order of trial, so a kind
  // that accepts any stream must be registered last.
  if (FOlder)
    if (TTextReader* reader = FOlder->FindReader(stream)) return reader;
  const int64_t position = stream ? stream->GetPosition() : 0;
  if (FClass.CanRead(stream)) return FClass.Create(stream);
  // For a UTF-8 text the UTF-16LE detector reads EF and refuses; without this step the next
  // detector would start at BB.
  if (stream && stream->GetPosition() != position) stream->SetPosition(position);
  return nullptr;
}

void TReaderInfo::Dispose() {
  FreeAndNil(FOlder);
  TCommonObject::Dispose();
}

void RegisterTextReader(const TTextReaderClass& readerClass) {
  // The entry keeps a reference to readerClass, which must therefore outlive the registry.
  ReaderRegistry = New<TReaderInfo>(readerClass, ReaderRegistry);
}

TTextReader* FindTextReader(TStream* stream) { return ReaderRegistry ? ReaderRegistry->FindReader(stream) : nullptr; }

void kxTextReaderInitialize() {
  RegisterTextReader(TUnicodeReader::Class);
  RegisterTextReader(TUnicodeBEReader::Class);
  RegisterTextReader(TUTF8Reader::Class);
}

void kxTextReaderFinalize() { FreeAndNil(ReaderRegistry); }

// --- TTextParser -----------------------------------------------------------------

TTextParser::TTextParser() : FBlock(static_cast<size_t>(BlockSize), u'\0') {}

TTextParser::TTextParser(TStream* stream) : TTextParser() { Open(stream, false); }

void TTextParser::Close() {
  // The fields are cleared before anything is freed, and the reader goes before the stream it
  // points to. Block and line state stay as they were until the next Reset.
  TTextReader* reader = std::exchange(FReader, nullptr);
  TStream* stream = std::exchange(FStream, nullptr);
  if (FOwnsReader) Free(reader);
  if (FOwnsStream) Free(stream);
  FOwnsReader = FOwnsStream = false;
  FStartPos.Reset();
}

void TTextParser::Open(TStream* stream, bool ownsStream) {
  // This frees a stream the parser owns, so passing that same stream again requires DetachStream
  // first.
  Close();
  FStream = stream;
  FOwnsStream = ownsStream;
  FReader = FindTextReader(stream);
  FOwnsReader = true;
  // The start lies after the mark, so Reset does not deliver the mark as text.
  if (FReader) FStartPos = FReader->GetPosition();
}

void TTextParser::OpenReader(TTextReader* reader, bool ownsReader, bool ownsStream) {
  KX_ASSERT(reader);
  Close();
  FReader = reader;
  FStream = reader->Stream();
  FOwnsReader = ownsReader;
  FOwnsStream = ownsStream;
  FStartPos = reader->GetPosition();
}

TStream* TTextParser::DetachStream() {
  // The reader keeps its pointer to the stream: ReadLine can go on while the stream lives, but
  // Reset now returns false.
  FOwnsStream = false;
  return std::exchange(FStream, nullptr);
}

TTextReader* TTextParser::DetachReader() {
  FOwnsReader = false;
  return std::exchange(FReader, nullptr);
}

bool TTextParser::Reset() {
  FLineNumber = -1;
  if (!FReader || !FStream || !FStartPos) {
    FEnd = true;
    return false;
  }
  FLineBreak = lbNone;
  FReader->SetPosition(*FStartPos);
  FBlockStart = FLineStart = FStartPos->CharIndex();
  FEnd = false;
  // NextBlock adds the old count to FBlockStart, so a count left from before would shift every
  // LineStart.
  FBlockCount = 0;
  NextBlock();
  const bool found = ReadLine();
  FEnd = !found;
  return found;
}

bool TTextParser::NextBlock() {
  FBlockStart += FBlockCount;
  FBlockIndex = 1;
  // At the end the count is 0 and the index 1, and index above count is how ReadLine knows the
  // text is over.
  FBlockCount = FReader ? FReader->ReadChars(FBlock, 1, BlockSize) : 0;
  return FBlockCount > 0;
}

void TTextParser::Advance() {
  if (++FBlockIndex > FBlockCount) NextBlock();
}

bool TTextParser::ReadLine() {
  FLineStart = FBlockStart + FBlockIndex - 1;
  FText.clear();
  FLength = 0;
  // Advance has already loaded the next block if there was one, so this is the true end. A text
  // "a" plus LF therefore yields one line, with no empty line after it.
  if (FBlockIndex > FBlockCount) FEnd = true;
  if (FEnd) return false;
  // Gather the units up to the first break, across blocks.
  for (;;) {
    const WideChar* from = FBlock.data() + (FBlockIndex - 1);
    const WideChar* end = FBlock.data() + FBlockCount;
    const WideChar* p = SkipToBreakCandidate(from, end);
    while (p < end && (*p > u'\r' || (*p != u'\n' && *p != u'\r'))) ++p;
    FText.append(from, static_cast<size_t>(p - from));
    FBlockIndex += static_cast<int32_t>(p - from);
    if (p < end) break;
    if (!NextBlock()) {
      FLineBreak = lbNone;
      return FinishLine();
    }
  }
  const WideChar c = FBlock[static_cast<size_t>(FBlockIndex - 1)];
  // This may replace the block, which is why c was copied first. It also lets a CR at the end of
  // one block pair with an LF at the start of the next.
  Advance();
  const WideChar n = FBlockIndex <= FBlockCount ? FBlock[static_cast<size_t>(FBlockIndex - 1)] : u'\0';
  // Only two different units make one break: CR LF is one, LF LF is two, and LF CR LF is an LF CR
  // followed by an LF.
  if ((n == u'\n' || n == u'\r') && n != c) {
    FLineBreak = c == u'\n' ? lbLFCR : lbCRLF;
    Advance();
  } else {
    FLineBreak = c == u'\n' ? lbLF : lbCR;
  }
  return FinishLine();
}

bool TTextParser::FinishLine() {
  // The number stops at its largest value instead of overflowing.
  if (FLineNumber < INT32_MAX) ++FLineNumber;
  FLength = static_cast<int32_t>(std::min<size_t>(FText.size(), INT32_MAX));
  return true;
}

void TTextParser::Dispose() {
  Close();
  TStringParser::Dispose();
}
