/*
 * Keeps the decoder DLLs in four global slots, one per media kind, and asks them about a stream. A
 * slot owns one reference and converters share it, so a DLL outlives its emptied slot until the
 * last user lets go. GetMediaInfoByDecoders, installed as the media information fallback, picks a
 * slot by extension and turns to the media DLL when that slot is empty or declines.
 */
#include "DllDec.h"

#include <cmath>
#include <mutex>

#include "StreamWrapper.h"
#include "MediaInfoExtractor.h"
#include "qpStringUtils.h"

TDllDec* WmaDecoder = nullptr;
TDllDec* OggDecoder = nullptr;
TDllDec* ApeDecoder = nullptr;
TDllDec* AacDecoder = nullptr;
TMediaDllAccess MediaDllAccess;

namespace {

// A static inside a function is built on first use, so the lock is ready whatever the order in
// which global objects start.
std::mutex& SlotLock() {
  static std::mutex lock;
  return lock;
}

template <class TProc>
bool Resolve(TModuleHandle module, const char* name, TProc& proc) {
  proc = reinterpret_cast<TProc>(DecoderModuleExport(module, name));
  return proc != nullptr;
}

}  // namespace

TDllDec::TDllDec(const WideString& path) {
  FModule = LoadDecoderModule(path);
  if (!FModule) return;
  const char* const* names = DecoderExportNames;
  // The indexes follow the order of DecoderExportNames. Resolve casts each address to its field's
  // type unchecked, so a changed order would call an export with the wrong arguments.
  FReady = Resolve(FModule, names[0], FGetMediaInfo) && Resolve(FModule, names[1], FCreateDecoder) &&
           Resolve(FModule, names[2], FDestroyDecoder) && Resolve(FModule, names[3], FDecode) &&
           Resolve(FModule, names[4], FSetPosition);
  if (!FReady) {
    // A DLL without all five exports is of no use: nothing of it stays loaded.
    FreeDecoderModule(FModule);
    FModule = nullptr;
  }
}

void TDllDec::Dispose() {
  FreeDecoderModule(FModule);
  FModule = nullptr;
  FReady = false;
  TCommonRefObject::Dispose();
}

bool TDllDec::GetMediaInfo(TStream& stream, TMediaInfo& info) {
  info = TMediaInfo{};
  if (!FReady) return false;
  // An earlier probe may have left the stream anywhere.
  StreamWrapper->Seek(stream, soFromBeginning, 0);
  uint32_t lengthMs = 0, dataOffset = 0;
  if (FGetMediaInfo(&stream, &DecoderStreamCallbacks, &lengthMs, &dataOffset, &info.Format) == 0) {
    // The DLL writes straight into info.Format and may have done so before declining, so the
    // record is cleared again.
    info = TMediaInfo{};
    return false;
  }
  info.LengthMs = lengthMs;
  info.DataOffset = dataOffset;
  return true;
}

TDecoderHandle TDllDec::CreateDecoder(TStream& stream, void* user, TDecoderWriteProc write) {
  if (!FReady) return 0;
  // The callbacks cast this opaque pointer straight back to TStream, so it has to be passed as a
  // TStream pointer and not as one of a derived class.
  return FCreateDecoder(&stream, &DecoderStreamCallbacks, 0, user, write);
}

// This call and the two below do not test FReady: a non-zero handle comes only from CreateDecoder,
// which returns 0 unless all exports were found.
void TDllDec::Decode(TDecoderHandle decoder) { FDecode(decoder); }

void TDllDec::SetPosition(TDecoderHandle decoder, int32_t& ms) { FSetPosition(decoder, &ms); }

void TDllDec::DestroyDecoder(TDecoderHandle decoder) { FDestroyDecoder(decoder); }

TRef<TDllDec> DecoderOfKind(uint8_t kind) {
  // The reference is taken under the lock, so FreeDecoderSlot cannot release the decoder between
  // reading the slot and sharing it.
  std::lock_guard<std::mutex> hold(SlotLock());
  switch (kind) {
    case mkWma: return TRef<TDllDec>::Share(WmaDecoder);
    case mkOgg: return TRef<TDllDec>::Share(OggDecoder);
    case mkApe: return TRef<TDllDec>::Share(ApeDecoder);
    case mkAac: return TRef<TDllDec>::Share(AacDecoder);
    default: return nullptr;
  }
}

