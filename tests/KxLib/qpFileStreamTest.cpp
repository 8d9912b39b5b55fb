// Files on disk through FileAPI: file streams, the folder helpers, file
// information and temporary folders, with faults put in by TFaultFileAPI.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "kxTempManager.h"
#include "kxTestFileAPI.h"
#include "kxTestStreams.h"
#include "kxUTF8.h"
#include "qpFileStream.h"
#include "qpFileUtilsEx.h"

namespace {

// A folder of its own for each test, deleted with the other temporary folders.
WideString TestFolder() { return CreateTempFolder(true); }

// Returns void because ASSERT_EQ needs that. A failed assertion leaves only this helper, and the
// calling test goes on.
void WriteFile(const WideString& name, const TBytes& bytes) {
  TOwned<TFileStream> file(New<TFileStream>(name, faGenericWrite, fsShareRead, fcCreateAlways));
  ASSERT_EQ(file->Write(bytes, 0, static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
}

// Opens the file afresh, so the bytes come from the file itself and not from the state of a stream
// that wrote it.
TBytes ReadFileBytes(const WideString& name) {
  TOwned<TFileStream> file(New<TFileStream>(name, faGenericRead, fsShareRead, fcOpenExisting));
  return ReadAll(*file);
}

TEST(ProgramFileName, IsTheRunningProgramInItsFolder) {
  EXPECT_TRUE(FileExistsW(ProgramFileName));
  ASSERT_FALSE(ProgramFolder.empty());
  EXPECT_EQ(ProgramFolder.back(), u'\\');
  EXPECT_EQ(ProgramFileName.rfind(ProgramFolder, 0), 0u);
  EXPECT_TRUE(DirectoryExistsW(ProgramFolder));
  // FileExistsW answers for files only, so an existing folder gives false.
  EXPECT_FALSE(FileExistsW(ProgramFolder));
  EXPECT_EQ(GetCurrentDirW(true).back(), u'\\');
  // The name is resolved against the program's folder and not the current one: with the program in
  // "C:\prog\", "..\x.dll" becomes "C:\x.dll".
  EXPECT_EQ(ExpandFileNameW(u"..\\x.dll", true), ExtractFilePathW(ExcludeTrailingBackslashW(ProgramFolder), true) + u"x.dll");
}

TEST(TFileStream, WritesReadsAndMovesInAFile) {
  const WideString name = TestFolder() + u"data.bin";
  TBytes data = PatternBytes(5000);
  TOwned<TFileStream> file(New<TFileStream>(name, faGenericRead | faGenericWrite, fsShareRead, fcCreateAlways));
  EXPECT_EQ(file->FileName(), name);
  EXPECT_EQ(file->Write(data, 0, 5000), 5000);
  EXPECT_EQ(file->GetSize(), 5000);
  EXPECT_EQ(file->GetPosition(), 5000);
  // Two bytes remain from here, so the first read of 10 returns 2 and the next one 0. Reaching the
  // end is not an error for Read.
  file->SetPosition(4998);
  TBytes tail(10);
  EXPECT_EQ(file->Read(tail, 0, 10), 2);  // 0 at the end of the file
  EXPECT_EQ(file->Read(tail, 0, 10), 0);

  file->SetPosition(4000);
  file->SetSize(100);  // the position stays beyond the new end
  EXPECT_EQ(file->GetSize(), 100);
  EXPECT_EQ(file->GetPosition(), 4000);
  // ReadAll starts at the current position, which still lies at 4000, far behind the new end, so
  // it must go back first.
  file->SetPosition(0);
  EXPECT_EQ(ReadAll(*file), TBytes(data.begin(), data.begin() + 100));

  file->SetPosition(0);
  file->WriteInteger(0x12345678);
  file->SetPosition(0);
  EXPECT_EQ(file->ReadInteger(), 0x12345678);

  // Unlike SetSize above, Clear moves the position back along with the size.
  file->Clear();
  EXPECT_EQ(file->GetSize(), 0);
  EXPECT_EQ(file->GetPosition(), 0);
}

TEST(TFileStream, ReadsNeverPassTheCallersBuffer) {
  const WideString name = TestFolder() + u"data.bin";
  WriteFile(name, PatternBytes(100));
  TOwned<TFileStream> file(New<TFileStream>(name, faGenericRead, fsShareRead, fcOpenExisting));
  // The buffer has 8 bytes, so from offset 5 only 3 fit although 100 are asked for, and from
  // offset 8 none. The count is cut before the file is read, which is why the position moves by 3
  // and no data is skipped.
  TBytes small(8, 0);
  EXPECT_EQ(file->Read(small, 5, 100), 3);
  EXPECT_EQ(file->Read(small, 8, 1), 0);
  EXPECT_EQ(file->GetPosition(), 3);
  THandle handle = file->Handle();
  // The function below the stream applies the same limit. 97 bytes are left in the file, so it is
  // the buffer that holds the result to 8.
  EXPECT_EQ(FileReadW(handle, small, 0, 1000), 8);
}

TEST(TFileStream, OpenFailuresAndOperationsWithoutAFile) {
  const WideString missing = TestFolder() + u"missing.bin";
  // The constructor raises when the file cannot be opened, so Free runs only if that check has
  // already gone wrong. MessageOf gives the class name and the message, here the path.
  EXPECT_EQ(MessageOf([&] { TFileStream* f = New<TFileStream>(missing, faGenericRead, fsShareRead, fcOpenExisting); Free(f); }),
            "EFileOpenError: " + WideToUTF8(missing));

  TOwned<TFileStream> file(New<TFileStream>());
  EXPECT_EQ(file->Handle(), InvalidFileHandle);
  EXPECT_THROW(file->Open(missing, faGenericRead, fsShareRead, fcOpenExisting), EFileOpenError);
  // A failed Open leaves the stream as it was without a file: no handle and no name.
  EXPECT_EQ(file->Handle(), InvalidFileHandle);
  EXPECT_TRUE(file->FileName().empty());

  // Without a file the calls fall into two groups. CopyFrom, Clear and Close quietly do nothing,
  // while reading, writing, moving and asking for the size or position raise.
  TTestStream source(PatternBytes(10));
  EXPECT_EQ(file->CopyFrom(source, 10), 0);  // nothing without a file
  file->Clear();
  file->Close();
  TBytes buffer(4);
  EXPECT_THROW(file->Read(buffer, 0, 4), EStreamReadError);
  EXPECT_THROW(file->Write(buffer, 0, 4), EStreamWriteError);
  EXPECT_THROW(file->SetPosition(1), EStreamSeekError);
  EXPECT_THROW(file->GetPosition(), EStreamError);
  EXPECT_THROW(file->GetSize(), EStreamError);
}

TEST(TFileStream, OpenClosesTheFileItHad) {
  const WideString folder = TestFolder();
  WriteFile(folder + u"a", TBytes{1});
  WriteFile(folder + u"b", TBytes{2, 2});
  TOwned<TFileStream> file(New<TFileStream>(folder + u"a", faGenericRead, fsShareRead, fcOpenExisting));
  // The sizes of the two files differ, so a GetSize of 2 proves that the stream now works on "b".
  file->Open(folder + u"b", faGenericRead, fsShareRead, fcOpenExisting);
  EXPECT_EQ(file->GetSize(), 2);
  file->Close();
  EXPECT_TRUE(FileAPI->DeleteFile(folder + u"a"));  // no handle kept it open
}

TEST(TFileStream, CopyFromChoosesItsBufferByTheSize) {
  const WideString name = TestFolder() + u"copy.bin";
  // firstPiece is the size of the first read from the source, which shows the buffer chosen. 1 MB
  // (0x100000) still counts as small. 9 MB (0x900000) starts with a piece of 8 MB and needs a
  // second one for the rest. A source of unknown size is read with one byte more than 1 MB.
  const struct {
    int64_t sourceSize;
    bool sizeKnown;
    int32_t firstPiece;
  } cases[] = {
      {100000, true, 32768},       // up to 1 MB: 32 KB
      {0x100000, true, 32768},
      {0x180000, true, 0x180000},  // above: the whole copy at once
      {0x900000, true, 0x800000},  // at most 8 MB
      {0x200000, false, 0x100001},  // unknown size
  };
  for (const auto& c : cases) {
    TTestStream source(PatternBytes(static_cast<size_t>(c.sourceSize)));
    // The source still delivers all its bytes but reports no size, so the choice cannot rest on
    // it.
    if (!c.sizeKnown) source.ReportedSize = StreamSizeUnknown;
    TOwned<TFileStream> file(New<TFileStream>(name, faGenericRead | faGenericWrite, 0, fcCreateAlways));
    EXPECT_EQ(file->CopyFrom(source, c.sourceSize), c.sourceSize);
    ASSERT_FALSE(source.ReadCounts.empty());
    EXPECT_EQ(source.ReadCounts[0], c.firstPiece) << c.sourceSize;
    // The copy leaves the position behind the last byte written, and reading back needs the start.
    file->SetPosition(0);
    EXPECT_EQ(ReadAll(*file), source.Bytes);
  }
}

TEST(TFileStream, FileFaultsBecomeStreamErrorsWithTheSystemsText) {
  const WideString name = TestFolder() + u"faults.bin";
  WriteFile(name, PatternBytes(1000));
  TOwned<TFileStream> file(New<TFileStream>(name, faGenericRead | faGenericWrite, 0, fcOpenExisting));
  const std::string diskFull = SysErrorText(DiskFullCode);
  // The guard comes after the file has been written and opened, so the setup runs without faults.
  // Each fault is taken back before the next is set, which ties every expected error to a single
  // cause.
  TFaultGuard fault;
  TBytes buffer(100);

  fault->MaxRead = 3;  // a short read: Read says so, a typed reader raises
  EXPECT_EQ(file->Read(buffer, 0, 100), 3);
  // The reader needs 8 bytes and gets 3. Read can report a short count, but a typed value cannot
  // be returned in part, so this raises.
  EXPECT_THROW(file->ReadInt64(), EStreamReadError);
  fault->MaxRead = UINT32_MAX;

  fault->FailRead = true;
  EXPECT_EQ(MessageOf([&] { file->Read(buffer, 0, 100); }), "EStreamReadError: " + diskFull);
  fault->FailRead = false;

  fault->WriteLimit = 0;
  EXPECT_EQ(MessageOf([&] { file->Write(buffer, 0, 100); }), "EStreamWriteError: " + diskFull);
  fault->WriteLimit = INT64_MAX;

  // The position, the size and Clear all depend on a seek, so one fault reaches all of them. Only
  // SetPosition reports it as a seek error of the stream, while FileSeekW, which works on the bare
  // handle, raises a file error instead.
  fault->FailSeek = true;
  EXPECT_EQ(MessageOf([&] { file->SetPosition(10); }), "EStreamSeekError: " + diskFull);
  EXPECT_EQ(MessageOf([&] { file->GetPosition(); }), "EStreamError: " + diskFull);
  EXPECT_EQ(MessageOf([&] { file->SetSize(10); }), "EStreamError: " + diskFull);
  EXPECT_EQ(MessageOf([&] { file->Clear(); }), "EStreamError: " + diskFull);
  EXPECT_EQ(MessageOf([&] { FileSeekW(file->Handle(), fpBegin, 0); }), "EFileSeekError: " + diskFull);
}

TEST(SaveStreamToFile, WritesTheWholeStreamAndRestoresItsPosition) {
  const WideString name = TestFolder() + u"saved.bin";
  WriteFile(name, PatternBytes(9000, 3));  // replaced, not appended to
  TTestStream source(PatternBytes(70000));
  // The copy must start at byte 0 whatever the position is, and put the position back to 123
  // afterwards.
  source.Position = 123;
  SaveStreamToFile(source, name);
  EXPECT_EQ(source.GetPosition(), 123);
  EXPECT_EQ(ReadFileBytes(name), source.Bytes);
}

TEST(SaveStreamToFile, AFailedCopyLeavesNoFileAndReachesTheCaller) {
  const WideString name = TestFolder() + u"partial.bin";
  TTestStream source(PatternBytes(200000));
  {
    // The guard lives in its own block so that the check for the file below runs without the
    // fault.
    TFaultGuard fault;
    fault->WriteLimit = 100000;  // the disk fills up during the copy
    EXPECT_THROW(SaveStreamToFile(source, name), EStreamWriteError);
  }
  EXPECT_FALSE(FileExistsW(name));

  // This source reports 50000 bytes but stops after 20000. No write fails here, so the shortfall
  // itself must raise the error and remove the partial file.
  TTestStream shortSource(PatternBytes(50000));
  shortSource.ReadLimit = 20000;  // claims more than it gives
  EXPECT_THROW(SaveStreamToFile(shortSource, name), EStreamError);
  EXPECT_FALSE(FileExistsW(name));
}

TEST(FolderHelpers, ExistsAndForceDirectories) {
  const WideString folder = TestFolder();
  WriteFile(folder + u"file", TBytes{1});
  EXPECT_TRUE(DirectoryExistsW(folder));
  EXPECT_FALSE(FileExistsW(folder));
  EXPECT_TRUE(FileExistsW(folder + u"file"));
  EXPECT_FALSE(DirectoryExistsW(folder + u"file"));
  EXPECT_FALSE(FileExistsW(folder + u"none"));
  EXPECT_FALSE(DirectoryExistsW(folder + u"none"));

  // An empty path is refused, while a folder that already exists counts as success.
  EXPECT_FALSE(ForceDirectoriesW(u""));
  EXPECT_TRUE(ForceDirectoriesW(folder));
  // Missing parents are created on the way, and a trailing backslash does not matter.
  EXPECT_TRUE(ForceDirectoriesW(folder + u"a\\b\\c\\"));
  EXPECT_TRUE(DirectoryExistsW(folder + u"a\\b\\c"));
  EXPECT_FALSE(ForceDirectoriesW(folder + u"file\\sub"));  // a file stands in the way
  // A bare name has no parent folder to start from, so the call fails and does not create it in
  // the current folder.
  EXPECT_FALSE(ForceDirectoriesW(u"relative-without-parent"));
}

TEST(DeleteDirectoryW, DeletesATreeWithReadOnlyEntries) {
  const WideString folder = TestFolder() + u"tree";
  ASSERT_TRUE(ForceDirectoriesW(folder + u"\\sub\\deeper"));
  WriteFile(folder + u"\\top.txt", TBytes{1});
  WriteFile(folder + u"\\sub\\locked.txt", TBytes{2});
  WriteFile(folder + u"\\sub\\deeper\\x", TBytes{3});
  // Windows refuses to delete read-only files and folders, so the attribute must be cleared on
  // each entry first. One file and one folder carry it, to cover both cases.
  ASSERT_TRUE(FileAPI->SetFileAttributes(folder + u"\\sub\\locked.txt", attrReadOnly));
  ASSERT_TRUE(FileAPI->SetFileAttributes(folder + u"\\sub", attrDirectory | attrReadOnly));
  EXPECT_TRUE(DeleteDirectoryW(folder + u"\\"));
  EXPECT_FALSE(DirectoryExistsW(folder));
  EXPECT_FALSE(DeleteDirectoryW(folder));  // nothing left to remove
  // An empty path counts as done, unlike a folder that is missing.
  EXPECT_TRUE(DeleteDirectoryW(u""));
}

TEST(DeleteDirectoryW, DoesNotFollowAReparsePoint) {
  // "link" stands for a junction to a folder that is not the tree's own.
  const WideString folder = TestFolder() + u"tree";
  ASSERT_TRUE(ForceDirectoriesW(folder + u"\\link"));
  WriteFile(folder + u"\\link\\precious.txt", TBytes{9});
  WriteFile(folder + u"\\own.txt", TBytes{1});
  // Set only after the tree is complete, so that building it sees "link" as the plain folder it
  // really is.
  TFaultGuard fault;
  fault->ReparseName = u"link";
  EXPECT_FALSE(DeleteDirectoryW(folder));  // the "link" cannot be removed as a link
  // Searches holds the paths that were listed. None may contain "link", since listing it would be
  // the first step towards deleting what lies behind it.
  for (const WideString& search : fault->Searches) EXPECT_EQ(search.find(u"link"), WideString::npos) << WideToUTF8(search);
  // The link is still handed to the folder removal, under its own path and without being emptied
  // first.
  EXPECT_EQ(fault->Removed.front(), folder + u"\\link");
  EXPECT_TRUE(FileExistsW(folder + u"\\link\\precious.txt"));
}

TEST(GetFileParams, DescribesFilesAndFolders) {
  const WideString folder = TestFolder();
  WriteFile(folder + u"Picture.Large.jpg", PatternBytes(1234));
  ASSERT_TRUE(ForceDirectoriesW(folder + u"Sub"));

  TFileParams params;
  ASSERT_TRUE(GetFileParams(folder + u"Picture.Large.jpg", params));
  EXPECT_EQ(params.Name, u"Picture.Large.jpg");
  // The position counts from 1 and points at the last dot: "Picture.Large" has 13 characters, so
  // the dot is the 14th.
  EXPECT_EQ(params.ExtensionPosition, 14);
  EXPECT_FALSE(params.ShortName.empty());
  EXPECT_FALSE(params.Directory);
  EXPECT_EQ(params.Size, 1234u);
  EXPECT_EQ(params.SizeOnDisk, 1234u);
  EXPECT_GE(params.LastWriteTime.Year, 2000);

  // The same params object is used again, so everything left from the picture, such as its size,
  // must be overwritten.
  ASSERT_TRUE(GetFileParams(folder + u"Sub", params));
  EXPECT_TRUE(params.Directory);
  EXPECT_EQ(params.Size, 0u);
  EXPECT_EQ(params.SizeOnDisk, 0u);
  // Without an extension the position is one past the end of the name: 3 characters in "Sub" give
  // 4.
  EXPECT_EQ(params.ExtensionPosition, 4);
  EXPECT_TRUE(params.Attributes & attrDirectory);

  EXPECT_FALSE(GetFileParams(folder + u"missing", params));
}

TEST(LongPaths, AFileBeyond260CharactersIsCreatedWrittenReadAndDeleted) {
  const WideString root = TestFolder();
  WideString folder = root;
  while (folder.size() + 41 < 250) folder += WideString(40, u'd') + u"\\";
  // Fills the path up to exactly 250 characters. A root of 60 grows by 41 at a time to 224, and 25
  // "e" and a backslash make up the rest. The root may have at most 248 characters, as the count
  // is unsigned and needs room for a name and its backslash.
  folder += WideString(250 - folder.size() - 1, u'e') + u"\\";
  const WideString middle = folder;  // a folder of 249 characters: too long for a plain CreateDirectoryW
  folder += WideString(20, u'g') + u"\\";
  // The folder now has 271 characters, already beyond 260 by itself. 25 "f" and the 4 of ".bin"
  // bring the name to 300.
  const WideString name = folder + WideString(300 - folder.size() - 4, u'f') + u".bin";
  ASSERT_EQ(middle.size(), 250u);
  ASSERT_EQ(name.size(), 300u);
  ASSERT_TRUE(ForceDirectoriesW(folder));
  EXPECT_TRUE(DirectoryExistsW(middle));
  EXPECT_TRUE(DirectoryExistsW(folder));

  TBytes data = PatternBytes(3000);
  WriteFile(name, data);
  EXPECT_TRUE(FileExistsW(name));
  EXPECT_EQ(ReadFileBytes(name), data);
  TFileParams params;
  ASSERT_TRUE(GetFileParams(name, params));
  EXPECT_EQ(params.Size, 3000u);

  EXPECT_TRUE(FileAPI->DeleteFile(name));
  EXPECT_FALSE(FileExistsW(name));
  // Deleting from the short root has to reach the long paths below it, so the listing and removal
  // of entries need the long form too.
  EXPECT_TRUE(DeleteDirectoryW(root));
  EXPECT_FALSE(DirectoryExistsW(root));
}

TEST(CreateTempFolder, GivesNewGuidFoldersUnderOneRootThatDeleteTempFoldersRemoves) {
  const WideString first = CreateTempFolder(true), second = CreateTempFolder(false);
  // The folder name is a GUID in square brackets with upper-case digits. The last backslash is
  // optional, because only the first call asked for it.
  const std::regex form(R"(.*\\\[[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\]\\?)");
  EXPECT_TRUE(std::regex_match(WideToUTF8(first), form)) << WideToUTF8(first);
  EXPECT_TRUE(std::regex_match(WideToUTF8(second), form)) << WideToUTF8(second);
  // The backslash is taken off first, or the two would differ even with the same GUID.
  EXPECT_NE(ExcludeTrailingBackslashW(first), second);
  // ExtractFilePathW ignores one trailing backslash, so both forms lead to the same root.
  EXPECT_EQ(ExtractFilePathW(first, true), ExtractFilePathW(second, true));
  EXPECT_EQ(ExtractFilePathW(first, true), GetTempRootW(true));
  EXPECT_EQ(first.back(), u'\\');
  EXPECT_NE(second.back(), u'\\');

  WriteFile(first + u"decoder.dll", PatternBytes(100));
  ASSERT_TRUE(ForceDirectoriesW(second + u"\\nested"));
  WriteFile(second + u"\\nested\\x", TBytes{1});
  // Removes every folder made by CreateTempFolder so far, with its contents, so no path from an
  // earlier call may be used after it.
  DeleteTempFolders();
  EXPECT_FALSE(DirectoryExistsW(first));
  EXPECT_FALSE(DirectoryExistsW(second));
}

TEST(CreateTempFolder, IsSafeFromSeveralThreads) {
  // The vector has its full size before the threads start, and each thread writes only its own
  // element, so the results need no lock.
  std::vector<WideString> made(16);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < made.size(); ++i) threads.emplace_back([&made, i] { made[i] = CreateTempFolder(false); });
  for (auto& t : threads) t.join();
  std::vector<WideString> sorted = made;
  // std::unique finds only equal neighbours, so the names must be sorted first. If it returns the
  // end, there was no duplicate.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  DeleteTempFolders();
  for (const WideString& folder : made) EXPECT_FALSE(DirectoryExistsW(folder));
}

TEST(CreateTempFolder, GivesUpWhenTheRootCannotBeWritten) {
  // This call runs before the fault is set, so the root exists and the failure below concerns the
  // new folder itself.
  CreateTempFolder(false);  // the root is known
  TFaultGuard fault;
  fault->FailCreateDirectory = true;
  EXPECT_EQ(MessageOf([] { CreateTempFolder(false); }), "EFileError: " + SysErrorText(DiskFullCode));
  // The call must try at least once and give up after at most 8 attempts. Without that bound, a
  // root that cannot be written would keep it trying new names for ever.
  EXPECT_GT(fault->CreateDirectoryCalls, 0);
  EXPECT_LE(fault->CreateDirectoryCalls, 8);
}

}  // namespace
