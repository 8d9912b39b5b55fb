#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qpStringUtils.h"
#include "winDibPrint.h"
#include "winPrinters.h"

namespace {

// The test environment's PDF printer; its PDFs land in KX_PDF_DIR (a host path).
const char* PdfDir() { return std::getenv("KX_PDF_DIR"); }

std::string HostToWine(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return "Z:" + path;
}

// The file's bytes; the file is closed again (an open file cannot be deleted).
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// How often the pattern occurs in the PDF's text.
int32_t Count(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  return static_cast<int32_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

// A 24-bit DIB section: the left half red, the right half blue.
struct TTestDib {
  TTestDib(int32_t width, int32_t height) : Dib(New<TFastDIB>()) {
    Dib->SetSize(width, height, 24);
    for (int32_t y = 0; y < Dib->Rows(); ++y)
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* px = Dib->Pixels() + y * Dib->Stride() + x * 3;
        px[0] = x < width / 2 ? 0 : 255;  // blue
        px[1] = 0;
        px[2] = x < width / 2 ? 255 : 0;  // red
      }
  }
  TOwned<TFastDIB> Dib;
};

class PrinterTest : public testing::Test {
protected:
  void TearDown() override { winPrintersFinalize(); }  // a fresh printer for the next test
};

TEST_F(PrinterTest, TheDefaultPrinterIsTheEnvironmentsPdfQueue) {
  if (!PdfDir()) GTEST_SKIP() << "no print server in this environment (tools/test-env.sh starts one)";
  TPrinter* printer = GetPrinter();
  ASSERT_GE(printer->GetPrinterIndex(), 0);
  AnsiString device, driver, port;
  HGLOBAL settings = nullptr;
  printer->GetCurrentPrinter(device, driver, port, settings);
  EXPECT_EQ(device, "KxPDF");
  EXPECT_NE(settings, nullptr);
  EXPECT_GT(printer->GetPageWidth(), 0);
  EXPECT_GT(printer->GetPageHeight(), 0);
  EXPECT_GE(printer->GetCopies(), 1);
  printer->SetCopies(2);
  EXPECT_EQ(printer->GetCopies(), 2);
}

TEST_F(PrinterTest, APrintedPictureIsOnePdfPageWithTheImage) {
  if (!PdfDir()) GTEST_SKIP() << "no print server in this environment (tools/test-env.sh starts one)";
  const std::string title = "kxprint" + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(GetTickCount());
  TTestDib picture(128, 64);  // large enough to be an image object of its own, not an inline one
  GetPrinter()->SetOrientation(1);  // landscape for a wide picture, as the show does
  ASSERT_TRUE(PrintDib(*picture.Dib, title));
  EXPECT_FALSE(GetPrinter()->Printing());

  // cups-pdf names the file after the job's title.
  const std::string pattern = HostToWine(PdfDir()) + "\\" + title + "*.pdf";
  std::string found;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (found.empty() && std::chrono::steady_clock::now() < end) {
    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      found = HostToWine(PdfDir()) + "\\" + data.cFileName;
      FindClose(find);
      // Ghostscript writes the file in pieces: wait until its end marker is there.
      if (ReadWhole(found).find("%%EOF") == std::string::npos) found.clear();
    }
    if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_FALSE(found.empty()) << "no PDF named " << pattern;
  const std::string pdf = ReadWhole(found);
  EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
  EXPECT_EQ(Count(pdf, "/Type\\s*/Page\\b"), 1) << "one page";
  EXPECT_EQ(Count(pdf, "/Subtype\\s*/Image"), 1) << "the picture";
  EXPECT_EQ(Count(pdf, "/Width\\s+128\\b"), 1) << "the picture's width";
  EXPECT_EQ(Count(pdf, "/Height\\s+64\\b"), 1) << "the picture's height";
  if (!HasFailure()) DeleteFileA(found.c_str());  // kept for a look when the test failed
}

TEST_F(PrinterTest, APictureWithoutPixelsIsRefused) {
  TPrintableDIB empty;
  EXPECT_FALSE(PrintDibOnPage(empty));
  TTestDib picture(4, 4);
  TPrintableDIB flat = PrintableDIB(*picture.Dib);
  flat.Height = 0;
  EXPECT_FALSE(PrintDibOnPage(flat));
  TOwned<TFastDIB> unsized(New<TFastDIB>());
  EXPECT_FALSE(PrintDibOnPage(*unsized));
}

TEST_F(PrinterTest, ErrorsOfTheDocumentAndOfAPrinterWithoutSettings) {
  TPrinter* printer = GetPrinter();
  try {
    printer->FinishDocument();
    ADD_FAILURE() << "no error";
  } catch (const EPrinter& e) {
    EXPECT_STREQ(e.what(), "Printer is not currently printing");
  }
  const int32_t before = printer->GetPrinterList()->GetCount();
  printer->SelectPrinter("KxNoSuchPrinter", "", "LPT9:", nullptr);
  ASSERT_EQ(printer->GetPrinterList()->GetCount(), before + 1);
  EXPECT_EQ(printer->GetPrinterList()->GetString(before), u"KxNoSuchPrinter on LPT9:");
  EXPECT_EQ(printer->GetPrinterIndex(), before);
  try {
    printer->GetCopies();
    ADD_FAILURE() << "no error";
  } catch (const EPrinter& e) {
    EXPECT_STREQ(e.what(), "Operation not supported on selected printer");
  }
  try {
    printer->GetPageWidth();
    ADD_FAILURE() << "no error";
  } catch (const EPrinter& e) {
    EXPECT_STREQ(e.what(), "Printer selected is not valid");
  }
}

}  // namespace
