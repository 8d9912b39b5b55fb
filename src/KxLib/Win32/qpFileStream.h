// A stream over one file opened through FileAPI.
#pragma once

#include "qpFileUtils.h"
#include "qpStreams.h"

class TFileStream : public TStream {
public:
  // Without a file.
  TFileStream() = default;
  // Opens at once; EFileOpenError when that fails.
  TFileStream(const WideString& name, uint32_t access, uint32_t share, uint32_t creation);

  // Closes any open file first. On failure no file is open and the
  // EFileOpenError reaches the caller.
  void Open(const WideString& name, uint32_t access, uint32_t share, uint32_t creation);
  // Nothing without a file; a failure to close reaches the caller.
  void Close();

  // File errors come out as stream errors with the file error's message.
  int64_t GetPosition() override;
  void SetPosition(int64_t position) override;
  int64_t GetSize() override;
  // The position stays where it was, also beyond the new end.
  void SetSize(int64_t size) override;
  // Empties the file; nothing without a file.
  void Clear() override;
  // Copies through a 32 KB buffer, or one of up to 8 MB for large copies (a
  // source of unknown size takes pieces of 0x100001 bytes); returns the bytes
  // read. A short write raises EStreamWriteError. Nothing without a file.
  int64_t CopyFrom(TStream& source, int64_t count) override;
  int32_t Read(TByteSpan buffer, int32_t offset, int32_t count) override;
  int32_t Write(TConstByteSpan buffer, int32_t offset, int32_t count) override;

  THandle Handle() const { return FHandle; }
  const WideString& FileName() const { return FFileName; }

protected:
  void Dispose() override;

private:
  THandle FHandle = InvalidFileHandle;
  uint32_t FAccess = 0;
  uint8_t FShare = 0;
  WideString FFileName;
};

// Writes the whole stream (from its start; its position is restored) to a file
// created or emptied for it. When the copy fails the file is removed and the
// failure reaches the caller.
void SaveStreamToFile(TStream& stream, const WideString& name);
