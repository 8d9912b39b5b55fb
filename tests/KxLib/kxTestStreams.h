// A stream for the stream tests: bytes in memory with faults on request (a false
// size, reads cut short or ended early, writes refused, a raise), recording the
// counts of every Read and Write it is asked for.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qpStreams.h"

class TTestStream : public TStream {
public:
  TTestStream() = default;
  explicit TTestStream(TBytes bytes) : Bytes(std::move(bytes)) {}

  TBytes Bytes;
  int64_t Position = 0;
  int64_t ReportedSize = -2;       // the size GetSize reports; -2: the real size
  int32_t MaxRead = INT32_MAX;     // each Read gives at most this many bytes
  int64_t ReadLimit = INT64_MAX;   // Read gives nothing once this many bytes were read
  int64_t WriteLimit = INT64_MAX;  // Write takes nothing once this many bytes were written
  bool RaiseOnRead = false;        // Read raises EStreamReadError
  bool* DisposedFlag = nullptr;    // set when the stream is disposed
  std::vector<int32_t> ReadCounts;
  std::vector<int32_t> WriteCounts;
  int64_t TotalRead = 0;
  int64_t TotalWritten = 0;

  int64_t GetPosition() override { return Position; }
  void SetPosition(int64_t position) override { Position = std::max<int64_t>(0, position); }
  int64_t GetSize() override { return ReportedSize == -2 ? static_cast<int64_t>(Bytes.size()) : ReportedSize; }
  void SetSize(int64_t size) override {
    Bytes.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
    Position = std::min<int64_t>(Position, static_cast<int64_t>(Bytes.size()));
  }
  int32_t Read(TByteSpan buffer, int32_t offset, int32_t count) override {
    ReadCounts.push_back(count);
    if (RaiseOnRead) throw EStreamReadError();
    int64_t n = std::min<int64_t>({BufferRoom(buffer.size(), offset, count), MaxRead, ReadLimit - TotalRead,
                                   static_cast<int64_t>(Bytes.size()) - Position});
    if (n <= 0) return 0;
    std::memcpy(buffer.data() + offset, Bytes.data() + Position, static_cast<size_t>(n));
    Position += n;
    TotalRead += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(TConstByteSpan buffer, int32_t offset, int32_t count) override {
    WriteCounts.push_back(count);
    int64_t n = std::min<int64_t>(BufferRoom(buffer.size(), offset, count), WriteLimit - TotalWritten);
    if (n <= 0) return 0;
    if (Position + n > static_cast<int64_t>(Bytes.size())) Bytes.resize(static_cast<size_t>(Position + n));
    std::memcpy(Bytes.data() + Position, buffer.data() + offset, static_cast<size_t>(n));
    Position += n;
    TotalWritten += n;
    return static_cast<int32_t>(n);
  }

protected:
  void Dispose() override {
    if (DisposedFlag) *DisposedFlag = true;
    TStream::Dispose();
  }
};

// count bytes of a fixed pseudo-random sequence (the same for a seed every run).
inline TBytes PatternBytes(size_t count, uint32_t seed = 1) {
  TBytes bytes(count);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

// Everything a stream gives from its position.
inline TBytes ReadAll(TStream& stream) {
  TBytes all, piece(4096);
  int32_t n;
  while ((n = stream.Read(piece, 0, static_cast<int32_t>(piece.size()))) > 0) all.insert(all.end(), piece.begin(), piece.begin() + n);
  return all;
}

inline TBytes StreamBytes(TStream& stream) {
  stream.SetPosition(0);
  return ReadAll(stream);
}

// "Class: message" of what the action raises, or "(nothing raised)".
inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.ClassName() + ": " + e.Message;
  }
  return "(nothing raised)";
}