bool BindDecoder(const WideString& path, TDllDec*& slot) {
  {
    std::lock_guard<std::mutex> hold(SlotLock());
    if (slot) return true;
  }
  // Loading runs outside the lock: a DLL's start-up code may take its time.
  TRef<TDllDec> decoder = MakeRef<TDllDec>(path);
  if (!decoder->Ready()) return false;
  std::lock_guard<std::mutex> hold(SlotLock());
  // Another thread may have filled the slot during loading. Its decoder then stays and this one is
  // released on return, after the lock, because hold is declared later and so destroyed first.
  if (!slot) slot = decoder.Detach();
  return true;
}

void FreeDecoderSlot(TDllDec*& slot) {
  TDllDec* old;
  {
    // The slot is emptied under the lock but released outside it, since the last release unloads
    // the module.
    std::lock_guard<std::mutex> hold(SlotLock());
    old = slot;
    slot = nullptr;
  }
  // The module goes when the last converter that uses it has destroyed its decoder.
  if (old) ReleaseObject(old);
}

bool LoadOggDecoder(const WideString& path) { return BindDecoder(path, OggDecoder); }

bool LoadWmaDecoder(const WideString& path) {
  // The WMA decoder DLL needs the system's Windows Media runtime.
  if (!SystemLibraryLoads(u"Wmasf.dll") || !SystemLibraryLoads(u"WmvCore.dll")) return false;
  return BindDecoder(path, WmaDecoder);
}

void UnloadOggDecoder() { FreeDecoderSlot(OggDecoder); }

void UnloadWmaDecoder() { FreeDecoderSlot(WmaDecoder); }

bool LoadFFmpegDll(const WideString& path) {
  // The first test asks whether the hook is set, the calls below whether the DLL is bound. Bind's
  // own result is not used; IsBound decides.
  if (!MediaDllAccess.IsBound || !MediaDllAccess.Bind) return false;
  try {
    if (!MediaDllAccess.IsBound()) MediaDllAccess.Bind(path);
    return MediaDllAccess.IsBound();
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

bool AskSlot(uint8_t kind, TStream& stream, TMediaInfo& info) {
  TRef<TDllDec> decoder = DecoderOfKind(kind);
  if (!decoder || !decoder->GetMediaInfo(stream, info)) return false;
  // Kind is set last because GetMediaInfo zeroes the record.
  info.Kind = kind;
  return true;
}

// Step 5: the media DLL, which guesses the container from the extension of a
// dummy name and always delivers the device format.
bool AskMediaDll(TStream& stream, const WideString& extension, TMediaInfo& info) {
  if (!MediaDllAccess.IsBound || !MediaDllAccess.ProbeAudio || !MediaDllAccess.IsBound()) return false;
  const AnsiString name = "qwe" + qpStringUtilsOS::WideToAnsi(StripStreamOffset(extension));
  int64_t durationUs = 0;
  StreamWrapper->Seek(stream, soFromBeginning, 0);
  if (!MediaDllAccess.ProbeAudio(stream, name, GetStreamOffset(extension), durationUs)) return false;
  info = TMediaInfo{};
  info.Kind = mkMediaDll;
  // The duration comes in microseconds: 2500400 becomes 2500 ms.
  info.LengthMs = RoundToUInt32(static_cast<double>(durationUs) / 1000.0);
  info.Format = DeviceWaveFormat;
  return true;
}

}  // namespace

bool GetMediaInfoByDecoders(TStream& stream, const WideString& extension, TMediaInfo& info) {
  // The slots are chosen by exact comparison in lower case, so ".OGG" finds its decoder, while an
  // extension with anything appended goes straight to the media DLL, which gets it unchanged.
  const WideString ext = LowerCaseW(extension);
  if ((ext == u".ape" || ext == u".mac") && AskSlot(mkApe, stream, info)) return true;
  if (ext == u".ogg" && AskSlot(mkOgg, stream, info)) return true;
  if (ext == u".wma" && AskSlot(mkWma, stream, info)) return true;
  if (ext == u".aac" && AskSlot(mkAac, stream, info)) return true;
  return AskMediaDll(stream, extension, info);
}

void DllDecInitialize() { MediaInfoFallback = GetMediaInfoByDecoders; }

void DllDecFinalize() {
  // A fallback that someone else installed since is left in place.
  if (MediaInfoFallback == GetMediaInfoByDecoders) MediaInfoFallback = nullptr;
  FreeDecoderSlot(WmaDecoder);
  FreeDecoderSlot(OggDecoder);
  FreeDecoderSlot(ApeDecoder);
  FreeDecoderSlot(AacDecoder);
}
