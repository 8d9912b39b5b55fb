/*
 * Implements a stream over one file handle by passing its operations to the handle helpers of
 * qpFileUtils. Once a file is open, file errors are turned into stream errors on the way out,
 * while errors from opening and closing pass through unchanged. SaveStreamToFile builds on this to
 * write a whole stream to disk or leave no file behind.
 */
#include "qpFileStream.h"

#include <algorithm>
#include <memory>

namespace {

// Runs a file operation, raising a file error again as the stream error TError
// with its message, and any other failure as TError with its standard message.
template <class TError, class TOperation>
auto AsStreamError(TOperation operation) {
  try {
    return operation();
  } catch (const EFileError& e) {
    // Only the message is carried over; the OS error code held by the file error is not.
    throw TError(e.Message);
  } catch (const Exception&) {
    throw TError();
  }
}

constexpr int64_t LargeCopy = 0x100000;
// One more than LargeCopy, so a source of unknown size fails the small-copy test and gets a buffer
// of exactly this size.
constexpr int64_t UnknownSizeCopy = 0x100001;
constexpr int64_t MaxCopyBuffer = 0x800000;

}  // namespace

TFileStream::TFileStream(const WideString& name, uint32_t access, uint32_t share, uint32_t creation) {
  Open(name, access, share, creation);
}

void TFileStream::Dispose() {
  Close();
  TStream::Dispose();
}

void TFileStream::Open(const WideString& name, uint32_t access, uint32_t share, uint32_t creation) {
  // Closing first also means that when FileOpenW throws, FHandle is already InvalidFileHandle and
  // no old name remains.
  Close();
  FHandle = FileOpenW(name, access, share, creation);
  FFileName = name;
  FAccess = access;
  FShare = static_cast<uint8_t>(share);
}

void TFileStream::Close() {
  if (FHandle == InvalidFileHandle) return;
  // The handle is given up before the call that may throw, so a later Close or Dispose does not
  // close it a second time.
  THandle handle = std::exchange(FHandle, InvalidFileHandle);
  FFileName.clear();
  FileCloseW(handle);
}

int64_t TFileStream::GetPosition() {
  return AsStreamError<EStreamError>([&] { return FileSeekW(FHandle, fpCurrent, 0); });
}

void TFileStream::SetPosition(int64_t position) {
  AsStreamError<EStreamSeekError>([&] { return FileSeekW(FHandle, fpBegin, position); });
}

int64_t TFileStream::GetSize() {
  return AsStreamError<EStreamError>([&] { return FileSizeW(FHandle); });
}

void TFileStream::SetSize(int64_t size) {
  AsStreamError<EStreamError>([&] { FileSetSizeW(FHandle, size); });
}

void TFileStream::Clear() {
  if (FHandle == InvalidFileHandle) return;
  AsStreamError<EStreamError>([&] { FileTruncateW(FHandle); });
}

int32_t TFileStream::Read(TByteSpan buffer, int32_t offset, int32_t count) {
  return AsStreamError<EStreamReadError>([&] { return FileReadW(FHandle, buffer, offset, count); });
}

int32_t TFileStream::Write(TConstByteSpan buffer, int32_t offset, int32_t count) {
  return AsStreamError<EStreamWriteError>([&] { return FileWriteW(FHandle, buffer, offset, count); });
}

int64_t TFileStream::CopyFrom(TStream& source, int64_t count) {
  if (FHandle == InvalidFileHandle) return 0;
  int64_t sourceSize = source.GetSize();
  int64_t limit = sourceSize < 0 ? UnknownSizeCopy : std::min(count, sourceSize - source.GetPosition());
  // A limit of 0x100000 still uses StreamCopyChunk, 0x300000 gets a buffer of that size, and
  // 0x1400000 is held to 0x800000.
  size_t bufferSize = limit <= LargeCopy ? StreamCopyChunk : static_cast<size_t>(std::min(limit, MaxCopyBuffer));
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[bufferSize]);
  TByteSpan piece(buffer.get(), bufferSize);
  int64_t result = 0;
  while (count > 0) {
    int32_t read = source.Read(piece, 0, static_cast<int32_t>(std::min<int64_t>(count, bufferSize)));
    // A source that ends before count is no error; the shorter total is returned.
    if (read <= 0) break;
    if (Write(piece, 0, read) != read) throw EStreamWriteError();
    result += read;
    count -= read;
  }
  return result;
}

void SaveStreamToFile(TStream& stream, const WideString& name) {
  // Opened outside the try block, so when opening fails, an existing file of that name is not
  // deleted.
  TOwned<TFileStream> file(New<TFileStream>(name, faGenericWrite, fsShareRead, fcCreateAlways));
  try {
    file->LoadFromStream(stream);
    // Closed inside the try block so that a failure to close also removes the file.
    file->Close();
  } catch (...) {
    try {
      // The file was opened without delete sharing, so Windows would refuse DeleteFile while this
      // handle is open.
      file->Close();
    } catch (const Exception&) {
      // The copy's failure is the one to report.
    }
    FileAPI->DeleteFile(name);  // no partly written file stays behind
    throw;
  }
}
