/*
 * Lays out, paints and runs a one-row video control bar: play button, skin buttons, seek track,
 * time text, sound button and volume track. LoadSkin fills the pixel sizes and pictures, then
 * SetButtons sizes States and does the first full paint; before that, Paint and MouseEvent return
 * at once. Mouse events, Update and SetVolume change the shared fields, gather marks for the parts
 * affected and pass them to Paint. Paint redraws those parts on FCanvas, copies it to the bar's
 * bitmap and reports OnChanged. Positions are not stored: Layout works them out anew from skin
 * sizes, Scale and the shown buttons.
 */
#include "VideoNavBar.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "NavBar2.h"
#include "SysBitmap.h"
#include "kxSaturate.h"
#include "kxTextProducer2.h"

namespace {

// The factory installed before this one; CreateVideoNavBar asks it for kinds other than "video".
TNavBarFactory PreviousNavBarFactory = nullptr;

// The index is the digit code: TimeTextDigits emits these codes and PaintTime looks up FDigits
// with them, so the order here must match the Digit constants.
const WideString DigitTexts[DigitCount] = {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u":", u" / "};

// Negative numbers become 0 and large ones MaxSkinValue, so the layout sums start from bounded
// values.
int32_t SkinValue(const TCommonIniSection* section, const WideString& key) {
  return std::clamp(IniReadInteger(section, key, 0), 0, MaxSkinValue);
}

// Anything but exactly two numbers gives 0 x 0. With two, each is clamped on its own: "-5,40" has
// width 0.
TSize SkinSize(const TCommonIniSection* section, const WideString& key) {
  int32_t v[2] = {0, 0};
  if (IniReadIntegers(section, key, v) != 2) return {};
  return {std::clamp(v[0], 0, MaxSkinValue), std::clamp(v[1], 0, MaxSkinValue)};
}

int32_t Scaled(int32_t value, double scale) { return RoundToInt32(value * scale); }

// The sums are made in 64 bits and each edge is saturated, so a far-off position cannot wrap round
// to the other side of the bar.
TRect Box(int64_t x, int64_t y, int64_t w, int64_t h) {
  return {SaturateToInt32(x), SaturateToInt32(y), SaturateToInt32(x + w), SaturateToInt32(y + h)};
}

// Appends the last two decimal digits, with a leading zero: 7 gives 0 and 7, 123 gives 2 and 3.
void TwoDigits(std::vector<int32_t>& digits, int64_t value) {
  digits.push_back(static_cast<int32_t>(value / 10 % 10));
  digits.push_back(static_cast<int32_t>(value % 10));
}

// Minutes wrap at 60 even when hours are hidden: 3725 seconds gives 01:02:05 with hours and 02:05
// without. Hours wrap at 100.
void TimeDigits(std::vector<int32_t>& digits, int64_t seconds, bool showHours) {
  if (showHours) {
    TwoDigits(digits, seconds / 3600 % 100);
    digits.push_back(DigitColon);
  }
  TwoDigits(digits, seconds / 60 % 60);
  digits.push_back(DigitColon);
  TwoDigits(digits, seconds % 60);
}

// Whole seconds of a time, 0 for what is not a time from 0 up.
int64_t WholeSeconds(double ms) {
  const double s = std::trunc(ms / 1000);
  // NaN fails the comparison and gives 0; the upper bound keeps the cast within the range of
  // int64_t.
  return s >= 0 && s < 1e15 ? static_cast<int64_t>(s) : 0;
}

}  // namespace

// --- Time text -------------------------------------------------------------------------

double ShownPosition(double position, double duration) {
  // The negated comparisons also catch NaN, which a plain "<= 0" or "< 0" would let through.
  if (!(duration > 0) || !(position >= 0)) return 0;
  if (position <= duration) return position;
  // A position past the end wraps round: with a duration of 100, 250 shows 50, while 200 shows 100
  // rather than jumping back to 0.
  const double reduced = std::fmod(position, duration);
  return reduced == 0 ? duration : reduced;
}

// Gives 11 codes without hours and 17 with them, the separator counting as one. Layout reserves
// the width for this text, so a change of format has to be made there too.
std::vector<int32_t> TimeTextDigits(double position, double duration, bool showHours) {
  std::vector<int32_t> digits;
  TimeDigits(digits, WholeSeconds(position), showHours);
  digits.push_back(DigitSlash);
  TimeDigits(digits, WholeSeconds(duration), showHours);
  return digits;
}

