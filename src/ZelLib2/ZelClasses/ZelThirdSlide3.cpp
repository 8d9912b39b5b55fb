/*
 * Builds and runs the overlay of a show: a logo, a navigation panel that can fade out when the
 * mouse rests, and dialogs that fade in and out. BuildOverlay reads the "main" section of the
 * settings, places the logo and creates the panel, which delivers its picture through
 * SetPanelPicture. Update moves the fades on, Draw hands dialogs and sprites to the drawer and
 * clears the Changed flags, and MouseEvent asks the dialogs first and then the panel. Dialog fades
 * depend on Draw, as they start only once the dialog was drawn. The engine reaches all this
 * through OverlayBuilder, set at start-up.
 */
#include "ZelThirdSlide3.h"

#include <algorithm>
#include <cmath>

#include "SysBitmapUtils.h"
#include "SysImage.h"
#include "kxIniFile.h"
#include "kxSaturate.h"
#include "kxZelEngine.h"
#include "kxZelFileAccessor2.h"
#include "kxZelSlide.h"
#include "qpStringUtils.h"

TMsClock OverlayClock = GetTickMs;

// --- Anchors ------------------------------------------------------------------------

namespace {

// The opt_cp names in anchor code order.
const WideString AnchorNames[] = {u"Left-Top",     u"Top",    u"Right-Top", u"Right", u"Right-Bottom",
                                  u"Bottom",       u"Left-Bottom", u"Left", u"Center"};

// The anchor code of an opt_logo_pos value.
int32_t LogoAnchorCode(int32_t position) {
  // The sides come first, 0 to 3 for left, top, right and bottom, then the corners clockwise from
  // 5 at the left top. 4 and unknown values give the centre.
  switch (position) {
    case 0: return 7;
    case 1: return 1;
    case 2: return 3;
    case 3: return 5;
    case 5: return 0;
    case 6: return 2;
    case 7: return 4;
    case 8: return 6;
    default: return 8;
  }
}

// round((p / 100 + 1) x extent / 2) + from - round(size x (a + 100) / 200).
int32_t AnchoredStart(float p, float a, int32_t from, int32_t to, int32_t size) {
  // Position p runs from -100 (start of the range) to 100 (its end), and a picks the point of the
  // picture laid there in the same way. In 0 .. 1000 a size of 200 starts at 1000 - 200 = 800 for
  // p = a = 100, and at 500 - 100 = 400 for p = a = 0. The extent is a double because to - from
  // may not fit 32 bits.
  const double extent = static_cast<double>(to) - from;
  const int64_t start = static_cast<int64_t>(RoundToInt32((p / 100.0 + 1) * extent / 2)) + from -
                        RoundToInt32(size * (a + 100.0) / 200);
  return SaturateToInt32(start);
}

// (now - start) / (end - start) x 100 within 0..100, on the wrapping ms clock.
double FadeProgress(uint32_t now, uint32_t start, uint32_t end) {
  const double span = TickDiff(end, start);
  // A fade without length counts as finished, which also keeps the division below from a zero
  // span. With start 1000 and end 1500, the time 1125 gives 25.
  if (span <= 0) return 100;
  return std::clamp(TickDiff(now, start) / span * 100, 0.0, 100.0);
}

}  // namespace

void GetAnchorPoints(int32_t code, float margin, TPointF& position, TPointF& alignment) {
  // The margin moves the anchor inwards in percent of half the view: code 2 with margin 10 gives
  // position (90, -90), so the picture's right top corner lies 5 % of the width and height inside
  // the view.
  const float m = margin;
  // Bit 7 is ignored: 0x81 acts as 1.
  switch (code & 0x7F) {
    case 0: position = {m - 100, m - 100}; alignment = {-100, -100}; break;
    case 1: position = {0, m - 100}; alignment = {0, -100}; break;
    case 2: position = {100 - m, m - 100}; alignment = {100, -100}; break;
    case 3: position = {100 - m, 0}; alignment = {100, 0}; break;
    case 4: position = {100 - m, 100 - m}; alignment = {100, 100}; break;
    case 5: position = {0, 100 - m}; alignment = {0, 100}; break;
    case 6: position = {m - 100, 100 - m}; alignment = {-100, 100}; break;
    case 7: position = {m - 100, 0}; alignment = {-100, 0}; break;
    default: position = {0, 0}; alignment = {0, 0}; break;
  }
}

