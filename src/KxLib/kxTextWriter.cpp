/*
 * Encodes UTF-16 text into a fixed byte buffer that goes to the stream when it runs short of room
 * and again on Close. Text and line breaks both pass through the virtual Encode, so the UTF-8
 * writer replaces only that and the mark. Close must come before the stream is freed, since bytes
 * may still be waiting.
 */
#include "kxTextWriter.h"

#include "qpStreams.h"

namespace {

// The units of a line break of a kind; none for lbNone and unknown kinds.
std::u16string_view BreakUnits(uint8_t kind) {
  switch (kind) {
    case lbLF: return u"\n";
    case lbCR: return u"\r";
    case lbLFCR: return u"\n\r";
    case lbCRLF: return u"\r\n";
    default: return u"";
  }
}

}  // namespace

// --- TTextWriter -----------------------------------------------------------------

void TTextWriter::AfterConstruction() {
  TCommonObject::AfterConstruction();
  // WriteBOM is pure here and could not be reached from the base constructor, so the mark waits
  // until the object is complete.
  if (FStream) WriteBOM();
}

void TTextWriter::Close() { FStream = nullptr; }

void TTextWriter::WriteLine(std::u16string_view text) { WriteString(text, lbCRLF); }

void TTextWriter::NewLine() { WriteBreak(lbCRLF); }

void TTextWriter::Dispose() {
  try {
    Close();
  } catch (const EStreamWriteError&) {
    // Reported to callers of Close; a writer being freed has no one to tell.
  }
  TCommonObject::Dispose();
}

// --- TUnicodeWriter --------------------------------------------------------------

void TUnicodeWriter::WriteBOM() {
  MakeRoom(2);
  FBuffer[FCount++] = 0xFF;
  FBuffer[FCount++] = 0xFE;
}

void TUnicodeWriter::Close() {
  try {
    // An empty buffer skips Flush, which would raise without a stream, so closing twice does no
    // harm.
    if (FCount > 0) Flush();
  } catch (...) {
    // Without this, the Close made by Dispose would try to flush the same bytes with no stream.
    FCount = 0;
    TTextWriter::Close();
    throw;
  }
  TTextWriter::Close();
}

void TUnicodeWriter::WriteString(std::u16string_view text, uint8_t kind) {
  Encode(text.data(), text.size());
  if (kind != lbNone) WriteBreak(kind);
}

void TUnicodeWriter::WriteBreak(uint8_t kind) {
  const std::u16string_view units = BreakUnits(kind);
  Encode(units.data(), units.size());
}

void TUnicodeWriter::Flush() {
  if (!FStream) throw EStreamWriteError();
  if (FStream->WriteBytes(TConstByteSpan(FBuffer, static_cast<size_t>(FCount)), FCount) != FCount)
    throw EStreamWriteError();
  FCount = 0;
}

void TUnicodeWriter::Encode(const WideChar* units, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    MakeRoom(2);
    // Low byte first: 0410 is stored as 10 04.
    FBuffer[FCount++] = static_cast<uint8_t>(units[i]);
    FBuffer[FCount++] = static_cast<uint8_t>(units[i] >> 8);
  }
}

// --- TUTF8Writer -----------------------------------------------------------------

void TUTF8Writer::WriteBOM() {
  MakeRoom(3);
  FBuffer[FCount++] = 0xEF;
  FBuffer[FCount++] = 0xBB;
  FBuffer[FCount++] = 0xBF;
}

// D83D DE00 joins as 10000 + F400 + 200 = 1F600, and ++i consumes the low half. Pairs are joined
// only within one call, so a caller must not split a pair between two strings.
void TUTF8Writer::Encode(const WideChar* units, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t v = units[i];
    // A high surrogate followed by a low one is one code point; any other
    // surrogate stands for itself.
    if (v >= 0xD800 && v <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
      v = 0x10000 + ((v - 0xD800) << 10) + (units[++i] - 0xDC00);
    // Four bytes is the longest form. The room must be made before out is taken, because a flush
    // sets FCount back to 0.
    MakeRoom(4);
    uint8_t* out = FBuffer + FCount;
    if (v < 0x80) {
      out[0] = static_cast<uint8_t>(v);
      FCount += 1;
    } else if (v < 0x800) {
      out[0] = static_cast<uint8_t>(0xC0 | (v >> 6));
      out[1] = static_cast<uint8_t>(0x80 | (v & 0x3F));
      FCount += 2;
    } else if (v < 0x10000) {
      // U+20AC becomes E2 82 AC. Lone surrogates also take this branch.
      out[0] = static_cast<uint8_t>(0xE0 | (v >> 12));
      out[1] = static_cast<uint8_t>(0x80 | ((v >> 6) & 0x3F));
      out[2] = static_cast<uint8_t>(0x80 | (v & 0x3F));
      FCount += 3;
    } else {
      // U+1F600 becomes F0 9F 98 80.
      out[0] = static_cast<uint8_t>(0xF0 | (v >> 18));
      out[1] = static_cast<uint8_t>(0x80 | ((v >> 12) & 0x3F));
      out[2] = static_cast<uint8_t>(0x80 | ((v >> 6) & 0x3F));
      out[3] = static_cast<uint8_t>(0x80 | (v & 0x3F));
      FCount += 4;
    }
  }
}
