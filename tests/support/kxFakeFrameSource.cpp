/*
 * Opens a short text line as a clip and stamps its frame number into an image. FakeVideoText
 * writes the fields in the order in which OpenFakeVideo parses them, so the two change together.
 * GetFrame and FakeFrameIndex are paired the same way: both pick the plane by GreyOnly and use the
 * same byte order.
 */
#include "kxFakeFrameSource.h"

#include <algorithm>
#include <sstream>
#include <vector>

TFakeFrameSource::TFakeFrameSource(const TVideoParams& params) {
  VideoParams = params;
  ++Alive;
}

void TFakeFrameSource::Dispose() {
  --Alive;
  TFrameSource::Dispose();
}

bool TFakeFrameSource::GetFrame(int32_t index, TYUVImage& image) {
  const int32_t plane = image.GreyOnly ? ypGrey : ypY;
  TPlaneLock lock;
  if (!image.LockPlane(plane, lock)) return false;
  // Lowest byte first, whatever the machine's byte order: index 258 is stored as 2, 1, 0, 0. The
  // row must hold at least four bytes.
  for (int32_t k = 0; k < 4; ++k) lock.Row(0)[k] = static_cast<uint8_t>(static_cast<uint32_t>(index) >> (8 * k));
  image.UnlockPlane(plane, lock);
  image.FinishFrame();
  ++Decodes;
  return true;
}

std::string FakeVideoText(int32_t width, int32_t height, double fps, int32_t frames, int32_t aspect, bool interlaced,
                          bool bottomFirst) {
  std::ostringstream text;
  text << "FAKEVIDEO " << width << ' ' << height << ' ' << fps << ' ' << frames << ' ' << aspect << ' '
       << (interlaced ? 1 : 0) << ' ' << (bottomFirst ? 1 : 0);
  return text.str();
}

TFrameSource* OpenFakeVideo(TStream* stream, bool ownsStream, const WideString& fileName) {
  if (!stream) return nullptr;
  std::string text(static_cast<size_t>(std::min<int64_t>(stream->GetSize(), 256)), '\0');
  stream->SetPosition(0);
  const int32_t got = stream->ReadBytes(
      TByteSpan(reinterpret_cast<uint8_t*>(text.data()), text.size()), static_cast<int32_t>(text.size()));
  // A failed read leaves an empty text, which the check below rejects.
  text.resize(static_cast<size_t>(std::max(got, 0)));
  // Freed before the text is judged, so an owned stream is also released when the result is null.
  if (ownsStream) Free(stream);
  std::istringstream in(text);
  std::string magic;
  TVideoParams params;
  int32_t aspect = 0, interlaced = 0, bottomFirst = 0;
  in >> magic >> params.Width >> params.Height >> params.FramesPerSecond >> params.FrameCount >> aspect >>
      interlaced >> bottomFirst;
  if (!in || magic != "FAKEVIDEO") return nullptr;
  params.AspectCode = static_cast<uint8_t>(aspect);
  params.Interlaced = interlaced != 0;
  params.BottomFieldFirst = bottomFirst != 0;
  return New<TFakeFrameSource>(params);
}

int32_t FakeFrameIndex(TYUVImage& image) {
  const int32_t plane = image.GreyOnly ? ypGrey : ypY;
  TPlaneLock lock;
  if (!image.LockPlane(plane, lock)) return -1;
  uint32_t value = 0;
  for (int32_t k = 0; k < 4; ++k) value |= static_cast<uint32_t>(lock.Row(0)[k]) << (8 * k);
  image.UnlockPlane(plane, lock);
  // Four bytes of 0xEE count as no index.
  return value == 0xEEEEEEEEu ? -1 : static_cast<int32_t>(value);
}