TRect PlaceAnchored(const TPointF& position, const TPointF& alignment, const TRect& r, int32_t height, int32_t width) {
  // Height comes before width in the parameter list; swapped arguments would compile without
  // notice.
  TRect rect;
  rect.Left = AnchoredStart(position.X, alignment.X, r.Left, r.Right, width);
  rect.Right = SaturatedSum(rect.Left, width);
  rect.Top = AnchoredStart(position.Y, alignment.Y, r.Top, r.Bottom, height);
  rect.Bottom = SaturatedSum(rect.Top, height);
  return rect;
}

// --- The overlay --------------------------------------------------------------------

TThirdSlide::TThirdSlide(TFileAccessor* accessor, TNavRepaintEvent repaintRequest, TNavBarIsPlayingEvent isPlaying,
                         TNavBarSeekEvent seekRequest, TNavBarVolumeEvent volumeChange)
    : FAccessor(accessor),
      FRepaintRequest(repaintRequest),
      FIsPlaying(isPlaying),
      FSeekRequest(seekRequest),
      FVolumeChange(volumeChange),
      FDetector(New<TMouseMoveDetector>()) {
  // Detector and fades must run on the same clock, or the idle time and the fade times would not
  // match.
  FDetector->Clock = [this] { return Clock(); };
  // A new overlay counts as changed until its first Draw.
  Changed[0] = 1;
}

void TThirdSlide::Dispose() {
  // The entries hold plain pointers that the overlay owns, so clearing the list alone would leak
  // the dialogs.
  for (TDialogEntry& e : FDialogs) FreeDialog(e.Dialog);
  FDialogs.clear();
  FNavPanel.Reset();
  FSprites.clear();
  FLogoPicture.Reset();
  FDetector.Reset();
  TDrawItem::Dispose();
}

void TThirdSlide::FreeDialog(TZelDialog* dialog) { TCommonObject::Free(dialog); }

void TThirdSlide::MakeSprite(TSprite& sprite, TImage* picture, const TImageDrawParams& params, const TRect& rect) {
  // Only the pointer is kept: the picture must outlive the sprite or be replaced in it first.
  sprite.Picture = picture;
  sprite.Params = params;
  sprite.Position = {static_cast<float>(rect.Left), static_cast<float>(rect.Top)};
  sprite.Offset = {0, 0};
  const int32_t w = picture ? picture->Width() : 0, h = picture ? picture->Height() : 0;
  // The axes are scale factors: a picture 200 wide in a rectangle 100 wide gets 0.5. A missing or
  // empty picture gets 0 instead of a division by zero.
  sprite.XAxis = {w > 0 ? static_cast<float>(rect.Right - rect.Left) / w : 0, 0};
  sprite.YAxis = {0, h > 0 ? static_cast<float>(rect.Bottom - rect.Top) / h : 0};
}

