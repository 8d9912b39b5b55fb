// Show containers for the tests, made with the container writer in the run's
// temporary folder.
#pragma once

#include <zlib.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "../KxLib/kxTestStreams.h"
#include "kxTempManager.h"
#include "kxZelPack.h"
#include "kxZelUnpack.h"
#include "qpFileStream.h"

struct TShowEntry {
  WideString Name;
  AnsiString Bytes;
  uint8_t Mode = pmStored;
};

// A new file name in the run's temporary folder.
inline WideString TempFileName(const WideString& extension = u".exe") {
  static const WideString folder = CreateTempFolder(true);
  static std::atomic<int32_t> counter{0};
  const std::string number = std::to_string(++counter);
  return folder + u"show" + WideString(number.begin(), number.end()) + extension;
}

inline void WriteFileBytes(const WideString& name, const AnsiString& bytes) {
  TOwned<TStringStream> content(New<TStringStream>(bytes));
  SaveStreamToFile(*content, name);
}

inline AnsiString AsText(const TBytes& bytes) { return AnsiString(bytes.begin(), bytes.end()); }

// Everything a stream gives from its position.
inline AnsiString ReadStreamBytes(TStream& stream) { return AsText(ReadAll(stream)); }

inline AnsiString ReadFileBytes(const WideString& name) {
  TOwned<TFileStream> file(New<TFileStream>(name, faGenericRead, fsShareRead, fcOpenExisting));
  return ReadStreamBytes(*file);
}

// A file holding program followed by a container of the entries; edit sees the
// writer before it finishes.
inline WideString WriteShow(const AnsiString& program, const std::vector<TShowEntry>& entries,
                            const TZelPackOptions& options = {},
                            const std::function<void(TZelPackWriter&)>& edit = {}) {
  const WideString name = TempFileName();
  TOwned<TFileStream> file(New<TFileStream>(name, faGenericWrite, fsShareRead, fcCreateAlways));
  file->WriteAnsiString(program);
  TOwned<TZelPackWriter> writer(New<TZelPackWriter>(*file));
  for (const TShowEntry& entry : entries) writer->AddEntry(entry.Name, entry.Bytes, entry.Mode);
  if (edit) edit(*writer);
  writer->Finish(options);
  return name;
}

// The bytes of an entry as the show reads them, through a file handle of its own.
inline AnsiString EntryBytes(const TZelUnpack& container, const WideString& name) {
  int64_t position = 0, size = 0;
  uint8_t mode = 0;
  if (!container.FindEntry(name, position, mode, size)) return "(missing)";
  TOwned<TStream> entry(OpenEntryStream(container.OpenFile(), mode, true, container.Key(), size, position));
  return ReadStreamBytes(*entry);
}

inline AnsiString PatternText(size_t count, uint32_t seed) { return AsText(PatternBytes(count, seed)); }

inline uint32_t Crc32Of(const AnsiString& bytes) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}
