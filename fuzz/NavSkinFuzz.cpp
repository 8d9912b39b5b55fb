// Any panel settings and skin text loaded by a navigation panel over the
// tests' host, whose two pictures "a.bmp" (16 x 8, with alpha) and "b.bmp"
// (5 x 3, opaque) the skin may name, with the buttons, the hue and the
// background switch chosen by the input's first bytes; then a mouse sequence
// from the input through the panel, the bar's updates and redraws: no crash,
// no overrun, no hang.
//
// Input: byte 0 the switches (bit 0 the background, bit 1 playing, bits 2..7
// the hue in steps of 12 degrees from -360), byte 1 the shown-button mask
// over the seven names, byte 2 the number of mouse events n (at most 32),
// then n events of 3 bytes (kind and button, x, y on a 256 x 192 view), then
// the settings text.
//
// Checked against second paths: the bar's picture drawn piece by piece (each
// redraw only over its dirty rectangle) equals the same bar drawn whole in one
// redraw; every redraw leaves the pixels outside the rectangle it reports
// alone; the layout's sums (the bar's size, the buttons' places) agree with
// the cells and buttons; an action is one of the buttons' kinds or the
// panel's own.
#include <cstdint>
#include <cstdio>
#include <string>
#include <cstring>
#include <vector>

#include "NavBar2.h"
#include "VideoNavBar.h"
#include "ZelNavigationPanel3.h"
#include "kxFakeNavBar.h"
#include "kxFuzzSettings.h"
#include "kxTestHost.h"
#include "qpUnits.h"

namespace {

TTestHost* Host = nullptr;          // for the whole run
TFakePanelScreen* Screen = nullptr;  // the panel asks the screen for its scale

const char16_t* const Names[7] = {u"home", u"backward", u"forward", u"pause", u"print", u"help", u"exit"};

std::vector<uint32_t> Pixels(const TSysBitmap* b) {
  std::vector<uint32_t> pixels;
  for (int32_t y = 0; y < b->Height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(b->ScanLine(y));
    pixels.insert(pixels.end(), row, row + b->Width());
  }
  return pixels;
}

bool Inside(const TRect& r, int32_t x, int32_t y) { return r.Left <= x && x < r.Right && r.Top <= y && y < r.Bottom; }

// Records what the bar reports and checks that nothing outside it changed.
struct TWatch {
  TNavBar* Bar = nullptr;
  TNavPanel* Panel = nullptr;
  std::vector<uint32_t> Before;
  TSize BeforeSize;