// Returns a new bitmap that the caller owns, or null when the text cannot be drawn; MakeDigits
// keeps the null and PaintTime skips that digit.
TDirectBitmap* ProduceDigitPicture(const WideString& text, int32_t height) {
  try {
    TOwned<TTextProducer> producer(New<TTextProducer>());
    producer->SetText(CreateSimpleVectorText(DefaultFontParams, {text}), true);
    TTextLayout layout;
    LayoutVectorText(*producer->Text(), 1, 0, layout);
    if (!(layout.Height > 0)) return nullptr;  // a digit without height is left out
    // The last argument scales the text from its layout height to the wanted pixels: a layout 0.5
    // high wanted at 30 pixels is scaled by 60.
    TOwned<TImage> picture(producer->Produce(RGBAToColor(255, 255, 255, 255), RGBAToColor(255, 255, 255, 0),
                                             height / layout.Height));
    if (!picture) return nullptr;
    TBitmap* bitmap = picture->Store()->GetBitmap(0, A8R8G8B8, &TSysBitmap::ClassInfo);
    if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return nullptr;
    // The pixels are copied because picture, whose store supplied the bitmap, is released when
    // this block ends.
    TOwned<TDirectBitmap> copy(New<TDirectBitmap>(bitmap->Width(), bitmap->Height(), A8R8G8B8));
    copy->CopyFrom(bitmap);
    return copy.Release();
  } catch (const EAbort&) {
    // An abort goes on to the caller instead of counting as a digit that could not be made.
    throw;
  } catch (const Exception&) {
    return nullptr;  // no vectoriser or fonts: the bar shows no time
  }
}

// --- Skin ------------------------------------------------------------------------------

TVideoNavBar::TVideoNavBar() = default;

// The skin is cleared before the base class is disposed, since ClearSkin still calls SetBitmap.
void TVideoNavBar::Dispose() {
  ClearSkin();
  TCustomNavBar::Dispose();
}

void TVideoNavBar::ClearSkin() {
  FSkin.Reset();
  ClearNinePatch(FTrackLine);
  ClearNinePatch(FBackground);
  ClearNinePatch(FSlider);
  for (int32_t i = 0; i < 6; ++i) {
    ClearNinePatch(FNormalParts[i]);
    ClearNinePatch(FHoverParts[i]);
    ClearNinePatch(FClickParts[i]);
  }
  // Without FCanvas the next PrepareCanvas cannot take its early return, so it rebuilds the canvas
  // and background even when the new skin has the same size.
  FCanvas.Reset();
  FBackgroundCache.Reset();
  FTrackCache.Reset();
  FDigits.clear();
  FHasDigits = false;
  ObjectNames.clear();
  SetBitmap(nullptr);
}

void TVideoNavBar::LoadPicture(const WideString& fileName, TNinePatch& patch, int32_t left, int32_t right,
                               TSize* size) {
  // Starts as null, so a callback that sets nothing counts as a missing picture. What it does set
  // is owned by this function and released on return.
  TSysBitmap* loaded = nullptr;
  LoadBitmap(this, Folder + fileName, loaded);
  TOwned<TSysBitmap> bitmap(loaded);
  SetupNinePatch(patch, bitmap.Get(), left, 0, right, 0);
  if (size) *size = bitmap ? TSize{bitmap->Width(), bitmap->Height()} : TSize{};
}

// Cuts six cells of BtnSize lying side by side: with a width of 30, part 2 starts at x 60. Paint
// uses part 0 for paused, 1 for playing, 2 for sound, 3 for silence, and 4 onwards for the buttons
// in ObjectNames.
void TVideoNavBar::LoadStrip(const WideString& fileName, TNinePatch (&parts)[6]) {
  TSysBitmap* loaded = nullptr;
  LoadBitmap(this, Folder + fileName, loaded);
  TOwned<TSysBitmap> strip(loaded);
  // Each part is clipped to the strip; parts beyond it stay empty.
  for (int32_t i = 0; i < 6; ++i)
    SetupNinePatchRect(parts[i], strip.Get(),
                       Box(int64_t{i} * BtnSize.Width, 0, BtnSize.Width, BtnSize.Height), 0, 0, 0, 0);
}

