// The frame source over the media DLL (through the binding of FFMpegDll). It
// decodes frames by index into a planar 4:2:0 buffer (converting from the
// media's own pixel format when that differs) and copies them into a frame
// image, or converts them to 24-bit RGB for a bitmap. The unit installs its
// opener in VideoSourceOpener when it starts.
//
// Threads: one thread at a time (the video extractor's worker).
#pragma once

#include <array>
#include <cstdint>

#include "FFMpegDll.h"
#include "kxVideoSource.h"

// The largest frame side a media may report: a bigger one is not opened.
inline constexpr int32_t MaxVideoSide = 16384;

class TWinVideoSource : public TFrameSource {
public:
  // Binds the media DLL (an exception travels to the caller) and opens the
  // media; a media that does not open, has no video or reports an unusable
  // frame size leaves the source without a handle.
  TWinVideoSource(TStream* stream, const WideString& fileName, bool ownsStream);

  bool GetFrame(int32_t index, TYUVImage& image) override;
  bool GetFrame24(int32_t index, TDirectBitmap& bitmap) override;
  bool HasMedia() const { return FHandle != nullptr; }
  TMediaHandle* Handle() const { return FHandle; }

  // The grey of each Y value in the 5-6-5 layout (16 for 0 up to 235 for 255).
  static std::array<uint16_t, 256> MakeGreyTable();

protected:
  void Dispose() override;

private:
  void ReadParams();
  void AllocBuffers();
  // Decodes the frame of the index into the native or the YUV buffer; false on failure.
  bool DecodeFrame(int32_t index);
  // The YUV buffer holds the current frame afterwards (converted from the native one when needed).
  bool MakeYUV();

  bool FOwnsStream;
  TStream* FStream;
  WideString FFileName;
  TFrameBuffer* FYUVBuffer = nullptr;
  TFrameBuffer* FNativeBuffer = nullptr;  // only when the media's format is not planar 4:2:0
  TFrameBuffer* FRGBBuffer = nullptr;     // made on the first GetFrame24 unless the media is RGB
  TFFMpegDll* FDll = nullptr;
  TMediaHandle* FHandle = nullptr;
  int32_t FCurrent = -1;      // the frame index the buffers were decoded for
  bool FYUVCurrent = false;   // the YUV buffer holds the current frame
  bool FRGBCurrent = false;   // the RGB source holds the current frame
  std::array<uint16_t, 256> FGreyTable;
};

// The opener installed in VideoSourceOpener: nil for a nil stream or a media
// that does not open (the source is freed, and with it an owned stream).
TFrameSource* OpenWinVideoSource(TStream* stream, bool ownsStream, const WideString& fileName);

void FFMpegVideoSourceInitialize();
void FFMpegVideoSourceFinalize();
