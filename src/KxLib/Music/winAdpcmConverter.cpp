#include "winAdpcmConverter.h"

#include <windows.h>
// (mmsystem.h first: the lean Windows headers leave it out.)
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

constexpr uint32_t RawBlockSize = 2048;

// Codecs may change the floating-point control state: it is saved before a
// conversion and put back after it with pending exceptions cleared (MXCSR on
// x86_64, the x87 control word on i686).
class TFloatStateGuard {
public:
#if defined(__x86_64__)
  TFloatStateGuard() : FSaved(_mm_getcsr()) {}
  ~TFloatStateGuard() { _mm_setcsr(FSaved & ~0x3Fu); }

private:
  unsigned FSaved;
#else
  TFloatStateGuard() { __asm__ volatile("fnstcw %0" : "=m"(FSaved)); }
  ~TFloatStateGuard() { __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(FSaved)); }

private:
  uint16_t FSaved;
#endif
};

// The source format as the compression manager wants it: the WAVEFORMATEX
// followed by its 32 extra bytes.
struct TAdpcmSourceFormat {
  WAVEFORMATEX Format;
  uint8_t Extra[32];
};

// An open conversion stream, closed when the scope ends.
class TAcmStream {
public:
  TAcmStream(WAVEFORMATEX* source, WAVEFORMATEX* target) {
    if (acmStreamOpen(&FHandle, nullptr, source, target, nullptr, 0, 0, 0) != 0) FHandle = nullptr;
  }
  ~TAcmStream() {
    if (FHandle != nullptr) acmStreamClose(FHandle, 0);
  }
  TAcmStream(const TAcmStream&) = delete;
  TAcmStream& operator=(const TAcmStream&) = delete;
  HACMSTREAM Handle() const { return FHandle; }

private:
  HACMSTREAM FHandle = nullptr;
};

}  // namespace

TAdpcmConverter::TAdpcmConverter() : FDecoded(New<TLocalBuffer>()) { FBlockSize = RawBlockSize; }

void TAdpcmConverter::Dispose() {
  FDecoded.Reset();
  TWavConverter::Dispose();
}

bool TAdpcmConverter::Open(const TMediaInfo& info) {
  // Raw reads are whole ADPCM blocks: the compression manager converts whole blocks only.
  uint32_t align = std::max<uint32_t>(info.Format.nBlockAlign, 1);
  FBlockSize = std::max(align, RawBlockSize / align * align);
  bool result = TWavConverter::Open(info);
  FDecoded->Format = PcmWaveFormat(info.Format.nSamplesPerSec, info.Format.nChannels, 16);
  FDecoded->Grow(FBlockSize);
  return result;
}

bool TAdpcmConverter::DecodeInput(TLocalBuffer& input) {
  TAdpcmSourceFormat source;
  static_assert(sizeof(TWaveFormatEx) == sizeof(WAVEFORMATEX), "the wave format records agree");
  std::memcpy(&source.Format, &FInfo.Format, sizeof(WAVEFORMATEX));
  std::memcpy(source.Extra, FInfo.FormatExtra, sizeof(source.Extra));
  WAVEFORMATEX target;
  std::memcpy(&target, &FDecoded->Format, sizeof(WAVEFORMATEX));

  TAcmStream stream(&source.Format, &target);
  if (stream.Handle() == nullptr) return false;
  DWORD size = 0;
  if (acmStreamSize(stream.Handle(), input.Count(), &size, ACM_STREAMSIZEF_SOURCE) != 0 || size == 0) return false;
  FDecoded->EnsureFree(size);

  ACMSTREAMHEADER header;
  std::memset(&header, 0, sizeof(header));
  header.cbStruct = sizeof(ACMSTREAMHEADER);
  header.pbSrc = input.Data();
  header.cbSrcLength = input.Count();
  header.pbDst = FDecoded->Tail();
  header.cbDstLength = FDecoded->FreeSpace();
  bool converted = false;
  {
    TFloatStateGuard floatState;
    if (acmStreamPrepareHeader(stream.Handle(), &header, 0) == 0) {
      converted = acmStreamConvert(stream.Handle(), &header, ACM_STREAMCONVERTF_BLOCKALIGN) == 0;
      acmStreamUnprepareHeader(stream.Handle(), &header, 0);
    }
  }
  if (converted) FDecoded->Commit(std::min<uint32_t>(header.cbDstLengthUsed, FDecoded->FreeSpace()));
  input.Clear();
  return converted;
}

bool TAdpcmConverter::Convert(TLocalBuffer& input) {
  if (DecodeInput(input)) return TWavConverter::Convert(*FDecoded);
  return false;
}
