// A show executable: a copy of a real program with a container appended, which
// finds the container through its own file name.
#include <gtest/gtest.h>

#include "kxShowFixtures.h"
#include "kxTestSupport.h"
#include "kxUTF8.h"

TEST(TZelUnpack, ProgramReadsTheContainerAppendedToItselfOnTwoThreads) {
  const std::vector<TShowEntry> entries = {
      {u"Project.zel", "\xEF\xBB\xBF[main]\r\nopt_slidescount=1\r\n", pmDeflated},
      {u"C:\\Users\\show\\[Music]\\theme.mp3", PatternText(200000, 7), pmStored},
      {u"VectTextCache: Tahoma", PatternText(50000, 8), pmEnciphered},
  };
  const std::string programName = TestBinDir() + "\\ZelUnpackSelf.exe";
  const AnsiString program = ReadFileBytes(UTF8ToWide(programName));
  TZelPackOptions options;
  options.Trailer = ztRelocatable;
  const WideString show = WriteShow(program, entries, options);

  std::string output;
  ASSERT_EQ(RunProgramClosingBoxes(WideToUTF8(show), "", 60000, nullptr, &output), 0) << output;
  std::erase(output, '\r');  // the child's standard error is a text stream
  std::string expected;
  for (const TShowEntry& entry : entries)
    expected += WideToUTF8(EntrySectionName(entry.Name)) + " " + std::to_string(entry.Bytes.size()) + " " +
                std::to_string(Crc32Of(entry.Bytes)) + "\n";
  EXPECT_EQ(output, expected);
}