void TVideoNavBar::LoadSkin(TIniFile* skin, const WideString& folder) {
  // Takes ownership at once, so the settings are released even if something below throws.
  TOwned<TIniFile> owned(skin);
  ClearSkin();
  // A settings file at the show's root names its pictures from the root.
  Folder = folder;
  if (!Folder.empty() && Folder.back() != u'\\' && Folder.back() != u'/') Folder += u'\\';
  const TIniSection* pixels = skin->FindSection(u"Pixel positions");
  const TSize bar = SkinSize(pixels, u"BarSize");
  BarWidth = bar.Width;
  BarHeight = bar.Height;
  TrackHeight = SkinValue(pixels, u"TrackHeight");
  // Must be read before the LoadStrip calls below, which cut the button pictures by this size.
  BtnSize = SkinSize(pixels, u"BtnSize");
  DigitSize = SkinSize(pixels, u"DigitSize");
  VolumeControlLength = SkinValue(pixels, u"VolumeControlLength");
  LeftSpace = SkinValue(pixels, u"LeftSpace");
  ButtonsTrackSpace = SkinValue(pixels, u"ButtonsTrackSpace");
  TrackDigitsSpace = SkinValue(pixels, u"TrackDigitsSpace");
  DigitsSoundBtnSpace = SkinValue(pixels, u"DigitsSoundBtnSpace");
  SoundBtnTrackSpace = SkinValue(pixels, u"SoundBtnTrackSpace");
  RightSpace = SkinValue(pixels, u"RightSpace");
  const TIniSection* common = skin->FindSection(u"Common");
  BgLeft = SkinValue(common, u"BgLeft");
  BgRight = SkinValue(common, u"BgRight");
  const TIniSection* track = skin->FindSection(u"Trackbar");
  TrackLineLeft = SkinValue(track, u"TrackLineLeft");
  TrackLineRight = SkinValue(track, u"TrackLineRight");
  // A new skin starts at its own pixel sizes, so a height or scale set earlier has to be set
  // again.
  Scale = 1;
  // Only the ownership moves: the object stays alive, so the section pointers taken above can
  // still be used below.
  FSkin.Reset(owned.Release());
  KX_ASSERT_MSG(LoadBitmap, "No skin picture loader");
  const TIniSection* buttons = skin->FindSection(u"Buttons");
  auto name = [](const TIniSection* section, const WideString& key) {
    return section ? section->ReadString(key, WideString()) : WideString();
  };
  LoadPicture(name(common, u"flnm_back"), FBackground, BgLeft, BgRight, nullptr);
  LoadPicture(name(track, u"flnm_Line"), FTrackLine, TrackLineLeft, TrackLineRight, nullptr);
  LoadPicture(name(track, u"flnm_Polzun"), FSlider, 0, 0, &SliderSize);
  LoadStrip(name(buttons, u"flnm_Normal"), FNormalParts);
  LoadStrip(name(buttons, u"flnm_Hover"), FHoverParts);
  LoadStrip(name(buttons, u"flnm_Click"), FClickParts);
  // The index in this list fixes two others: name i has state 2 + i and strip part 4 + i. Forward,
  // with index 1, uses state 3 and part 5.
  ObjectNames = {u"backward", u"forward"};
}

void TVideoNavBar::SetButtons(const int32_t* indexes, int32_t count) {
  TCustomNavBar::SetButtons(indexes, count);
  // Only names the skin has are shown.
  std::erase_if(ShownButtons, [this](int32_t i) { return i < 0 || i >= static_cast<int32_t>(ObjectNames.size()); });
  // Entry 0 is the play button, 1 the sound button and 2 + i the name i. The size follows the
  // names, not the shown buttons, so a hidden button also has an entry.
  States.assign(2 + ObjectNames.size(), bs_Normal);
  if (GetDuration) Duration = GetDuration(this);
  // Durations are in milliseconds, so hours show from one hour up. This changes the width kept for
  // the time and thereby TrackRight, which is why the cached track line is dropped below.
  ShowHours = Duration >= 3600000;
  LastSliderX = LastSeconds = -1;
  FTrackCache.Reset();
  Paint(vmPlay | vmButtons | vmTrack | vmSound | vmVolume);
}

// --- Layout ----------------------------------------------------------------------------

TVideoNavBar::TLayout TVideoNavBar::Layout() const {
  // Button, digit, slider and volume sizes and the bar's height follow Scale; BarWidth and the
  // spaces stay in skin pixels.
  TLayout l;
  l.H = Scaled(BarHeight, Scale);
  l.TrackH = Scaled(TrackHeight, Scale);
  l.VolumeLength = Scaled(VolumeControlLength, Scale);
  l.Bw = Scaled(BtnSize.Width, Scale);
  l.Bh = Scaled(BtnSize.Height, Scale);
  l.Dw = Scaled(DigitSize.Width, Scale);
  l.Dh = Scaled(DigitSize.Height, Scale);
  l.Sw = Scaled(SliderSize.Width, Scale);
  l.Sh = Scaled(SliderSize.Height, Scale);
  const int64_t n = static_cast<int64_t>(ShownButtons.size());
  // The extra one is the play button. With a left space of 10, buttons 30 wide, two of them shown
  // and a track space of 5, the track starts at 10 + 90 + 5 = 105.
  l.TrackLeft = SaturateToInt32(int64_t{LeftSpace} + int64_t{l.Bw} * (n + 1) + ButtonsTrackSpace);
  // From here the parts are placed from the right edge inwards, each from the one before, so the
  // order of these lines matters. The track gets what is left between.
  l.VolumeRight = SaturateToInt32(int64_t{BarWidth} - RightSpace);
  l.VolumeLeft = SaturateToInt32(int64_t{l.VolumeRight} - l.VolumeLength);
  l.SoundLeft = SaturateToInt32(int64_t{l.VolumeLeft} - SoundBtnTrackSpace - l.Bw);
  l.DigitsRight = SaturateToInt32(int64_t{l.SoundLeft} - DigitsSoundBtnSpace);
  // One digit width more than the 17 or 11 codes of the text. With digits 10 wide and DigitsRight
  // at 600, the track ends at 420 with hours and at 480 without.
  l.TrackRight = SaturateToInt32(int64_t{l.DigitsRight} - int64_t{l.Dw} * (ShowHours ? 18 : 12));
  return l;
}

