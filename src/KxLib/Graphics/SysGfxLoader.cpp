#include "SysGfxLoader.h"

#include <cstring>

#include "kxBitmapLoader.h"
#include "kxStreamUtils.h"
#include "kxUTF8.h"
#include "qpStringUtils.h"
#include "qpZlibUnpack.h"

namespace {

constexpr int32_t GfxMagicSize = 4;
constexpr int32_t HeaderBuckets = 251;
constexpr TColorARGB OpaqueGreen = 0xFF00FF00;
// Room for the bitmap file's headers and colour table beside its rows.
constexpr int64_t BitmapFileHeaderRoom = 65536;

// A memory stream that takes no byte beyond a limit: the inflated payload
// cannot grow past what the header's size can need.
class TLimitedMemoryStream : public TMemoryStream {
public:
  explicit TLimitedMemoryStream(int64_t limit) : FLimit(limit) {}

  int32_t Write(TConstByteSpan buffer, int32_t offset, int32_t count) override {
    if (count > FLimit - GetPosition()) return 0;  // the inflater raises on the refused write
    return TMemoryStream::Write(buffer, offset, count);
  }

private:
  int64_t FLimit;
};

// The most bytes a bitmap file of that size holds: rows of at most 4 bytes per
// pixel (a row stride of a narrower format never exceeds it), or run-length
// codes of at most 2 bytes per pixel and 2 per row, and the headers.
int64_t BitmapFileLimit(int32_t width, int32_t height) {
  return 4 * static_cast<int64_t>(width) * height + BitmapFileHeaderRoom;
}

// Whether the bitmap file in the bytes declares that size: checked before the
// reader allocates, since rows that come short are still read (as zeros).
bool DeclaresSize(TMemoryStream& file, int32_t width, int32_t height) {
  constexpr int64_t SizeFieldsEnd = 26;
  if (file.GetSize() < SizeFieldsEnd) return true;  // the reader refuses it anyway
  const uint8_t* p = file.Memory();
  const int64_t declaredHeight = BytesToInt32(p + 22);
  return BytesToInt32(p + 18) == width && (declaredHeight < 0 ? -declaredHeight : declaredHeight) == height;
}

// The most bytes raw deflate makes of one: a match of 258 bytes in 2 bits.
constexpr int64_t MaxDeflateRatio = 1032;

// Level 0 costs a picture of the header's size (the bitmap file's or the
// green one, at most 4 bytes a pixel). The payload fills at most what it
// inflates to, and the smallest bitmap file of that size holds a bit a pixel.
bool PayloadCanFill(int32_t width, int32_t height, int64_t payload) {
  const int64_t pixels = static_cast<int64_t>(width) * height;
  return PictureCostAllowed(4 * pixels, payload * MaxDeflateRatio, pixels / 8);
}

// Whether level 0 of that size costs more than a small file may make the
// library spend (kxBitmap.h): such a picture is decoded as it loads.
bool IsLargePicture(int32_t width, int32_t height) {
  return 4 * static_cast<int64_t>(width) * height > LargePictureBytes;
}

// A window over the whole of a stream, reporting progress as model does.
TPartialStream* WindowLike(TStream* stream, bool owns, TStream* model) {
  TOwned<TPartialStream> window(New<TPartialStream>(stream, 0, stream->GetSize(), owns));
  if (auto* partial = dynamic_cast<TPartialStream*>(model)) window->SetCallback(partial->ChunkSize(), partial->Callback());
  return window.Release();
}

}  // namespace

bool IsGfxStream(TStream& stream) {
  uint8_t bytes[GfxMagicSize] = {};
  return stream.ReadBytes(bytes, GfxMagicSize) == GfxMagicSize && std::memcmp(bytes, GfxMagic, GfxMagicSize) == 0;
}

bool ReadGfxString(TStream& stream, WideString& value) {
  const uint16_t length = stream.ReadWord();
  TBytes bytes(length);
  if (stream.ReadBytes(bytes, length) < length) return false;
  try {
    value = UTF8BytesToWide(bytes, 0, length);
  } catch (const EAbort&) {
    return false;  // not UTF-8
  }
  return true;
}

// --- TGfxImage ----------------------------------------------------------------------

TGfxImage::TGfxImage() : FValues(New<THashList>(HeaderBuckets)) {}

void TGfxImage::Dispose() {
  if (FValues) FValues->Clear(true);
  FValues.Reset();
  FPicture.Reset();
  FPayload.Reset();
  TCommonObject::Dispose();
}

TFieldValue* TGfxImage::FindValue(const WideString& key) {
  TKeyItem* entry = nullptr;
  if (!FValues->Find(key, entry) || entry->Count() == 0) return nullptr;
  return static_cast<TFieldValue*>(entry->First());
}

bool TGfxImage::GetString(const WideString& key, WideString& value) {
  TFieldValue* field = FindValue(key);
  if (field) value = field->Value;
  return field != nullptr;
}

bool TGfxImage::GetInteger(const WideString& key, int32_t& value) {
  WideString text;
  return GetString(key, text) && TryStrToIntW(text, value) == 0;
}

