// A slide host for the tests, fuzz targets and benchmarks of slides and their
// objects: over a fake file source (files held in memory) whose pictures a
// test makes by name - a callback registered before the host's answers the
// names of Pictures with a new picture of the bitmap its maker returns - and
// a camera that looks at the centre of a window of the slide's size.
#pragma once

#include <atomic>
#include <functional>
#include <map>

#include "SysBitmap.h"
#include "kxFakeFileSource.h"
#include "kxZelSlide.h"
#include "kxZelSlideHost.h"

class TTestHost {
public:
  explicit TTestHost(TSize window = {640, 480}) : Window(window), FSource(MakeRef<TFakeFileSource>()) {
    FPictures.Reset(FSource->AddImageCallback(MakeTestPicture, this));
    Host = New<TZelSlideHost>(
        New<TFileAccessor>(FSource.Get()), [this](const WideString& name) { return Block ? Block(name) : nullptr; },
        [this] { return TPoint3F{Window.Width / 2.0f, Window.Height / 2.0f, -static_cast<float>(Window.Height)}; },
        [this] { return Window; }, WideString(), true);
  }
  ~TTestHost() {
    Free(Host);
    FPictures.Reset();
  }
  TTestHost(const TTestHost&) = delete;
  TTestHost& operator=(const TTestHost&) = delete;

  TFakeFileSource* Source() { return FSource.Get(); }
  // The picture of a name through the host's accessor (the image cache), owned by the caller.
  TImage* Load(const WideString& name) { return Host->Accessor()->LoadImage(name); }

  // A slide of the window's size centred in it, showing from 0 on (the caller frees it).
  TZelSlide* NewSlide() {
    auto* slide = New<TZelSlide>(Host, 0);
    slide->Width = Window.Width;
    slide->Height = Window.Height;
    slide->BaseOrigin = {Window.Width / 2.0f, Window.Height / 2.0f};
    slide->NextEffectBegin = 1e9;
    return slide;
  }

  // A picture of the size whose pixel (x, y) is pixel(x, y), in the format.
  void AddPicture(const WideString& name, int32_t width, int32_t height, TCommonPixelFormat* format,
                  std::function<uint32_t(int32_t x, int32_t y)> pixel) {
    Pictures[name] = [=] {
      TSysBitmap* b = CreateSysBitmap(width, height, format);
      const int32_t bpp = format->BytesPerPixel();
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
          const uint32_t v = pixel(x, y);
          for (int32_t k = 0; k < bpp; ++k) b->ScanLine(y)[x * bpp + k] = static_cast<uint8_t>(v >> (8 * k));
        }
      return b;
    };
  }

  TSize Window;
  TZelSlideHost* Host = nullptr;
  std::function<TCommonIniSection*(const WideString&)> Block;
  // Set before the pictures are asked for.
  std::map<WideString, std::function<TSysBitmap*()>> Pictures;
  std::atomic<int32_t> PicturesMade{0};

private:
  static TImage* MakeTestPicture(void* self, TFileSource*, const WideString& name) {
    auto* host = static_cast<TTestHost*>(self);
    auto found = host->Pictures.find(name);
    if (found == host->Pictures.end()) return nullptr;
    ++host->PicturesMade;
    return ImageFromBitmap(found->second(), true, name);
  }

  TRef<TFakeFileSource> FSource;
  TOwned<TCallbackHandle> FPictures;
};
