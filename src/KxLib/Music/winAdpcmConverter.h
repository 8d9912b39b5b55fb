// The converter of Microsoft ADPCM WAVE data, decoded by the Windows audio
// compression manager one raw block (whole ADPCM blocks, about 2 KB) at a time.
#pragma once

#include "WavConverter.h"

class TAdpcmConverter : public TWavConverter {
public:
  TAdpcmConverter();

  bool Convert(TLocalBuffer& input) override;
  bool Open(const TMediaInfo& info) override;

protected:
  void Dispose() override;

private:
  // Decodes the input buffer into the decoded-PCM buffer; false when the
  // compression manager cannot open, size or convert it.
  bool DecodeInput(TLocalBuffer& input);

  TOwned<TLocalBuffer> FDecoded;
};
