// The wrapper around libjpeg: the compressed picture, the header read and the
// decode of one scale (1/1, 1/2, 1/4, 1/8) into a 24-bit bitmap.
//
// libjpeg is C: its fatal errors and a stopped progress monitor leave the
// library by longjmp to the decode's own setjmp point, and the exception is
// raised only after the library call has returned. Colour files are decoded
// straight into blue, green, red rows; grey files through the library's
// 236-level quantiser and then expanded to three equal bytes; CMYK and YCCK
// files are converted to blue, green, red row by row.
#pragma once

#include <functional>

#include "SysBitmap.h"
#include "qpStreams.h"

// A fatal libjpeg error; Code is libjpeg's message code.
class EJPEG : public TCommonException {
public:
  explicit EJPEG(int32_t code);
  int32_t Code;
};

// The compressed bytes and what their header says.
class TJPEGData : public TCommonRefObject {
public:
  TJPEGData();
  TMemoryStream* Data() const { return FData; }
  int32_t Height = 0;
  int32_t Width = 0;
  bool Grayscale = false;

protected:
  void Dispose() override;

private:
  TMemoryStream* FData;
};

enum class TProgressStage : int32_t { Starting = 0, Running = 1, Ending = 2 };

class TProgress : public TCommonObject {
public:
  virtual void Progress(TCommonObject* sender, TProgressStage stage, int32_t percentDone) = 0;
};

// Receives the image's progress; raising EAbort stops the decode.
using TJpegProgressEvent = std::function<void(TCommonObject* sender, TProgressStage stage, int32_t percentDone)>;

class TJpegImage : public TProgress {
public:
  // Replaces the data with the stream's bytes from its position to its end.
  void LoadFromStream(TStream& stream);
  // Replaces the data with size bytes of the stream (fewer raise the stream's
  // read error) and reads their header. A header libjpeg cannot read raises
  // EJPEG; a picture beyond the library's bitmap bound, coefficients of a file
  // of several scans beyond it, or a large picture the data cannot fill (at a
  // bit per 8 x 8 block, kxBitmap.h) raise EOutOfMemory.
  void LoadFromStreamSize(int64_t size, TStream& stream);
  TSize GetSize() const;
  bool Progressive() const { return FProgressive; }
  bool Grayscale() const { return FData && FData->Grayscale; }
  bool HasData() const { return FHasData; }

  // The picture at 1 / 2^scale (scale 0 to 3) as a scan-line bitmap in R8G8B8
  // of the class asked of the bitmap factory (a DIB view on Windows), the
  // first decoded line at row 0. A damaged file, or one of more than 500
  // scans (each a pass over the whole picture), raises EJPEG; a decode the
  // progress event stopped with EAbort answers the lines decoded so far (the
  // rest 0).
  TSysBitmap* DecodeToBitmap(int32_t scale, TBitmapClass bitmapClass = &TSysBitmap::ClassInfo);

  void Progress(TCommonObject* sender, TProgressStage stage, int32_t percentDone) override;
  virtual void Changed() {}

  // The grey levels of the last quantised decode (empty for a colour file).
  const std::vector<uint8_t>& Palette() const { return FPalette; }
  bool Smoothing = false;
  bool BestSpeed = false;
  TJpegProgressEvent OnProgress;

protected:
  void Dispose() override;

private:
  TJPEGData* FData = nullptr;
  bool FProgressive = false;
  bool FHasData = false;
  int32_t FScale = 0;
  std::vector<uint8_t> FPalette;
};
