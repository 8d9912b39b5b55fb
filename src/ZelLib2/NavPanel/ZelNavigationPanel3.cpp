/*
 * Builds the panel's bar from a settings file, shows the bar's bitmap as an overlay sprite and
 * turns mouse events into actions. A bar reports a change through OnBarChanged, which computes
 * PanelRect, and the mouse handlers use that rectangle to map screen points to bar pixels. A click
 * comes back through OnButton into the shared Action field, which each handler clears first and
 * returns at the end. SetLayout has to precede Load, since the bar is sized from ViewRect and no
 * picture is placed before Placed is set. The idle detector at the end works on its own.
 */
#include "ZelNavigationPanel3.h"

#include <cmath>

#include "SysImage.h"
#include "ZelThirdSlide3.h"
#include "kxIniFile.h"
#include "kxLog.h"
#include "kxSaturate.h"
#include "kxScreen.h"
#include "kxZelFileAccessor2.h"
#include "kxUTF8.h"
#include "qpStringUtils.h"

WideString NavFolderOf(const WideString& fileName) {
  const size_t last = fileName.find_last_of(u"\\/");
  return last == WideString::npos ? WideString() : fileName.substr(0, last + 1);
}

// --- Panel --------------------------------------------------------------------------

void TNavPanel::Dispose() {
  FPanelPicture.Reset();
  FBar.Reset();
  TCommonObject::Dispose();
}

void TNavPanel::SetLayout(const TPointF& position, const TPointF& alignment, const TRect& viewRect,
                          float viewScale) {
  Position = position;
  Alignment = alignment;
  ViewRect = viewRect;
  ViewScale = viewScale;
  Placed = true;
}

void TNavPanel::DropBar() {
  // The overlay is given null while the old picture still exists, so its sprite never refers to a
  // freed one. SpriteIndex is not reset, so the next picture goes into the same sprite.
  if (FPanelPicture && SetPicture && SpriteIndex >= 0) SetPicture(nullptr, DefaultImageDrawParams, SpriteIndex, {});
  FPanelPicture.Reset();
  FBar.Reset();
  PanelRect = {};
  MouseOver = Pressed = false;
}

void TNavPanel::Load(const WideString& fileName, bool useVideoScale, double volume, double showDuration) {
  DropBar();
  // Set before the bar is made, because the bar reads it back through GetDuration.
  ShowDuration = showDuration;
  KX_ASSERT(Accessor);
  TOwned<TStream> stream(Accessor->OpenStream(fileName));
  if (!stream) return;
  try {
    TOwned<TIniFile> settings(New<TIniFile>());
    settings->LoadFromStream(stream.Get());
    const TIniSection* common = settings->FindSection(u"Common");
    VideoStyle = IniReadInteger(common, u"VideoStyle", 0) != 0;
    LoadBar(settings.Release(), fileName, useVideoScale, volume);
  } catch (const EAbort&) {
    // An abort goes on to the caller instead of being logged as a failed skin.
    throw;
  } catch (const Exception& e) {
    // The show opens without a bar, as without a settings file.
    GetLog()->Add(u"Navigation panel \"" + fileName + u"\" not loaded: " + UTF8ToWideLenient(e.what()));
    // FBar is already set when LoadSkin raises, so a half-loaded bar has to be removed here.
    DropBar();
  }
}

void TNavPanel::LoadBar(TIniFile* settings, const WideString& fileName, bool useVideoScale, double volume) {
  // Owned at once, so that a failing factory check still frees the settings; LoadSkin takes them
  // over below.
  TOwned<TIniFile> owned(settings);
  KX_ASSERT_MSG(NavBarFactory, "No navigation bar factory");
  FBar.Reset(NavBarFactory(VideoStyle ? u"video" : u""));
  TCustomNavBar* bar = FBar.Get();
  // The callbacks are connected before the skin is loaded and the bar sized, so that whatever the
  // bar requests or reports meanwhile reaches the panel. The values are copied as they stand now;
  // nothing here passes on a later change.
  bar->OnChanged = TNavBarChangedEvent::Of<&TNavPanel::OnBarChanged>(this);
  bar->OnButton = TNavBarButtonEvent::Of<&TNavPanel::OnButton>(this);
  bar->LoadBitmap = TNavBarLoadBitmapEvent::Of<&TNavPanel::LoadBitmap>(this);
  bar->GetDuration = TNavBarDurationEvent::Of<&TNavPanel::GetDuration>(this);
  bar->IsPlaying = IsPlaying;
  bar->SeekRequest = SeekRequest;
  bar->VolumeChange = VolumeChange;
  bar->ShowBackground = ShowBackground;
  bar->Hue = Hue;
  bar->LoadSkin(owned.Release(), NavFolderOf(fileName));

  bar->SetWidth(ViewRect.Right - ViewRect.Left);
  // With useVideoScale the height is ViewScale percent of the view: 1000 pixels at 8 give 80.
  // Otherwise the screen's density sets the scale: 120 pixels per inch give 1.25.
  if (useVideoScale)
    bar->SetHeight(RoundToInt32((ViewRect.Bottom - ViewRect.Top) * static_cast<double>(ViewScale) * 0.01));
  else
    bar->SetScale(GetScreen()->GetPixelsPerInch().Y / 96.0);

  // Translates names into indexes of ObjectNames, in the order of FButtons. With ObjectNames home,
  // forward, the wanted list forward, zoom, home gives 1, 0: a name the bar lacks is skipped. The
  // comparison is case-sensitive.
  std::vector<int32_t> indexes;
  for (const WideString& name : FButtons) {
    auto found = std::find(bar->ObjectNames.begin(), bar->ObjectNames.end(), name);
    if (found != bar->ObjectNames.end()) indexes.push_back(static_cast<int32_t>(found - bar->ObjectNames.begin()));
  }
  bar->SetButtons(indexes.data(), static_cast<int32_t>(indexes.size()));
  bar->Update(0);
  bar->SetVolume(volume);
}

