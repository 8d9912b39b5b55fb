// The pure parts of the file dialogs: the option bits of TSaveDialog and the
// flags they give the classic (OFN_) and the COM (FOS_) dialog, the filter text
// in both forms, the classic dialog's file buffer and the reading of the names
// the user chose from it.
#pragma once

#include <cstdint>
#include <vector>

#include "qpTypes.h"

// The option bits of TSaveDialog.
namespace sdo {
constexpr uint32_t ReadOnly = 1u << 0, OverwritePrompt = 1u << 1, HideReadOnly = 1u << 2, NoChangeDir = 1u << 3;
constexpr uint32_t ShowHelp = 1u << 4, NoValidate = 1u << 5, AllowMultiSelect = 1u << 6, ExtensionDifferent = 1u << 7;
constexpr uint32_t PathMustExist = 1u << 8, FileMustExist = 1u << 9, CreatePrompt = 1u << 10, ShareAware = 1u << 11;
constexpr uint32_t NoReadOnlyReturn = 1u << 12, NoTestFileCreate = 1u << 13, NoNetworkButton = 1u << 14;
constexpr uint32_t NoLongNames = 1u << 15, NoDereferenceLinks = 1u << 16, EnableIncludeNotify = 1u << 17;
constexpr uint32_t EnableSizing = 1u << 18, DontAddToRecent = 1u << 19, ForceShowHidden = 1u << 20;
// A new dialog's options: no read-only box, resizable.
constexpr uint32_t Default = HideReadOnly | EnableSizing;
}  // namespace sdo

// The classic dialog's flags of the options. OFN_EXTENSIONDIFFERENT is what the
// dialog reports back, not a request, so bit 7 gives the classic dialog nothing.
uint32_t SaveOptionsToOFN(uint32_t options);
// The COM dialog's flags of the options (bits without a COM meaning give nothing).
uint32_t SaveOptionsToFOS(uint32_t options);

// The classic dialog's filter: every "|" a 0 unit, and one more 0 unit at the end.
WideString ClassicFilter(const WideString& filter);

struct TFilterPair {
  WideString Description;
  WideString Pattern;
};
// The COM dialog's file types: the filter cut at every "|" into description and
// pattern pairs. A description left without a pattern (the filter "*.txt", or a
// last description) uses itself as the pattern: the system refuses a type
// without one. Empty for an empty filter.
std::vector<TFilterPair> SplitFilter(const WideString& filter);

// The units of the classic dialog's file buffer: 260, or 65519 with multi-select.
size_t FileBufferUnits(bool multiSelect);
// The buffer: the proposed name cut to the buffer's size less its terminating 0,
// the rest zeros.
std::vector<WideChar> MakeFileBuffer(const WideString& fileName, size_t units);
// The default extension the classic dialog gets: the given one, else the file
// name's extension without its dot.
WideString ClassicDefaultExtension(const WideString& defaultExt, const WideString& fileName);

// The chosen names in a buffer the dialog filled. Without multi-select the first
// string. With multi-select, when a second string follows the first, the first
// is the folder (a "\" added when missing) and every following string up to the
// empty one a name in it; otherwise the first string alone. Never reads past
// the buffer's end, even when the dialog left it without its final zeros.
std::vector<WideString> ParseFileBuffer(const WideChar* buffer, size_t units, bool multiSelect);

// The folder the COM dialog opens in: the initial folder, else the folder part
// of the file name; and the name for its name box, the last element of the file name.
WideString ComDialogFolder(const WideString& initialDir, const WideString& fileName);
WideString ComDialogFileName(const WideString& fileName);
