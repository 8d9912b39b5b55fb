// The player program itself: a show packed onto a copy of it by the container
// writer, started as a user would, its boxes read and closed.
#include <gtest/gtest.h>

#include "../ZelLib2/kxShowFixtures.h"
#include "kxShowSettings.h"
#include "kxTestSupport.h"
#include "kxUTF8.h"
#include "MainUnit.h"

namespace {

const std::string Player = TestBinDir() + "\\..\\ZelViewer.exe";

AnsiString Project(const char* extraMain) {
  return JoinLines({"[main]", "opt_slidescount=1", "opt_synchpos1=1000", "opt_exefn=C:\\Show\\show.exe", extraMain});
}

TEST(ZelViewerProgram, DamagedContainerShowsTheSystemsErrorAndExitsNonZero) {
  const AnsiString program = ReadFileBytes(UTF8ToWide(Player));
  ASSERT_FALSE(program.empty());
  const WideString show = WriteShow(program, {{u"Project.zel", Project("")}});
  // Damage the structure block that follows the program.
  AnsiString bytes = ReadFileBytes(show);
  for (size_t i = program.size() + 8; i < program.size() + 40 && i < bytes.size(); ++i) bytes[i] ^= 0x5A;
  WriteFileBytes(show, bytes);
  TBoxSeen box;
  const int32_t code = RunProgramClosingBoxes(WideToUTF8(show), "", 30000, &box);
  EXPECT_EQ(code, TMainForm::StartFailedExitCode);
  ASSERT_TRUE(box.Found);
  EXPECT_EQ(box.Caption, "Slideshow Error");
  EXPECT_NE(box.Text.find("\r\"" + WideToUTF8(show) + "\""), std::string::npos) << box.Text;
  EXPECT_TRUE(box.Text.rfind("Slide-show File", 0) == 0 || box.Text.rfind("Slideshow File", 0) == 0 ||
              box.Text.rfind("Executable SlideShow Open Error", 0) == 0)
      << box.Text;
}

TEST(ZelViewerProgram, WrongPasswordRefusesTheShow) {
  const AnsiString program = ReadFileBytes(UTF8ToWide(Player));
  const WideString show = WriteShow(program, {{u"Project.zel", Project("opt_usepass=1\r\nopt_pass=Secret")}});
  TBoxSeen box;  // the password dialog, confirmed empty
  const int32_t code = RunProgramClosingBoxes(WideToUTF8(show), "", 30000, &box);
  EXPECT_EQ(code, TMainForm::StartFailedExitCode);
  ASSERT_TRUE(box.Found);
  EXPECT_EQ(box.Caption, "Password required");
  EXPECT_EQ(box.Count, 1);
}

}  // namespace
