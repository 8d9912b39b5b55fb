// Long paths on the wide Win32 calls: a path that needs the "\\?\" form is made
// absolute first, since the prefix turns off the system's own normalisation.
#include <gtest/gtest.h>

#include <algorithm>

#include "kxTempManager.h"
#include "qpFileStream.h"

namespace {

TEST(WinFileAPI, LongRelativeAndDottedPathsAreMadeAbsoluteBeforeThePrefix) {
  const WideString root = CreateTempFolder(true);
  WideString nested;
  while (nested.size() < 250) nested += WideString(40, u'n') + u"\\";
  ASSERT_TRUE(ForceDirectoriesW(root + nested));
  const WideString file = nested + WideString(30, u'f');
  ASSERT_GE(file.size(), LongFilePath);

  const WideString saved = GetCurrentDirW(true);
  ASSERT_TRUE(SetCurrentDirW(root));
  {
    TOwned<TFileStream> relative(New<TFileStream>(file, faGenericWrite, 0, fcCreateAlways));
    relative->WriteInteger(42);
  }
  EXPECT_TRUE(SetCurrentDirW(saved));

  WideString dotted = root + u"x\\..\\" + file;  // "x" need not exist
  TOwned<TFileStream> back(New<TFileStream>(dotted, faGenericRead, fsShareRead, fcOpenExisting));
  EXPECT_EQ(back->ReadInteger(), 42);

  WideString slashed = root + file;
  std::replace(slashed.begin() + static_cast<std::ptrdiff_t>(root.size()), slashed.end(), u'\\', u'/');
  EXPECT_TRUE(FileExistsW(slashed));
}

}  // namespace
