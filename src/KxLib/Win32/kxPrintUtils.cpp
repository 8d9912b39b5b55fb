/*
 * Does the arithmetic and byte work of printing without calling the system. BuildDevNames and
 * ParseDevNames are opposites that share the little-endian word helpers and the 8-byte header.
 * PrintDialogFlags turns options and settings into the dialog's flags, and the functions ending in
 * OfFlags read the user's answer back from the same bits. No state is kept between calls.
 */
#include "kxPrintUtils.h"

#include <cstring>

#include "kxSaturate.h"

bool FitPictureToPage(int32_t width, int32_t height, int32_t pageWidth, int32_t pageHeight, TRect& placed) {
  if (width <= 0 || height <= 0 || pageWidth <= 0 || pageHeight <= 0) return false;
  // Tries the full page height first and falls back to the full width when that is too wide. A 400
  // x 300 picture on a 1000 x 1000 page would be 1333 wide, so it becomes 1000 x 750 at (0, 125).
  // The product is 64-bit because two 32-bit sizes can overflow 32 bits.
  int64_t w = static_cast<int64_t>(width) * pageHeight / height;
  int64_t h = pageHeight;
  if (w >= pageWidth) {
    w = pageWidth;
    h = static_cast<int64_t>(height) * pageWidth / width;
  }
  const int64_t x = (pageWidth - w) / 2;
  const int64_t y = (pageHeight - h) / 2;
  placed = {SaturateToInt32(x), SaturateToInt32(y), SaturateToInt32(x + w), SaturateToInt32(y + h)};
  return true;
}

namespace {

constexpr size_t DevNamesHeader = 8;  // four 16-bit fields

void PutWord(TBytes& block, size_t at, size_t value) {
  block[at] = static_cast<uint8_t>(value);
  block[at + 1] = static_cast<uint8_t>(value >> 8);
}

size_t GetWord(const uint8_t* block, size_t at) { return block[at] | (static_cast<size_t>(block[at + 1]) << 8); }

// The string from offset to its 0 or the block's end; false when offset is outside.
bool ReadString(const uint8_t* block, size_t size, size_t offset, AnsiString& text) {
  // An offset under 8 would point into the offsets themselves. The upper check also keeps size -
  // offset above 0 for the search below.
  if (offset < DevNamesHeader || offset >= size) return false;
  const uint8_t* start = block + offset;
  const void* zero = std::memchr(start, 0, size - offset);
  const size_t length = zero ? static_cast<const uint8_t*>(zero) - start : size - offset;
  text.assign(reinterpret_cast<const char*>(start), length);
  return true;
}

}  // namespace

TBytes BuildDevNames(const TPrinterNames& names) {
  const size_t driver = DevNamesHeader;
  const size_t device = driver + names.Driver.size() + 1;
  const size_t port = device + names.Device.size() + 1;
  // Filled with zeros, so the copies below need not write the closing 0 of each string. Names of
  // 8, 2 and 5 characters start at 8, 17 and 20 and make a block of 26 bytes.
  TBytes block(port + names.Port.size() + 1, 0);
  PutWord(block, 0, driver);
  PutWord(block, 2, device);
  PutWord(block, 4, port);
  PutWord(block, 6, 0);
  std::memcpy(block.data() + driver, names.Driver.data(), names.Driver.size());
  std::memcpy(block.data() + device, names.Device.data(), names.Device.size());
  std::memcpy(block.data() + port, names.Port.data(), names.Port.size());
  return block;
}

bool ParseDevNames(const uint8_t* block, size_t size, TPrinterNames& names) {
  if (!block || size < DevNamesHeader) return false;
  // Read into a local first, so names stays unchanged when a later offset is bad.
  TPrinterNames read;
  if (!ReadString(block, size, GetWord(block, 0), read.Driver) || !ReadString(block, size, GetWord(block, 2), read.Device) ||
      !ReadString(block, size, GetWord(block, 4), read.Port))
    return false;
  names = read;
  return true;
}

