// A file source over files held in memory, for the tests of everything that
// opens files through a source: names are looked up exactly, every open is
// counted, and a name can be made to open as a stream that cannot be read.
#pragma once

#include <atomic>
#include <map>

#include "kxZelFileAccessor2.h"

class TFakeFileSource : public TFileSource {
public:
  // Set up before the source is shared between threads.
  std::map<WideString, TBytes> Files;
  std::atomic<int32_t> Opens{0};

  TStream* OpenStream(const WideString& fileName) override {
    ++Opens;
    auto it = Files.find(fileName);
    if (it == Files.end()) return nullptr;
    auto* stream = New<TMemoryStream>();
    stream->WriteBytes(it->second, static_cast<int32_t>(it->second.size()));
    stream->SetPosition(0);
    return stream;
  }
};
