// The binding of the decoder DLLs that a show may carry for the sound formats
// the engine does not decode itself (WMA and OGG; slots for APE and AAC exist
// too): TDllDec loads one DLL and resolves its five exports, four global slots
// hold the loaded decoders, and GetMediaInfoByDecoders, installed as the
// media-information fallback, asks them by file extension and then the media DLL.
//
// A TDllDec is shared: its slot holds one reference and every converter that
// made a decoder with it holds another, so the module is freed only after the
// last of its decoders was destroyed, whichever thread that happens on.
//
// Threads: the show's music player binds and frees the slots (start and end of
// the program); the music loader thread reads them (media information, the
// converter factory). The slots are guarded by one lock; the DLL calls take none.
#pragma once

#include "DecoderDllApi.h"
#include "DecoderModule.h"
#include "MusicTypes.h"
#include "qpStreams.h"

class TDllDec : public TCommonRefObject {
public:
  // Loads the DLL at its full path (never searched for) and resolves the five
  // exports; not ready when it does not load or an export is missing, and then
  // the module is freed again at once.
  explicit TDllDec(const WideString& path);

  bool Ready() const { return FReady; }
  // Zeroes the record; when the DLL recognises the stream (read from its start),
  // fills the length, the data offset and the format. Whether it did.
  bool GetMediaInfo(TStream& stream, TMediaInfo& info);
  // A decoder over the stream that delivers its PCM to write(user, ...); 0 when
  // the DLL cannot make one.
  TDecoderHandle CreateDecoder(TStream& stream, void* user, TDecoderWriteProc write);
  void Decode(TDecoderHandle decoder);
  void SetPosition(TDecoderHandle decoder, int32_t& ms);
  void DestroyDecoder(TDecoderHandle decoder);

protected:
  void Dispose() override;

private:
  TModuleHandle FModule = nullptr;
  bool FReady = false;
  TGetMediaInfoProc FGetMediaInfo = nullptr;
  TCreateDecoderProc FCreateDecoder = nullptr;
  TDestroyDecoderProc FDestroyDecoder = nullptr;
  TDecodeProc FDecode = nullptr;
  TSetPositionProc FSetPosition = nullptr;
};

// The decoder slots; each holds one reference to its TDllDec, or nil.
extern TDllDec* WmaDecoder;  // kind 5
extern TDllDec* OggDecoder;  // kind 6
extern TDllDec* ApeDecoder;  // kind 7 (nothing loads it in the player)
extern TDllDec* AacDecoder;  // kind 8 (nothing loads it in the player)

// The decoder of a slot's media kind (5 to 8), with a reference; nil when the
// slot is empty or the kind has none.
TRef<TDllDec> DecoderOfKind(uint8_t kind);

// True at once for a bound slot; otherwise loads the DLL into the slot, false
// (the slot left empty) when it is not ready.
bool BindDecoder(const WideString& path, TDllDec*& slot);
// Releases the slot's reference and clears the slot.
void FreeDecoderSlot(TDllDec*& slot);
bool LoadOggDecoder(const WideString& path);
// False unless the system's "Wmasf.dll" and "WmvCore.dll" load.
bool LoadWmaDecoder(const WideString& path);
void UnloadOggDecoder();
void UnloadWmaDecoder();

// What the decoder DLL unit asks of the media DLL binding, which installs it
// when it starts (all nil until then: the media DLL counts as not bound).
struct TMediaDllAccess {
  bool (*IsBound)() = nullptr;
  // Binds the media DLL at the path; may raise.
  bool (*Bind)(const WideString& path) = nullptr;
  // Opens the stream under the name (the DLL guesses the container from its
  // extension), reads the duration in microseconds of the audio stream chosen by
  // the selector, and closes it again; false when it does not open.
  bool (*ProbeAudio)(TStream& stream, const AnsiString& name, int32_t selector, int64_t& durationUs) = nullptr;
};
extern TMediaDllAccess MediaDllAccess;

// Binds the media DLL unless it is bound, swallowing any exception; whether it is bound.
bool LoadFFmpegDll(const WideString& path);

// The media-information fallback: the decoder slot of the extension (".ape" and
// ".mac", ".ogg", ".wma", ".aac", compared ignoring case), then the media DLL.
bool GetMediaInfoByDecoders(TStream& stream, const WideString& extension, TMediaInfo& info);

void DllDecInitialize();
void DllDecFinalize();