int32_t TThirdSlide::AddLogo(const WideString& fileName, const TImageDrawParams& params, float size,
                             const TPointF& alignment, const TPointF& position) {
  // Returns the index of the new sprite, or -1 when no logo can be shown.
  const int32_t viewHeight = ViewRect.Bottom - ViewRect.Top;
  // A size that is no positive number, or a view without height, shows no logo.
  if (!(std::isfinite(size) && size > 0) || viewHeight <= 0) return -1;
  TOwned<TImage> loaded(FAccessor->LoadImage(fileName));
  if (!loaded || loaded->Width() <= 0 || loaded->Height() <= 0) return -1;
  auto* full = static_cast<TSysBitmap*>(loaded->Store()->GetBitmap(0, nullptr, &TSysBitmap::ClassInfo));
  if (!full) return -1;

  // Halve the picture while it stays at least twice the target: the drawer
  // then scales down by less than 2.
  const double th = size / 100.0 * viewHeight;
  const double tw = static_cast<double>(full->Width()) / full->Height() * th;
  int32_t w = full->Width(), h = full->Height();
  // With a target of 200 x 100, a picture of 1000 x 500 goes to 500 x 250 and then 250 x 125,
  // where twice the target no longer fits. The test for 1 x 1 ends the loop for tiny targets, as
  // rounding up keeps 1 at 1.
  while (2 * tw <= w && 2 * th <= h && (w > 1 || h > 1)) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
  }
  if (w != full->Width() || h != full->Height()) {
    TSysBitmap* copy;
    // Only A8R8G8B8 keeps its alpha channel; other formats are fetched and resized as 24-bit
    // colour.
    if (full->Format() == A8R8G8B8) {
      copy = CreateSysBitmap(w, h, A8R8G8B8);
      ResizeBilinear32(full, copy);
    } else {
      auto* source = static_cast<TSysBitmap*>(loaded->Store()->GetBitmap(0, R8G8B8, &TSysBitmap::ClassInfo));
      copy = CreateSysBitmap(w, h, R8G8B8);
      ResizeBilinear24(source, copy);
    }
    FLogoPicture.Reset(ImageFromBitmap(copy, true, fileName));
    // Not before this point, since full and source come from the store of the loaded picture.
    loaded.Reset();
  } else {
    FLogoPicture.Reset(loaded.Release());
  }

  const TImage* logo = FLogoPicture.Get();
  const int32_t height = RoundToInt32(static_cast<double>(viewHeight) * size / 100);
  // Taken from the rounded height, so both sides follow the same value: a height of 72 and a logo
  // of 250 x 125 give 144, times Scale.
  const int32_t width = RoundToInt32(static_cast<double>(logo->Width()) * height / logo->Height() * Scale);
  FSprites.emplace_back();
  MakeSprite(FSprites.back(), FLogoPicture.Get(), params, PlaceAnchored(position, alignment, ViewRect, height, width));
  // Sprites are known by index, as a growing vector may move them and leave pointers dangling.
  return static_cast<int32_t>(FSprites.size()) - 1;
}

void TThirdSlide::SetPanelPicture(TImage* picture, const TImageDrawParams& params, int32_t& index,
                                  const TRect& rect) {
  // Kept for UpdatePanelFade, which asks for a repaint of this area alone.
  PanelRect = rect;
  // The index goes both ways: -1 asks for a new sprite and receives its number, which the caller
  // passes again to replace the picture.
  if (index == -1) {
    FSprites.emplace_back();
    MakeSprite(FSprites.back(), picture, params, rect);
    index = static_cast<int32_t>(FSprites.size()) - 1;
  } else {
    KX_ASSERT(index >= 0 && index < static_cast<int32_t>(FSprites.size()));
    // The panel's opacity survives a new picture.
    const TImageDrawParams kept =
        PanelSprite >= 0 ? FSprites[static_cast<size_t>(PanelSprite)].Params : params;
    MakeSprite(FSprites[static_cast<size_t>(index)], picture, kept, rect);
  }
  Changed[0] = 1;
  PanelSprite = index;
}

void TThirdSlide::CreateNavPanel(const WideString& fileName, std::vector<WideString> buttons, int32_t hue,
                                 bool showBackground, const TPointF& position, const TPointF& alignment,
                                 float viewScale, bool useVideoScale, double volume, double showDuration) {
  FNavPanel.Reset(New<TNavPanel>());
  TNavPanel* panel = FNavPanel.Get();
  panel->SetButtons(std::move(buttons));
  panel->Hue = hue;
  panel->ShowBackground = showBackground;
  panel->SetLayout(position, alignment, ViewRect, viewScale);
  panel->RepaintRequest = FRepaintRequest;
  panel->IsPlaying = FIsPlaying;
  panel->SeekRequest = FSeekRequest;
  panel->VolumeChange = FVolumeChange;
  panel->SetPicture = TNavSetPictureEvent::Of<&TThirdSlide::SetPanelPicture>(this);
  panel->Accessor = FAccessor;
  // Comes last, when layout, events and accessor are in place for whatever loading needs of them.
  panel->Load(fileName, useVideoScale, volume, showDuration);
}

// --- Dialogs ------------------------------------------------------------------------

bool TThirdSlide::AnyClosing() const {
  return std::any_of(FDialogs.begin(), FDialogs.end(), [](const TDialogEntry& e) { return e.Closing; });
}

