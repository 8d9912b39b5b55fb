/*
 * Keeps a picture in a GDI DIB section, so that GDI can draw into it through a device context
 * while code reads and writes the same memory. SetSizeEx does the building: it checks the size,
 * describes the format, makes section and context and fills the row table; the other sizing calls
 * end in it. TDibBitmap presents those rows as a bitmap with the top line first, borrowing or
 * owning the DIB. A link in the DefBitmapClass chain makes such views on request and passes other
 * requests on.
 */
#include "winFastDIB.h"

#include <algorithm>
#include <cstring>

#include "kxRunLength.h"
#include "qpFileAPI.h"
#include "SysPixelFormat.h"
#include "qpFileStream.h"

// FColorTable points into this object's own FInfo, so it stays valid when FInfo is assigned anew.
TFastDIB::TFastDIB() : FInfo(EmptyDibInfo()) { FColorTable = FInfo.Colors; }

void TFastDIB::Dispose() {
  FreeHandles();
  FRowTable.clear();
  TCommonObject::Dispose();
}

// Only the size is reset: bit count and colours stay in FInfo, where the next SetSizeEx starts
// from them.
void TFastDIB::Empty() {
  FreeHandles();
  FRowTable.clear();
  FStride = 0;
  FRows = 0;
  FGap = 0;
  FInfo.Header.biWidth = FInfo.Header.biHeight = 0;
  FInfo.Header.biSizeImage = 0;
}

void TFastDIB::FreeHandles() {
  if (FDC) {
    // GDI does not delete a bitmap or brush properly while it is selected into a context, so the
    // original objects go back in first, then the context goes, then the section and brush.
    if (FOldBitmap) SelectObject(FDC, FOldBitmap);
    if (FOldBrush) SelectObject(FDC, FOldBrush);
    DeleteDC(FDC);
  }
  if (FSection) DeleteObject(FSection);
  if (FBrush) DeleteObject(FBrush);
  FDC = nullptr;
  FSection = nullptr;
  FBrush = nullptr;
  FOldBitmap = FOldBrush = nullptr;
  FPixels = nullptr;
}

namespace {

int32_t ScreenBitCount() {
  HDC screen = GetDC(nullptr);
  const int32_t bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  return bits;
}

}  // namespace

// Finds whether a 16-bit screen keeps 5 or 6 bits of green by drawing green 100 and reading it
// back. Five bits hold 100 >> 3 = 12, which reads back as 96 or 99, below 100; six bits hold 25,
// which reads back as 100 or 101.
int32_t ScreenGreenBits() {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 1, 1);
  HGDIOBJ old = SelectObject(dc, bitmap);
  SetPixel(dc, 0, 0, RGB(0, 100, 0));
  const COLORREF back = GetPixel(dc, 0, 0);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return GetGValue(back) < 100 ? 5 : 6;
}

void TFastDIB::SetSizeEx(int32_t width, int32_t height, int32_t bitCount, int32_t redBits, int32_t greenBits,
                         int32_t blueBits) {
  // A bit count of 0 means the screen's own format, and at 16 or 32 bits the caller's channel
  // widths are replaced too.
  if (bitCount == 0) {
    bitCount = ScreenBitCount();
    if (bitCount == 16) {
      blueBits = 5;
      greenBits = ScreenGreenBits();
      redBits = 5;
    } else if (bitCount == 32) {
      blueBits = greenBits = redBits = 8;
    }
  }
  // Checked in 64 bits before any stride is computed at pointer width (32 bits on win32).
  if (!DibSizeAllowed(width, height, bitCount)) {
    Empty();
    throw EOutOfMemory("DIB too large");
  }
  // The format is worked out on a copy, so an unchanged request can return with the section and
  // its pixels untouched, and without OnSize.
  TDibInfo info = FInfo;
  const TDibChannels channels = SetDibFormat(info, width, height, bitCount, {redBits, greenBits, blueBits});
  if (FSection && width == Width() && height == Height() && bitCount == BitCount() && channels == FChannels) return;

  Empty();
  FInfo = info;
  FChannels = channels;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  FSection = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&FInfo), DIB_RGB_COLORS, &bits, nullptr, 0);
  FDC = FSection ? CreateCompatibleDC(screen) : nullptr;
  ReleaseDC(nullptr, screen);
  // Empty releases whichever of the handles was made before the failure.
  if (!FSection || !bits || !FDC) {
    Empty();
    throw EOutOfMemory("Cannot create DIB section");
  }
  FOldBitmap = SelectObject(FDC, FSection);
  FPixels = static_cast<uint8_t*>(bits);
  FStride = DibStride(width, bitCount);
  FGap = DibGap(width, bitCount);
  // Negated in 64 bits because the lowest int32_t has no positive counterpart.
  FRows = static_cast<int32_t>(height < 0 ? -static_cast<int64_t>(height) : height);
  FRowTable.resize(static_cast<size_t>(FRows));
  // Rows are listed in memory order, so for a positive height entry 0 is the bottom line of the
  // picture.
  for (int32_t i = 0; i < FRows; ++i) FRowTable[static_cast<size_t>(i)] = FPixels + i * FStride;
  if (OnSize) OnSize(this);
}

