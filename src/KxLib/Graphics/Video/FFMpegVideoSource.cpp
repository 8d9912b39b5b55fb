/*
 * Serves single video frames by index, as planar YUV or grey for an image and as 24-bit RGB for a
 * bitmap. A request decodes only when its index differs from FCurrent; conversions then happen on
 * demand, and FYUVCurrent and FRGBCurrent tell which forms of that frame are ready. Media in
 * planar 4:2:0 decode straight into the YUV buffer, others into a native buffer that is the source
 * of both conversions. The DLL binding, the handle and the buffers live until Dispose, which gives
 * them up in a fixed order.
 */
#include "FFMpegVideoSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "FFMpegMedia.h"
#include "kxLog.h"
#include "kxSaturate.h"
#include "kxUTF8.h"

namespace {

bool IsPlanar420(int32_t format) { return format == PixelFormatYUV420 || format == PixelFormatYUV420Alt; }

const char16_t* CodecNameOf(int32_t codec) {
  switch (codec) {
    case VideoCodecMPEG2: return u"MPEG2";
    case VideoCodecMPEG4: return u"MPEG4";
    case VideoCodecH264: return u"H264";
    case VideoCodecXviD: return u"XVID";
    default: return u"OTHER";
  }
}

bool HasPicture(const TFrameBuffer* buffer) { return buffer && buffer->Picture && buffer->Picture->Planes[0]; }

// A row stride that holds rowBytes and stays within what a frame may take.
bool StrideFits(int32_t stride, int64_t rowBytes) { return stride >= rowBytes && stride <= 4 * MaxVideoSide; }

// The lock of each plane taken, given back when the scope ends.
class TPlaneLocks {
public:
  explicit TPlaneLocks(TYUVImage& image) : FImage(image) {}
  ~TPlaneLocks() { UnlockAll(); }
  // Remembers whether the lock succeeded, so that UnlockAll gives back just the planes that were
  // really taken.
  bool Lock(int32_t plane) { return FLocked[plane] = FImage.LockPlane(plane, FLocks[plane]); }
  void UnlockAll() {
    // Goes in reverse order of plane number and clears each flag first, so a second call, such as
    // the destructor's, does nothing.
    for (int32_t i = 3; i >= 0; --i)
      if (std::exchange(FLocked[i], false)) FImage.UnlockPlane(i, FLocks[i]);
  }
  const TPlaneLock& operator[](int32_t plane) const { return FLocks[plane]; }

private:
  TYUVImage& FImage;
  TPlaneLock FLocks[4];
  bool FLocked[4] = {};
};

const uint8_t* SourceRow(const TPictureData& picture, int32_t plane, int32_t y) {
  return picture.Planes[plane] + static_cast<ptrdiff_t>(y) * picture.Strides[plane];
}

// Rows in pairs: Y row y, the U and V rows of the pair, Y row y + 1. An odd
// last row has no chroma of its own and stays as it was.
void CopyYUVRows(const TPictureData& picture, const TPlaneLocks& locks, int32_t width, int32_t height) {
  for (int32_t y = 0; y + 1 < height; y += 2) {
    std::memcpy(locks[ypY].Row(y), SourceRow(picture, 0, y), width);
    std::memcpy(locks[ypU].Row(y / 2), SourceRow(picture, 1, y / 2), width / 2);
    std::memcpy(locks[ypV].Row(y / 2), SourceRow(picture, 2, y / 2), width / 2);
    std::memcpy(locks[ypY].Row(y + 1), SourceRow(picture, 0, y + 1), width);
  }
}

void CopyGreyRows(const TPictureData& picture, const TPlaneLock& lock, const std::array<uint16_t, 256>& table,
                  int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* source = SourceRow(picture, 0, y);
    uint16_t* row = reinterpret_cast<uint16_t*>(lock.Row(y));
    for (int32_t x = 0; x < width; ++x) row[x] = table[source[x]];
  }
}

}  // namespace

std::array<uint16_t, 256> TWinVideoSource::MakeGreyTable() {
  std::array<uint16_t, 256> table;
  for (int32_t i = 0; i < 256; ++i) {
    // Y 0 gives 16 and packs as 2, 4, 2; Y 255 gives 235 and packs as 29, 58, 29. These stay
    // within 5, 6 and 5 bits, so no field spills into its neighbour.
    int32_t f = static_cast<int32_t>(std::nearbyint(i * 219.0 / 255.0 + 16));  // video range 16..235
    table[i] = static_cast<uint16_t>(((f / 8) << 11) | ((f / 4) << 5) | (f / 8));
  }
  return table;
}