void TThirdSlide::OpenDialog(TDrawItem* item) {
  // The overlay takes over the item in every case: it is kept as a dialog or freed here, so the
  // caller must not use it afterwards unless it finds it among the dialogs.
  if (!item) return;
  auto* dialog = dynamic_cast<TZelDialog*>(item);
  if (!dialog) {
    TCommonObject::Free(item);
    return;
  }
  int32_t open = -1;
  FindDialog(dialog->DialogName, open);
  if (open < 0 && !AnyClosing()) {
    // Starts invisible. Restart leaves the fade times to UpdateDialogs, which sets them once the
    // dialog was drawn.
    dialog->FadeLevel = 0;
    TDialogEntry entry;
    entry.Dialog = dialog;
    entry.Fading = entry.Restart = true;
    FDialogs.push_back(entry);
    Changed[0] = 1;
    return;
  }
  // Opening a dialog that is open closes it.
  if (open >= 0) StartCloseDialog(open);
  // Reached for a name already open and for a dialog refused while another is closing; the new
  // object is dropped both times.
  FreeDialog(dialog);
}

void TThirdSlide::StartCloseDialog(int32_t index) {
  // One dialog closes at a time; a request made during that fade is dropped, not queued.
  if (FDialogs.empty() || AnyClosing()) return;
  // An index out of range means the top dialog.
  if (index < 0 || index >= DialogCount()) index = DialogCount() - 1;
  TDialogEntry& e = FDialogs[static_cast<size_t>(index)];
  e.Closing = e.Fading = e.Restart = true;
}

void TThirdSlide::CloseDialog(int32_t index) {
  if (index == -1) index = DialogCount() - 1;
  // Also fails for an empty list, where -1 stays -1. The dialog goes at once without a fade, and
  // the indexes of those above it drop by one.
  KX_ASSERT(index >= 0 && index < DialogCount());
  FreeDialog(FDialogs[static_cast<size_t>(index)].Dialog);
  FDialogs.erase(FDialogs.begin() + index);
  Changed[0] = 1;
}

void TThirdSlide::CloseNavigationDialogs() {
  const TZelDialog* kept = nullptr;
  // The topmost pausing dialog wins, as later entries overwrite earlier ones. It alone fades out;
  // the other pausing dialogs vanish at once.
  for (const TDialogEntry& e : FDialogs)
    if (e.Dialog->Pause) kept = e.Dialog;
  if (!kept) return;
  // Downwards, because CloseDialog shifts the entries behind the removed one.
  for (int32_t i = DialogCount() - 1; i >= 0; --i)
    if (Dialog(i)->Pause && Dialog(i) != kept) CloseDialog(i);
  // Searched anew, since the removals may have changed its index.
  for (int32_t i = 0; i < DialogCount(); ++i)
    if (Dialog(i) == kept) StartCloseDialog(i);
}

TZelDialog* TThirdSlide::TopDialog() const { return FDialogs.empty() ? nullptr : FDialogs.back().Dialog; }

TZelDialog* TThirdSlide::FindDialog(const WideString& name, int32_t& index) const {
  for (int32_t i = 0; i < DialogCount(); ++i)
    if (Dialog(i)->DialogName == name) {
      index = i;
      return Dialog(i);
    }
  index = -1;
  return nullptr;
}

bool TThirdSlide::HasPausingDialog() {
  return std::any_of(FDialogs.begin(), FDialogs.end(), [](const TDialogEntry& e) { return e.Dialog->Pause; });
}

void TThirdSlide::UpdateDialogs() {
  const uint32_t now = Clock();
  for (int32_t i = 0; i < DialogCount();) {
    TDialogEntry& e = FDialogs[static_cast<size_t>(i)];
    // A fade counts from the dialog's first visible frame.
    if (!e.Fading || !e.Drawn) {
      ++i;
      continue;
    }
    // Tested before the level is changed, so a dialog that has just reached 0 stays for one more
    // frame and is removed by a later call. The index stays as it is, because the next entry has
    // moved into this place.
    if (e.Closing && e.Dialog->FadeLevel < 1) {
      CloseDialog(i);
      continue;
    }
    if (e.Restart) {
      e.FadeStart = now;
      e.FadeEnd = now + DialogFadeTime;
      e.Restart = false;
    }
    const double c = TickDiff(now, e.FadeEnd) >= 0 ? 100 : FadeProgress(now, e.FadeStart, e.FadeEnd);
    const float opacity = static_cast<float>(e.Closing ? 100 - c : c);
    // Differences too small to see cause no redraw.
    if (std::fabs(opacity - e.Dialog->FadeLevel) > 0.001f) {
      e.Dialog->FadeLevel = opacity;
      Changed[0] = 1;
    }
    // A closing dialog stays marked as fading; otherwise the loop would skip it and never reach
    // its removal.
    if (!e.Closing && c >= 100) e.Fading = false;
    ++i;
  }
}

