// What the targets over project settings share: the check that stops a run,
// the assertion rule of the fuzz targets (kxFuzzAssert.h), and the settings
// document of an input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kxFuzzAssert.h"
#include "kxIniFile.h"
#include "qpStreams.h"

inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The settings of the input, or null when they do not load (text that is no
// UTF-8 among them). Every project
// path becomes one: the orders and draws that a path keeps for the life of
// the process then stay few, and shows of one path but other settings meet.
inline TIniFile* SettingsOf(const uint8_t* data, size_t size) {
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->Write(TConstByteSpan(data, size), 0, static_cast<int32_t>(size));
  stream->SetPosition(0);
  TOwned<TIniFile> settings(New<TIniFile>());
  try {
    settings->LoadFromStream(stream.Get());
  } catch (const Exception&) {
    return nullptr;
  }
  if (TIniSection* main = settings->FindSection(u"main"))
    if (!main->ReadString(u"ProjectFilePath", u"").empty()) main->WriteString(u"ProjectFilePath", u"C:\\fuzz.zel");
  return settings.Release();
}
