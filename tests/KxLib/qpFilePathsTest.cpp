// The path helpers and the long-path rule: text only, the same on every platform.
#include <gtest/gtest.h>

#include "kxUTF8.h"
#include "qpFileAPI.h"
#include "qpFileUtils.h"

namespace {

struct PathCase {
  const char16_t* in;
  const char16_t* out;
};

// Turns a path into UTF-8 so that a failed check can print which case it was.
std::string Show(const WideString& text) { return WideToUTF8(text); }

// A path of exactly length characters: the prefix, then "x" and backslashes.
WideString PathOfLength(const WideString& start, size_t length) {
  // A backslash goes in wherever the length so far is a multiple of 50, which keeps each added
  // folder name at 49 characters or fewer, well below the usual limit of 255 for one name. With
  // "C:\" as the start, 47 "x" follow before the first added backslash. A start that already has
  // the length comes back unchanged.
  WideString path = start;
  while (path.size() < length) path += path.size() % 50 == 0 ? u'\\' : u'x';
  return path;
}

// The limit for files counts the terminating null: 259 characters plus the null fill the 260 of
// the classic Windows limit, so 260 characters is the first length to get the prefix.
TEST(LongPathForm, LongPathsGetTheWideCallPrefix) {
  const WideString drive259 = PathOfLength(u"C:\\", 259), drive260 = PathOfLength(u"C:\\", 260);
  const WideString drive300 = PathOfLength(u"C:\\", 300), unc300 = PathOfLength(u"\\\\srv\\share\\", 300);
  EXPECT_EQ(LongPathForm(drive259, LongFilePath), drive259);
  EXPECT_EQ(LongPathForm(drive260, LongFilePath), u"\\\\?\\" + drive260);  // no room for the terminator
  EXPECT_EQ(LongPathForm(drive300, LongFilePath), u"\\\\?\\" + drive300);
  // A network path loses one of its two leading backslashes: "\\srv\share" turns into
  // "\\?\UNC\srv\share". substr(1) drops that one character.
  EXPECT_EQ(LongPathForm(unc300, LongFilePath), u"\\\\?\\UNC" + unc300.substr(1));
  // A path that already has the prefix comes back as it is and does not get a second one.
  EXPECT_EQ(LongPathForm(u"\\\\?\\" + drive300, LongFilePath), u"\\\\?\\" + drive300);
  EXPECT_EQ(LongPathForm(u"C:\\short", LongFilePath), u"C:\\short");

  // Folders need the prefix from 248 characters on.
  const WideString folder247 = PathOfLength(u"C:\\", 247), folder248 = PathOfLength(u"C:\\", 248);
  EXPECT_EQ(LongPathForm(folder247, LongDirectoryPath), folder247);
  EXPECT_EQ(LongPathForm(folder248, LongDirectoryPath), u"\\\\?\\" + folder248);
}

TEST(StripLongPathPrefix, ReturnedPathsLoseThePrefix) {
  // "UNC" counts in either case, but only with a backslash right after it, so "UNCX\a" just loses
  // the first four characters. The bare prefix stays, as nothing would be left of it.
  const PathCase cases[] = {
      {u"\\\\?\\UNC\\srv\\share\\dir", u"\\\\srv\\share\\dir"},
      {u"\\\\?\\unc\\srv\\x", u"\\\\srv\\x"},
      {u"\\\\?\\C:\\dir", u"C:\\dir"},
      {u"\\\\?\\UNCX\\a", u"UNCX\\a"},
      {u"\\\\?\\UNC\\", u"UNC\\"},  // 8 characters: too short for the UNC form
      {u"\\\\?\\", u"\\\\?\\"},
      {u"\\\\?\\x", u"x"},
      {u"C:\\dir", u"C:\\dir"},
      {u"", u""},
  };
  for (const PathCase& c : cases) EXPECT_EQ(StripLongPathPrefix(c.in), c.out) << Show(c.in);
}

TEST(PathHelpers, ExtractFilePathAndName) {
  // A single trailing backslash is set aside before the split at the last remaining one. "a\b\\"
  // thus becomes "a\b\", which leaves an empty name, while "C:\" becomes "C:", which has no folder
  // part at all.
  const struct {
    const char16_t *path, *withSlash, *withoutSlash, *name;
  } cases[] = {
      {u"C:\\dir\\file.txt", u"C:\\dir\\", u"C:\\dir", u"file.txt"},
      {u"C:\\dir\\", u"C:\\", u"C:", u"dir"},  // one trailing backslash belongs to the name
      {u"C:\\", u"", u"", u"C:"},
      {u"C:", u"", u"", u"C:"},
      {u"file", u"", u"", u"file"},
      {u"", u"", u"", u""},
      {u"\\", u"", u"", u""},
      {u"\\\\srv\\share\\a.b", u"\\\\srv\\share\\", u"\\\\srv\\share", u"a.b"},
      {u"a\\b\\\\", u"a\\b\\", u"a\\b", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFilePathW(c.path, true), c.withSlash) << Show(c.path);
    EXPECT_EQ(ExtractFilePathW(c.path, false), c.withoutSlash) << Show(c.path);
    EXPECT_EQ(ExtractFileNameW(c.path), c.name) << Show(c.path);
  }
}

TEST(PathHelpers, ExtensionsAndTheirChange) {
  // Only a dot after the last backslash counts, so the one in "C:\d.ir\file" gives no extension. A
  // dot at the very end gives none either, but a name that starts with its only dot is all
  // extension.
  const PathCase extensions[] = {
      {u"a.txt", u".txt"},     {u"name.", u""},          {u"name", u""},
      {u"C:\\d.ir\\file", u""}, {u"C:\\dir\\.cfg", u".cfg"}, {u"a.tar.gz", u".gz"},
      {u"", u""},             {u"C:\\dir.x\\", u""},
  };
  for (const PathCase& c : extensions) EXPECT_EQ(ExtractFileExtW(c.in), c.out) << Show(c.in);

  // The new extension may come with or without its dot. An empty one removes the old dot too, and
  // a dot in a folder name is left alone.
  const struct {
    const char16_t *path, *ext, *result;
  } changes[] = {
      {u"a.txt", u"bmp", u"a.bmp"},   {u"a.txt", u".bmp", u"a.bmp"}, {u"a.txt", u"", u"a"},
      {u"a", u"bmp", u"a.bmp"},       {u"d.x\\a", u"b", u"d.x\\a.b"},
  };
  for (const auto& c : changes) EXPECT_EQ(ChangeFileExtW(c.path, c.ext), c.result) << Show(c.path);
}

TEST(PathHelpers, DrivesAndTrailingBackslashes) {
  // For a network path the server and share together count as the drive. A path that starts with a
  // single backslash has none.
  const PathCase drives[] = {
      {u"C:\\dir\\x", u"C:"},
      {u"c:", u"c:"},
      {u"\\\\srv\\share\\dir\\x", u"\\\\srv\\share"},
      {u"\\\\srv\\share", u"\\\\srv\\share"},
      {u"\\\\srv", u"\\\\srv"},
      {u"\\dir", u""},
      {u"dir\\x", u""},
      {u"", u""},
  };
  for (const PathCase& c : drives) EXPECT_EQ(ExtractFileDriveW(c.in), c.out) << Show(c.in);

  EXPECT_EQ(IncludeTrailingBackslashW(u"C:\\a"), u"C:\\a\\");
  EXPECT_EQ(IncludeTrailingBackslashW(u"C:\\a\\"), u"C:\\a\\");
  // An empty path must stay empty, since a lone backslash would mean the root of the current
  // drive.
  EXPECT_EQ(IncludeTrailingBackslashW(u""), u"");
  EXPECT_EQ(ExcludeTrailingBackslashW(u"C:\\a\\"), u"C:\\a");
  EXPECT_EQ(ExcludeTrailingBackslashW(u"C:\\a\\\\"), u"C:\\a\\");  // only one
  EXPECT_EQ(ExcludeTrailingBackslashW(u""), u"");
}

TEST(PathHelpers, JoinPath) {
  // Exactly one backslash ends up between the parts, whether neither, one or both bring it. An
  // empty folder adds none, so the name stays relative, while an empty name leaves the folder with
  // its backslash.
  const struct {
    const char16_t *folder, *name, *result;
  } cases[] = {
      {u"", u"name", u"name"},          {u"C:\\a", u"name", u"C:\\a\\name"},   {u"C:\\a\\", u"name", u"C:\\a\\name"},
      {u"C:\\a", u"\\name", u"C:\\a\\name"}, {u"C:\\a\\", u"\\name", u"C:\\a\\name"}, {u"C:\\a", u"", u"C:\\a\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPathW(c.folder, c.name), c.result) << Show(c.folder) << Show(c.name);
}

TEST(PathHelpers, ExtractRelativePath) {
  // Each base folder beyond the common part costs one "..\": from "C:\a\b\" to "C:\a\c\d.txt" the
  // common part is "C:\a\", so "b" gives one step up, followed by "c\d.txt". Whole folder names
  // are compared, which is why "a" does not match the start of "ab". If the drives or shares
  // differ, or there is no drive, the target comes back unchanged.
  const struct {
    const char16_t *base, *target, *result;
  } cases[] = {
      {u"C:\\a\\b\\", u"C:\\a\\c\\d.txt", u"..\\c\\d.txt"},
      {u"C:\\a\\b", u"C:\\a\\c\\d.txt", u"..\\c\\d.txt"},  // a trailing backslash is added
      {u"C:\\a\\b\\", u"D:\\a\\c\\d.txt", u"D:\\a\\c\\d.txt"},
      {u"C:\\a\\b\\", u"c:\\A\\B\\File.TXT", u"File.TXT"},  // compared without case, kept in target's
      {u"C:\\a\\b\\", u"C:\\a\\b", u""},
      {u"C:\\a\\b\\c\\", u"C:\\x.txt", u"..\\..\\..\\x.txt"},
      {u"C:\\a\\", u"C:\\ab\\x", u"..\\ab\\x"},
      {u"dir\\", u"dir\\x", u"dir\\x"},  // no drive
      {u"\\\\srv\\share\\a\\", u"\\\\srv\\share\\b\\c", u"..\\b\\c"},
      {u"\\\\srv\\share\\a\\", u"\\\\other\\share\\b", u"\\\\other\\share\\b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExtractRelativePathW(c.base, c.target), c.result) << Show(c.base) << " " << Show(c.target);
}

TEST(PathHelpers, ExpandRelativePath) {
  // Each leading "..\" takes one folder off the base: "C:\a\b\c\" with "..\..\x\y" loses "c" and
  // "b" and gives "C:\a\x\y". The drive counts as a folder here, so too many groups use it up as
  // well. A name with its own drive or share ignores the base.
  const struct {
    const char16_t *base, *name, *result;
  } cases[] = {
      {u"C:\\prog\\", u"..\\Common\\FFmpeg.dll", u"C:\\Common\\FFmpeg.dll"},
      {u"C:\\a\\b\\c\\", u"..\\..\\x\\y", u"C:\\a\\x\\y"},
      {u"C:\\a\\b\\c", u"..\\..\\x\\y", u"C:\\a\\x\\y"},
      {u"C:\\a\\b\\", u"x.dll", u"C:\\a\\b\\x.dll"},
      {u"C:\\a\\b\\", u"..\\", u"C:\\a"},  // nothing of the name left
      {u"C:\\a\\", u"..\\..\\..\\x", u"x"},  // more groups than folders: nothing of the base left
      {u"C:\\a\\", u"D:\\other", u"D:\\other"},
      {u"C:\\a\\", u"\\\\srv\\share\\x", u"\\\\srv\\share\\x"},
      {u"C:\\a\\b\\", u"..\\\\x", u"C:\\a\\x"},  // a backslash after the groups is skipped
      {u"", u"x", u"x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExpandRelativePathW(c.base, c.name), c.result) << Show(c.base) << " " << Show(c.name);
}

}  // namespace
