// The panel's scale from the screen of the system: the test prefix's display
// has 96 pixels per inch.
#include <gtest/gtest.h>

#include "ZelNavigationPanel3.h"
#include "kxFakeNavBar.h"
#include "kxTestHost.h"

TEST(TNavPanel, ScalesTheBarByTheScreensPixelsPerInch) {
  TTestHost host({800, 600});
  const std::string settings = "[Fake]\r\nNames=home\r\nWidth=100\r\nHeight=20\r\n";
  host.Source()->Files[u"panel.ini"] = TBytes(settings.begin(), settings.end());
  TFakeNavBarFactory factory;
  TOwned<TNavPanel> panel(New<TNavPanel>());
  panel->Accessor = host.Host->Accessor();
  panel->SetLayout({0, 0}, {0, 0}, {0, 0, 800, 600}, 10);
  panel->Load(u"panel.ini", false, 1, 0);
  ASSERT_NE(factory.Last, nullptr);
  EXPECT_EQ(GetScreen()->GetPixelsPerInch().Y, 96);
  EXPECT_EQ(factory.Last->Calls[2], "SetScale 1.000000");
}