void TFastDIB::SetSizeIndirect(const TDibInfo& info) {
  const TDibChannels channels = ChannelsOfInfo(info);
  // The colours must be in FInfo before SetSizeEx, which creates the section from it.
  if (info.Header.biBitCount <= 8) std::memcpy(FInfo.Colors, info.Colors, sizeof FInfo.Colors);
  SetSizeEx(info.Header.biWidth, info.Header.biHeight, info.Header.biBitCount, channels.Red, channels.Green,
            channels.Blue);
  // SetSizeEx may have kept the existing section, whose table would still hold the old colours.
  if (info.Header.biBitCount <= 8 && FSection)  // the section's own table as well
    SetDIBColorTable(FDC, 0, 1u << info.Header.biBitCount, reinterpret_cast<const RGBQUAD*>(FInfo.Colors));
}

void TFastDIB::MakeCopy(TFastDIB* source, bool copyPixels) {
  SetSizeIndirect(source->Info());
  // The smaller size bounds the copy on both sides.
  if (copyPixels && FPixels && source->Pixels())
    std::memcpy(FPixels, source->Pixels(), std::min(ImageSize(), source->ImageSize()));
}

void TFastDIB::SetBrush(UINT style, ULONG_PTR hatch, COLORREF color) {
  const LOGBRUSH lb{style, color, hatch};
  HBRUSH brush = CreateBrushIndirect(&lb);
  if (!brush) return;
  if (FDC) {
    // The new brush is selected before the old one is deleted, so the old one is no longer in use.
    // Only the first brush replaced is remembered: it is the context's original, which FreeHandles
    // puts back.
    HGDIOBJ previous = SelectObject(FDC, brush);
    if (!FOldBrush) FOldBrush = previous;
  }
  if (FBrush) DeleteObject(FBrush);
  FBrush = brush;
}

void TFastDIB::FillRect(const RECT& rect) {
  if (FDC && FBrush) ::FillRect(FDC, &rect, FBrush);
}

void TFastDIB::SaveToStream(TStream& stream) { WriteDibFile(stream, FInfo, FPixels, FPixels ? ImageSize() : 0); }

void TFastDIB::SaveToFile(const WideString& fileName) {
  TOwned<TFileStream> file(New<TFileStream>(fileName, faGenericWrite, 0, fcCreateAlways));
  SaveToStream(*file);
}

bool TFastDIB::DecodeRunLength(std::span<const uint8_t> data, int32_t bits) {
  // The bit count must match the codes, since it decides whether pixels are written as bytes or
  // half bytes.
  if (!FPixels || BitCount() != bits) return false;
  const TRunLengthPlane plane{FPixels, FStride, FRows, Width(), bits == 4};
  GdiFlush();  // GDI may still be drawing into the section
  return ::DecodeRunLength(data, bits, plane) != TRunLengthEnd::Damaged;
}

