/*
 * Carries test data between byte strings and INI documents by way of memory streams, and prints
 * parsed trees as short text. LoadIni and SaveIni go through the file class's own stream methods,
 * so tests built on them cover reading and writing as well.
 */
#include "kxIniTestSupport.h"

#include <gtest/gtest.h>

#include "kxTextWriter.h"

TOwned<TMemoryStream> StreamOf(const std::string& bytes) {
  TOwned<TMemoryStream> stream = MakeOwned<TMemoryStream>();
  if (!bytes.empty()) stream->WriteBytes(TConstByteSpan(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), static_cast<int32_t>(bytes.size()));
  // Writing leaves the position at the end, where a reader would find nothing.
  stream->SetPosition(0);
  return stream;
}

std::string BytesOf(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.GetSize()));
}

std::string Utf8Of(const WideString& text) {
  TOwned<TMemoryStream> stream = MakeOwned<TMemoryStream>();
  {
    TOwned<TUTF8Writer> writer = MakeOwned<TUTF8Writer>(stream.Get());
    writer->WriteString(text, lbNone);
    // The writer is closed and gone before the stream is read, so no text can be left behind in
    // it.
    writer->Close();
  }
  // Drops the three bytes of the byte order mark the writer puts first.
  return BytesOf(*stream).substr(3);
}

// Widens byte by byte, which is right for ASCII only.
WideString WideOf(const std::string& ascii) { return WideString(ascii.begin(), ascii.end()); }

TOwned<TIniFile> LoadIni(const std::string& bytes) {
  TOwned<TIniFile> file = MakeOwned<TIniFile>();
  TOwned<TMemoryStream> stream = StreamOf(bytes);
  // The load result is not checked here; tests that care ask LastLoadResult.
  file->LoadFromStream(stream.Get());
  return file;
}

std::string SaveIni(const TIniFile& file) {
  TOwned<TMemoryStream> stream = MakeOwned<TMemoryStream>();
  EXPECT_TRUE(file.SaveToStream(stream.Get()));
  return BytesOf(*stream);
}

std::string AsciiOf(std::u16string_view text) {
  std::string out;
  // One ? for each UTF-16 unit beyond ASCII, so a surrogate pair gives two.
  for (WideChar c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

namespace {

std::string DumpItem(const TCommonIniItem& item) {
  if (auto* s = dynamic_cast<const TIniSection*>(&item)) return "S(" + AsciiOf(s->GetName()) + ")";
  if (auto* o = dynamic_cast<const TIniObject*>(&item))
    return "B(" + AsciiOf(o->GetName()) + ":" + AsciiOf(o->GetValue()) + ")";
  if (auto* k = dynamic_cast<const TIniIdent*>(&item)) return "K(" + AsciiOf(k->GetName()) + "=" + AsciiOf(k->GetValue()) + ")";
  if (dynamic_cast<const TIniComment*>(&item)) return "C";
  if (auto* t = dynamic_cast<const TIniTextLine*>(&item)) return "T(" + AsciiOf(t->Line()) + ")";
  return "_";
}

}  // namespace

std::string DumpTree(const TIniCollection& c) {
  std::string out;
  for (const TCommonIniItem* item = c.GetFirst(); item; item = item->Next()) {
    if (!out.empty()) out += ",";
    out += DumpItem(*item);
    // An empty collection gets no brackets: "S(x)", but "S(a)[K(k=1)]". The recursion goes one
    // call deeper per level, so keep it to shallow trees.
    if (const TIniCollection* sub = item->AsCollection(); sub && sub->GetFirst()) {
      out += '[';
      out += DumpTree(*sub);
      out += ']';
    }
  }
  return out;
}

std::string SavedText(const std::vector<std::string>& lines) {
  std::string out = "\xEF\xBB\xBF";
  // The last line gets its line end too: "[a]" alone makes 3 + 3 + 2 = 8 bytes.
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}
