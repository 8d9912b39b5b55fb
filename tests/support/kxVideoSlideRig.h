// Slides of a show with video objects, on the tests' host and drawn frame by
// frame through the recording drawer: the native tests run it over the fake
// frame source, the Windows ones over the media DLL. A test puts the video
// files into Stage.Source()->Files, loads the show's settings and builds the
// slides of its sections; the "tracks" block is the main section's VideoBoss.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZelVideoObject.h"
#include "kxFakeDrawer.h"
#include "kxIniFile.h"
#include "kxTestHost.h"
#include "kxZelSlide.h"

class TVideoSlideRig {
public:
  TVideoSlideRig();
  TVideoSlideRig(const TVideoSlideRig&) = delete;
  TVideoSlideRig& operator=(const TVideoSlideRig&) = delete;

  // Loads the settings of a show (a main section and slide sections).
  void LoadShow(const std::string& settings);
  // A slide of 640 x 480 built from the section "Slide<index>" for a pass.
  TZelSlide* Slide(int32_t index, int32_t pass = 0);
  static TZelVideo* VideoOf(TZelSlide* slide, int32_t child = 0);
  // One frame of the slide at the show time (the drawer runs AfterDraw once
  // it is presented).
  void Frame(TZelSlide* slide, double showTime, TDeviceDrawer* drawer = nullptr);
  // Starts the video's decoder at the time and waits for that frame.
  static void StartAt(TZelVideo* video, TDeviceDrawer* drawer, double ms);

  TTestHost Stage;
  TFakeDrawer Drawer;
  TOwned<TIniFile> Ini;
  std::vector<TOwned<TZelSlide>> Slides;
};