// Returns the slider's centre; its left edge runs from TrackLeft to TrackRight - Sw. For a track
// from 100 to 500 and a slider 20 wide, halfway gives 290 for the edge and 300 for the centre.
// Without a usable duration or position the slider stands at the start.
int32_t TVideoNavBar::TrackSliderX() const {
  const TLayout l = Layout();
  if (!(Duration > 0) || !(Position >= 0)) return l.Sw / 2 + l.TrackLeft;
  const double p = ShownPosition(Position, Duration);
  return l.Sw / 2 + TruncToInt32((int64_t{l.TrackRight} - l.Sw - l.TrackLeft) * p / Duration + l.TrackLeft);
}

int32_t TVideoNavBar::VolumeSliderX() const {
  const TLayout l = Layout();
  // NaN and volumes outside 0 to 1 put the slider at the start.
  if (!(Volume >= 0 && Volume <= 1)) return l.Sw / 2 + l.VolumeLeft;
  return l.Sw / 2 + RoundToInt32((int64_t{l.VolumeRight} - l.Sw - l.VolumeLeft) * Volume + l.VolumeLeft);
}

// Halves Scale until the track is over 100 pixels longer than the slider, or until another halving
// would go below MinBarScale. This widens the track because buttons, digits and volume control
// shrink while BarWidth stays.
void TVideoNavBar::FitScale() {
  for (;;) {
    const TLayout l = Layout();
    if (int64_t{l.Sw} + l.TrackLeft + 100 < l.TrackRight || Scale / 2 < MinBarScale) return;
    Scale /= 2;
  }
}

void TVideoNavBar::SetHeight(int32_t pixels) {
  // A skin without height keeps its pixel sizes.
  Scale = BarHeight > 0 ? static_cast<double>(pixels) / BarHeight : 1;
  // A height of 0 or less counts as scale 1. Otherwise 90 pixels for a skin 60 high gives 1.5,
  // which FitScale may still reduce.
  if (!std::isfinite(Scale) || Scale <= 0) Scale = 1;
  FitScale();
}

void TVideoNavBar::SetScale(double factor) {
  Scale = std::isfinite(factor) && factor > 0 ? factor : 1;
  FitScale();
}

// --- Mouse -----------------------------------------------------------------------------

void TVideoNavBar::MouseEvent(int32_t button, uint8_t, int32_t x, int32_t y, int32_t kind) {
  if (States.empty()) return;  // no buttons set yet
  // Kind 1 is a press, 0 a move and 2 a release; presses and releases count only for button 1.
  if (kind == 1 && button == 1) MouseDown(x, y);
  if (kind == 0) MouseMove(x, y);
  if (kind == 2 && button == 1) MouseUp(x, y);
}

// The band is centred in the bar and includes both ends: a bar 60 high with buttons 40 high
// accepts y from 10 to 50.
bool TVideoNavBar::InButtonBand(const TLayout& l, int32_t y) const {
  return (l.H - l.Bh) / 2 <= y && y <= (l.H + l.Bh) / 2;
}

bool TVideoNavBar::InTrackBand(const TLayout& l, int32_t y) const {
  return (l.H - l.TrackH) / 2 <= y && y <= (l.H + l.TrackH) / 2;
}

