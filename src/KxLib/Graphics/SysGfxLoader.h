// The packed picture format of the show's BMP, PNG and GIF pictures.
//
// Layout, numbers little-endian:
//   "KXGF" | N (uint16) | N pairs of strings: key, value | payload to the end
// A string is a uint16 byte length and that many bytes of UTF-8. The payload is
// raw deflate data (no zlib or gzip wrapper) whose inflated bytes are a whole
// Windows bitmap file. Keys are compared exactly; a key given twice keeps both
// values and the first counts. Required: "File" (a name), "Width" and "Height"
// (the picture's size in pixels) and "OriginalSize", all but "File" decimal
// integers. The header is read at once; the payload is inflated and decoded when
// level 0 is first asked for.
//
// Threads: the loader runs on the thread that loads; the decode runs under the
// store's lock (kxImage.h).
#pragma once

#include "SysImage.h"
#include "kxHashLists.h"

inline constexpr char GfxMagic[] = "KXGF";

// One value of a header key.
class TFieldValue : public TCommonObject {
public:
  explicit TFieldValue(WideString value) : Value(std::move(value)) {}
  WideString Value;
};

// Reads up to 4 bytes: true when they are the magic. The position is not restored.
bool IsGfxStream(TStream& stream);
// The length, then up to that many bytes: false when fewer arrive or they are
// no UTF-8. A stream that ends inside the length raises its read error.
bool ReadGfxString(TStream& stream, WideString& value);

class TGfxImage : public TCommonObject {
public:
  TGfxImage();

  // Reads the header and copies the payload. False, with the stream back where
  // it was, for a missing magic, a string cut short, a missing or invalid
  // required key, a size beyond the library's bitmap bound, a large size that
  // the payload cannot fill (kxBitmap.h: at most 1032 bytes inflated from one,
  // a bit a pixel), or a payload shorter than the stream claimed. A stream
  // that ends inside N or a string's length raises its read error, also after
  // the position is restored.
  //
  // A large picture (level 0 beyond kxBitmap.h's LargePictureBytes) is decoded
  // here, and refused when its payload gives no bitmap file of its size: its
  // green picture would cost the whole size for a payload that holds none of
  // it, so only a small picture falls back to green.
  bool Load(TStream& stream, const WideString& fileName);

  TFieldValue* FindValue(const WideString& key);
  bool GetString(const WideString& key, WideString& value);
  bool GetInteger(const WideString& key, int32_t& value);

  // The picture, decoded on the first call (a large one when it loaded): the
  // bitmap file of the payload when it inflates (within the bytes the header's
  // size can need), reads, and has the header's size; otherwise opaque green
  // of the header's size in A8R8G8B8. Owned by the image.
  TDirectBitmap* GetBitmap();

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  const WideString& File() const { return FFile; }
  int32_t OriginalSize() const { return FOriginalSize; }
  TCommonPixelFormat* PixelFormat() const { return FPixelFormat; }
  const WideString& Name() const { return FName; }
  // Whether the payload is still held (nothing decoded yet).
  bool HasPayload() const { return static_cast<bool>(FPayload); }

protected:
  void Dispose() override;

private:
  bool ReadHeader(TStream& stream);
  bool CopyPayload(TStream& stream);
  // The bitmap file of the payload, or null.
  TDirectBitmap* DecodePayload();
  // The payload's bitmap or green.
  TDirectBitmap* Decode();
  // Decodes the payload now; false when it gives no bitmap.
  bool DecodeLargePicture();

  TOwned<THashList> FValues;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  WideString FFile;
  int32_t FOriginalSize = 0;
  TOwned<TStream> FPayload;
  TOwned<TDirectBitmap> FPicture;
  TCommonPixelFormat* FPixelFormat = nullptr;
  WideString FName;
};

// The store of a packed picture: the header's size in A8R8G8B8; level 0 is the
// decoded picture, deeper levels are halved.
class TGfxBitmapStore : public TSysBitmapStore {
public:
  // Takes the image over.
  TGfxBitmapStore(const WideString& fileName, TGfxImage* image, const TDecoderHookFactory& hookFactory);

  TGfxImage* Image() const { return FImage; }

protected:
  void LoadMipLevel(int32_t level, TMipLevelResult& result) override;
  void Dispose() override;

private:
  TGfxImage* FImage;
};

// The loader routine (kxImage.h). Null, with the stream back where it was, for
// anything that is not a whole packed-picture header, read errors included.
TBitmapStore* GfxLoader(TStream* stream, const WideString& fileName, bool ownsStream,
                        const TDecoderHookFactory& hookFactory);

// Registers GfxLoader for ".kxgfx", ".bmp", ".dib", ".png" and ".gif".
void SysGfxLoaderInitialize();
