#include "ButtonGenerator2.h"

#include <algorithm>
#include <array>

#include "SysBitmap.h"
#include "kxHSL.h"
#include "kxHashLists.h"
#include "kxIniFile.h"
#include "kxLog.h"
#include "kxUTF8.h"
#include "qpStringUtils.h"

TPartPictureCache* PartPictureCache = nullptr;

// --- Names ---------------------------------------------------------------------------

WideString FormatButtonName(const WideString& skinName, uint8_t state, int32_t width, int32_t hue,
                            int32_t saturation, int32_t lightness) {
  WideString name = ButtonNamePrefix;
  name += skinName;
  for (int64_t field : {int64_t{state}, int64_t{width}, int64_t{hue}, int64_t{saturation}, int64_t{lightness}}) {
    name += u':';
    name += IntToStrW(field);
  }
  return name;
}

namespace {

constexpr size_t ButtonPrefixLength = std::char_traits<char16_t>::length(ButtonNamePrefix);

// The end of the skin name: the first colon that is not a drive's.
size_t SkinNameEnd(const WideString& name, size_t from) {
  for (size_t p = name.find(u':', from); p != WideString::npos; p = name.find(u':', p + 1))
    if (p + 1 >= name.size() || (name[p + 1] != u'\\' && name[p + 1] != u'/')) return p;
  return name.size();
}

int32_t IntegerField(std::u16string_view field) {
  int32_t value = 0;
  return TryStrToIntW(field, value) == 0 ? value : 0;
}

}  // namespace

bool ParseButtonName(const WideString& name, TButtonName& fields) {
  fields = {};
  if (!StartsTextW(name, ButtonNamePrefix)) return false;  // case ignored, as the image cache keys names
  size_t end = SkinNameEnd(name, ButtonPrefixLength);
  fields.SkinName = name.substr(ButtonPrefixLength, end - ButtonPrefixLength);
  int32_t* const numbers[] = {&fields.State, &fields.Width, &fields.Hue, &fields.Saturation, &fields.Lightness};
  for (int32_t* number : numbers) {
    if (end >= name.size()) break;
    const size_t start = end + 1;
    end = std::min(name.find(u':', start), name.size());
    *number = IntegerField(std::u16string_view(name).substr(start, end - start));
  }
  return true;
}

bool ButtonNameInRange(const TButtonName& fields) {
  return fields.State >= 0 && fields.State <= 255 && fields.Width >= 1 && fields.Width <= MaxBitmapPixels;
}

// --- Drawing -------------------------------------------------------------------------

namespace {

// The parts in drawing order: later ones overwrite earlier ones.
constexpr std::array<TButtonPart, ButtonPartCount> DrawingOrder = {
    bpCenter, bpTop, bpBottom, bpLeft, bpRight, bpLeftTop, bpRightTop, bpRightBottom, bpLeftBottom};

// Where a part goes: canvas columns X0..X1 - 1 reading source column SourceX
// (Stretch) or x + DX, and canvas rows Y0..Y1 - 1 reading source row y + DY.
// In 64 bits: every field of the skin may be any 32-bit value.
struct TPartPlacement {
  int64_t X0 = 0, X1 = 0, DX = 0, SourceX = 0;
  bool Stretch = false;
  int64_t Y0 = 0, Y1 = 0, DY = 0;
};

// The inner rectangle of the canvas: between the left, top, right and bottom parts.
struct TInner {
  int64_t Left, Top, Right, Bottom;
};

TInner InnerRect(const TBtnIniFile& skin, int32_t state, int64_t width, int64_t height) {
  const TBtnIniString& right = skin.Part(state, bpRight);
  const TBtnIniString& bottom = skin.Part(state, bpBottom);
  return {skin.Part(state, bpLeft).Right, skin.Part(state, bpTop).Bottom,
          width - (int64_t{right.Right} - right.Left), height - (int64_t{bottom.Bottom} - bottom.Top)};
}

TPartPlacement PlacePart(TButtonPart part, const TBtnIniString& p, const TInner& r) {
  TPartPlacement at;
  const int64_t w = int64_t{p.Right} - p.Left, h = int64_t{p.Bottom} - p.Top;
  // Columns: stretched over the inner width, at the part's own place, or after the inner right edge.
  switch (part) {
    case bpCenter:
    case bpTop:
    case bpBottom:
      at.X0 = r.Left, at.X1 = r.Right, at.Stretch = true, at.SourceX = p.Left;
      break;
    case bpLeft:
    case bpLeftTop:
    case bpLeftBottom:
      at.X0 = p.Left, at.X1 = p.Right;
      break;
    default:  // bpRight, bpRightTop, bpRightBottom
      at.X0 = r.Right, at.X1 = r.Right + w, at.DX = int64_t{p.Left} - r.Right;
      break;
  }
  // Rows: over the inner height, at the part's own place, or after the inner bottom edge.
  switch (part) {
    case bpCenter:
    case bpLeft:
    case bpRight:
      at.Y0 = r.Top, at.Y1 = r.Bottom;
      break;
    case bpTop:
    case bpLeftTop:
    case bpRightTop:
      at.Y0 = p.Top, at.Y1 = p.Bottom;
      break;
    default:  // bpBottom, bpRightBottom, bpLeftBottom
      at.Y0 = r.Bottom, at.Y1 = r.Bottom + h, at.DY = int64_t{p.Top} - r.Bottom;
      break;
  }
  return at;
}

// A range [from, to) cut to [lo, hi).
void ClipRange(int64_t& from, int64_t& to, int64_t lo, int64_t hi) {
  from = std::max(from, lo);
  to = std::min(to, hi);
}

}  // namespace