// Returns an index into States, or -1 for no button. The check on Bw also protects the division
// below.
int32_t TVideoNavBar::ButtonAt(const TLayout& l, int32_t x) const {
  if (l.Bw <= 0) return -1;
  if (LeftSpace <= x && x < int64_t{LeftSpace} + l.Bw) return 0;
  if (l.SoundLeft <= x && x < int64_t{l.SoundLeft} + l.Bw) return 1;
  if (int64_t{LeftSpace} + l.Bw <= x && x < int64_t{l.TrackLeft} - ButtonsTrackSpace) {
    // Slot 0 is the play button, so shown buttons count from 1. With a left space of 10 and
    // buttons 30 wide, x 75 is slot 2, the second entry of ShownButtons.
    const int64_t slot = std::max<int64_t>((int64_t{x} - LeftSpace) / l.Bw, 1);
    if (slot <= static_cast<int64_t>(ShownButtons.size())) return 2 + ShownButtons[static_cast<size_t>(slot - 1)];
  }
  return -1;
}

// Sets all states to normal and returns the marks of the buttons to repaint. With onlyClicked,
// just the pressed ones give marks, though all are still reset.
uint32_t TVideoNavBar::ResetStates(bool onlyClicked) {
  uint32_t marks = 0;
  for (size_t i = 0; i < States.size(); ++i) {
    if (States[i] == bs_Normal || (onlyClicked && States[i] != bs_Click)) continue;
    marks |= MarkOf(static_cast<int32_t>(i));
  }
  std::fill(States.begin(), States.end(), bs_Normal);
  return marks;
}

namespace {
// Where along its track a slider of width sw dragged to x (held grab pixels off
// its centre) stands, from 0 to 1 (at the start on a track shorter than the
// slider); false for a track exactly as long as the slider. The centre runs over
// span pixels from left + sw / 2: stopping it at right - sw / 2 instead would
// put an odd-width slider one pixel past the end, beyond the show or full volume.
bool SliderFraction(int32_t left, int32_t right, int32_t sw, int32_t grab, int32_t x, double& fraction) {
  const int64_t span = int64_t{right} - left - sw;
  if (span == 0) return false;
  const int32_t half = sw / 2;
  const int64_t start = int64_t{left} + half;
  // A grab farther from the centre than half the slider means the press hit the bare track, so the
  // centre jumps to x. Otherwise the offset is kept: on a track from 100 to 500 with a slider 20
  // wide, x 305 held 5 right of the centre gives 300, and (300 - 110) / 380 = 0.5.
  const int64_t c = grab < -half || grab > half ? x : int64_t{x} - grab;
  fraction = span < 0 ? 0.0
                      : static_cast<double>(std::clamp<int64_t>(c, start, start + span) - start) /
                            static_cast<double>(span);
  return true;
}
}  // namespace

// The inverse of TrackSliderX. It only sets Position, so the caller sends SeekRequest and paints.
void TVideoNavBar::DragTrack(const TLayout& l, int32_t x) {
  double fraction = 0;
  if (SliderFraction(l.TrackLeft, l.TrackRight, l.Sw, TrackGrab, x, fraction)) Position = Duration * fraction;
}

// False means the volume was left alone, and the callers then send no VolumeChange.
bool TVideoNavBar::DragVolume(const TLayout& l, int32_t x) {
  double fraction = 0;
  if (!SliderFraction(l.VolumeLeft, l.VolumeRight, l.Sw, VolumeGrab, x, fraction)) return false;
  Volume = fraction;
  return true;
}

void TVideoNavBar::MouseDown(int32_t x, int32_t y) {
  const TLayout l = Layout();
  uint32_t marks = ResetStates(false);
  if (InTrackBand(l, y)) {
    if (l.TrackLeft <= x && x <= l.TrackRight) {
      TrackDragging = true;
      // Playback pauses for the drag, and MouseUp restores this value. OnButton with -1 is the
      // play/pause switch, so it is sent only if the show was playing. The press itself does not
      // seek; that comes with a move or the release.
      PausedBeforeDrag = Paused;
      Paused = true;
      TrackGrab = x - TrackSliderX();
      if (!PausedBeforeDrag) {
        if (OnButton) OnButton(this, -1);
        marks |= vmPlay;
      }
    } else if (l.VolumeLeft <= x && x <= l.VolumeRight) {
      VolumeGrab = x - VolumeSliderX();
      VolumeDragging = true;
    }
  }
  if (InButtonBand(l, y)) {
    const int32_t item = ButtonAt(l, x);
    if (item == 0) {
      States[0] = bs_Click;
      Paused = !Paused;
      if (OnButton) OnButton(this, -1);
      marks |= vmPlay;
    } else if (item == 1) {
      States[1] = bs_Click;
      // The sound button mutes by storing the volume and setting 0; at 0 it brings the stored one
      // back.
      if (Volume != 0) {
        SavedVolume = Volume;
        Volume = 0;
      } else {
        Volume = SavedVolume;
      }
      if (VolumeChange) VolumeChange(this, Volume);
      marks |= vmSound | vmVolume;
    } else if (item >= 2) {
      States[static_cast<size_t>(item)] = bs_Click;
      // OnButton gets the place among the shown buttons, while States goes by name. If only
      // forward is shown, its state is 3 but OnButton gets 0.
      const int64_t slot = std::max<int64_t>((int64_t{x} - LeftSpace) / l.Bw, 1);
      if (OnButton) OnButton(this, static_cast<int32_t>(slot - 1));
      marks |= vmButtons;
    }
  }
  Paint(marks);
}

