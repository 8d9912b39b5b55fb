// Printing a picture: a device-independent bitmap fitted to the page keeping
// its proportions and centred, as a one-page document of the global printer.
#pragma once

#include <windows.h>

#include "qpTypes.h"
#include "winFastDIB.h"

// What printing needs of a DIB: its size, its pixels with their BITMAPINFO, and
// a memory device context with the bitmap selected (for the fall-back copy;
// may be null).
struct TPrintableDIB {
  int32_t Width = 0;
  int32_t Height = 0;
  const void* Bits = nullptr;
  const BITMAPINFO* Info = nullptr;
  HDC MemoryDC = nullptr;
};

// Draws the picture on the current page: StretchDIBits, and when that draws
// nothing StretchBlt from the memory context. False for a picture without
// pixels, a failed draw or any exception.
bool PrintDibOnPage(const TPrintableDIB& dib);
// The printer's title, StartDocument, the page, then FinishDocument, or
// AbortDocument when the page failed. Errors of StartDocument (no printer, no
// context) are raised; everything else answers false.
bool PrintDib(const TPrintableDIB& dib, const AnsiString& title);

// The printing view of a DIB section: its pixels, info and memory context.
TPrintableDIB PrintableDIB(const TFastDIB& dib);
inline bool PrintDibOnPage(const TFastDIB& dib) { return PrintDibOnPage(PrintableDIB(dib)); }
inline bool PrintDib(const TFastDIB& dib, const AnsiString& title) { return PrintDib(PrintableDIB(dib), title); }
