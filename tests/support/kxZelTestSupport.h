// Helpers of the slide-model tests: settings documents from text.
#pragma once

#include <string>

#include "kxIniFile.h"
#include "qpStreams.h"

// The document a UTF-8 text parses into.
inline TOwned<TIniFile> LoadSettings(const std::string& text) {
  TOwned<TIniFile> file = MakeOwned<TIniFile>();
  TOwned<TMemoryStream> stream = MakeOwned<TMemoryStream>();
  stream->WriteBytes(TConstByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                     static_cast<int32_t>(text.size()));
  stream->SetPosition(0);
  file->LoadFromStream(stream.Get());
  return file;
}
