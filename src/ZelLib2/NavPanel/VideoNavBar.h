// The video-style navigation bar: a strip across the bottom of the view with a
// play/pause button, the shown buttons (backward, forward), a track whose
// slider shows and sets the show position, the time ("MM:SS / MM:SS", with
// hours for shows of an hour or more), a sound button that mutes and a volume
// track. Everything is drawn from a skin of stretchable pictures into the
// bar's own 32-bit bitmap, only the parts that changed; the bar talks to the
// show only through the callbacks of CustomNavBar (OnButton -1 is play/pause).
//
// The skin file:
//   [Pixel positions] BarSize=w,h; TrackHeight; BtnSize=w,h; DigitSize=w,h;
//     VolumeControlLength; LeftSpace, ButtonsTrackSpace, TrackDigitsSpace,
//     DigitsSoundBtnSpace, SoundBtnTrackSpace, RightSpace (gaps, unscaled).
//   [Common] BgLeft, BgRight, flnm_back: the background and its insets.
//   [Trackbar] TrackLineLeft, TrackLineRight, flnm_Line: the track (also the
//     volume track); flnm_Polzun: the slider.
//   [Buttons] flnm_Normal, flnm_Hover, flnm_Click: strips of six buttons per
//     state: play, pause, sound on, sound off, backward, forward.
// Sizes are scaled by Scale (rounded), the gaps are not. Skin values are kept
// within 0..MaxSkinValue; a skin folder without its trailing delimiter gets one,
// and an empty one is the show's root.
//
// Threads: the engine thread only (see CustomNavBar).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "CustomNavBar.h"
#include "kxIniFile.h"
#include "kxNinePatchUtils.h"

enum TBtnState : uint8_t { bs_Normal = 0, bs_Hover = 1, bs_Click = 2 };

// The picture of a digit text ("0".."9", ":", " / ") at a height in pixels:
// opaque white on transparent, A8R8G8B8, owned by the caller; null when the
// text has no height or cannot be made.
using TDigitMaker = std::function<TDirectBitmap*(const WideString& text, int32_t height)>;
// The digit maker of the program: the text vectorised in the default font and
// rendered by a text producer.
TDirectBitmap* ProduceDigitPicture(const WideString& text, int32_t height);

// Indexes into the digit pictures: 0..9 the digits, then ":" and " / ".
inline constexpr int32_t DigitColon = 10;
inline constexpr int32_t DigitSlash = 11;
inline constexpr int32_t DigitCount = 12;
// The digits of the time text of a position and a duration (ms), in order.
std::vector<int32_t> TimeTextDigits(double position, double duration, bool showHours);
// The position shown for a show position: reduced into the duration when it
// runs beyond it (a looping show); 0 for a duration of 0 or less.
double ShownPosition(double position, double duration);

// The largest unscaled skin value taken; the smallest scale the bar shrinks to.
inline constexpr int32_t MaxSkinValue = 65536;
inline constexpr double MinBarScale = 1.0 / 64;

// What repainting covers.
enum : uint32_t { vmPlay = 1, vmButtons = 2, vmTrack = 4, vmSound = 8, vmVolume = 16 };

class TVideoNavBar : public TCustomNavBar {
public:
  TVideoNavBar();

  void LoadSkin(TIniFile* skin, const WideString& folder) override;
  void SetButtons(const int32_t* indexes, int32_t count) override;
  void MouseEvent(int32_t button, uint8_t state, int32_t x, int32_t y, int32_t kind) override;
  void Update(double showTime) override;
  void SetVolume(double value) override;
  void SetWidth(int32_t pixels) override { BarWidth = pixels; }
  void SetHeight(int32_t pixels) override;
  void SetScale(double factor) override;

