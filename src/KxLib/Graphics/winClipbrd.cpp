/*
 * Moves text and pictures between the program and the Windows clipboard. Each operation holds a
 * session object, so the clipboard is closed on every way out, and operations can call one another
 * because Open and Close only count when nested. Data going out is copied into a global block that
 * is handed over to the clipboard; data coming in is copied out while its block is locked.
 * Pictures pass through a TFastDIB in both directions, with TDibBitmap views linking it to images.
 */
#include "winClipbrd.h"

#include <algorithm>
#include <cstring>

#include "winApplication.h"

TClipboard* Clipboard = nullptr;

namespace {

// Closes what an operation opened, also when it fails.
class TClipboardSession {
public:
  // When Open throws, the destructor does not run; the count stays balanced because Open raises it
  // only after success.
  explicit TClipboardSession(TClipboard* clipboard) : FClipboard(clipboard) { clipboard->Open(); }
  ~TClipboardSession() { FClipboard->Close(); }
  TClipboardSession(const TClipboardSession&) = delete;
  TClipboardSession& operator=(const TClipboardSession&) = delete;

private:
  TClipboard* FClipboard;
};

// A locked global block, unlocked at the end of the scope.
class TGlobalLock {
public:
  explicit TGlobalLock(HGLOBAL block) : FBlock(block), FBytes(block ? static_cast<uint8_t*>(GlobalLock(block)) : nullptr) {}
  ~TGlobalLock() {
    if (FBytes) GlobalUnlock(FBlock);
  }
  TGlobalLock(const TGlobalLock&) = delete;
  TGlobalLock& operator=(const TGlobalLock&) = delete;
  uint8_t* Bytes() const { return FBytes; }
  size_t Size() const { return FBytes ? GlobalSize(FBlock) : 0; }

private:
  HGLOBAL FBlock;
  uint8_t* FBytes;
};

// Puts a block as the format; the clipboard owns it then, else it is freed and
// the failure raised.
void PutBlock(UINT format, HGLOBAL block) {
  // Once SetClipboardData has succeeded the block must not be freed or written here any more.
  if (!SetClipboardData(format, block)) {
    GlobalFree(block);
    RaiseOSError();
  }
}

// SetClipboardData requires memory allocated as movable, so the block has to be locked for access.
HGLOBAL NewBlock(size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
  if (!block) throw EOutOfMemory("Clipboard block");
  return block;
}

}  // namespace

void TClipboard::Dispose() {
  while (FOpenCount > 0) Close();
  if (Clipboard == this) Clipboard = nullptr;
  TClipbrd::Dispose();
}

void TClipboard::Open() {
  if (FOpenCount == 0) {
    HWND owner = KxApplication ? KxApplication->GetHandle() : nullptr;
    if (!OpenClipboard(owner)) throw Exception("Cannot open clipboard");
    FOwner = owner;
    // A new outermost session starts with contents not yet replaced by PutDIB; nested calls leave
    // the flag alone.
    FEmptied = false;
  }
  ++FOpenCount;
}

void TClipboard::Close() {
  // A surplus Close is ignored, so the count never goes below 0.
  if (FOpenCount == 0) return;
  if (--FOpenCount == 0) {
    CloseClipboard();
    FOwner = nullptr;
  }
}

void TClipboard::Clear() {
  TClipboardSession session(this);
  EmptyClipboard();
}

WideString TClipboard::GetText() {
  TClipboardSession session(this);
  TGlobalLock data(GetClipboardData(CF_UNICODETEXT));
  if (!data.Bytes()) return {};
  // Up to the first 0, never past the block.
  const auto* chars = reinterpret_cast<const char16_t*>(data.Bytes());
  // Whole characters only: a block of 11 bytes gives at most 5, and text without a terminating 0
  // ends there.
  const size_t most = data.Size() / sizeof(char16_t);
  size_t n = 0;
  while (n < most && chars[n] != 0) ++n;
  return WideString(chars, n);
}

void TClipboard::SetText(const WideString& text) {
  TClipboardSession session(this);
  const size_t bytes = (text.size() + 1) * sizeof(char16_t);
  HGLOBAL block = NewBlock(bytes);
  {
    TGlobalLock lock(block);
    std::memcpy(lock.Bytes(), text.c_str(), bytes);  // with the terminating 0
  }
  // The block is filled before the clipboard is emptied, so a failed allocation leaves the old
  // contents in place. Clear nests in this session: the count goes from 1 to 2 and back, and the
  // clipboard stays open for PutBlock.
  Clear();
  PutBlock(CF_UNICODETEXT, block);
}

