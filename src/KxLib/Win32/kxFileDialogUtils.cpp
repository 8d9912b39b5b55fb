#include "kxFileDialogUtils.h"

#include <algorithm>

#include "qpFileUtils.h"

namespace {

// Bit i of the options gives OFNFlags[i] to the classic and FOSFlags[i] to the
// COM dialog (the system's values; 0: nothing).
constexpr uint32_t OFNFlags[21] = {
    0x00000001,  // OFN_READONLY
    0x00000002,  // OFN_OVERWRITEPROMPT
    0x00000004,  // OFN_HIDEREADONLY
    0x00000008,  // OFN_NOCHANGEDIR
    0x00000010,  // OFN_SHOWHELP
    0x00000100,  // OFN_NOVALIDATE
    0x00000200,  // OFN_ALLOWMULTISELECT
    0,           // OFN_EXTENSIONDIFFERENT is an answer of the dialog
    0x00000800,  // OFN_PATHMUSTEXIST
    0x00001000,  // OFN_FILEMUSTEXIST
    0x00002000,  // OFN_CREATEPROMPT
    0x00004000,  // OFN_SHAREAWARE
    0x00008000,  // OFN_NOREADONLYRETURN
    0x00010000,  // OFN_NOTESTFILECREATE
    0x00020000,  // OFN_NONETWORKBUTTON
    0x00040000,  // OFN_NOLONGNAMES
    0x00100000,  // OFN_NODEREFERENCELINKS
    0x00400000,  // OFN_ENABLEINCLUDENOTIFY
    0x00800000,  // OFN_ENABLESIZING
    0x02000000,  // OFN_DONTADDTORECENT
    0x10000000,  // OFN_FORCESHOWHIDDEN
};
constexpr uint32_t FOSFlags[21] = {
    0,           // read-only box
    0x00000002,  // FOS_OVERWRITEPROMPT
    0,           // hide read-only
    0x00000008,  // FOS_NOCHANGEDIR
    0,           // help button
    0x00000100,  // FOS_NOVALIDATE
    0x00000200,  // FOS_ALLOWMULTISELECT
    0x00000004,  // FOS_STRICTFILETYPES
    0x00000800,  // FOS_PATHMUSTEXIST
    0x00001000,  // FOS_FILEMUSTEXIST
    0x00002000,  // FOS_CREATEPROMPT
    0x00004000,  // FOS_SHAREAWARE
    0x00008000,  // FOS_NOREADONLYRETURN
    0x00010000,  // FOS_NOTESTFILECREATE
    0,           // network button
    0,           // long names
    0x00100000,  // FOS_NODEREFERENCELINKS
    0,           // include notification
    0,           // sizing
    0x02000000,  // FOS_DONTADDTORECENT
    0x10000000,  // FOS_FORCESHOWHIDDEN
};

uint32_t MapOptions(uint32_t options, const uint32_t (&table)[21]) {
  uint32_t flags = 0;
  for (size_t bit = 0; bit < 21; ++bit)
    if (options & (1u << bit)) flags |= table[bit];
  return flags;
}

}  // namespace

uint32_t SaveOptionsToOFN(uint32_t options) { return MapOptions(options, OFNFlags); }
uint32_t SaveOptionsToFOS(uint32_t options) { return MapOptions(options, FOSFlags); }

WideString ClassicFilter(const WideString& filter) {
  WideString result = filter;
  std::replace(result.begin(), result.end(), u'|', u'\0');
  result.push_back(u'\0');
  return result;
}

std::vector<TFilterPair> SplitFilter(const WideString& filter) {
  std::vector<TFilterPair> pairs;
  if (filter.empty()) return pairs;
  std::vector<WideString> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = filter.find(u'|', start);
    parts.push_back(filter.substr(start, bar == WideString::npos ? WideString::npos : bar - start));
    if (bar == WideString::npos) break;
    start = bar + 1;
  }
  for (size_t i = 0; i < parts.size(); i += 2) {
    const WideString& description = parts[i];
    pairs.push_back({description, i + 1 < parts.size() ? parts[i + 1] : description});
  }
  return pairs;
}

size_t FileBufferUnits(bool multiSelect) { return multiSelect ? 65519 : 260; }

std::vector<WideChar> MakeFileBuffer(const WideString& fileName, size_t units) {
  std::vector<WideChar> buffer(std::max<size_t>(units, 1), 0);
  std::copy_n(fileName.begin(), std::min(fileName.size(), buffer.size() - 1), buffer.begin());
  return buffer;
}

WideString ClassicDefaultExtension(const WideString& defaultExt, const WideString& fileName) {
  if (!defaultExt.empty()) return defaultExt;
  WideString ext = ExtractFileExtW(fileName);
  return ext.empty() ? ext : ext.substr(1);
}

namespace {

// The zero-terminated string at pos, cut at the buffer's end; pos moves past its zero.
WideString NextString(const WideChar* buffer, size_t units, size_t& pos) {
  size_t end = pos;
  while (end < units && buffer[end] != 0) ++end;
  WideString s(buffer + pos, buffer + end);
  pos = end + 1;
  return s;
}

}  // namespace

std::vector<WideString> ParseFileBuffer(const WideChar* buffer, size_t units, bool multiSelect) {
  std::vector<WideString> names;
  if (!buffer || units == 0) return names;
  size_t pos = 0;
  WideString first = NextString(buffer, units, pos);
  if (first.empty()) return names;
  if (multiSelect && pos < units && buffer[pos] != 0) {
    WideString folder = first;
    if (folder.back() != u'\\') folder.push_back(u'\\');
    while (pos < units && buffer[pos] != 0) names.push_back(folder + NextString(buffer, units, pos));
    return names;
  }
  names.push_back(first);
  return names;
}

WideString ComDialogFolder(const WideString& initialDir, const WideString& fileName) {
  if (!initialDir.empty()) return initialDir;
  return ExtractFilePathW(fileName, false);
}

WideString ComDialogFileName(const WideString& fileName) { return ExtractFileNameW(fileName); }
