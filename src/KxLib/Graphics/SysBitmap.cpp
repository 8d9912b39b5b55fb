/*
 * Reads, copies and fills pixels through a table of row addresses, whoever owns the memory behind
 * it. The views differ in where they get that table: a crop offsets the rows of its source, a
 * wrapper takes those of a memory bitmap, and either may free the object behind it on disposal.
 * The last part puts a factory at the head of the DefBitmapClass chain, through which
 * CreateSysBitmap makes its bitmaps; SysBitmapInitialize has to run before wrappers can come from
 * it.
 */
#include "SysBitmap.h"

#include <algorithm>
#include <cstring>

// --- TSysBitmap -------------------------------------------------------------------

TSysBitmap::TSysBitmap(TSize size, TCommonPixelFormat* format, TScanLines scanLines)
    : TBitmap(size.Width, size.Height, format), FScanLines(std::move(scanLines)) {
  KX_ASSERT_MSG(format, "TSysBitmap.Create - Pixel Format not Assigned");
  KX_ASSERT_MSG(size.Width >= 0 && static_cast<int64_t>(FScanLines.size()) == size.Height,
                "TSysBitmap.Create - Incorrect ScanLines");
}

int32_t TSysBitmap::GetPixels(std::span<uint8_t> buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
  int32_t bytesPerPixel = BytesPerPixel();
  // The room is in whole pixels: 100 bytes from offset 10 hold 30 pixels of 3 bytes. An x at or
  // past the width, or a full buffer, gives 0 bytes; y is not checked here and must be a valid
  // row.
  int64_t room = (static_cast<int64_t>(buffer.size()) - offset) / bytesPerPixel;
  int64_t pixels = std::min<int64_t>({count, static_cast<int64_t>(Width()) - x, room});
  if (pixels <= 0) return 0;
  int32_t bytes = static_cast<int32_t>(pixels) * bytesPerPixel;
  std::memcpy(buffer.data() + offset, ScanLine(y) + static_cast<size_t>(x) * bytesPerPixel, bytes);
  return bytes;
}

template <class T>
int32_t TSysBitmap::GetTypedPixels(const char* getter, std::span<T> dst, int32_t offset, int32_t x, int32_t y,
                                   int32_t count) {
  KX_ASSERT_MSG(BytesPerPixel() == sizeof(T), ClassName() + "." + getter + " - Incorrect Pixel Format");
  std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(dst.data()), dst.size_bytes());
  // The offset comes in elements and goes on in bytes (5 becomes 10 for 16-bit pixels), while the
  // result stays a byte count.
  return GetPixels(bytes, offset * static_cast<int32_t>(sizeof(T)), x, y, count);
}

int32_t TSysBitmap::GetPixels8(std::span<uint8_t> dst, int32_t offset, int32_t x, int32_t y, int32_t count) {
  return GetTypedPixels("GetPixels8", dst, offset, x, y, count);
}

int32_t TSysBitmap::GetPixels16(std::span<uint16_t> dst, int32_t offset, int32_t x, int32_t y, int32_t count) {
  return GetTypedPixels("GetPixels16", dst, offset, x, y, count);
}

int32_t TSysBitmap::GetPixels24(std::span<TColorTriple> dst, int32_t offset, int32_t x, int32_t y, int32_t count) {
  return GetTypedPixels("GetPixels24", dst, offset, x, y, count);
}

int32_t TSysBitmap::GetPixels32(std::span<TColorARGB> dst, int32_t offset, int32_t x, int32_t y, int32_t count) {
  return GetTypedPixels("GetPixels32", dst, offset, x, y, count);
}