// --- Frames -------------------------------------------------------------------------

void TThirdSlide::Update(double showTime) {
  UpdateDialogs();
  if (!FNavPanel) return;
  FNavPanel->Update(showTime);
  // Without HideNavBar the panel keeps the opacity it was created with.
  if (HideNavBar) UpdatePanelFade();
}

void TThirdSlide::UpdatePanelFade() {
  const uint32_t now = Clock();
  // The progress of the running fade in percent; 100 when none is running.
  double d = 100;
  if (TickDiff(now, NavFadeEnd) < 0 && TickDiff(NavFadeStart, NavFadeEnd) < 0)
    d = FadeProgress(now, NavFadeStart, NavFadeEnd);
  // A mouse resting on the panel keeps it from being hidden.
  if (FNavPanel->MouseOver) FDetector->SetIdle(false);
  if (FDetector->IsIdle() != NavHidden) {
    // The new fade starts from the opacity the running one reached.
    const int32_t t = NavHidden ? FadeInTime : FadeOutTime;
    NavHidden = !NavHidden;
    // The times are set back so that the opacity does not jump. If a fade-out is at d = 25
    // (opacity 75) and fading in takes 500 ms, the end is now + 125 and the start now - 375, which
    // is again 75 %. After a finished fade d is 100 and the new one runs its full time.
    NavFadeEnd = now + static_cast<uint32_t>(RoundToInt32(d * t / 100));
    NavFadeStart = NavFadeEnd - static_cast<uint32_t>(t);
    return;
  }
  // NavHidden names the state the fade leads to, so while hiding the progress counts down from
  // 100.
  NavOpacity = static_cast<float>(NavHidden ? 100 - d : d);
  if (PanelSprite < 0) return;
  TImageDrawParams& params = FSprites[static_cast<size_t>(PanelSprite)].Params;
  if (std::fabs(params.Opacity - NavOpacity) <= 0.001f) return;
  params.Opacity = NavOpacity;
  Changed[0] = 1;
  if (FRepaintRequest) FRepaintRequest(PanelRect);
}

void TThirdSlide::Draw(TDeviceDrawer* drawer) {
  for (TDialogEntry& e : FDialogs) {
    drawer->Draw(e.Dialog);
    // Lets UpdateDialogs start the fade, so a slow first frame does not use up part of it.
    e.Drawn = true;
  }
  for (int32_t i = 0; i < static_cast<int32_t>(FSprites.size()); ++i) {
    const TSprite& s = FSprites[static_cast<size_t>(i)];
    if (!s.Picture || (i == PanelSprite && HidePanelSprite) || (i == LogoSprite && HideLogo)) continue;
    drawer->DrawImage(s.Picture, {s.Position.X, s.Position.Y, 0}, s.Offset, {s.XAxis.X, s.XAxis.Y, 0},
                      {s.YAxis.X, s.YAxis.Y, 0}, s.Params);
  }
  // Everything set so far is in this frame; only later changes ask for another.
  Changed[0] = Changed[1] = 0;
}

