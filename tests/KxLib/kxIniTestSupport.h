// Helpers of the settings and text-reader tests: byte texts in memory streams,
// documents loaded from and saved to bytes, and a dump of a document's tree.
#pragma once

#include <string>
#include <vector>

#include "kxIniFile.h"
#include "qpStreams.h"
#include "qpTypes.h"

// A memory stream holding the bytes, positioned at 0.
TOwned<TMemoryStream> StreamOf(const std::string& bytes);
std::string BytesOf(TMemoryStream& stream);

// The text with each unit outside ASCII as '?'.
std::string AsciiOf(std::u16string_view text);

// The UTF-8 bytes of a UTF-16 text (pairs combined, lone surrogates as three bytes).
std::string Utf8Of(const WideString& text);
WideString WideOf(const std::string& ascii);

// A document loaded from the bytes (errors go to the file's LastLoad* fields).
TOwned<TIniFile> LoadIni(const std::string& bytes);
// The bytes a document saves.
std::string SaveIni(const TIniFile& file);

// The tree of a collection in one line: sections S(name), blocks B(name:value),
// keys K(name=value), comments C, text lines T(line), blank lines _, "end"
// lines as T(end); children in [ ] after their collection.
std::string DumpTree(const TIniCollection& c);

// "\xEF\xBB\xBF" followed by the lines, each ended by CR LF.
std::string SavedText(const std::vector<std::string>& lines);