void TVideoNavBar::MouseMove(int32_t x, int32_t y) {
  // While a button is held down moves are ignored, so it keeps its pressed look until the release.
  if (std::find(States.begin(), States.end(), bs_Click) != States.end()) return;
  const TLayout l = Layout();
  uint32_t marks = ResetStates(false);
  // During a drag y is not checked, so the mouse may leave the band. Beyond the track's ends the
  // last position stays.
  if (TrackDragging && l.TrackLeft <= x && x <= l.TrackRight) {
    DragTrack(l, x);
    if (SeekRequest) SeekRequest(this, Position);
    marks |= vmTrack;
  }
  if (VolumeDragging && l.VolumeLeft <= x && x <= l.VolumeRight) {
    const bool wasZero = Volume == 0;
    if (DragVolume(l, x)) {
      if (VolumeChange) VolumeChange(this, Volume);
      // The sound button has one picture for silence and one for sound, so it is redrawn only when
      // the volume reaches or leaves 0.
      marks |= vmVolume | (wasZero != (Volume == 0) ? uint32_t{vmSound} : 0u);
    }
  }
  if (!TrackDragging && !VolumeDragging && InButtonBand(l, y)) {
    const int32_t item = ButtonAt(l, x);
    if (item >= 0) {
      States[static_cast<size_t>(item)] = bs_Hover;
      marks |= MarkOf(item);
    }
  }
  Paint(marks);
}

void TVideoNavBar::MouseUp(int32_t x, int32_t y) {
  const TLayout l = Layout();
  uint32_t marks = ResetStates(true);
  const bool dragged = TrackDragging;
  if (dragged) {
    // Undoes the pause made by MouseDown: a second OnButton with -1 resumes a show that was
    // playing before the drag.
    Paused = PausedBeforeDrag;
    if (!PausedBeforeDrag) {
      if (OnButton) OnButton(this, -1);
      marks |= vmPlay;
    }
  }
  if ((InTrackBand(l, y) || dragged) && l.TrackLeft <= x && x <= l.TrackRight) {
    DragTrack(l, x);
    if (SeekRequest) SeekRequest(this, Position);
    marks |= vmTrack;
  }
  if ((InTrackBand(l, y) || VolumeDragging) && l.VolumeLeft <= x && x <= l.VolumeRight) {
    const bool wasZero = Volume == 0;
    if (DragVolume(l, x)) {
      if (VolumeChange) VolumeChange(this, Volume);
      marks |= vmVolume | (wasZero != (Volume == 0) ? uint32_t{vmSound} : 0u);
    }
  }
  Paint(marks);
  // The flags are cleared last: while they are set, an Update or SetVolume called from within the
  // callbacks above cannot move the slider being released.
  TrackDragging = VolumeDragging = false;
}

// --- Show state ------------------------------------------------------------------------

void TVideoNavBar::Update(double showTime) {
  const bool wasPaused = Paused;
  if (IsPlaying) Paused = !IsPlaying(this);
  // While the track is dragged the show's time is ignored, otherwise the slider would jump away
  // from the mouse.
  if ((showTime == Position && Paused == wasPaused) || TrackDragging) return;
  Position = showTime;
  uint32_t marks = 0;
  // Time advances in steps far smaller than a pixel or a second, so the track is marked only when
  // the slider's pixel or the shown second differs from the last painted one.
  if (TrackSliderX() != LastSliderX || WholeSeconds(ShownPosition(Position, Duration)) != LastSeconds)
    marks |= vmTrack;
  if (Paused != wasPaused) marks |= vmPlay;
  Paint(marks);
}

void TVideoNavBar::SetVolume(double value) {
  // A volume from outside is ignored while the user drags the volume slider.
  if (value == Volume || VolumeDragging) return;
  const int32_t oldX = VolumeSliderX();
  const bool wasZero = Volume == 0;
  Volume = value;
  uint32_t marks = 0;
  if (VolumeSliderX() != oldX) marks |= vmVolume;
  if (wasZero != (Volume == 0)) marks |= vmSound;
  Paint(marks);
}

// --- Painting --------------------------------------------------------------------------

