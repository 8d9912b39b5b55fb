/*
 * Fits a picture to the printer's page and copies it there, as one step inside a document or as a
 * whole document. An exception while drawing becomes false within the page step, so the document
 * step still reaches AbortDocument and leaves no started document open.
 */
#include "winDibPrint.h"

#include "kxPrintUtils.h"
#include "winPrinters.h"

TPrintableDIB PrintableDIB(const TFastDIB& dib) {
  // The view only borrows: it holds plain pointers into the DIB, which must outlive it.
  return {dib.Width(), dib.Rows(), dib.Pixels(), reinterpret_cast<const BITMAPINFO*>(&dib.Info()), dib.DC()};
}

bool PrintDibOnPage(const TPrintableDIB& dib) {
  try {
    if (dib.Width <= 0 || dib.Height <= 0 || !dib.Bits || !dib.Info) return false;
    TPrinter* printer = GetPrinter();
    TRect placed;
    if (!FitPictureToPage(dib.Width, dib.Height, printer->GetPageWidth(), printer->GetPageHeight(), placed)) return false;
    HDC dc = printer->GetCanvas()->GetHandle();
    const int32_t w = placed.Right - placed.Left, h = placed.Bottom - placed.Top;
    const int lines = StretchDIBits(dc, placed.Left, placed.Top, w, h, 0, 0, dib.Width, dib.Height, dib.Bits, dib.Info,
                                    DIB_RGB_COLORS, SRCCOPY);
    // StretchDIBits returns the number of scan lines copied, so 0 means nothing was drawn.
    if (lines > 0) return true;
    return dib.MemoryDC &&
           StretchBlt(dc, placed.Left, placed.Top, w, h, dib.MemoryDC, 0, 0, dib.Width, dib.Height, SRCCOPY) != 0;
  } catch (...) {
    return false;
  }
}

bool PrintDib(const TPrintableDIB& dib, const AnsiString& title) {
  TPrinter* printer = GetPrinter();
  printer->Title = title;
  if (!printer->StartDocument()) return false;
  if (PrintDibOnPage(dib)) return printer->FinishDocument();
  printer->AbortDocument();
  return false;
}
