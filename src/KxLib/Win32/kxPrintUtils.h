// The pure parts of printing: fitting a picture to a page, the DEVNAMES block
// that names a printer to the print dialog, the port list of a printer, the
// print dialog's flags and the position of the print dialog over its owner.
#pragma once

#include <cstdint>
#include <vector>

#include "qpTypes.h"

// Where a picture of width x height goes on a page of pageWidth x pageHeight:
// as large as fits keeping its proportions, centred (halves cut toward zero).
// False for a picture or page without pixels.
bool FitPictureToPage(int32_t width, int32_t height, int32_t pageWidth, int32_t pageHeight, TRect& placed);

// A printer's driver, device and port, as the ANSI printing functions take them.
struct TPrinterNames {
  AnsiString Driver;
  AnsiString Device;
  AnsiString Port;
  bool operator==(const TPrinterNames&) const = default;
};
// The DEVNAMES block: four 16-bit offsets (driver, device, output, default flag
// 0) in characters from the block's start, then the three strings, each ended by a 0.
TBytes BuildDevNames(const TPrinterNames& names);
// Reads a DEVNAMES block the print dialog returned; false when an offset lies
// outside the block. A string missing its 0 ends at the block's end.
bool ParseDevNames(const uint8_t* block, size_t size, TPrinterNames& names);

// The ports of a comma-separated port list, blanks before each skipped.
std::vector<AnsiString> SplitPrinterPorts(const AnsiString& ports);
// The display text of a printer on a port: "<printer> on <port>".
AnsiString PrinterOnPort(const AnsiString& printer, const AnsiString& port);

// The option bits of TPrintDialog.
namespace pdo {
constexpr uint8_t PrintToFile = 1 << 0, PageNums = 1 << 1, Selection = 1 << 2, Warning = 1 << 3;
constexpr uint8_t Help = 1 << 4, DisablePrintToFile = 1 << 5;
}  // namespace pdo
// Print ranges.
constexpr uint8_t prAllPages = 0, prSelection = 1, prPageNums = 2;

// The PD_ flags the print dialog gets (hooks on, the template flag when a template is named).
uint32_t PrintDialogFlags(uint8_t options, uint8_t printRange, bool collate, bool printToFile, bool hasTemplate);
// What the dialog's answer flags say of the range, collation and printing to a file.
uint8_t PrintRangeOfFlags(uint32_t flags);
bool CollateOfFlags(uint32_t flags);
bool PrintToFileOfFlags(uint32_t flags);

// The print dialog's place over its owner: centred across, a third of the
// spare height down (both cut toward zero).
TPoint PrintDialogPosition(const TRect& owner, int32_t dialogWidth, int32_t dialogHeight);