void TNavPanel::Update(double showTime) {
  if (FBar) FBar->Update(showTime);
}

void TNavPanel::OnBarChanged(TCustomNavBar* bar, const TRect& rect) {
  if (!SetPicture || !Placed) return;
  const TSize size = bar->BitmapSize();
  if (size.Width <= 0 || size.Height <= 0) return;
  if (VideoStyle) {
    PanelRect = PlaceAnchored({0, 100}, {0, 100}, ViewRect, size.Height, size.Width);
  } else {
    // The height follows the view and the width keeps the bitmap's proportions: a view 800 high at
    // 10 percent gives 80, and a 600 by 60 bitmap then becomes 800 by 80.
    const int32_t h = RoundToInt32((ViewRect.Bottom - ViewRect.Top) * static_cast<double>(ViewScale) / 100);
    const int32_t w = RoundToInt32(static_cast<double>(h) * size.Width / size.Height);
    PanelRect = PlaceAnchored(Position, Alignment, ViewRect, h, w);
  }
  // A panel without area places nothing (and maps no mouse event).
  if (RectIsEmpty(PanelRect)) return;
  // The new picture goes to the overlay before the old one is freed.
  TImage* picture = ImageFromBitmap(bar->Bitmap(), false, u"NavPanel");
  SetPicture(picture, DefaultImageDrawParams, SpriteIndex, PanelRect);
  FPanelPicture.Reset(picture);
  if (!RepaintRequest) return;
  // The changed rectangle is scaled from bar pixels to the screen, its near edges cut down and its
  // far edges rounded up so that partly touched pixels are repainted. At half size with the panel
  // at 0, 3..5 becomes 1.5..2.5 and is sent as 1..3.
  const double sx = static_cast<double>(PanelRect.Right - PanelRect.Left) / size.Width;
  const double sy = static_cast<double>(PanelRect.Bottom - PanelRect.Top) / size.Height;
  RepaintRequest({TruncToInt32(rect.Left * sx + PanelRect.Left), TruncToInt32(rect.Top * sy + PanelRect.Top),
                  TruncToInt32(std::ceil(rect.Right * sx + PanelRect.Left)),
                  TruncToInt32(std::ceil(rect.Bottom * sy + PanelRect.Top))});
}

void TNavPanel::OnButton(TCustomNavBar* bar, int32_t index) {
  if (VideoStyle && index == -1) {
    Action = MakeActionInfo(akPause, 0);
    return;
  }
  // The slot among the shown buttons names the button.
  if (index < 0 || index >= static_cast<int32_t>(bar->ShownButtons.size())) return;
  // Two lookups: with ShownButtons 1, 0 and ObjectNames home, forward, index 0 means "forward" and
  // gives akNextSlide. A name outside the table leaves Action unchanged.
  const int32_t name = bar->ShownButtons[static_cast<size_t>(index)];
  if (name < 0 || name >= static_cast<int32_t>(bar->ObjectNames.size())) return;
  static const std::pair<const char16_t*, uint8_t> kinds[] = {
      {u"home", akGotoSlide}, {u"forward", akNextSlide}, {u"backward", akPrevSlide}, {u"print", akPrint},
      {u"pause", akPause},    {u"help", akHelp},         {u"exit", akExit}};
  const WideString lower = LowerCaseW(bar->ObjectNames[static_cast<size_t>(name)]);
  for (const auto& [text, kind] : kinds)
    if (lower == text) Action = MakeActionInfo(kind, 0);
}

