/*
 * Checks an image panel and a text label as real Windows controls inside a plain host window. The
 * panel test writes a tiny red bitmap to the temp folder, loads it, forces a paint and reads
 * pixels back from the panel's device context. The label test asks Windows itself for the class
 * name, text, parent and font. In both, the host is declared first, so it is destroyed after the
 * control it holds.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "winFastDIB.h"
#include "winImageUtils.h"

namespace {

// A 4 x 2 24-bit BMP file, every pixel red.
std::string WriteRedBmp() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string path = std::string(temp) + "kxpanel" + std::to_string(GetCurrentProcessId()) + ".bmp";
  // 54 header bytes and 8 pixels of 3 bytes make the 78 in the size field. BMP rows are padded to
  // multiples of 4 bytes; 4 pixels take 12, so no padding follows.
  std::vector<uint8_t> file = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                               40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                               24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) file.insert(file.end(), {0, 0, 255});  // blue, green, red
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  return path;
}

// A top-level window for the panel to live in.
struct THost {
  THost() {
    Window = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr,
                             nullptr, nullptr);
  }
  ~THost() { DestroyWindow(Window); }
  HWND Window;
};

TEST(ImagePanel, PaintsTheThumbnailCentredNeverEnlargedOnTheButtonFace) {
  THost host;
  ASSERT_NE(host.Window, nullptr);
  const std::string bmp = WriteRedBmp();
  TOwned<TImagePanel> panel = MakeOwned<TImagePanel>(host.Window);
  EXPECT_EQ(panel->WindowClassName(), u"TImagePanel");
  panel->SetBounds(TRect{0, 0, 100, 50});
  panel->SetVisible(true);
  ASSERT_TRUE(panel->LoadFromFile(WideString(bmp.begin(), bmp.end())));
  // RDW_UPDATENOW paints before the call returns, so the thumbnail and the pixels can be read
  // without a message loop.
  RedrawWindow(panel->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  ASSERT_NE(panel->Thumbnail(), nullptr);
  EXPECT_EQ(panel->Thumbnail()->Width(), 4);
  EXPECT_EQ(panel->Thumbnail()->Height(), 2);
  EXPECT_EQ(panel->Thumbnail()->BitmapClass(), &TDibBitmap::ClassInfo);  // drawn straight from its DIB section
  HDC dc = GetDC(panel->Handle());
  // Centred in 100 x 50: (100 - 4) / 2 = 48 and (50 - 2) / 2 = 24.
  EXPECT_EQ(GetPixel(dc, 49, 24), RGB(255, 0, 0));  // the picture at (48, 24)-(52, 26)
  // Enlarged to fit, the 2:1 picture would fill the whole panel and this corner would be red.
  EXPECT_EQ(GetPixel(dc, 5, 5), GetSysColor(COLOR_BTNFACE));
  ReleaseDC(panel->Handle(), dc);
  // A resize drops the thumbnail; a file that is no picture leaves the panel empty.
  panel->SetBounds(TRect{0, 0, 80, 40});
  EXPECT_EQ(panel->Thumbnail(), nullptr);
  EXPECT_FALSE(panel->LoadFromFile(u"Z:\\no\\such\\picture.bmp"));
  EXPECT_EQ(panel->Picture(), nullptr);
  DeleteFileA(bmp.c_str());
}

TEST(WinLabel, CopiesTheStaticClassUnderItsOwnNameAndTakesItsParentsFont) {
  THost host;
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // Must come before the label is made, since the label takes over the font its parent has.
  SendMessageW(host.Window, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  TOwned<TWinLabel> label = MakeOwned<TWinLabel>(host.Window);
  wchar_t className[32] = {};
  GetClassNameW(label->Handle(), className, 32);
  EXPECT_STREQ(className, L"TWinLabel");
  label->SetText(u"(4x2)");
  wchar_t text[16] = {};
  GetWindowTextW(label->Handle(), text, 16);
  EXPECT_STREQ(text, L"(4x2)");
  EXPECT_EQ(GetParent(label->Handle()), host.Window);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(label->Handle(), WM_GETFONT, 0, 0)), font);
  EXPECT_EQ(label->GetBounds().Right - label->GetBounds().Left, 31);
}

}  // namespace