TButtonProducer::TButtonProducer(const WideString& skinName)
    : FSkinName(skinName), FTextProducer(New<TTextProducer>()) {}

void TButtonProducer::Dispose() {
  FTextProducer.Reset();
  TCommonObject::Dispose();
}

void TButtonProducer::LoadSkin(TStream* stream, const WideString& skinName) {
  TOwned<TIniFile> ini(New<TIniFile>());
  ini->LoadFromStream(stream);
  FSkinName = skinName;
  ReadSkin(*ini);
}

void TButtonProducer::ReadSkin(const TIniStorage& ini) {
  FSkin = ReadBtnIniFile(ini);
  FSkinLoaded = true;
}

TImage* TButtonProducer::Produce(uint8_t state, int32_t width, int32_t hue, int32_t saturation,
                                 int32_t lightness) {
  if (!PartPictureCache) return ErrorPicture(u"FileOpenError");
  return Render(state, width, hue, saturation, lightness);
}

bool TButtonProducer::Stopped() {
  bool stop = false;
  if (OnProgress) OnProgress(this, stop);
  return stop;
}

TImage* TButtonProducer::Render(int32_t state, int32_t width, int32_t hue, int32_t saturation,
                                int32_t lightness) {
  // Every part's picture first, in drawing order: the first that is missing
  // or of another size than the skin names the error picture.
  std::array<TOwned<TImage>, ButtonPartCount> pictures;
  std::array<TSysBitmap*, ButtonPartCount> sources{};
  static const TBtnIniString NoPart;
  auto partOf = [&](TButtonPart part) -> const TBtnIniString& {
    return state >= 0 && state < ButtonStateCount ? FSkin.Part(state, part) : NoPart;
  };
  for (TButtonPart part : DrawingOrder) {
    const WideString& file = partOf(part).FileName;
    const WideString partName = FSkinName + u"\\" + file;
    TSysBitmap* bitmap = nullptr;
    try {
      TOwned<TImage>& picture = pictures[static_cast<size_t>(part)];
      if (!file.empty() && PartPictureCache) picture.Reset(PartPictureCache->Get(partName, ImageLoader));
      if (picture) bitmap = static_cast<TSysBitmap*>(picture->Store()->GetBitmap(0, A8R8G8B8, &TSysBitmap::ClassInfo));
    } catch (const Exception& e) {
      GetLog()->Add(u"Button part not loaded: " + UTF8ToWide(e.what()));
      bitmap = nullptr;
    }
    // The decoded bitmap's own size: the image's parameters may say otherwise.
    if (!bitmap || bitmap->Width() != FSkin.SkinWidth || bitmap->Height() != FSkin.SkinHeight) {
      // Not kept: a part that is put right is loaded again by the next request.
      if (PartPictureCache && !file.empty()) PartPictureCache->Forget(partName);
      return ErrorPicture(u"Incorrect Image: " + file);
    }
    sources[static_cast<size_t>(part)] = bitmap;
  }

  const int32_t height = FSkin.SkinHeight;
  if (!BitmapSizeAllowed(width, height, 4)) return nullptr;
  TOwned<TSysBitmap> canvas(CreateSysBitmap(width, height, A8R8G8B8));
  const TInner inner = InnerRect(FSkin, state, width, height);
  for (TButtonPart part : DrawingOrder) {
    TSysBitmap* source = sources[static_cast<size_t>(part)];
    const TPartPlacement at = PlacePart(part, partOf(part), inner);
    // Clipped to the canvas, and to the source picture (of the canvas's height
    // and the skin's width).
    int64_t x0 = at.X0, x1 = at.X1, y0 = at.Y0, y1 = at.Y1;
    ClipRange(x0, x1, 0, width);
    ClipRange(y0, y1, std::max<int64_t>(0, -at.DY), std::min<int64_t>(height, source->Height() - at.DY));
    if (at.Stretch) {
      if (at.SourceX < 0 || at.SourceX >= source->Width()) continue;
    } else {
      ClipRange(x0, x1, -at.DX, source->Width() - at.DX);
    }
    for (int64_t x = x0; x < x1; ++x) {
      const size_t sx = static_cast<size_t>(at.Stretch ? at.SourceX : x + at.DX) * 4;
      for (int64_t y = y0; y < y1; ++y)
        std::copy_n(source->ScanLine(static_cast<int32_t>(y + at.DY)) + sx, 4,
                    canvas->ScanLine(static_cast<int32_t>(y)) + static_cast<size_t>(x) * 4);
      if (Stopped()) break;
    }
  }
  // Shifts beyond a full step change nothing more: the channels saturate.
  AdjustHSL(canvas.Get(), {0, 0, width, height}, this, hue, std::clamp(saturation, -100, 100),
            std::clamp(lightness, -100, 100));
  const uint8_t nameState = static_cast<uint8_t>(state);
  return ImageFromBitmap(canvas.Release(), true,
                         FormatButtonName(FSkinName, nameState, width, hue, saturation, lightness));
}