bool TFastDIB::DecodeRLE8(std::span<const uint8_t> data) { return DecodeRunLength(data, 8); }
bool TFastDIB::DecodeRLE4(std::span<const uint8_t> data) { return DecodeRunLength(data, 4); }

void SetGreyColorTable(TFastDIB* dib) {
  if (dib->BitCount() != 8 || !dib->DC()) return;
  // Equal bytes in all three channels: entry 128 becomes 0x808080. The section has a table of its
  // own, so the entries are then passed to GDI.
  for (uint32_t i = 0; i < 256; ++i) dib->ColorTable()[i] = i * 0x010101u;
  SetDIBColorTable(dib->DC(), 0, 256, reinterpret_cast<const RGBQUAD*>(dib->ColorTable()));
}

TDibBitmap* TFastDIB::CreateSysBitmap(bool owns) { return New<TDibBitmap>(this, owns, DibPixelFormat(BitCount())); }

// --- The view ---------------------------------------------------------------------

namespace {

// Top line first: a bottom-up DIB (positive height) in reverse memory order, a
// top-down one (negative height, as other programs may put on the clipboard)
// in memory order.
TScanLines TopDownRows(TFastDIB* dib) {
  KX_ASSERT_MSG(dib, "TDibBitmap.Create - DIB not Assigned");
  const std::vector<uint8_t*>& rows = dib->RowTable();
  if (dib->Height() < 0) return TScanLines(rows.begin(), rows.end());
  return TScanLines(rows.rbegin(), rows.rend());
}

TCommonPixelFormat* CheckedFormat(TFastDIB* dib, TCommonPixelFormat* format) {
  KX_ASSERT_MSG(format && dib && format->BitsPerPixel() == dib->BitCount(), "Pixel Formats Not Compatible");
  return format;
}

}  // namespace

// The size tests dib for null itself, because the arguments may be evaluated before the assertions
// in the two helpers run.
TDibBitmap::TDibBitmap(TFastDIB* dib, bool owns, TCommonPixelFormat* format)
    : TSysBitmap({dib ? dib->Width() : 0, dib ? dib->Rows() : 0}, CheckedFormat(dib, format), TopDownRows(dib)),
      FDIB(dib), FOwns(owns) {}

void TDibBitmap::Dispose() {
  // The scan lines point into the DIB's section, so an owned DIB takes the pixels with it.
  if (FOwns) FreeAndNil(FDIB);
  TSysBitmap::Dispose();
}

// --- The factory link -------------------------------------------------------------

namespace {

TBitmapFactory PreviousFactory = nullptr;

TBitmap* DibBitmapFactory(int32_t width, int32_t height, TCommonPixelFormat* format, TBitmapClass wantedClass,
                          TBitmap* source, const TBitmapProgress& progress) {
  // Requests for another class or for a format no DIB has go to the factory installed before this
  // one, or give null when there was none.
  if (wantedClass != &TDibBitmap::ClassInfo || !IsDibPixelFormat(format))
    return PreviousFactory ? PreviousFactory(width, height, format, wantedClass, source, progress) : nullptr;
  TOwned<TFastDIB> dib(New<TFastDIB>());
  dib->SetSize(width, height, format->BitsPerPixel());
  if (format == Y8) SetGreyColorTable(dib.Get());  // Y8 pixels are grey levels, not indexes of black
  // The view is created as owner while dib still holds the DIB, so a throw here frees it; Release
  // then prevents a second free.
  TOwned<TDibBitmap> view(New<TDibBitmap>(dib.Get(), true, format));
  dib.Release();
  view->SetOnProgress(progress);
  if (source) view->CopyFrom(source);
  return view.Release();
}

}  // namespace

// Call this once: a second call would save DibBitmapFactory as its own predecessor, and passing a
// request on would never end.
void winFastDIBInitialize() {
  PreviousFactory = DefBitmapClass;
  DefBitmapClass = DibBitmapFactory;
}

void winFastDIBFinalize() {
  // Puts back the factory saved at start-up, so links installed later must be taken out before
  // this one.
  DefBitmapClass = PreviousFactory;
  PreviousFactory = nullptr;
}