  // The layout at the current scale, in bar pixels.
  struct TLayout {
    int32_t H = 0, TrackH = 0, VolumeLength = 0;
    int32_t Bw = 0, Bh = 0, Dw = 0, Dh = 0, Sw = 0, Sh = 0;
    int32_t TrackLeft = 0, TrackRight = 0, VolumeLeft = 0, VolumeRight = 0, SoundLeft = 0, DigitsRight = 0;
  };
  TLayout Layout() const;
  int32_t TrackSliderX() const;
  int32_t VolumeSliderX() const;
  TBtnState StateOf(int32_t item) const { return States[static_cast<size_t>(item)]; }

  // Replaceable for the tests; the program's is ProduceDigitPicture.
  TDigitMaker DigitMaker = ProduceDigitPicture;

  WideString Folder;
  int32_t BarWidth = 0, BarHeight = 0;
  double Scale = 1;
  TSize BtnSize{}, DigitSize{};
  int32_t TrackHeight = 0, VolumeControlLength = 0;
  TSize SliderSize{};
  int32_t LeftSpace = 0, ButtonsTrackSpace = 0, TrackDigitsSpace = 0, DigitsSoundBtnSpace = 0,
          SoundBtnTrackSpace = 0, RightSpace = 0;
  int32_t TrackLineLeft = 0, TrackLineRight = 0, BgLeft = 0, BgRight = 0;
  double Position = -1;
  double Duration = 0;
  double Volume = -1;
  double SavedVolume = 0;
  bool TrackDragging = false, VolumeDragging = false;
  int32_t TrackGrab = 0, VolumeGrab = 0;
  std::vector<TBtnState> States;  // [0] play, [1] sound, then one per object name
  bool Paused = false;
  bool PausedBeforeDrag = false;
  bool ShowHours = false;
  int32_t LastSliderX = -1, LastSeconds = -1;

protected:
  void Dispose() override;

private:
  void ClearSkin();
  void LoadPicture(const WideString& fileName, TNinePatch& patch, int32_t left, int32_t right, TSize* size);
  void LoadStrip(const WideString& fileName, TNinePatch (&parts)[6]);
  // Halves the scale until the track leaves 100 pixels beyond the slider.
  void FitScale();
  const TNinePatch (&PartsOf(TBtnState state) const)[6];

  void MouseDown(int32_t x, int32_t y);
  void MouseMove(int32_t x, int32_t y);
  void MouseUp(int32_t x, int32_t y);
  bool InButtonBand(const TLayout& l, int32_t y) const;
  bool InTrackBand(const TLayout& l, int32_t y) const;
  // The item (0 play, 1 sound, 2 + object) under x in the button band; -1 none.
  int32_t ButtonAt(const TLayout& l, int32_t x) const;
  // Resets every state that is not normal; answers the marks of those items.
  uint32_t ResetStates(bool onlyClicked);
  uint32_t MarkOf(int32_t item) const { return item == 0 ? vmPlay : item == 1 ? vmSound : vmButtons; }
  void DragTrack(const TLayout& l, int32_t x);
  bool DragVolume(const TLayout& l, int32_t x);

  void Paint(uint32_t marks);
  bool PrepareCanvas(const TLayout& l);
  void RestoreBackground(int32_t x1, int32_t x2);
  void DrawButton(const TLayout& l, int32_t item, int32_t part, int32_t left);
  void PaintTrack(const TLayout& l);
  void PaintTime(const TLayout& l);
  void PaintVolume(const TLayout& l);
  void MakeDigits(int32_t height);

  TOwned<TIniFile> FSkin;
  TNinePatch FTrackLine, FBackground, FSlider;
  TNinePatch FNormalParts[6], FHoverParts[6], FClickParts[6];
  TOwned<TDirectBitmap> FCanvas;           // what the bar draws into; copied to the bitmap
  TOwned<TDirectBitmap> FBackgroundCache;  // the background at the bar's size
  TOwned<TDirectBitmap> FTrackCache;       // the track line at the track's size
  std::vector<TOwned<TDirectBitmap>> FDigits;
  bool FHasDigits = false;
  int32_t FDigitHeight = -1;
};

// Installs the bar for the kind "video" in front of the factory's entry.
void VideoNavBarInitialize();
void VideoNavBarFinalize();