bool TThirdSlide::MouseEvent(uint8_t state, int32_t x, int32_t y, int32_t kind, int32_t button,
                             TZelObject*& hitObject, WideString& actionText, TZelActionInfo& action) {
  hitObject = nullptr;
  actionText.clear();
  action = TZelActionInfo();
  KX_ASSERT(kind >= 0 && kind <= 3);
  // Kinds 0, 1 and 2 are move, button down and button up. Kind 3 goes neither to dialogs nor to
  // the panel, but its position still reaches the detector.
  if (kind != 3)
    for (int32_t i = DialogCount() - 1; i >= 0; --i) {
      TZelDialog* dialog = Dialog(i);
      // A fresh text for each dialog: what one without a hit wrote is not passed on.
      WideString text;
      TZelObject* hit = dialog->MouseEvent(state, static_cast<float>(x), static_cast<float>(y), text, kind, button);
      if (dialog->IsChanged()) Changed[1] = 1;
      if (hit) {
        hitObject = hit;
        actionText = text;
        break;
      }
    }
  FDetector->MouseAt(x, y);
  if (FNavPanel && kind != 3) {
    TZelActionInfo panelAction;
    if (kind == 0)
      panelAction = FNavPanel->MouseMove(state, x, y);
    else if (kind == 1)
      panelAction = FNavPanel->MouseDown(button, state, x, y);
    else
      panelAction = FNavPanel->MouseUp(button, state, x, y);
    // An action of the panel takes precedence and discards a dialog's hit.
    if (panelAction.Kind != akNone) {
      action = panelAction;
      hitObject = nullptr;
      actionText.clear();
    }
  }
  // The mouse over the panel counts as handled even without an action, so the caller can keep the
  // event from what lies below.
  return hitObject || (FNavPanel && FNavPanel->MouseOver) || action.Kind != akNone;
}

bool TThirdSlide::MouseEvent(uint8_t state, int32_t x, int32_t y, int32_t kind, int32_t button,
                             TZelObject*& hitObject, TZelActionInfo& action) {
  WideString text;
  const bool handled = MouseEvent(state, x, y, kind, button, hitObject, text, action);
  // The panel's action stands; a dialog's text is parsed only when there is none and a parser is
  // set.
  if (action.Kind == akNone && !text.empty() && ActionTextParser) action = ActionTextParser(text);
  return handled;
}

int32_t TThirdSlide::GetNavState() {
  // 0 means no panel or an idle mouse, 1 an active mouse elsewhere, 2 the mouse over the panel.
  if (!FNavPanel || FDetector->IsIdle()) return 0;
  return FNavPanel->MouseOver ? 2 : 1;
}

// --- Building -----------------------------------------------------------------------

TThirdSlide* BuildOverlay(TFileAccessor* accessor, TIniStorage* settings, const TRect& viewRect, bool logoOnly,
                          TNavBarSeekEvent seekRequest, TNavBarVolumeEvent volumeChange,
                          TNavBarIsPlayingEvent isPlaying, TNavRepaintEvent repaintRequest, const TSize& referenceSize,
                          double volume, double showDuration) {
  KX_ASSERT(accessor);
  // Owned until Release, so an exception while reading settings or loading pictures frees the
  // half-built overlay.
  TOwned<TThirdSlide> overlay(New<TThirdSlide>(accessor, repaintRequest, isPlaying, seekRequest, volumeChange));
  TThirdSlide* o = overlay.Get();
  const int32_t viewWidth = viewRect.Right - viewRect.Left;
  // A view 960 wide for a reference of 1920 gives 0.5; without a reference width nothing is
  // scaled.
  o->Scale = referenceSize.Width > 0 ? static_cast<float>(viewWidth) / referenceSize.Width : 1;
  o->ViewRect = viewRect;
  const TIniSection* main = settings ? settings->FindSection(u"main") : nullptr;
  // Without settings the result is an empty overlay, not null, so dialogs can still be opened on
  // it.
  if (!main) return overlay.Release();

  const WideString logo = main->ReadString(u"opt_logo_fn", WideString());
  if (!logo.empty() && IniReadBool(main, u"opt_logo", false)) {
    const int32_t code = LogoAnchorCode(IniReadInteger(main, u"opt_logo_pos", 0));
    TImageDrawParams params = DefaultImageDrawParams;
    params.Opacity = static_cast<float>(IniReadFloat(main, u"opt_logo_opacity", 100));
    TPointF position, alignment;
    GetAnchorPoints(code, static_cast<float>(IniReadFloat(main, u"opt_logo_offset", 0)), position, alignment);
    // When the logo cannot be loaded this is -1, which matches no sprite in Draw.
    o->LogoSprite = o->AddLogo(logo, params, static_cast<float>(IniReadFloat(main, u"opt_logo_size", 10)),
                               alignment, position);
  }
  if (logoOnly || !IniReadBool(main, u"opt_fcp", false)) return overlay.Release();

  const WideString iniFile = main->ReadString(u"opt_nav_inifile", WideString());
  const bool showBackground = IniReadBool(main, u"opt_nav_showbg", false);
  const int32_t hue = IniReadInteger(main, u"opt_nav_hue", 0);
  const float viewScale = static_cast<float>(IniReadFloat(main, u"opt_nav_viewscale", 10));
  const bool useVideoScale = IniReadBool(main, u"opt_nav_usevideoscale", false);
  const float offset = static_cast<float>(IniReadFloat(main, u"opt_nav_offset", 0));
  const int32_t anchor = IniReadEnumNoCase(main, u"opt_cp", AnchorNames, 8);
  // A negative count gives no buttons, and a large one stops at MaxNavButtons. The keys are
  // numbered from 1.
  const int32_t count = std::clamp(IniReadInteger(main, u"opt_newnavbuttons_count", 0), 0, MaxNavButtons);
  std::vector<WideString> buttons;
  for (int32_t n = 1; n <= count; ++n) buttons.push_back(main->ReadString(u"opt_newnavbutton" + IntToStrW(n), {}));
  TPointF position, alignment;
  GetAnchorPoints(anchor, offset, position, alignment);

  o->HideNavBar = IniReadBool(main, u"opt_hidenavbar", false);
  o->HideOnStartup = IniReadBool(main, u"opt_nav_hideonstartup", false);
  o->NavHidden = o->HideNavBar && o->HideOnStartup;
  o->Detector()->IdleTime =
      SaturateToInt32(static_cast<int64_t>(IniReadInteger(main, u"opt_nav_hideinterval", 0)) * 1000);
  // Without hiding on startup the idle time counts from the first question,
  // not from the clock's origin (which would hide the panel at once).
  o->Detector()->SetIdle(o->HideOnStartup);
  o->FadeOutTime = IniReadInteger(main, u"opt_nav_hidefadeout", 1000);
  o->FadeInTime = IniReadInteger(main, u"opt_nav_fadein", 500);
  // Must agree with NavHidden, as if the fade to that state were already over.
  o->NavOpacity = o->NavHidden ? 0 : 100;

  o->CreateNavPanel(iniFile, std::move(buttons), hue, showBackground, position, alignment, viewScale, useVideoScale,
                    volume, showDuration);
  return overlay.Release();
}

