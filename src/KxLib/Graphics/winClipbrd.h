// The Windows clipboard: text as CF_UNICODETEXT, pictures as CF_DIB. Open and
// Close nest by count; the Windows clipboard is opened for the application's
// window by the outermost Open and closed by the outermost Close. GUI thread
// only.
#pragma once

#include "kxClipbrd.h"
#include "winFastDIB.h"

class TClipboard : public TClipbrd {
public:
  WideString GetText() override;
  void SetText(const WideString& text) override;
  bool PutBitmap(TBitmap* bitmap, const WideString& name) override;
  bool PutImage(TImage* image) override;
  TImage* GetImage() override;

  // Opens the Windows clipboard when the count is 0 ("Cannot open clipboard"
  // on failure); every call counts.
  virtual void Open();
  virtual void Close();
  // Open, empty, Close.
  virtual void Clear();

  // Puts the DIB as CF_DIB, emptying the clipboard first only once per session.
  void PutDIB(TFastDIB* dib);
  // Fills the DIB from the CF_DIB data; false when there is none or it cannot
  // be read (ReadDibBlock: a small block declaring a large picture is refused
  // before any DIB is made), when no section can be made for it (the DIB is
  // then empty), or for damaged run-length data (the runs that fit are kept).
  bool GetDIB(TFastDIB* dib);

  int32_t OpenCount() const { return FOpenCount; }
  const WideString& LastName() const { return FLastName; }

protected:
  void Dispose() override;

private:
  int32_t FOpenCount = 0;
  HWND FOwner = nullptr;
  bool FEmptied = false;
  WideString FLastName;
};

extern TClipboard* Clipboard;

void winClipbrdInitialize();
void winClipbrdFinalize();
