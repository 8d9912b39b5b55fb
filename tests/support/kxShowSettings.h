// Project settings for the tests of the show model, parsed from text lines.
#pragma once

#include <initializer_list>
#include <string>

#include "kxIniFile.h"
#include "qpStreams.h"

inline AnsiString JoinLines(std::initializer_list<const char*> lines) {
  AnsiString text;
  for (const char* line : lines) text.append(line).append("\r\n");
  return text;
}

// The settings document of the text; the caller owns it.
inline TIniFile* NewSettings(const AnsiString& text) {
  TOwned<TIniFile> ini(New<TIniFile>());
  TOwned<TStringStream> stream(New<TStringStream>(text));
  ini->LoadFromStream(stream.Get());
  return ini.Release();
}

inline TIniFile* NewSettings(std::initializer_list<const char*> lines) { return NewSettings(JoinLines(lines)); }