// --- The engine's overlay -------------------------------------------------------------

void TOverlayEngineLink::SeekRequest(TCustomNavBar* /*bar*/, double ms) {
  // The engine's callbacks are optional: a request without one is dropped.
  if (Seek) Seek(ms);
}

void TOverlayEngineLink::VolumeRequest(TCustomNavBar* /*bar*/, double volume) {
  if (VolumeChange) VolumeChange(static_cast<float>(volume));
}

// Without a callback the show counts as not playing.
bool TOverlayEngineLink::PlayingQuery(TCustomNavBar* /*bar*/) { return IsPlaying && IsPlaying(); }

namespace {

TEngineOverlay* BuildEngineOverlay(const TOverlayRequest& request) {
  if (!request.Accessor) return nullptr;
  auto link = std::make_unique<TOverlayEngineLink>();
  link->Seek = request.Seek;
  link->VolumeChange = request.VolumeChange;
  link->IsPlaying = request.IsPlaying;
  // The events hold this plain pointer. It stays valid when the unique_ptr is moved, as the link
  // itself does not move.
  TOverlayEngineLink* l = link.get();
  TThirdSlide* overlay =
      BuildOverlay(request.Accessor, request.Settings, request.ViewRect, request.LogoOnly,
                   TNavBarSeekEvent::Of<&TOverlayEngineLink::SeekRequest>(l),
                   TNavBarVolumeEvent::Of<&TOverlayEngineLink::VolumeRequest>(l),
                   TNavBarIsPlayingEvent::Of<&TOverlayEngineLink::PlayingQuery>(l), request.Repaint,
                   request.ReferenceSize, request.Volume, static_cast<double>(request.DurationMs));
  // The overlay must own the link, because its panel calls through it for as long as it lives.
  overlay->AdoptEngineLink(std::move(link));
  return overlay;
}

}  // namespace

void ZelThirdSlide3Initialize() { OverlayBuilder = BuildEngineOverlay; }

void ZelThirdSlide3Finalize() {
  // Cleared only while it is still this builder, so one installed later by other code stays.
  if (OverlayBuilder == BuildEngineOverlay) OverlayBuilder = nullptr;
}
