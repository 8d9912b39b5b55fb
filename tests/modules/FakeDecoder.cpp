// A decoder module with the five exports of a decoder DLL, for the tests of the
// binding: its streams are "KXFD" followed by 16-bit stereo PCM at 44,100 Hz,
// which it delivers in pieces of 4,096 bytes. "KXF0" streams open but deliver
// nothing; a stream of any other start is not recognised. Built a second time
// without SetPosition (KX_FAKE_NO_SET_POSITION), which the binding must refuse.
#include <cstring>

#include "DecoderDllApi.h"

namespace {

struct TFakeDecoder {
  void* Stream;
  const TDecoderStreamCallbacks* Callbacks;
  void* User;
  TDecoderWriteProc Write;
  bool Silent;
};

constexpr int64_t HeaderSize = 4;

// 1 for "KXFD", 2 for "KXF0", 0 for anything else.
int ReadMagic(void* stream, const TDecoderStreamCallbacks* callbacks) {
  char magic[4] = {};
  callbacks->Seek64(stream, 0, 0);
  if (callbacks->Read64(stream, magic, 4) != 4) return 0;
  if (std::memcmp(magic, "KXFD", 4) == 0) return 1;
  return std::memcmp(magic, "KXF0", 4) == 0 ? 2 : 0;
}

}  // namespace

extern "C" {

uint8_t KX_CDECL GetMediaInfo(void* stream, const TDecoderStreamCallbacks* callbacks, uint32_t* lengthMs,
                              uint32_t* dataOffset, TWaveFormatEx* format) {
  if (ReadMagic(stream, callbacks) == 0) return 0;
  const int64_t bytes = callbacks->Size64(stream) - HeaderSize;
  *lengthMs = static_cast<uint32_t>(bytes / 4 * 1000 / 44100);
  *dataOffset = static_cast<uint32_t>(HeaderSize);
  *format = TWaveFormatEx{WaveFormatPcm, 2, 44100, 176400, 4, 16, 0};
  return 1;
}

TDecoderHandle KX_CDECL CreateDecoder(void* stream, const TDecoderStreamCallbacks* callbacks, uintptr_t, void* user,
                                      TDecoderWriteProc write) {
  const int magic = ReadMagic(stream, callbacks);
  if (magic == 0) return 0;
  return reinterpret_cast<TDecoderHandle>(new TFakeDecoder{stream, callbacks, user, write, magic == 2});
}

void KX_CDECL DestroyDecoder(TDecoderHandle decoder) { delete reinterpret_cast<TFakeDecoder*>(decoder); }

int32_t KX_CDECL Decode(TDecoderHandle handle) {
  auto* decoder = reinterpret_cast<TFakeDecoder*>(handle);
  if (decoder->Silent) return 0;
  uint8_t piece[4096];
  const int64_t got = decoder->Callbacks->Read64(decoder->Stream, piece, sizeof piece);
  if (got <= 0) return 0;
  decoder->Write(decoder->User, piece, static_cast<uint32_t>(got));
  return static_cast<int32_t>(got);
}

#ifndef KX_FAKE_NO_SET_POSITION
void KX_CDECL SetPosition(TDecoderHandle handle, int32_t* ms) {
  auto* decoder = reinterpret_cast<TFakeDecoder*>(handle);
  const int64_t frame = int64_t{*ms} * 44100 / 1000;
  decoder->Callbacks->Seek64(decoder->Stream, HeaderSize + frame * 4, 0);
  *ms = static_cast<int32_t>(frame * 1000 / 44100);  // the time of the whole frame reached
}
#endif

}  // extern "C"
