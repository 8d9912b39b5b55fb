/*
 * Writes a container in one forward pass over the output stream. Adding an entry writes its bytes
 * at the current position and records start, size and mode in an in-memory structure document.
 * Finishing adds the protection section, deflates that document after the last entry and closes
 * with a trailer that points back to it. Entries must therefore be added before the finish, and
 * the output position must not be moved between calls, since it serves as the record of where
 * things lie.
 */
#include "kxZelPack.h"

#include <zlib.h>

#include <vector>

#include "kxIniFile.h"
#include "kxStreamUtils.h"
#include "kxZelUnpack.h"
#include "qpStringUtils.h"

namespace {

constexpr int32_t DeflateChunk = StreamCopyChunk;

// Turns a short write into an exception, so callers need not check counts.
void WriteAll(TStream& out, const uint8_t* bytes, int32_t count) {
  if (out.WriteBytes(TConstByteSpan(bytes, static_cast<size_t>(count)), count) != count) throw EStreamWriteError();
}

// Lowest byte first, whatever the host's byte order; the unsigned cast makes the shifts well
// defined for negative values.
void WriteInt64(TStream& out, int64_t value) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  WriteAll(out, bytes, 8);
}

// The bytes content holds from its position on.
int64_t RemainingBytes(TStream& content) {
  const int64_t size = content.GetSize();
  if (size < 0) throw EZelPackError("An entry of unknown size cannot be enciphered");
  return size - content.GetPosition();
}

// Writes content enciphered with the key: through the cipher onto a window
// of the output, so that the key runs from the entry's first byte.
int64_t WriteEnciphered(TStream& content, TStream& output) {
  const int64_t start = output.GetPosition();
  const int64_t count = RemainingBytes(content);
  // The output is sized for the whole entry before the window is laid over that range.
  output.SetSize(start + count);
  TOwned<TPartialStream> window(New<TPartialStream>(&output, start, count, false));
  TOwned<TCryptStream> cipher(New<TCryptStream>(window.Get(), PackKey(), false));
  if (cipher->CopyFrom(content, count) != count) throw EStreamReadError();
  // The next entry and the structure block start at the output's position, so it must stand just
  // past this entry.
  output.SetPosition(start + count);
  return count;
}

// Ends the zlib stream however the deflation ends.
struct TDeflater {
  z_stream Z{};
  TDeflater() {
    // Negative window bits select raw deflate, without zlib header or checksum.
    if (deflateInit2(&Z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw EZelPackError("zlib cannot deflate");
  }
  // Also runs when reading the source or writing the output throws in the middle of DeflateRaw.
  ~TDeflater() { deflateEnd(&Z); }
};

}  // namespace

const AnsiString& PackKey() { return ContainerKey(); }

int64_t DeflateRaw(TStream& source, TStream& dest) {
  TDeflater deflater;
  z_stream& z = deflater.Z;
  std::vector<uint8_t> input(DeflateChunk), output(DeflateChunk);
  int64_t written = 0;
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    const int32_t read = source.ReadBytes(input, DeflateChunk);
    // Only an empty read ends the input, so a short read is harmless. An empty source still gets
    // one finishing pass, which writes a valid empty deflate stream.
    flush = read == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = input.data();
    z.avail_in = static_cast<uInt>(read);
    // A completely filled output buffer may mean that more is pending, so deflate is called again
    // until it leaves room. That also guarantees the input chunk is used up before the next read
    // overwrites it.
    do {
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      deflate(&z, flush);  // cannot fail with a valid state and room to write
      const int32_t produced = DeflateChunk - static_cast<int32_t>(z.avail_out);
      WriteAll(dest, output.data(), produced);
      written += produced;
    } while (z.avail_out == 0);
  }
  return written;
}

TZelPackWriter::TZelPackWriter(TStream& output) : FOutput(output), FStructure(New<TIniFile>()) {}

void TZelPackWriter::Dispose() {
  // The structure document belongs to the writer; the output is just a reference and stays with
  // the caller.
  FreeAndNil(FStructure);
  TCommonObject::Dispose();
}

void TZelPackWriter::AddEntry(const WideString& name, TStream& content, uint8_t mode) {
  const WideString section = EntrySectionName(name);
  // Checked before the first byte is written, so a refused duplicate leaves the output unchanged.
  if (FStructure->SectionExists(section)) throw EZelPackError("Two entries of one name");
  const int64_t start = FOutput.GetPosition();
  int64_t size = 0;
  switch (mode) {
    case pmDeflated:
      size = DeflateRaw(content, FOutput);
      break;
    case pmEnciphered:
      size = WriteEnciphered(content, FOutput);
      break;
    default:
      size = FOutput.CopyFrom(content, RemainingBytes(content));
  }
  // The packed size is known only after writing, so an entry refused here has its bytes in the
  // output but no section in the structure.
  if (start > INT32_MAX || size > INT32_MAX) throw EZelPackError("An entry beyond 2 GB cannot be indexed");
  // The size is that of the bytes in the container, so for a deflated entry it is the packed size.
  FStructure->WriteInteger(section, u"_ps", static_cast<int32_t>(start));
  FStructure->WriteInteger(section, u"_sz", static_cast<int32_t>(size));
  FStructure->WriteInteger(section, u"_pm", mode);
}

void TZelPackWriter::AddEntry(const WideString& name, const AnsiString& bytes, uint8_t mode) {
  TOwned<TStringStream> content(New<TStringStream>(bytes));
  AddEntry(name, *content, mode);
}

void TZelPackWriter::Finish(const TZelPackOptions& options) {
  // Taken before the text is deflated, because the text itself and the trailer both carry it. If
  // the entries end at 1000, "strucpos" is 1000 and the deflated text begins there.
  const int64_t structurePosition = FOutput.GetPosition();
  // A caller's own text changes this key alone; the trailer below still holds the real position.
  const WideString strucPos = options.StrucPos.value_or(IntToStrW(structurePosition));
  if (!strucPos.empty()) FStructure->WriteString(SProtectionSection, u"strucpos", strucPos);
  FStructure->WriteInteger(SProtectionSection, u"allowmodify", options.AllowModify ? 1 : 0);
  if (!options.Version.empty()) FStructure->WriteString(SProtectionSection, u"zelversion", options.Version);

  TOwned<TMemoryStream> text(New<TMemoryStream>());
  if (!FStructure->SaveToStream(text.Get())) throw EZelPackError("The structure text cannot be written");
  // Saving leaves the text to be read back from its start.
  text->SetPosition(0);
  DeflateRaw(*text, FOutput);
  WriteInt64(FOutput, structurePosition);
  WriteAll(FOutput, reinterpret_cast<const uint8_t*>(ContainerMagic), ContainerMagicSize);
  // The position is read before these 8 bytes go out, so the number is the offset just after the
  // magic.
  if (options.Trailer == ztRelocatable) WriteInt64(FOutput, FOutput.GetPosition());
}
