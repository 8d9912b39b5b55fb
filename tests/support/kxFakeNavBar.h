// A navigation bar that records what its panel asks of it, installed as the
// head of the navigation-bar factory for a scope; and a screen whose pixels
// per inch a test sets, installed for a scope, for the native tests that load
// panels (the panel asks the screen for its scale).
#pragma once

#include <string>
#include <vector>

#include "CustomNavBar.h"
#include "NavBar2.h"
#include "SysBitmap.h"
#include "kxIniFile.h"
#include "kxScreen.h"

class TFakeNavBar : public TCustomNavBar {
public:
  // Every call as text: "LoadSkin <folder>", "SetButtons 0,2", "Mouse b s x y k",
  // "Update t", "SetVolume v", "SetWidth w", "SetHeight h", "SetScale f".
  std::vector<std::string> Calls;
  WideString Folder;

  // The skin gives the names ([Fake] Names=a,b) and the bitmap's size
  // ([Fake] Width, Height); the bitmap is made and reported at SetButtons.
  void LoadSkin(TIniFile* skin, const WideString& folder) override {
    TOwned<TIniFile> owned(skin);
    Folder = folder;
    Calls.push_back("LoadSkin");
    const TIniSection* fake = skin->FindSection(u"Fake");
    ObjectNames = SplitNavList(fake ? fake->ReadString(u"Names", WideString()) : WideString());
    FWidth = IniReadInteger(fake, u"Width", 0);
    FHeight = IniReadInteger(fake, u"Height", 0);
  }
  void SetButtons(const int32_t* indexes, int32_t count) override {
    TCustomNavBar::SetButtons(indexes, count);
    std::string text = "SetButtons ";
    for (size_t i = 0; i < ShownButtons.size(); ++i) text += (i ? "," : "") + std::to_string(ShownButtons[i]);
    Calls.push_back(text);
    if (FWidth > 0 && FHeight > 0) {
      SetBitmap(CreateSysBitmap(FWidth, FHeight, A8R8G8B8));
      Changed({0, 0, FWidth, FHeight});
    }
  }
  void MouseEvent(int32_t button, uint8_t state, int32_t x, int32_t y, int32_t kind) override {
    Calls.push_back("Mouse " + std::to_string(button) + " " + std::to_string(state) + " " + std::to_string(x) + " " +
                    std::to_string(y) + " " + std::to_string(kind));
    if (ClickOnUp && kind == 2 && OnButton) OnButton(this, *ClickOnUp);
  }
  void Update(double showTime) override { Calls.push_back("Update " + std::to_string(static_cast<int>(showTime))); }
  void SetVolume(double value) override { Calls.push_back("SetVolume " + std::to_string(value)); }
  void SetWidth(int32_t pixels) override { Calls.push_back("SetWidth " + std::to_string(pixels)); }
  void SetHeight(int32_t pixels) override { Calls.push_back("SetHeight " + std::to_string(pixels)); }
  void SetScale(double factor) override { Calls.push_back("SetScale " + std::to_string(factor)); }

  // Reports a redraw of the rectangle to the panel.
  void Changed(const TRect& rect) {
    if (OnChanged) OnChanged(this, rect);
  }

  // A release calls OnButton with this slot.
  const int32_t* ClickOnUp = nullptr;

private:
  int32_t FWidth = 0, FHeight = 0;
};

// Installs a factory that makes fake bars (the last one made in Last, the
// kinds asked in Kinds) and puts the previous one back at the end of the scope.
class TFakeNavBarFactory {
public:
  TFakeNavBarFactory() : FSaved(NavBarFactory) {
    Current = this;
    NavBarFactory = [](const WideString& kind) -> TCustomNavBar* {
      Current->Kinds.push_back(kind);
      Current->Last = New<TFakeNavBar>();
      return Current->Last;
    };
  }
  ~TFakeNavBarFactory() {
    NavBarFactory = FSaved;
    Current = nullptr;
  }

  std::vector<WideString> Kinds;
  TFakeNavBar* Last = nullptr;  // owned by its panel

private:
  static inline TFakeNavBarFactory* Current = nullptr;
  TNavBarFactory FSaved;
};

// A screen with settable pixels per inch and one 1024 x 768 monitor.
class TFakePanelScreen : public TScreenSystem {
public:
  TFakePanelScreen() : FSaved(SetScreenSystem(this)) {}
  ~TFakePanelScreen() override { SetScreenSystem(FSaved); }

  bool EnumMonitors(std::vector<TMonitorHandle>& monitors) override {
    monitors.push_back(this);
    return true;
  }
  bool GetMonitorRect(TMonitorHandle, TRect& rect) override {
    rect = {0, 0, 1024, 768};
    return true;
  }
  bool IsPrimaryMonitor(TMonitorHandle) override { return true; }
  TPoint GetScreenSize() override { return {1024, 768}; }
  bool GetWorkArea(TRect& rect) override {
    rect = {0, 0, 1024, 768};
    return true;
  }
  bool GetDesktopWindowRect(TRect& rect) override {
    rect = {0, 0, 1024, 768};
    return true;
  }
  TPoint GetPixelsPerInch() override { return PixelsPerInch; }
  int32_t GetBitsPerPixel() override { return 32; }

  TPoint PixelsPerInch{96, 96};

private:
  TScreenSystem* FSaved;
};