TWinVideoSource::TWinVideoSource(TStream* stream, const WideString& fileName, bool ownsStream)
    : FOwnsStream(ownsStream), FStream(stream), FFileName(fileName), FGreyTable(MakeGreyTable()) {
  KX_ASSERT(stream);
  FDll = AcquireFFMpegDll(FFMpegDllPath);
  FHandle = FDll->OpenMedia(WideToUTF8(fileName), stream);
  if (!FHandle) return;
  // Sizes from the DLL are checked before anything is sized by them.
  if (FHandle->VideoStream < 0 || FHandle->Width <= 0 || FHandle->Height <= 0 || FHandle->Width > MaxVideoSide ||
      FHandle->Height > MaxVideoSide) {
    // Closed at once so that HasMedia answers false; the binding itself is kept for Dispose to
    // release.
    FDll->CloseMedia(FHandle);
    FHandle = nullptr;
    return;
  }
  ReadParams();
  AllocBuffers();
}

void TWinVideoSource::ReadParams() {
  TVideoParams& p = VideoParams;
  p.Width = FHandle->Width;
  p.Height = FHandle->Height;
  double rate = FHandle->RateDen != 0 ? static_cast<double>(FHandle->RateNum) / FHandle->RateDen : 0;
  double streamRate =
      FHandle->StreamRateDen != 0 ? static_cast<double>(FHandle->StreamRateNum) / FHandle->StreamRateDen : 0;
  p.FramesPerSecond = UsableFrameRate(rate, streamRate);
  p.FrameCount = static_cast<int32_t>(FHandle->FrameCount);  // the low 32 bits
  int32_t aspect = FDll->GetAspectKind(FHandle);
  // The two numberings are swapped: kind 1 becomes code 2, kind 2 becomes code 1, and anything
  // else 0.
  p.AspectCode = aspect == 1 ? 2 : aspect == 2 ? 1 : 0;
  bool topFieldFirst = false;
  p.Interlaced = FDll->DetectInterlace(FHandle, topFieldFirst);
  p.BottomFieldFirst = !topFieldFirst;
  p.CodecName = CodecNameOf(FHandle->VideoCodec);
}

void TWinVideoSource::AllocBuffers() {
  const TFFMpegExports& dll = FDll->Exports();
  // Planar media need one buffer, which is both decoding target and YUV picture. Otherwise the YUV
  // buffer needs memory of its own as a conversion target. A null FNativeBuffer is how the other
  // methods recognise the first case.
  if (IsPlanar420(FHandle->PixelFormat)) {
    FYUVBuffer = dll.AllocBuffer(FHandle, FHandle->PixelFormat);
  } else {
    FYUVBuffer = dll.AllocBufferWithData(FHandle, PixelFormatYUV420);
    FNativeBuffer = dll.AllocBuffer(FHandle, FHandle->PixelFormat);
  }
  FCurrent = -1;
}

// The handle is closed before the stream is freed, because the DLL reads the stream through
// callbacks. The buffers go while the DLL is still bound, since FreeBuffer is one of its entry
// points. A stream that is not owned is only forgotten.
void TWinVideoSource::Dispose() {
  if (FDll) {
    if (FHandle) FDll->CloseMedia(FHandle);
    FHandle = nullptr;
  }
  if (FOwnsStream && FStream) Free(FStream);
  FStream = nullptr;
  if (FDll) {
    for (TFrameBuffer** buffer : {&FYUVBuffer, &FNativeBuffer, &FRGBBuffer})
      if (*buffer) FDll->Exports().FreeBuffer(*buffer);
    ReleaseFFMpegDll(FDll);
  }
  TFrameSource::Dispose();
}

bool TWinVideoSource::DecodeFrame(int32_t index) {
  int64_t r = FDll->SeekFrame(FHandle, index, FNativeBuffer ? FNativeBuffer : FYUVBuffer, false);
  // SeekNothingToDo is negative as well but counts as success, so it must be told apart from real
  // failures.
  if (r < 0 && r != TFFMpegDll::SeekNothingToDo) {
    // A seek may decode several frames into the buffer before it fails: the
    // buffer holds none known now, so the next request decodes.
    FCurrent = -1;
    FYUVCurrent = FRGBCurrent = false;
    return false;
  }
  FCurrent = index;
  // A new frame makes earlier conversions stale. Only the form that the decoder wrote directly is
  // current: YUV without a native buffer, RGB when the media itself is RGB24.
  FYUVCurrent = FNativeBuffer == nullptr;
  FRGBCurrent = FHandle->PixelFormat == PixelFormatRGB24;
  return true;
}

bool TWinVideoSource::MakeYUV() {
  // Repeated requests for one frame convert once; the flag holds until DecodeFrame runs again.
  if (FYUVCurrent) return true;
  if (HasPicture(FNativeBuffer))
    FDll->ConvertFrameSafe(FHandle, FNativeBuffer, FYUVBuffer, FHandle->PixelFormat, PixelFormatYUV420);
  FYUVCurrent = true;
  return true;
}