TImage* TButtonProducer::ErrorPicture(const WideString& message) {
  try {
    FTextProducer->SetText(CreateSimpleVectorText(DefaultFontParams, {message}), true);
    return FTextProducer->Produce(0xFFFFFF00, 0xFF0000FF, 1.0);
  } catch (const ETextProducerError& e) {
    GetLog()->Add(u"Button error picture not drawn: " + UTF8ToWide(e.what()));
    return nullptr;
  }
}

// --- Host ----------------------------------------------------------------------------

TButtonProducerHost::TButtonProducerHost() : FLock(New<TSafeCriticalSection>()) {}

void TButtonProducerHost::Dispose() {
  FProducers.clear();
  FLock.Reset();
  TCommonObject::Dispose();
}

TButtonProducer* TButtonProducerHost::GetProducer(const WideString& skinName) {
  TLockGuard<TSafeCriticalSection> guard(*FLock);
  for (auto it = FProducers.rbegin(); it != FProducers.rend(); ++it)
    if ((*it)->SkinName() == skinName) return it->Get();
  TOwned<TButtonProducer> producer(New<TButtonProducer>(skinName));
  producer->ImageLoader = ImageLoader;
  producer->OnProgress = OnProgress;
  FProducers.push_back(std::move(producer));
  return FProducers.back().Get();
}

void TButtonProducerHost::LoadSkin(const WideString& skinName, TStream* stream) {
  TLockGuard<TSafeCriticalSection> guard(*FLock);
  GetProducer(skinName)->LoadSkin(stream, skinName);
}

TImage* TButtonProducerHost::Produce(const TButtonName& fields) {
  TLockGuard<TSafeCriticalSection> guard(*FLock);
  TButtonProducer* producer = GetProducer(fields.SkinName);
  if (!producer->SkinLoaded()) return nullptr;
  return producer->Produce(static_cast<uint8_t>(fields.State), fields.Width, fields.Hue, fields.Saturation,
                           fields.Lightness);
}

int32_t TButtonProducerHost::ProducerCount() {
  TLockGuard<TSafeCriticalSection> guard(*FLock);
  return static_cast<int32_t>(FProducers.size());
}

// --- Part pictures -------------------------------------------------------------------

TPartPictureCache::TPartPictureCache()
    : FLock(New<TSafeCriticalSection>()), FPictures(New<THashList>(PartPictureBuckets)) {}

void TPartPictureCache::Dispose() {
  Clear();
  FPictures.Reset();
  FLock.Reset();
  TCommonObject::Dispose();
}

TImage* TPartPictureCache::Find(const WideString& key) {
  TKeyItem* entry = nullptr;
  if (!FPictures->Find(key, entry) || entry->Count() == 0) return nullptr;
  return static_cast<TImage*>(entry->Get(0));
}

TImage* TPartPictureCache::Get(const WideString& partName, const TButtonImageLoader& loader) {
  const WideString key = LowerCaseW(partName);
  {
    TLockGuard<TSafeCriticalSection> guard(*FLock);
    if (TImage* kept = Find(key)) return kept->Clone();
  }
  // Loaded outside the lock: a loader may take the image cache's locks.
  if (!loader) return nullptr;
  TOwned<TImage> loaded(loader(partName));
  if (!loaded) return nullptr;
  TLockGuard<TSafeCriticalSection> guard(*FLock);
  // Another thread may have loaded it meanwhile: the first one stays.
  if (TImage* kept = Find(key)) return kept->Clone();
  TImage* answer = loaded->Clone();
  FPictures->GetOrAdd(key)->Add(loaded.Release());
  ++FCount;
  return answer;
}

void TPartPictureCache::Forget(const WideString& partName) {
  TLockGuard<TSafeCriticalSection> guard(*FLock);
  TKeyItem* entry = nullptr;
  if (!FPictures->Find(LowerCaseW(partName), entry)) return;
  FCount -= entry->Count();
  while (entry->Count() > 0) Free(entry->Extract(entry->Count() - 1));
  FPictures->Delete(entry->Key());
}

int32_t TPartPictureCache::Count() {
  TLockGuard<TSafeCriticalSection> guard(*FLock);
  return FCount;
}

void TPartPictureCache::Clear() {
  TLockGuard<TSafeCriticalSection> guard(*FLock);
  FPictures->Clear(true);
  FCount = 0;
}

// --- Unit ----------------------------------------------------------------------------

void ButtonGenerator2Initialize() { PartPictureCache = New<TPartPictureCache>(); }

void ButtonGenerator2Finalize() { FreeAndNil(PartPictureCache); }