void TSysBitmap::CopyRect(const TRect& dstRect, TBitmap* source, TPoint srcPoint) {
  TRect r = dstRect;
  if (!ClipCopyRect(r, srcPoint, Size(), source->Size())) return;
  const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
  const int32_t bytesPerPixel = BytesPerPixel(), srcBytesPerPixel = source->BytesPerPixel();
  const bool sameFormat = source->Format() == Format();
  TSysBitmap* sysSource = dynamic_cast<TSysBitmap*>(source);
  TPixelConverter* converter = sameFormat ? nullptr : PixelConverterFactory(Format(), source->Format());
  // This row buffer serves one case: a source that is no TSysBitmap and differs in format, whose
  // rows are fetched by GetPixels and then converted.
  std::vector<uint8_t> run;
  if (!sysSource && !sameFormat) run.resize(static_cast<size_t>(w) * srcBytesPerPixel);

  for (int32_t i = 0; i < h; ++i) {
    // Four rows report 0, 0.25, 0.5 and 0.75. A stop keeps the rows already copied, and the final
    // Progress(1) still follows.
    if (!Progress(static_cast<float>(i) / h)) break;
    uint8_t* row = ScanLine(r.Top + i);
    const int32_t sy = srcPoint.Y + i;
    if (sysSource) {
      const uint8_t* src = sysSource->ScanLine(sy) + static_cast<size_t>(srcPoint.X) * srcBytesPerPixel;
      // Two views may share memory, so source and target can overlap within a row; memmove allows
      // that, memcpy does not.
      if (sameFormat)
        std::memmove(row + static_cast<size_t>(r.Left) * bytesPerPixel, src, static_cast<size_t>(w) * bytesPerPixel);
      else
        ConvertPixelRun(converter, bytesPerPixel, row, r.Left, src, w);
    } else if (sameFormat) {
      source->GetPixels(std::span<uint8_t>(row, static_cast<size_t>(Width()) * bytesPerPixel), r.Left * bytesPerPixel,
                        srcPoint.X, sy, w);
    } else {
      source->GetPixels(run, 0, srcPoint.X, sy, w);
      ConvertPixelRun(converter, bytesPerPixel, row, r.Left, run.data(), w);
    }
  }
  Progress(1);
}

// The size stays as it is: a larger source is cut off, and a smaller one leaves the remaining
// pixels untouched.
void TSysBitmap::CopyFrom(TBitmap* source) { CopyRect({0, 0, Width(), Height()}, source, {0, 0}); }

namespace {

// Longest pattern a fill copies along its rows (a multiple of 1 to 4 bytes).
constexpr int32_t MaxFillPattern = 3072;

}  // namespace

void TSysBitmap::FillRect(const TRect& rect, TColorARGB color) {
  TRect r{std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, Width()), std::min(rect.Bottom, Height())};
  if (RectIsEmpty(r)) return;
  const int32_t bytesPerPixel = BytesPerPixel();
  const int32_t w = r.Right - r.Left;
  const uint8_t argb[4] = {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                           static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 24)};
  // At 3 bytes per pixel the limit is 1024 pixels; a narrower rectangle gets a pattern of just its
  // own width.
  const int32_t patternPixels = std::max(1, std::min(w, MaxFillPattern / bytesPerPixel));
  std::vector<uint8_t> pattern(static_cast<size_t>(patternPixels) * bytesPerPixel);
  ConvertPixelRun(PixelConverterFactory(Format(), A8R8G8B8), bytesPerPixel, pattern.data(), 0, argb, 1);
  // The filled part doubles with each copy (3, 6, 12 bytes and so on) and n does not exceed it, so
  // the two memcpy ranges stay apart.
  for (size_t filled = bytesPerPixel; filled < pattern.size();) {
    size_t n = std::min(filled, pattern.size() - filled);
    std::memcpy(pattern.data() + filled, pattern.data(), n);
    filled += n;
  }
  const size_t rowBytes = static_cast<size_t>(w) * bytesPerPixel;
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    uint8_t* p = ScanLine(y) + static_cast<size_t>(r.Left) * bytesPerPixel;
    // Pattern and row both hold whole pixels, so a piece starts on a pixel boundary: 7500 bytes go
    // as 3072, 3072 and 1356.
    for (size_t done = 0; done < rowBytes;) {
      size_t n = std::min(pattern.size(), rowBytes - done);
      std::memcpy(p + done, pattern.data(), n);
      done += n;
    }
  }
  Progress(1);
}

// --- Views ------------------------------------------------------------------------

TRefBitmap::TRefBitmap(TSize size, TCommonPixelFormat* format, TScanLines scanLines, TCommonObject* owner, bool owns)
    : TSysBitmap(size, format, std::move(scanLines)), FOwner(owner), FOwns(owns) {}

void TRefBitmap::Dispose() {
  if (FOwns) FreeAndNil(FOwner);
  TSysBitmap::Dispose();
}

