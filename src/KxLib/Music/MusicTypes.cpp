/*
 * Builds PCM format records, splits stream names at their last question mark and rounds doubles
 * into unsigned 32-bit values.
 */
#include "MusicTypes.h"

#include <cmath>

#include "kxSaturate.h"
#include "qpStringUtils.h"

TWaveFormatEx PcmWaveFormat(uint32_t rate, uint16_t channels, uint16_t bits) {
  TWaveFormatEx format = {};
  format.wFormatTag = WaveFormatPcm;
  format.nChannels = channels;
  format.nSamplesPerSec = rate;
  // Bytes per frame: 2 channels of 16 bits give 4, hence 176,400 bytes a second at 44,100 Hz.
  format.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
  format.nAvgBytesPerSec = rate * format.nBlockAlign;
  format.wBitsPerSample = bits;
  return format;
}

const TWaveFormatEx DeviceWaveFormat = PcmWaveFormat(44100, 2, 16);

WideString StripStreamOffset(const WideString& name) {
  size_t mark = name.rfind(u'?');
  return mark == WideString::npos ? name : name.substr(0, mark);
}

int32_t GetStreamOffset(const WideString& name) {
  size_t mark = name.rfind(u'?');
  if (mark == WideString::npos || mark + 1 == name.size()) return 0;
  return StrToIntDefW(std::u16string_view(name).substr(mark + 1), 0);
}

uint32_t RoundToUInt32(double value) {
  // Negated so that NaN, which fails the comparison, also gives 0.
  if (!(value > 0)) return 0;
  double rounded = RoundHalfEven(value);
  // Tested after rounding, which can itself reach the limit; casting a double beyond the range is
  // undefined.
  return rounded >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rounded);
}