void TClipboard::PutDIB(TFastDIB* dib) {
  TClipboardSession session(this);
  if (!FEmptied) {
    Clear();
    FEmptied = true;
  }
  const TDibHeader& h = dib->Info().Header;
  size_t table = 0;
  // Bytes between header and pixels: four for each palette entry (8 bits: 4 << 8 = 1024, 4 bits:
  // 64), or three 4-byte channel masks for bit-field formats. Other formats have nothing there.
  if (h.biBitCount <= 8)
    table = size_t{4} << h.biBitCount;
  else if ((h.biBitCount == 16 || h.biBitCount == 32) && h.biCompression == DibBitFields)
    table = 12;
  const size_t image = dib->ImageSize();
  HGLOBAL block = NewBlock(DibHeaderSize + table + image);
  {
    TGlobalLock lock(block);
    TDibHeader header = h;
    header.biClrUsed = 0;  // the whole table follows
    header.biSizeImage = static_cast<uint32_t>(image);
    std::memcpy(lock.Bytes(), &header, DibHeaderSize);
    std::memcpy(lock.Bytes() + DibHeaderSize, dib->Info().Colors, table);
    // GDI batches its drawing; the flush completes it before the section's memory is read
    // directly.
    GdiFlush();
    if (image) std::memcpy(lock.Bytes() + DibHeaderSize + table, dib->Pixels(), image);
  }
  PutBlock(CF_DIB, block);
}

bool TClipboard::GetDIB(TFastDIB* dib) {
  TClipboardSession session(this);
  TGlobalLock data(GetClipboardData(CF_DIB));
  if (!data.Bytes()) return false;
  TDibBlock block;
  if (!ReadDibBlock({data.Bytes(), data.Size()}, block)) return false;
  try {
    dib->SetSizeIndirect(block.Info);
  } catch (const EOutOfMemory&) {  // no section for it: nothing to read into
    return false;
  }
  const TDibHeader& h = block.Info.Header;
  // Run-length data is expanded into the section by the decoder; the plain copy below suits only
  // uncompressed rows.
  if (h.biCompression == DibRLE8) return dib->DecodeRLE8(block.Pixels);
  if (h.biCompression == DibRLE4) return dib->DecodeRLE4(block.Pixels);
  // Bounded by the block and by the DIB's own pixels.
  size_t size = h.biSizeImage ? h.biSizeImage : dib->ImageSize();
  // The declared size comes from another program, so it is only an upper wish: with 5000 declared,
  // 4000 present and room for 4800, 4000 bytes are copied.
  size = std::min({size, block.Pixels.size(), dib->ImageSize()});
  GdiFlush();
  std::memcpy(dib->Pixels(), block.Pixels.data(), size);
  return true;
}

bool TClipboard::PutImage(TImage* image) {
  if (!image || !image->Store() || image->Width() <= 0 || image->Height() <= 0) return false;
  // Only formats a DIB has: others have no DIB view, and answer false.
  TBitmap* base = image->Store()->GetBitmap(0);
  if (!base || !IsDibPixelFormat(base->Format())) return false;
  auto* view = dynamic_cast<TDibBitmap*>(image->Store()->GetBitmap(0, nullptr, &TDibBitmap::ClassInfo));
  if (!view || view->Width() <= 0 || view->Height() <= 0) return false;
  PutDIB(view->DIB());
  FLastName = image->Params().FileName;
  return true;
}

bool TClipboard::PutBitmap(TBitmap* bitmap, const WideString& name) {
  // A DIB view is copied straight from its DIB; other bitmaps are left to the base class.
  if (auto* view = dynamic_cast<TDibBitmap*>(bitmap)) {
    if (view->Width() <= 0 || view->Height() <= 0) return false;
    PutDIB(view->DIB());
    FLastName = name;
    return true;
  }
  return TClipbrd::PutBitmap(bitmap, name);
}

TImage* TClipboard::GetImage() {
  TOwned<TFastDIB> dib(New<TFastDIB>());
  // False alone does not end it: damaged run-length data also answers false but leaves a section
  // with the runs that fitted, and that picture is still returned.
  if (!GetDIB(dib.Get()) && !dib->Pixels()) return nullptr;
  if (dib->Width() <= 0 || dib->Rows() <= 0) return nullptr;
  // 1- and 4-bit DIBs (RLE4 too) have no pixel format to view them with.
  if (!HasDibPixelFormat(dib->BitCount())) return nullptr;
  TDibBitmap* view = dib->CreateSysBitmap(true);
  // The view owns the DIB from here on, so the holder lets go; until then it would free the DIB if
  // creating the view threw.
  dib.Release();
  return ImageFromBitmap(view, true, WideString());
}

void winClipbrdInitialize() {
  // Replaces whatever clipboard object was installed; afterwards both globals name the same
  // object.
  if (Clipbrd) Free(Clipbrd);
  Clipboard = New<TClipboard>();
  Clipbrd = Clipboard;
}

void winClipbrdFinalize() {
  if (Clipboard) Free(Clipboard);
}
