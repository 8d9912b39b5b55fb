/*
 * Starts a helper program with a prepared command line and compares what it prints with the
 * expected words and options, so the parsing runs on a string that the system itself delivered.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kxTestSupport.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // getline removes the LF alone, so the CR of a Windows line end would otherwise stay and spoil
    // the comparisons.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The unit's start-up reads the real command line of a process, as the system
// hands it over (the program path in quotes, a quoted value with a blank).
TEST(CommandLineUnit, ParsesTheCommandLineOfTheProcess) {
  const std::string exe = TestBinDir() + "\\winCommandLineEcho.exe";
  TBoxSeen box;
  std::string output;
  int32_t code = RunProgramClosingBoxes(exe, "-Slide 3 -FileName \"C:\\My Shows\\a.zel\"\t-startup -GDI", 20000, &box,
                                        &output);
  ASSERT_EQ(code, 0) << output;
  EXPECT_FALSE(box.Found);
  std::vector<std::string> lines = Lines(output);
  ASSERT_FALSE(lines.empty());
  const std::string exeLine = lines[0];
  const std::string tail = "\\winCommandLineEcho.exe";
  ASSERT_GE(exeLine.size(), tail.size());
  EXPECT_EQ(exeLine.substr(0, 4), "exe=");
  EXPECT_EQ(exeLine.substr(exeLine.size() - tail.size()), tail);
  std::vector<std::string> rest(lines.begin() + 1, lines.end());
  // The quotes are gone but the blank inside them stays, and the tab separates words as a blank
  // does. Option names come out in lower case; the program path, which no option precedes, gets an
  // empty name.
  EXPECT_EQ(rest, (std::vector<std::string>{"word=" + exe, "word=-Slide", "word=3", "word=-FileName",
                                            "word=C:\\My Shows\\a.zel", "word=-startup", "word=-GDI",
                                            "option=:" + exe, "option=slide:3", "option=filename:C:\\My Shows\\a.zel",
                                            "option=startup:", "option=gdi:"}));
}

}  // namespace
