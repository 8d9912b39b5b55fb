// Installs a global log that keeps its lines for the test, for its scope.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "kxLog.h"

class TCaptureLog : public TLog {
public:
  void Output(const WideString& line) override {
    std::lock_guard<std::mutex> lock(FLock);
    FLines.push_back(line);
  }
  std::vector<WideString> Lines() {
    std::lock_guard<std::mutex> lock(FLock);
    return FLines;
  }
  // True when a line holds the text.
  bool Has(const WideString& text) {
    for (const WideString& line : Lines())
      if (line.find(text) != WideString::npos) return true;
    return false;
  }

private:
  std::mutex FLock;
  std::vector<WideString> FLines;
};

class TCaptureLogScope {
public:
  TCaptureLogScope() : Log(New<TCaptureLog>()) { SetLog(Log); }
  ~TCaptureLogScope() { SetLog(nullptr); }
  TCaptureLogScope(const TCaptureLogScope&) = delete;
  TCaptureLogScope& operator=(const TCaptureLogScope&) = delete;
  TCaptureLog* const Log;
};