bool TGfxImage::ReadHeader(TStream& stream) {
  if (!IsGfxStream(stream)) return false;
  const uint16_t count = stream.ReadWord();
  for (uint16_t i = 0; i < count; ++i) {
    WideString key, value;
    if (!ReadGfxString(stream, key) || !ReadGfxString(stream, value)) return false;
    FValues->GetOrAdd(key)->Add(New<TFieldValue>(std::move(value)));
  }
  return GetString(u"File", FFile) && GetInteger(u"Width", FWidth) && GetInteger(u"Height", FHeight) &&
         GetInteger(u"OriginalSize", FOriginalSize) &&
         // The size the store reports and the green picture is made at.
         BitmapSizeAllowed(FWidth, FHeight, A8R8G8B8->BytesPerPixel());
}

bool TGfxImage::CopyPayload(TStream& stream) {
  const int64_t size = stream.GetSize() - stream.GetPosition();
  if (size < 0) return false;
  TOwned<TMemoryStream> payload(New<TMemoryStream>());
  try {
    payload->CopyFrom(stream, size);
  } catch (const EStreamError&) {
    return false;  // fewer bytes than the stream claimed, or more than memory takes
  }
  payload->SetPosition(0);
  TStream* kept = payload.Release();
  FPayload.Reset(dynamic_cast<TPartialStream*>(&stream) ? WindowLike(kept, true, &stream) : kept);
  return true;
}

bool TGfxImage::Load(TStream& stream, const WideString& fileName) {
  const int64_t start = stream.GetPosition();
  bool loaded = false;
  try {
    loaded = ReadHeader(stream) && PayloadCanFill(FWidth, FHeight, stream.GetSize() - stream.GetPosition()) &&
             CopyPayload(stream) && (!IsLargePicture(FWidth, FHeight) || DecodeLargePicture());
  } catch (...) {
    stream.SetPosition(start);
    throw;
  }
  if (!loaded) {
    stream.SetPosition(start);
    return false;
  }
  FPixelFormat = A8R8G8B8;
  FName = fileName;
  return true;
}

bool TGfxImage::DecodeLargePicture() {
  FPicture.Reset(DecodePayload());
  FPayload.Reset();
  return static_cast<bool>(FPicture);
}

TDirectBitmap* TGfxImage::DecodePayload() {
  try {
    TOwned<TLimitedMemoryStream> inflated(New<TLimitedMemoryStream>(BitmapFileLimit(FWidth, FHeight)));
    FPayload->SetPosition(0);
    TOwned<TInflator> inflator(New<TInflator>());
    inflator->Inflate(*FPayload, *inflated);
    inflated->SetPosition(0);
    // A store never reports a size its bitmap does not have.
    if (DeclaresSize(*inflated, FWidth, FHeight)) {
      TOwned<TPartialStream> window(WindowLike(inflated.Get(), false, FPayload.Get()));
      TOwned<TDirectBitmap> picture(ReadBitmapFile(*window));
      if (picture && picture->Width() == FWidth && picture->Height() == FHeight) return picture.Release();
    }
  } catch (const std::exception&) {
    // Damaged payloads give none.
  }
  return nullptr;
}

TDirectBitmap* TGfxImage::Decode() {
  if (TDirectBitmap* picture = DecodePayload()) return picture;
  TOwned<TDirectBitmap> green(New<TDirectBitmap>(FWidth, FHeight, A8R8G8B8));
  green->FillRect({0, 0, FWidth, FHeight}, OpaqueGreen);
  return green.Release();
}

TDirectBitmap* TGfxImage::GetBitmap() {
  if (!FPicture && FPayload) {
    FPicture.Reset(Decode());
    FPayload.Reset();
  }
  return FPicture.Get();
}

// --- TGfxBitmapStore -------------------------------------------------------------------

TGfxBitmapStore::TGfxBitmapStore(const WideString& fileName, TGfxImage* image, const TDecoderHookFactory& hookFactory)
    : TSysBitmapStore(fileName, image ? TSize{image->Width(), image->Height()} : TSize{}, A8R8G8B8, hookFactory),
      FImage(image) {
  KX_ASSERT_MSG(image, "TGfxBitmapStore.Create - Image not Assigned");
}

void TGfxBitmapStore::LoadMipLevel(int32_t level, TMipLevelResult& result) {
  if (level == 0) result = {FImage->GetBitmap(), false, 0};
}

void TGfxBitmapStore::Dispose() {
  TSysBitmapStore::Dispose();  // level 0 is the image's
  FreeAndNil(FImage);
}

// --- Loader -------------------------------------------------------------------------

TBitmapStore* GfxLoader(TStream* stream, const WideString& fileName, bool ownsStream,
                        const TDecoderHookFactory& hookFactory) {
  const int64_t start = stream->GetPosition();
  TOwned<TGfxImage> image;
  try {
    const bool magic = IsGfxStream(*stream);
    stream->SetPosition(start);
    if (!magic) return nullptr;
    image.Reset(New<TGfxImage>());
    // A header cut short fails here like a damaged bitmap or JPEG file does.
    if (!image->Load(*stream, fileName)) return nullptr;
  } catch (const std::exception&) {
    stream->SetPosition(start);
    return nullptr;
  }
  TBitmapStore* store = New<TGfxBitmapStore>(fileName, image.Get(), hookFactory);
  image.Release();  // the store's now
  if (ownsStream) Free(stream);
  return store;
}

void SysGfxLoaderInitialize() {
  RegisterImageLoader(GfxLoader, {u".kxgfx", u".bmp", u".dib", u".png", u".gif"});
}