const TNinePatch (&TVideoNavBar::PartsOf(TBtnState state) const)[6] {
  if (state == bs_Hover) return FHoverParts;
  if (state == bs_Click) return FClickParts;
  return FNormalParts;
}

bool TVideoNavBar::PrepareCanvas(const TLayout& l) {
  // An empty or oversized bar has no canvas; Paint then stops without drawing or reporting.
  if (BarWidth <= 0 || l.H <= 0 || int64_t{BarWidth} * l.H > MaxNavBarPixels) return false;
  if (FCanvas && FCanvas->Width() == BarWidth && FCanvas->Height() == l.H) return true;
  // A bar of another size: everything made at the old one is made again.
  FCanvas.Reset(New<TDirectBitmap>(BarWidth, l.H, A8R8G8B8));
  FBackgroundCache.Reset(New<TDirectBitmap>(BarWidth, l.H, A8R8G8B8));
  // The background is drawn once and kept, so RestoreBackground can erase any part by copying its
  // columns back.
  DrawNinePatch(FBackgroundCache.Get(), {0, 0, BarWidth, l.H}, FBackground);
  FTrackCache.Reset();
  // No slider position or second equals -1, so the next track paint draws both anew.
  LastSliderX = LastSeconds = -1;
  SetBitmap(CreateSysBitmap(BarWidth, l.H, A8R8G8B8));
  RestoreBackground(0, BarWidth);
  return true;
}

void TVideoNavBar::RestoreBackground(int32_t x1, int32_t x2) {
  x1 = std::clamp(x1, 0, FCanvas->Width());
  // Clamping from x1 turns a reversed range into an empty one. The line above has already kept x1
  // within the width, as std::clamp needs its bounds in order.
  x2 = std::clamp(x2, x1, FCanvas->Width());
  FCanvas->CopyRect({x1, 0, x2, FCanvas->Height()}, FBackgroundCache.Get(), {x1, 0});
}

void TVideoNavBar::DrawButton(const TLayout& l, int32_t item, int32_t part, int32_t left) {
  // Erases the whole column first, so nothing of the previous state remains around or under the
  // new picture.
  RestoreBackground(left, SaturateToInt32(int64_t{left} + l.Bw));
  const TNinePatch(&parts)[6] = PartsOf(States[static_cast<size_t>(item)]);
  DrawNinePatch(FCanvas.Get(), Box(left, (l.H - l.Bh) / 2, l.Bw, l.Bh), parts[part]);
}

void TVideoNavBar::PaintTrack(const TLayout& l) {
  const int32_t x = TrackSliderX();
  // An unmoved slider needs no repaint. A changed track width is not seen here, so whoever changes
  // it must reset FTrackCache, as SetButtons does.
  if (x == LastSliderX && FTrackCache) return;
  LastSliderX = x;
  RestoreBackground(l.TrackLeft, l.TrackRight);
  const int32_t width = l.TrackRight - l.TrackLeft, top = (l.H - l.TrackH) / 2;
  // The line is drawn once at full size and then blended from the cache for each slider move. A
  // track without width or height gets no cache and no line.
  if (!FTrackCache && width > 0 && l.TrackH > 0) {
    FTrackCache.Reset(New<TDirectBitmap>(width, l.TrackH, A8R8G8B8));
    DrawNinePatch(FTrackCache.Get(), {0, 0, width, l.TrackH}, FTrackLine);
  }
  const TRect all{0, 0, FCanvas->Width(), FCanvas->Height()};
  if (FTrackCache)
    BlendCopyRect(FCanvas.Get(), Box(l.TrackLeft, top, width, l.TrackH), all, FTrackCache.Get(), {0, 0});
  DrawNinePatch(FCanvas.Get(), Box(int64_t{x} - l.Sw / 2, (l.H - l.Sh) / 2, l.Sw, l.Sh), FSlider);
}

// Digits are kept for one height. FHasDigits is set even when some could not be made, so failed
// digits are not tried again until the height changes or the skin is cleared.
void TVideoNavBar::MakeDigits(int32_t height) {
  if (FHasDigits && FDigitHeight == height) return;
  FDigits.clear();
  FDigits.resize(DigitCount);
  for (int32_t i = 0; i < DigitCount && height > 0; ++i) FDigits[static_cast<size_t>(i)].Reset(DigitMaker(DigitTexts[i], height));
  FHasDigits = true;
  FDigitHeight = height;
}

