// Windows DIB sections: the pixel memory made by GDI, a memory device context
// with the section selected, and a table of row addresses; TDibBitmap is the
// scan-line view of one, and the unit adds a link to the bitmap factory chain
// that makes DIB views on request (a TDibBitmap in the format of a DIB bit
// count: Y8, X1R5G5B5, R5G6B5, R8G8B8, A8R8G8B8).
//
// A DIB is used by one thread at a time; it has no lock.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include <windows.h>

#include "SysBitmap.h"
#include "kxDibInfo.h"

class TDibBitmap;

class TFastDIB : public TCommonObject {
public:
  TFastDIB();

  // Called with the DIB after every resize.
  std::function<void(TFastDIB*)> OnSize;

  void SetSize(int32_t width, int32_t height, int32_t bitCount) { SetSizeEx(width, height, bitCount, 0, 0, 0); }
  // Bit count 0 means the screen's; channel counts give bit fields. Nothing
  // changes when size, bit count and counts are the current ones. A size beyond
  // the library's bitmap bound (DibSizeAllowed, checked first), or a section
  // GDI cannot make, raises EOutOfMemory and leaves the DIB empty (size 0).
  void SetSizeEx(int32_t width, int32_t height, int32_t bitCount, int32_t redBits, int32_t greenBits,
                 int32_t blueBits);
  // Sized like info (its colour table copied for 8 bits or fewer; run-length
  // compression becomes bit fields or none, so the caller fills the pixels).
  void SetSizeIndirect(const TDibInfo& info);
  void MakeCopy(TFastDIB* source, bool copyPixels);

  void SetBrush(UINT style, ULONG_PTR hatch, COLORREF color);
  void FillRect(const RECT& rect);

  // The BMP file form: file header, info header, table, rows as in memory.
  void SaveToFile(const WideString& fileName);
  void SaveToStream(TStream& stream);

  // Run-length data (kxRunLength.h) into the rows in memory order; false for
  // damaged data, whose runs that fit stay written.
  bool DecodeRLE8(std::span<const uint8_t> data);
  bool DecodeRLE4(std::span<const uint8_t> data);

  // A view over the DIB in DibPixelFormat(bit count); owns the DIB when asked.
  TDibBitmap* CreateSysBitmap(bool owns);

  int32_t Width() const { return FInfo.Header.biWidth; }
  int32_t Height() const { return FInfo.Header.biHeight; }
  int32_t BitCount() const { return FInfo.Header.biBitCount; }
  ptrdiff_t Stride() const { return FStride; }
  int32_t Rows() const { return FRows; }
  ptrdiff_t Gap() const { return FGap; }
  size_t ImageSize() const { return static_cast<size_t>(FStride) * static_cast<size_t>(FRows); }
  uint8_t* Pixels() const { return FPixels; }
  const TDibInfo& Info() const { return FInfo; }
  uint32_t* ColorTable() { return FColorTable; }
  // Row i at Pixels + i x Stride: memory order, the bottom line first (the top
  // line first for a negative height).
  const std::vector<uint8_t*>& RowTable() const { return FRowTable; }
  HDC DC() const { return FDC; }
  HBITMAP Handle() const { return FSection; }
  TDibChannels Channels() const { return FChannels; }
  int32_t GreenShift() const { return FChannels.Blue; }
  int32_t RedShift() const { return FChannels.Blue + FChannels.Green; }

protected:
  void Dispose() override;

private:
  void FreeHandles();
  // No section, no rows, a size of 0: the state a failed resize leaves.
  void Empty();
  bool DecodeRunLength(std::span<const uint8_t> data, int32_t bits);

  HDC FDC = nullptr;
  HBRUSH FBrush = nullptr;
  HGDIOBJ FOldBitmap = nullptr;
  HGDIOBJ FOldBrush = nullptr;
  HBITMAP FSection = nullptr;
  ptrdiff_t FStride = 0;
  int32_t FRows = 0;
  ptrdiff_t FGap = 0;
  uint8_t* FPixels = nullptr;
  uint32_t* FColorTable;
  TDibInfo FInfo;
  TDibChannels FChannels;
  std::vector<uint8_t*> FRowTable;
};

// The scan-line view of a DIB: row 0 is the top line (the DIB's last row in
// memory, or its first for a top-down DIB of negative height).
class TDibBitmap : public TSysBitmap {
public:
  static constexpr TBitmapClassInfo ClassInfo{"TDibBitmap", &TSysBitmap::ClassInfo};
  TBitmapClass BitmapClass() const override { return &ClassInfo; }

  // Asserts "Pixel Formats Not Compatible" when the format's bits differ from the DIB's.
  TDibBitmap(TFastDIB* dib, bool owns, TCommonPixelFormat* format);

  TFastDIB* DIB() const { return FDIB; }
  // Gives the DIB up: the view no longer frees it.
  TFastDIB* ReleaseDIB() {
    FOwns = false;
    return FDIB;
  }

protected:
  void Dispose() override;

private:
  TFastDIB* FDIB;
  bool FOwns;
};

// Grey levels as the colour table of an 8-bit DIB (entry i is i, i, i).
void SetGreyColorTable(TFastDIB* dib);

// 5 or 6: the green bits of a 16-bit screen bitmap.
int32_t ScreenGreenBits();

void winFastDIBInitialize();
void winFastDIBFinalize();
