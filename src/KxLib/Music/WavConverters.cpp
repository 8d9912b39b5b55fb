/*
 * Maps a media kind to a new converter and attaches the stream, leaving Open to the caller. Other
 * code reaches this through the WavConverterFactory pointer, set by the initialize call and nil
 * again after the finalize call.
 */
#include "WavConverters.h"

#include "DllConverter.h"
#include "FFMpegConverter.h"
#include "MpegConverter.h"
#include "qpExceptions.h"
#ifdef _WIN32
#include "winAdpcmConverter.h"
#endif

namespace {

TWavConverter* NewConverter(const WideString& fileName, const TMediaInfo& info) {
  switch (info.Kind) {
    // Float shares the base class with PCM because its Open sets up the conversion to 16-bit.
    case mkPcm:
    case mkFloat:
      return New<TWavConverter>();
    case mkAdpcm:
#ifdef _WIN32
      return New<TAdpcmConverter>();
#else
      return nullptr;
#endif
    case mkMpeg:
      return New<TMpegConverter>();
    case mkWma:
    case mkOgg:
    case mkApe:
    case mkAac: {
      TRef<TDllDec> decoder = DecoderOfKind(info.Kind);
      return decoder ? New<TDllConverter>(std::move(decoder)) : nullptr;  // nil: no DLL in that slot
    }
    case mkMediaDll:
      return FFMpegDllLoaded() ? New<TFFMpegConverter>(fileName) : nullptr;
    default:
      AssertionFailure(Exception::Fmt("Unknown media kind %d", info.Kind), __FILE__, __LINE__);
  }
}

}  // namespace

TWavConverter* CreateWavConverter(TStream* stream, const WideString& fileName, const TMediaInfo& info) {
  TWavConverter* converter = NewConverter(fileName, info);
  // Open reads from this stream, so it is attached first; a nil converter passes through to the
  // caller.
  if (converter != nullptr) converter->SetStream(stream);
  return converter;
}

void WavConvertersInitialize() { WavConverterFactory = CreateWavConverter; }

void WavConvertersFinalize() { WavConverterFactory = nullptr; }
