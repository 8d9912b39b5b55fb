// The native file API with real symbolic links, which it reports as reparse points.
#include <gtest/gtest.h>
#include <unistd.h>

#include "kxTempManager.h"
#include "kxUTF8.h"
#include "qpFileStream.h"

namespace {

// The symlink call needs native bytes with forward slashes, while the paths in these tests use
// backslashes.
std::string Native(const WideString& path) {
  std::string native = WideToUTF8(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

TEST(DeleteDirectoryW, RemovesSymbolicLinksWithoutFollowingThem) {
  const WideString root = CreateTempFolder(true);
  ASSERT_TRUE(ForceDirectoriesW(root + u"outside") && ForceDirectoriesW(root + u"tree\\sub"));
  {
    // The stream's owner ends with this block, so the file is released before the deletions begin.
    TOwned<TFileStream> keep(New<TFileStream>(root + u"outside\\keep.txt", faGenericWrite, 0, fcCreateAlways));
    keep->WriteByte(1);
  }
  ASSERT_EQ(symlink(Native(root + u"outside").c_str(), Native(root + u"tree\\sub\\link").c_str()), 0);
  ASSERT_EQ(symlink(Native(root + u"outside").c_str(), Native(root + u"top-link").c_str()), 0);
  // A link to a folder must show both bits; the mask leaves other attributes out of the
  // comparison.
  EXPECT_EQ(FileAPI->GetFileAttributes(root + u"tree\\sub\\link") & (attrReparsePoint | attrDirectory),
            attrReparsePoint | attrDirectory);

  // The link lies inside sub, so the deletion meets it on its way down. Following it would remove
  // keep.txt, which the last check looks for.
  EXPECT_TRUE(DeleteDirectoryW(root + u"tree"));
  EXPECT_FALSE(DirectoryExistsW(root + u"tree"));
  EXPECT_TRUE(DeleteDirectoryW(root + u"top-link"));  // the folder named is itself a link
  EXPECT_EQ(FileAPI->GetFileAttributes(root + u"top-link"), InvalidFileAttributes);
  EXPECT_TRUE(FileExistsW(root + u"outside\\keep.txt"));
}

}  // namespace