bool TWinVideoSource::GetFrame(int32_t index, TYUVImage& image) {
  KX_ASSERT(FDll && FYUVBuffer && FHandle);
  if (index != FCurrent && !DecodeFrame(index)) {
    GetLog()->Add(u"GetFrame Error");
    return false;
  }
  MakeYUV();
  const TPictureData* picture = FYUVBuffer->Picture;
  if (!picture || !picture->Planes[0] || !picture->Planes[1] || !picture->Planes[2]) {
    GetLog()->Add(u"YUV data not found");
    return false;
  }
  // The overlap of the frame and the image: neither is written or read past its end.
  int32_t width = std::min(VideoParams.Width, image.Width), height = std::min(VideoParams.Height, image.Height);
  // Strides may exceed the row because of padding, but a shorter or negative one is refused. A
  // width of 1920 needs at least 1920 bytes for Y and 960 each for U and V.
  if (!StrideFits(picture->Strides[0], width) || !StrideFits(picture->Strides[1], width / 2) ||
      !StrideFits(picture->Strides[2], width / 2)) {
    GetLog()->Add(u"YUV strides out of range");
    return false;
  }
  TPlaneLocks locks(image);
  if (image.GreyOnly) {
    if (!locks.Lock(ypGrey)) return false;
    CopyGreyRows(*picture, locks[ypGrey], FGreyTable, width, height);
  } else {
    if (!locks.Lock(ypY) || !locks.Lock(ypU) || !locks.Lock(ypV)) return false;  // the locks taken go back
    CopyYUVRows(*picture, locks, width, height);
  }
  // Unlocked by hand so that FinishFrame runs with no plane locked; the destructor then finds
  // nothing left to do.
  locks.UnlockAll();
  image.FinishFrame();
  return true;
}

bool TWinVideoSource::GetFrame24(int32_t index, TDirectBitmap& bitmap) {
  KX_ASSERT(FDll && FYUVBuffer && FHandle);
  TFrameBuffer* rgb = FHandle->PixelFormat == PixelFormatRGB24 ? FNativeBuffer : FRGBBuffer;
  // RGB media read their native buffer directly. For others this buffer is made once and reused
  // for later frames.
  if (!rgb) rgb = FRGBBuffer = FDll->Exports().AllocBufferWithData(FHandle, PixelFormatRGB24);
  if (index != FCurrent && !DecodeFrame(index)) {
    GetLog()->Add(u"GetFrame24 Error");
    return false;
  }
  if (!FRGBCurrent) {
    // Converts from what was decoded, not from a YUV copy, so media in another format are not
    // converted twice.
    TFrameBuffer* decoded = FNativeBuffer ? FNativeBuffer : FYUVBuffer;
    if (HasPicture(decoded) && rgb)
      FDll->ConvertFrameSafe(FHandle, decoded, rgb, FNativeBuffer ? FHandle->PixelFormat : PixelFormatYUV420,
                             PixelFormatRGB24);
    FRGBCurrent = true;
  }
  if (!HasPicture(rgb)) {
    GetLog()->Add(u"RGB data not found");
    return false;
  }
  const TPictureData& picture = *rgb->Picture;
  int32_t width = std::min(VideoParams.Width, bitmap.Width()), height = std::min(VideoParams.Height, bitmap.Height());
  // The rows are written as TColorTriple, so the bitmap must have 3 bytes per pixel. A width of
  // 1920 needs a stride of at least 5760.
  if (bitmap.BytesPerPixel() != 3 || !StrideFits(picture.Strides[0], int64_t{3} * width)) {
    GetLog()->Add(u"RGB data not found");
    return false;
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* source = picture.Planes[0] + static_cast<ptrdiff_t>(y) * picture.Strides[0];
    TColorTriple* row = reinterpret_cast<TColorTriple*>(bitmap.Row(y));
    for (int32_t x = 0; x < width; ++x, source += 3) RGBToTriple(source[0], source[1], source[2], row[x]);
  }
  return true;
}

TFrameSource* OpenWinVideoSource(TStream* stream, bool ownsStream, const WideString& fileName) {
  if (!stream) return nullptr;
  TWinVideoSource* source = nullptr;
  try {
    source = New<TWinVideoSource>(stream, fileName, ownsStream);
  } catch (...) {
    if (ownsStream) Free(stream);  // the source never took it
    throw;
  }
  // From here the source holds the stream: freeing the source also frees an owned stream, so it
  // must not be freed again here.
  if (source->HasMedia()) return source;
  Free(source);
  return nullptr;
}

void FFMpegVideoSourceInitialize() { VideoSourceOpener = OpenWinVideoSource; }

// Clears the pointer so that the opener is not reached through it after the unit has finished.
void FFMpegVideoSourceFinalize() { VideoSourceOpener = nullptr; }
