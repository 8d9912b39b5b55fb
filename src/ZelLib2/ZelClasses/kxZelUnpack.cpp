#include "kxZelUnpack.h"

#include <algorithm>

#include "kxIniFile.h"
#include "kxStreamUtils.h"
#include "qpFileUtils.h"
#include "qpStringUtils.h"
#include "qpZlibUnpack.h"

#ifndef KX_CONTAINER_KEY
#error "The build passes the container key as KX_CONTAINER_KEY"
#endif

namespace {

constexpr bool IsContainerKey(const char* key, size_t length) {
  if (length != 32) return false;
  for (size_t i = 0; i < length; ++i)
    if (!((key[i] >= '0' && key[i] <= '9') || (key[i] >= 'A' && key[i] <= 'F'))) return false;
  return true;
}
static_assert(IsContainerKey(KX_CONTAINER_KEY, sizeof(KX_CONTAINER_KEY) - 1),
              "the container key is 32 upper-case hexadecimal digits");

constexpr int64_t PositionSize = 8;
// Every container ends with the structure position and the magic.
constexpr int64_t TrailerSize = PositionSize + ContainerMagicSize;

bool MagicAt(TStream& file, int64_t position) {
  file.SetPosition(position);
  AnsiString bytes(ContainerMagicSize, '\0');
  return file.ReadAnsiChars(bytes, 1, ContainerMagicSize) == ContainerMagicSize && bytes == ContainerMagic;
}

// A structure block or a settings text that inflates beyond its caps
// (kxZelUnpack.h) is refused before it costs the memory of a huge text or of
// its parse. Line breaks are counted as bytes CR and LF, so a CR LF pair counts
// twice. The structure text keeps its own, larger line cap: it has four lines
// an entry, and a show of a few hundred thousand files must still open.
constexpr int64_t MaxSettingsLineBreaks = int64_t{2} * MaxSettingsTextLines;
constexpr int64_t MaxStructureLineBreaks = 1 << 21;

// A memory stream that refuses a write that would take it beyond the caps.
class TSettingsTextStream : public TMemoryStream {
public:
  explicit TSettingsTextStream(int64_t maxLineBreaks) : FMaxLineBreaks(maxLineBreaks) {}
  int32_t Write(TConstByteSpan buffer, int32_t offset, int32_t count) override {
    if (count <= 0 || offset < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > buffer.size())
      return TMemoryStream::Write(buffer, offset, count);
    if (GetPosition() + count > MaxSettingsTextSize) return 0;
    const uint8_t* bytes = buffer.data() + offset;
    FLineBreaks += std::count_if(bytes, bytes + count, [](uint8_t b) { return b == '\r' || b == '\n'; });
    if (FLineBreaks > FMaxLineBreaks) return 0;
    return TMemoryStream::Write(buffer, offset, count);
  }

private:
  int64_t FMaxLineBreaks;
  int64_t FLineBreaks = 0;
};

// The inflated text of a settings entry or the structure block, within the caps.
TMemoryStream* InflateSettingsText(TStream& deflated, int64_t maxLineBreaks) {
  TOwned<TSettingsTextStream> text(New<TSettingsTextStream>(maxLineBreaks));
  TOwned<TInflator> inflator(New<TInflator>());
  inflator->Inflate(deflated, *text);  // beyond a cap: EStreamWriteError
  text->SetPosition(0);
  return text.Release();
}

int64_t ReadInt64At(TStream& file, int64_t position) {
  file.SetPosition(position);
  return file.ReadInt64();
}

}  // namespace

const AnsiString& ContainerKey() {
  static const AnsiString key = KX_CONTAINER_KEY;
  return key;
}

bool ReadContainerTrailer(TStream& file, TContainerTrailer& trailer) {
  const int64_t fileSize = file.GetSize();
  if (fileSize < TrailerSize) return false;
  if (MagicAt(file, fileSize - ContainerMagicSize)) {
    trailer = {fileSize, 0};
    return true;
  }
  const int64_t end = fileSize - PositionSize;
  if (end < TrailerSize || !MagicAt(file, end - ContainerMagicSize)) return false;
  int64_t shift = 0;
  if (__builtin_sub_overflow(end, ReadInt64At(file, end), &shift)) return false;
  trailer = {end, shift};
  return true;
}

// --- TUnpackStruc ----------------------------------------------------------------

TUnpackStruc::TUnpackStruc() : FIni(New<TIniFile>()) {}

TIniSection* TUnpackStruc::FindEntrySection(const WideString& entryName) const {
  return FIni->FindSection(EntrySectionName(entryName));
}

void TUnpackStruc::Dispose() {
  FreeAndNil(FIni);
  TCommonRefObject::Dispose();
}

// --- TZelUnpack ------------------------------------------------------------------

TZelUnpack::TZelUnpack(const WideString& fileName) : FFileName(fileName), FKey(ContainerKey()) {
  try {
    FFile.Reset(New<TFileStream>(fileName, faGenericRead, fsShareRead, fcOpenExisting));
  } catch (const Exception&) {
    FErrorText = SSlideshowFileNotFound;
    return;
  }
  if (!Open()) Close();
}

void TZelUnpack::Dispose() {
  Close();
  TCommonObject::Dispose();
}

void TZelUnpack::Close() {
  FStruc.Reset();
  FFile.Reset();
}