  void Snapshot() {
    const TSysBitmap* b = Bar->Bitmap();
    BeforeSize = Bar->BitmapSize();
    Before = b ? Pixels(b) : std::vector<uint32_t>();
  }
  void Changed(TCustomNavBar* bar, const TRect& rect) {
    const TSysBitmap* b = bar->Bitmap();
    Check(b != nullptr);
    if (BeforeSize == bar->BitmapSize()) {
      const std::vector<uint32_t> after = Pixels(b);
      for (int32_t y = 0; y < b->Height(); ++y)
        for (int32_t x = 0; x < b->Width(); ++x)
          if (!Inside(rect, x, y)) Check(after[y * b->Width() + x] == Before[y * b->Width() + x]);
    }
    Panel->OnBarChanged(bar, rect);
    Snapshot();
  }
};

void CheckLayout(TNavBar* bar) {
  if (bar->ColsCount * bar->RowsCount == 0 || !bar->Cells()->GetCell(bar->ObjectCol, bar->ObjectRow)) return;
  int64_t width = 0, height = 0;
  for (int32_t col = 1; col <= bar->ColsCount; ++col) width += bar->Cells()->GetCell(col, 1)->Width;
  for (int32_t row = 1; row <= bar->RowsCount; ++row) height += bar->Cells()->GetCell(1, row)->Height;
  Check(width == bar->BarWidth && height == bar->BarHeight);
  const TNavCell* home = bar->Cells()->GetCell(bar->ObjectCol, bar->ObjectRow);
  int64_t left = static_cast<int64_t>(home->X) + bar->LeftOffset;
  for (int32_t i = 0; i < bar->Objects()->Count; ++i) {
    const TNavObject* o = bar->Objects()->GetObject(i);
    Check(o->Left == left && o->Top == static_cast<int64_t>(home->Y) + bar->TopOffset);
    left += static_cast<int64_t>(o->Width) + o->Space;
  }
}

bool Playing = true;
bool IsPlaying(void*, TCustomNavBar*) { return Playing; }

constexpr double ShowDuration = 60000;
void CheckSeek(void*, TCustomNavBar*, double ms) { Check(ms >= 0 && ms <= ShowDuration); }
void CheckVolume(void*, TCustomNavBar*, double value) { Check(value >= 0 && value <= 1); }

// The digits of "MM:SS / MM:SS" (with hours "HH:MM:SS / HH:MM:SS") printed.
std::vector<int32_t> PrintedDigits(int64_t position, int64_t duration, bool hours) {
  char text[64];
  auto part = [&](char* at, size_t room, int64_t s) {
    return hours ? std::snprintf(at, room, "%02d:%02d:%02d", static_cast<int>(s / 3600 % 100),
                                 static_cast<int>(s / 60 % 60), static_cast<int>(s % 60))
                 : std::snprintf(at, room, "%02d:%02d", static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  };
  int n = part(text, sizeof(text), position);
  n += std::snprintf(text + n, sizeof(text) - static_cast<size_t>(n), "/");
  part(text + n, sizeof(text) - static_cast<size_t>(n), duration);
  std::vector<int32_t> digits;
  for (const char* c = text; *c; ++c) digits.push_back(*c == ':' ? DigitColon : *c == '/' ? DigitSlash : *c - '0');
  return digits;
}

void CheckVideoBar(TVideoNavBar* bar, TNavPanel* panel, const uint8_t* mouse, size_t events) {
  for (size_t e = 0; e < events; ++e) {
    const uint8_t kind = mouse[e * 3] % 3;
    const int32_t x = mouse[e * 3 + 1], y = mouse[e * 3 + 2] % 192;
    if (kind == 0) panel->MouseMove(0, x, y);
    if (kind == 1) panel->MouseDown(1, 0, x, y);
    if (kind == 2) panel->MouseUp(1, 0, x, y);
    if (mouse[e * 3] & 0x40) panel->Update(e * 7919.0);
    const TVideoNavBar::TLayout l = bar->Layout();
    if (l.TrackRight - l.TrackLeft > l.Sw) {
      const int32_t slider = bar->TrackSliderX();
      Check(slider >= l.TrackLeft + l.Sw / 2 && slider <= l.TrackRight - l.Sw / 2 + 1);
    }
  }
  const double p = ShownPosition(bar->Position, bar->Duration);
  const int64_t seconds = static_cast<int64_t>(p / 1000), total = static_cast<int64_t>(bar->Duration / 1000);
  Check(TimeTextDigits(p, bar->Duration, bar->ShowHours) == PrintedDigits(seconds, total, bar->ShowHours));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  SetAssertHandler(FuzzAssertion);
  Screen = new TFakePanelScreen();
  Host = new TTestHost({256, 192});
  Host->AddPicture(u"skin/a.bmp", 16, 8, A8R8G8B8,
                   [](int32_t x, int32_t y) { return (static_cast<uint32_t>(x * 16) << 24) | (x * 977u + y * 131u); });
  Host->AddPicture(u"skin/b.bmp", 5, 3, A8R8G8B8, [](int32_t x, int32_t y) { return 0xFF000000u | (x * 40u + y * 7u); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 64 * 1024) return 0;
  const uint8_t switches = data[0], shown = data[1];
  const size_t events = data[2] % 33;
  if (size < 3 + events * 3) return 0;
  const uint8_t* mouse = data + 3;
  const uint8_t* text = mouse + events * 3;
  const size_t textSize = size - 3 - events * 3;

  Host->Source()->Files[u"skin/panel.ini"] = TBytes(text, text + textSize);
  TOwned<TNavPanel> panel(New<TNavPanel>());
  panel->Accessor = Host->Host->Accessor();
  panel->ShowBackground = switches & 1;
  panel->Hue = (switches >> 2) * 12 - 360;
  Playing = switches & 2;
  panel->IsPlaying = TNavBarIsPlayingEvent(&IsPlaying, nullptr);
  panel->SeekRequest = TNavBarSeekEvent(&CheckSeek, nullptr);
  panel->VolumeChange = TNavBarVolumeEvent(&CheckVolume, nullptr);
  std::vector<WideString> buttons;
  for (int32_t i = 0; i < 7; ++i)
    if (shown & (1 << i)) buttons.push_back(Names[i]);
  panel->SetButtons(buttons);
  panel->SetLayout({0, 100}, {0, 100}, {0, 0, 256, 192}, 25);
  TImage* shownPicture = nullptr;
  int32_t sprites = 0;
  auto setPicture = [&](TImage* picture, const TImageDrawParams&, int32_t& index, const TRect&) {
    shownPicture = picture;
    if (index == -1) index = sprites++;
  };
  using TSetter = decltype(setPicture);
  panel->SetPicture = TNavSetPictureEvent(
      [](void* f, TImage* p, const TImageDrawParams& d, int32_t& i, const TRect& r) { (*static_cast<TSetter*>(f))(p, d, i, r); },
      &setPicture);

  try {
    panel->Load(u"skin/panel.ini", false, 0.5, ShowDuration);
  } catch (const EAbort&) {
    // The panel lets assertions through by design; the one input may raise is
    // that of text which is no UTF-8 (any other has stopped the run).
    return 0;
  }
  if (auto* video = dynamic_cast<TVideoNavBar*>(panel->Bar())) {
    CheckVideoBar(video, panel.Get(), mouse, events);
    return 0;
  }
  auto* bar = dynamic_cast<TNavBar*>(panel->Bar());
  if (!bar) return 0;
  CheckLayout(bar);
  Check(sprites <= 1);
  if (bar->Bitmap()) Check(bar->BitmapSize() == (TSize{bar->BarWidth, bar->BarHeight}));

  TWatch watch;
  watch.Bar = bar;
  watch.Panel = panel.Get();
  watch.Snapshot();
  bar->OnChanged = TNavBarChangedEvent::Of<&TWatch::Changed>(&watch);
  for (size_t e = 0; e < events; ++e) {
    const uint8_t kind = mouse[e * 3] % 3, button = 1 + (mouse[e * 3] >> 2) % 2;
    const int32_t x = mouse[e * 3 + 1], y = mouse[e * 3 + 2] % 192;
    const uint8_t state = (mouse[e * 3] & 0x80) ? 16 : 0;
    TZelActionInfo action;
    if (kind == 0) action = panel->MouseMove(state, x, y);
    if (kind == 1) action = panel->MouseDown(button, state, x, y);
    if (kind == 2) action = panel->MouseUp(button, state, x, y);
    Check(action.Kind <= akGotoSlide || action.Kind == akNavPanel);
    if (mouse[e * 3] & 0x40) {
      Playing = !Playing;
      panel->Update(e * 40.0);
    }
  }
  if (bar->Bitmap() && bar->BarWidth > 0 && bar->BarHeight > 0) {
    Check(shownPicture == panel->PanelPicture());
    // The whole bar drawn again in one pass gives the picture drawn piece by piece.
    const std::vector<uint32_t> pieces = Pixels(bar->Bitmap());
    bar->Invalidate({0, 0, bar->BarWidth, bar->BarHeight});
    bar->Redraw();
    Check(Pixels(bar->Bitmap()) == pieces);
  }
  return 0;
}
