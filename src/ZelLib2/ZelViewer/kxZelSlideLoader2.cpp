/*
 * Prepares a show's slides for playback and reports the screen settings stored with the show. A
 * producer and a cache are built around one shared clock; each Step refills the cache for the
 * clock's current time, and when the cached window changes, HandOver passes the containers to the
 * target queue. Window mode, caption, border and size come from the source's main section.
 */
#include "kxZelSlideLoader2.h"

#include "kxIniFile.h"
#include "kxIniStorage.h"
#include "kxScreen.h"
#include "kxZelSource2.h"
#include "qpTime.h"

namespace {

TSize ScreenSizeOrNone() {
  TScreenSystem* screen = CurrentScreenSystem();
  if (!screen) return {};
  const TPoint size = screen->GetScreenSize();
  return {size.X, size.Y};
}

WideString ReadText(const TIniSection* section, const WideString& key, const WideString& defaultValue) {
  return section ? section->ReadString(key, defaultValue) : defaultValue;
}

}  // namespace

TZelSlideLoader::TZelSlideLoader(TZelSource* source, int32_t depth, bool ownsSource)
    : FSource(source), FOwnsSource(ownsSource), FSettings(nullptr) {
  KX_ASSERT(source);
  FSettings = source->Settings();
  Caption = u"ZelShow";
  WithBorder = false;
  WindowSize = ScreenSizeOrNone();
  FClock = MakeRef<TTiming>();
  auto* producer = New<TSlideProducer>(source, false);
  producer->CurrentTiming = FClock;
  FCache = New<TSlideCache>(producer, depth, true);
  FCache->OnWindowChanged = TWindowChangedEvent::Of<&TZelSlideLoader::HandOver>(this);
  ReadSettings();
}

void TZelSlideLoader::ReadSettings() {
  const TIniSection* main = FSource->Main();
  Caption = ReadText(main, u"projectname", u"ZelShow");
  FScreenMode = IniReadInteger(main, u"opt_scr_full", ScreenModeFull);
  if (FScreenMode == ScreenModeWindow) {
    WithBorder = !IniReadBool(main, u"opt_withoutborder", true);
    // Falls back to the project name read above. When opt_withoutborder is missing, its default of
    // true means no border, and WindowMode gives 2.
    if (WithBorder) Caption = ReadText(main, u"opt_scr_caption", Caption);
  }
  if (FScreenMode == ScreenModeWindow || FScreenMode == ScreenModeSizedWindow) {
    WindowSize = ReadScreenSize(main, {640, 480});
  } else {
    WindowSize = ScreenSizeOrNone();
  }
}

void TZelSlideLoader::Dispose() {
  StopThread();  // the thread refills the cache
  FreeAndNil(FCache);
  // Freed after the cache, whose producer was built on this source.
  if (FOwnsSource) Free(FSource);
  FSource = nullptr;
  FClock.Reset();
  TSlideShowParams::Dispose();
}

int32_t TZelSlideLoader::WindowMode() const {
  if (FScreenMode == ScreenModeFull) return 0;
  // ReadSettings turns the border on only for ScreenModeWindow, so ScreenModeSizedWindow comes out
  // as 2.
  return WithBorder ? 1 : 2;
}

bool TZelSlideLoader::PreferDirect3D() const {
  return IniReadBool(FSource->Main(), u"opt_scr_acceleration", true);
}

void TZelSlideLoader::SetScreen(bool cover) { FCache->Producer()->SetScreen(WindowSize, cover, 100, 100); }

TRect TZelSlideLoader::GetViewRect() const { return FCache->Producer()->GetViewRect(); }

void TZelSlideLoader::Step() {
  FCache->Refill(FClock->GetCurrentTime());
  // Keeps repeated steps from spinning, at roughly 100 a second or fewer.
  SleepMs(10);
}

void TZelSlideLoader::HandOver(TDrawContainer* const* containers, int32_t highIndex, int32_t count) {
  TThreadEventList* target = TargetQueue;
  if (!target) return;
  // Freed when this method returns, so the receiver has to finish with the data inside the call.
  TOwned<TSlideData> data(New<TSlideData>(containers, highIndex, count));
  if (DirectDispatch) {
    target->Fire(this, EventCode, data.Get());
  } else {
    // Returns once the engine has handled it, or at once when its queue is closed.
    target->SendEvent(EventCode, data.Get());
  }
}