bool TZelUnpack::Open() {
  TContainerTrailer trailer;
  if (!ReadContainerTrailer(*FFile, trailer)) return false;
  FEnd = trailer.End;
  const int64_t blockEnd = FEnd - TrailerSize;
  // A structure block that does not lie in the file before the trailer is no
  // container either.
  int64_t s = 0;
  if (__builtin_add_overflow(ReadInt64At(*FFile, blockEnd), trailer.Shift, &s) || s < 0 || s >= blockEnd)
    return false;
  TOwned<TStream> block(InflateStructureBlock(blockEnd - s, s));
  FStruc = MakeRef<TUnpackStruc>();
  FStruc->Ini().LoadFromStream(block.Get());  // what did not parse is simply not found
  if (!CheckPosition(s)) return false;
  FVersion = FStruc->Ini().ReadString(SProtectionSection, u"zelversion", u"");
  return true;
}

bool TZelUnpack::CheckPosition(int64_t s) {
  const TIniSection* protection = FStruc->Ini().FindSection(SProtectionSection);
  const TIniIdent* written = protection ? protection->FindIdent(u"strucpos") : nullptr;
  if (!written) return true;  // older containers
  const WideString text = written->GetValue();
  if (text == IntToStrW(s)) return true;
  if (!FStruc->Ini().ReadBool(SProtectionSection, u"allowmodify", false)) {
    FErrorText = SSlideShowFileModified;
    return false;
  }
  int64_t position = 0, shift = 0;
  if (!TryStrToInt64W(text, position) || position > s || __builtin_sub_overflow(s, position, &shift)) {
    FErrorText = SSlideShowFileDamaged;
    return false;
  }
  FEntryShift = shift;
  return true;
}

bool TZelUnpack::FindEntry(const WideString& name, int64_t& position, uint8_t& mode, int64_t& size) const {
  if (!IsOpen()) return false;
  const TIniSection* section = FStruc->FindEntrySection(name);
  if (!section) return false;
  const int32_t writtenPosition = IniReadIntegerDef64(section, u"_ps", -1);
  const int32_t storedSize = IniReadIntegerDef64(section, u"_sz", -1);
  // Any negative value is no position or size, not only the -1 of a missing one.
  if (writtenPosition < 0 || storedSize < 0) return false;
  int64_t shifted = 0;
  if (__builtin_add_overflow(static_cast<int64_t>(writtenPosition), FEntryShift, &shifted)) return false;
  position = shifted;
  mode = static_cast<uint8_t>(std::clamp(IniReadInteger(section, u"_pm", pmStored), 0, 255));
  size = storedSize;
  return true;
}

TStream* TZelUnpack::OpenFile() const {
  if (!IsOpen()) return nullptr;
  try {
    return New<TFileStream>(FFileName, faGenericRead, fsShareRead, fcOpenExisting);
  } catch (const Exception&) {
    return nullptr;
  }
}

TStream* TZelUnpack::InflateStructureBlock(int64_t size, int64_t position) {
  TOwned<TPartialStream> window(New<TPartialStream>(FFile.Get(), position, size, false));
  return InflateSettingsText(*window, MaxStructureLineBreaks);
}

TStream* TZelUnpack::OpenBlockStream(uint8_t mode, int64_t size, int64_t position) {
  if (!IsOpen()) return nullptr;
  return OpenEntryStream(FFile.Get(), mode, false, FKey, size, position);
}

// --- Entries -----------------------------------------------------------------------

TStream* OpenEntryStream(TStream* source, uint8_t mode, bool ownsSource, const AnsiString& key, int64_t size,
                         int64_t position, bool settingsText) {
  if (!source) return nullptr;
  TPartialStream* window = nullptr;
  try {
    window = New<TPartialStream>(source, position, size, ownsSource);
  } catch (...) {
    if (ownsSource) Free(source);  // the window did not take it
    throw;
  }
  TOwned<TPartialStream> ownedWindow(window);
  switch (mode) {
    case pmDeflated: {
      if (settingsText) return InflateSettingsText(*window, MaxSettingsLineBreaks);
      TOwned<TMemoryStream> memory(New<TMemoryStream>());
      TOwned<TInflateStream> inflater(New<TInflateStream>(*window, StreamSizeUnknown));
      // Straight into the memory in large pieces: zlib inflates fastest with
      // room to spare, and no piece is copied twice.
      memory->ReadToEnd(*inflater);
      memory->SetPosition(0);
      return memory.Release();
    }
    case pmEnciphered: {
      TCryptStream* cipher = New<TCryptStream>(window, key, true);
      ownedWindow.Release();
      return cipher;
    }
    default:
      return ownedWindow.Release();
  }
}

bool IsSettingsTextName(const WideString& entryName) {
  const WideString ext = LowerCaseW(ExtractFileExtW(entryName));
  return ext == u".zel" || ext == u".ini";
}

WideString EntrySectionName(const WideString& entryName) {
  WideString name = entryName;
  std::replace(name.begin(), name.end(), u'[', u'<');
  std::replace(name.begin(), name.end(), u']', u'>');
  return name;
}

bool ProbeShowFile(const WideString& fileName, WideString& version) {
  version.clear();
  try {
    TOwned<TZelUnpack> container(New<TZelUnpack>(fileName));
    if (!container->IsOpen()) return false;
    version = container->Version();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