std::vector<AnsiString> SplitPrinterPorts(const AnsiString& ports) {
  std::vector<AnsiString> result;
  size_t pos = 0;
  while (pos < ports.size()) {
    while (pos < ports.size() && ports[pos] == ' ') ++pos;
    size_t comma = ports.find(',', pos);
    if (comma == AnsiString::npos) comma = ports.size();
    // Empty entries are dropped: "A,,B" gives A and B. Blanks after a port stay part of it.
    if (comma > pos) result.push_back(ports.substr(pos, comma - pos));
    pos = comma + 1;
  }
  return result;
}

AnsiString PrinterOnPort(const AnsiString& printer, const AnsiString& port) { return printer + " on " + port; }

namespace {
// The system's PD_ values.
constexpr uint32_t PD_ALLPAGES = 0x0, PD_SELECTION = 0x1, PD_PAGENUMS = 0x2, PD_NOSELECTION = 0x4;
constexpr uint32_t PD_NOPAGENUMS = 0x8, PD_COLLATE = 0x10, PD_PRINTTOFILE = 0x20, PD_NOWARNING = 0x80;
constexpr uint32_t PD_ENABLEPRINTHOOK = 0x1000, PD_ENABLESETUPHOOK = 0x2000, PD_ENABLEPRINTTEMPLATE = 0x4000;
constexpr uint32_t PD_SHOWHELP = 0x800, PD_DISABLEPRINTTOFILE = 0x80000, PD_HIDEPRINTTOFILE = 0x100000;
}  // namespace

uint32_t PrintDialogFlags(uint8_t options, uint8_t printRange, bool collate, bool printToFile, bool hasTemplate) {
  uint32_t flags = printRange == prSelection ? PD_SELECTION : printRange == prPageNums ? PD_PAGENUMS : PD_ALLPAGES;
  flags |= PD_ENABLEPRINTHOOK | PD_ENABLESETUPHOOK;
  if (collate) flags |= PD_COLLATE;
  // Several flags work the other way round from the options: a missing option sets the bit that
  // hides, disables or silences something. With options 0, all pages and the rest false, the
  // result is 0x10308C.
  if (!(options & pdo::PrintToFile)) flags |= PD_HIDEPRINTTOFILE;
  if (!(options & pdo::PageNums)) flags |= PD_NOPAGENUMS;
  if (!(options & pdo::Selection)) flags |= PD_NOSELECTION;
  if (options & pdo::DisablePrintToFile) flags |= PD_DISABLEPRINTTOFILE;
  if (printToFile) flags |= PD_PRINTTOFILE;
  if (options & pdo::Help) flags |= PD_SHOWHELP;
  if (!(options & pdo::Warning)) flags |= PD_NOWARNING;
  if (hasTemplate) flags |= PD_ENABLEPRINTTEMPLATE;
  return flags;
}

uint8_t PrintRangeOfFlags(uint32_t flags) {
  // All pages has no bit of its own, so it is what remains when neither other range is set.
  if (flags & PD_SELECTION) return prSelection;
  if (flags & PD_PAGENUMS) return prPageNums;
  return prAllPages;
}

bool CollateOfFlags(uint32_t flags) { return (flags & PD_COLLATE) != 0; }
bool PrintToFileOfFlags(uint32_t flags) { return (flags & PD_PRINTTOFILE) != 0; }

TPoint PrintDialogPosition(const TRect& owner, int32_t dialogWidth, int32_t dialogHeight) {
  const int32_t ow = owner.Right - owner.Left;
  const int32_t oh = owner.Bottom - owner.Top;
  // With an owner from 100 to 1000 and a dialog 300 high, the top is 100 + 600 / 3 = 300. The
  // result is not limited to the screen.
  return {owner.Left + (ow - dialogWidth) / 2, owner.Top + (oh - dialogHeight) / 3};
}