void TVideoNavBar::PaintTime(const TLayout& l) {
  const double p = ShownPosition(Position, Duration);
  const int32_t seconds = static_cast<int32_t>(std::min<int64_t>(WholeSeconds(p), INT32_MAX));
  // Repaints only for a new second or digit height. SetButtons, which may change the duration,
  // resets LastSeconds to get past this check.
  if (seconds == LastSeconds && FHasDigits && FDigitHeight == l.Dh) return;
  LastSeconds = seconds;
  RestoreBackground(l.TrackRight, l.SoundLeft);
  MakeDigits(l.Dh);
  const std::vector<int32_t> text = TimeTextDigits(p, Duration, ShowHours);
  int64_t width = 0;
  for (int32_t d : text)
    if (TDirectBitmap* digit = FDigits[static_cast<size_t>(d)].Get()) width += digit->Width();
  const int64_t left = int64_t{l.TrackRight} + TrackDigitsSpace;
  // Centres the text: with left at 490, DigitsRight at 600 and a text 70 wide, x is 490 + 40 / 2 =
  // 510. A wider text sticks out on both sides, and the clip below keeps it off the track and the
  // sound button.
  int64_t x = left + (int64_t{l.DigitsRight} - left - width) / 2;
  const int32_t y = (l.H - l.Dh) / 2;
  const TRect clip{std::max(l.TrackRight, 0), 0, std::max(l.SoundLeft, 0), FCanvas->Height()};
  for (int32_t d : text) {
    TDirectBitmap* digit = FDigits[static_cast<size_t>(d)].Get();
    if (!digit) continue;
    BlendCopyRect(FCanvas.Get(), Box(x, y, digit->Width(), digit->Height()), clip, digit, {0, 0});
    x += digit->Width();
  }
}

void TVideoNavBar::PaintVolume(const TLayout& l) {
  // The slider's whole run lies in this strip, so restoring it also removes the slider from its
  // old place.
  RestoreBackground(l.VolumeLeft, l.VolumeRight);
  DrawNinePatch(FCanvas.Get(), Box(l.VolumeLeft, (l.H - l.TrackH) / 2, l.VolumeLength, l.TrackH), FTrackLine);
  DrawNinePatch(FCanvas.Get(), Box(int64_t{VolumeSliderX()} - l.Sw / 2, (l.H - l.Sh) / 2, l.Sw, l.Sh), FSlider);
}

void TVideoNavBar::Paint(uint32_t marks) {
  if (marks == 0 || States.empty()) return;
  const TLayout l = Layout();
  if (!PrepareCanvas(l)) return;
  if (marks & vmPlay) {
    // During a track drag Paused is only the temporary pause, so the button keeps showing the
    // state from before it.
    const bool paused = TrackDragging ? PausedBeforeDrag : Paused;
    DrawButton(l, 0, paused ? 0 : 1, LeftSpace);
  }
  if (marks & vmButtons) {
    for (size_t i = 0; i < ShownButtons.size(); ++i)
      DrawButton(l, 2 + ShownButtons[i], 4 + ShownButtons[i],
                 SaturateToInt32(int64_t{LeftSpace} + int64_t{l.Bw} * static_cast<int64_t>(i + 1)));
  }
  if (marks & vmTrack) {
    PaintTrack(l);
    PaintTime(l);
  }
  if (marks & vmSound) DrawButton(l, 1, Volume == 0 ? 3 : 2, l.SoundLeft);
  if (marks & vmVolume) PaintVolume(l);
  // The bar's bitmap shows the canvas.
  TSysBitmap* bitmap = Bitmap();
  // Copied row by row, as each bitmap gives its own row addresses; a pixel of A8R8G8B8 takes 4
  // bytes. The whole bar is copied and reported whatever the marks.
  for (int32_t y = 0; y < l.H; ++y)
    std::memcpy(bitmap->ScanLine(y), FCanvas->Row(y), static_cast<size_t>(BarWidth) * 4);
  if (OnChanged) OnChanged(this, {0, 0, BarWidth, l.H});
}

// --- Factory ---------------------------------------------------------------------------

namespace {

TCustomNavBar* CreateVideoNavBar(const WideString& kind) {
  if (kind == u"video") return New<TVideoNavBar>();
  return PreviousNavBarFactory ? PreviousNavBarFactory(kind) : nullptr;
}

}  // namespace

// Call it once, after the factory for the other kinds is installed. A second call would store this
// factory as its own predecessor, and any other kind would then recurse without end.
void VideoNavBarInitialize() {
  PreviousNavBarFactory = NavBarFactory;
  NavBarFactory = CreateVideoNavBar;
}

void VideoNavBarFinalize() {
  // The earlier factory is put back only while this one is still installed, so one installed later
  // is not overwritten.
  if (NavBarFactory == CreateVideoNavBar) NavBarFactory = PreviousNavBarFactory;
  PreviousNavBarFactory = nullptr;
}