// Clips once for both size and rows, ahead of the base constructor that needs them together; the
// private constructor passes them on.
TCropBitmap::TView TCropBitmap::ViewOf(const TRect& rect, TSysBitmap* source) {
  KX_ASSERT_MSG(source, "TCropBitmap.Create - Bitmap not Assigned");
  TRect r{std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, source->Width()),
          std::min(rect.Bottom, source->Height())};
  KX_ASSERT_MSG(!RectIsEmpty(r), "TCropBitmap.Create - Bitmap is Empty");
  TView view{{r.Right - r.Left, r.Bottom - r.Top}, {}};
  view.Rows.reserve(static_cast<size_t>(view.Size.Height));
  // Rows are moved right by this many bytes, 15 for x 5 at 3 bytes per pixel, so writing to the
  // view writes to the source.
  const size_t left = static_cast<size_t>(r.Left) * source->BytesPerPixel();
  for (int32_t y = r.Top; y < r.Bottom; ++y) view.Rows.push_back(source->ScanLine(y) + left);
  return view;
}

TCropBitmap::TCropBitmap(const TRect& rect, TSysBitmap* source, bool owns) : TCropBitmap(ViewOf(rect, source), source, owns) {}

TCropBitmap::TCropBitmap(TView view, TSysBitmap* source, bool owns)
    : TRefBitmap(view.Size, source->Format(), std::move(view.Rows), source, owns) {}

namespace {

TScanLines DirectRows(TDirectBitmap* bitmap) {
  KX_ASSERT_MSG(bitmap, "TSysDirectWrapper.Create - Bitmap not Assigned");
  KX_ASSERT_MSG(bitmap->Width() >= 1 && bitmap->Height() >= 1, "TSysDirectWrapper.Create - Bitmap is Empty");
  TScanLines rows(static_cast<size_t>(bitmap->Height()));
  for (int32_t y = 0; y < bitmap->Height(); ++y) rows[static_cast<size_t>(y)] = bitmap->Row(y);
  return rows;
}

}  // namespace

// Arguments are evaluated in no fixed order, so the null tests keep a null bitmap from being read
// before DirectRows raises its assertion.
TSysDirectWrapper::TSysDirectWrapper(TDirectBitmap* bitmap, bool owns)
    : TSysBitmap(bitmap ? bitmap->Size() : TSize{}, bitmap ? bitmap->Format() : nullptr, DirectRows(bitmap)),
      FBitmap(bitmap), FOwns(owns) {}

void TSysDirectWrapper::Dispose() {
  if (FOwns) FreeAndNil(FBitmap);
  TSysBitmap::Dispose();
}

// --- Factory ----------------------------------------------------------------------

TSysBitmap* CreateSysBitmap(int32_t width, int32_t height, TCommonPixelFormat* format) {
  TBitmap* bitmap = DefBitmapClass(width, height, format, &TSysBitmap::ClassInfo, nullptr, {});
  TSysBitmap* result = dynamic_cast<TSysBitmap*>(bitmap);
  // A bitmap of another class is freed before the assertion, or it would leak.
  if (!result) Free(bitmap);
  KX_ASSERT_MSG(result, "CreateSysBitmap - Not a TSysBitmap");
  return result;
}

TSysBitmap* CreateSysBitmapOfSize(TSize size, TCommonPixelFormat* format) {
  return CreateSysBitmap(size.Width, size.Height, format);
}

namespace {

TBitmapFactory PreviousBitmapFactory = nullptr;

TBitmap* SysBitmapFactory(int32_t width, int32_t height, TCommonPixelFormat* format, TBitmapClass wantedClass,
                          TBitmap* source, const TBitmapProgress& progress) {
  // A request without a class, or for an ancestor such as TSysBitmap, is served here; one for
  // TCropBitmap goes down the chain and gives null when the chain ends.
  if (wantedClass && !TSysDirectWrapper::ClassInfo.InheritsFrom(wantedClass))
    return PreviousBitmapFactory ? PreviousBitmapFactory(width, height, format, wantedClass, source, progress) : nullptr;
  // Should the copy raise an exception, TOwned frees the wrapper and with it the memory bitmap;
  // Release hands the finished one to the caller.
  TOwned<TSysDirectWrapper> wrapper(New<TSysDirectWrapper>(New<TDirectBitmap>(width, height, format), true));
  // Set before the copy, so that CopyFrom reports through it.
  wrapper->SetOnProgress(progress);
  if (source) wrapper->CopyFrom(source);
  return wrapper.Release();
}

}  // namespace

// Meant to run once: a second call would store SysBitmapFactory as its own predecessor, and a
// request it passes on would recurse without end.
void SysBitmapInitialize() {
  PreviousBitmapFactory = DefBitmapClass;
  DefBitmapClass = SysBitmapFactory;
}

// Puts back the saved head, so a factory installed after this one has to be removed first.
void SysBitmapFinalize() {
  DefBitmapClass = PreviousBitmapFactory;
  PreviousBitmapFactory = nullptr;
}