void TNavPanel::LoadBitmap(TCustomNavBar* bar, const WideString& fileName, TSysBitmap*& bitmap) {
  KX_ASSERT(Accessor);
  TOwned<TImage> picture(Accessor->LoadImage(fileName));
  if (!picture) return;
  TBitmap* full = picture->Store()->GetBitmap(0, A8R8G8B8, &TSysBitmap::ClassInfo);
  // The bar gets a copy because the loaded picture is released on return. On failure the bitmap
  // argument is left untouched.
  if (full) bitmap = static_cast<TSysBitmap*>(full->MakeCopy(A8R8G8B8, &TSysBitmap::ClassInfo));
}

bool TNavPanel::Inside(int32_t x, int32_t y) const {
  return FBar && PanelRect.Left <= x && x < PanelRect.Right && PanelRect.Top <= y && y < PanelRect.Bottom;
}

bool TNavPanel::ToBar(int32_t x, int32_t y, TPoint& point) const {
  if (!FBar || RectIsEmpty(PanelRect)) return false;
  const TSize size = FBar->BitmapSize();
  if (size.Width <= 0 || size.Height <= 0) return false;
  // Points outside the panel are mapped too, so a drag may leave the bar: with the panel at
  // 100..300 and a bitmap 400 wide, x 150 gives 100 and x 90 gives -20.
  point.X = RoundToInt32((static_cast<double>(x) - PanelRect.Left) / (PanelRect.Right - PanelRect.Left) * size.Width);
  point.Y = RoundToInt32((static_cast<double>(y) - PanelRect.Top) / (PanelRect.Bottom - PanelRect.Top) * size.Height);
  return true;
}

TZelActionInfo TNavPanel::Route(int32_t button, uint8_t state, int32_t x, int32_t y, int32_t kind) {
  const bool inside = Inside(x, y);
  TPoint point;
  if (ToBar(x, y, point)) {
    // The bar may call OnButton during this call, so Action is examined only afterwards.
    FBar->MouseEvent(button, state, point.X, point.Y, kind);
    // A click the panel took is no click on the slide below.
    if (inside && Action.Kind == akNone) Action = MakeActionInfo(akNavPanel, 0);
  }
  MouseOver = inside;
  return Action;
}

TZelActionInfo TNavPanel::MouseDown(int32_t button, uint8_t state, int32_t x, int32_t y) {
  Action = TZelActionInfo();
  const bool inside = Inside(x, y);
  if (button != 1 || (!inside && !MouseOver)) {
    MouseOver = inside;
    return Action;
  }
  Route(button, state, x, y, 1);
  Pressed = true;
  return Action;
}

TZelActionInfo TNavPanel::MouseMove(uint8_t state, int32_t x, int32_t y) {
  Action = TZelActionInfo();
  const bool inside = Inside(x, y);
  // The first move outside still passes because MouseOver is set, which lets the bar see the
  // pointer leave. Route then clears it, and later moves pass only while Pressed.
  if (!inside && !MouseOver && !Pressed) {
    MouseOver = inside;
    return Action;
  }
  return Route(1, state, x, y, 0);
}

TZelActionInfo TNavPanel::MouseUp(int32_t button, uint8_t state, int32_t x, int32_t y) {
  Action = TZelActionInfo();
  const bool inside = Inside(x, y);
  if (button != 1 || (!inside && !MouseOver && !Pressed)) {
    MouseOver = inside;
    return Action;
  }
  Route(button, state, x, y, 2);
  Pressed = false;
  return Action;
}

// --- Mouse idle detector ------------------------------------------------------------

void TMouseMoveDetector::SetIdle(bool idle) {
  RestartPending = !idle;
  // Dated back one millisecond more than IdleTime because IsIdle compares strictly. IdleTime must
  // therefore be set first.
  if (idle) LastMoveTime = Now() - static_cast<uint32_t>(IdleTime) - 1;
}

bool TMouseMoveDetector::MouseAt(int32_t x, int32_t y) {
  if (Count == 0) {
    LastX = x;
    LastY = y;
    Count = 1;
    return false;
  }
  // Measured from the last recorded position, not the last event, so slow drift adds up: from
  // (100,100), (103,102) is 5 and ignored, then (104,102) is 6 and counts.
  const int64_t d = std::llabs(static_cast<int64_t>(x) - LastX) + std::llabs(static_cast<int64_t>(y) - LastY);
  if (d <= 5) return false;
  LastX = x;
  LastY = y;
  LastMoveTime = Now();
  if (Count < INT32_MAX) ++Count;
  return true;
}

bool TMouseMoveDetector::IsIdle() {
  if (RestartPending) {
    // The rest period starts at the first query after SetIdle(false), so time before that query is
    // not counted.
    RestartPending = false;
    LastMoveTime = Now();
  }
  return IdleTime < TickDiff(Now(), LastMoveTime);
}
