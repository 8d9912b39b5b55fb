#include "winTextVectorizer.h"

#include <cstring>
#include <vector>

#include "kxFontRuns.h"
#include "kxGlyphOutlineBuffer.h"
#include "qpThreads2.h"
#include "winFontUtils.h"
#include "winTextElement.h"

namespace {

// The most bytes one glyph's outline may take.
constexpr DWORD MaxOutlineBytes = 16u << 20;

// The one screen context of the vectorizers and the lock around every use of it.
// The fonts of the last few descriptions are kept: outlines are asked glyph by
// glyph, mostly in the same font, and making a font is far dearer than a glyph.
class TScreenContext : public TCommonObject {
public:
  TScreenContext() : FLock(MakeOwned<TCriticalSection>()), FDC(GetDC(nullptr)) {
    FDpiY = GetDeviceCaps(FDC, LOGPIXELSY);
  }
  HDC Take() {
    FLock->Enter();
    return FDC;
  }
  void Give(HDC) { FLock->Leave(); }
  // Under the lock: the font of the description, made on first use.
  HFONT Font(const WideString& face, uint8_t style, float size) {
    for (TFontEntry& entry : FFonts)
      if (entry.Face == face && entry.Style == style && entry.Size == size) return entry.Font;
    HFONT font = CreateFontFromParams(face, FDpiY, style, size);
    if (!font) return nullptr;
    if (FFonts.size() == MaxFonts) {
      DeleteObject(FFonts.front().Font);
      FFonts.erase(FFonts.begin());
    }
    FFonts.push_back({face, style, size, font});
    return font;
  }

protected:
  void Dispose() override {
    for (TFontEntry& entry : FFonts) DeleteObject(entry.Font);
    FFonts.clear();
    ReleaseDC(nullptr, FDC);
    FLock.Reset();
    TCommonObject::Dispose();
  }

private:
  struct TFontEntry {
    WideString Face;
    uint8_t Style;
    float Size;
    HFONT Font;
  };
  static constexpr size_t MaxFonts = 8;

  // A critical section, not a mutex: it is taken for every glyph, and a
  // mutex costs a round trip to the system each time.
  TOwned<TCriticalSection> FLock;
  HDC FDC;
  int32_t FDpiY = 96;
  std::vector<TFontEntry> FFonts;  // oldest first
};

TScreenContext* Screen = nullptr;
TCreateVectorizerFunc PreviousVectorizer = nullptr;

// The screen context with a font selected, under the lock, for a scope; the
// previous font is put back before the lock is given back.
class TLockedFont {
public:
  TLockedFont(const WideString& face, uint8_t style, float size) : FDC(Screen->Take()) {
    HFONT font = Screen->Font(face, style, size);
    FPrevious = font ? SelectObject(FDC, font) : nullptr;
  }
  explicit TLockedFont(const TFontParams& font) : TLockedFont(font.Face, font.Style, font.Size) {}
  ~TLockedFont() {
    if (FPrevious) SelectObject(FDC, FPrevious);
    Screen->Give(FDC);
  }
  TLockedFont(const TLockedFont&) = delete;
  TLockedFont& operator=(const TLockedFont&) = delete;
  HDC DC() const { return FDC; }
  bool Selected() const { return FPrevious != nullptr; }

private:
  HDC FDC;
  HGDIOBJ FPrevious = nullptr;
};

TVectorizer* CreateWinVectorizer() { return New<TWinVectorizer>(); }

HDC TakeScreen(void*) { return Screen->Take(); }
void GiveScreen(void*, HDC dc) { Screen->Give(dc); }

}  // namespace

bool GetGlyphPath(HDC dc, uint16_t glyph, GLYPHMETRICS& metrics, TPath& path) {
  path.Points.clear();
  path.Count = 0;
  MAT2 matrix;
  std::memset(&matrix, 0, sizeof matrix);
  matrix.eM11.value = 1;
  matrix.eM22.value = -1;  // y grows downwards, as the bitmap rows
  const UINT format = GGO_BEZIER | GGO_GLYPH_INDEX | GGO_UNHINTED;
  const DWORD size = GetGlyphOutlineW(dc, glyph, format, &metrics, 0, nullptr, &matrix);
  if (size == GDI_ERROR || size > MaxOutlineBytes) return false;
  if (size == 0) return true;
  std::vector<uint8_t> buffer((size + 3) & ~DWORD{3});
  const DWORD filled = GetGlyphOutlineW(dc, glyph, format, &metrics, static_cast<DWORD>(buffer.size()), buffer.data(), &matrix);
  if (filled == GDI_ERROR) return false;
  return ConvertOutlineBuffer(std::span<const uint8_t>(buffer.data(), std::min<size_t>(size, buffer.size())), path);
}

void TWinVectorizer::CheckRunFont(const WideString&, int32_t, bool& accept, bool, const TFontParams& font, int32_t) {
  accept = IsTrueType(font);
}

TTextElementEx* TWinVectorizer::CreateTextElement(const TFontParams& font, const WideString& text, int32_t,
                                                  int32_t) {
  TOwned<TWinTextElement> element = MakeOwned<TWinTextElement>(font, TTextElement::DirectionNatural);
  element->OnGetDC = TMethod<HDC()>(&TakeScreen, nullptr);
  element->OnReleaseDC = TMethod<void(HDC)>(&GiveScreen, nullptr);
  const TRunEvent previous = element->OnCheckFont;
  element->OnCheckFont = TRunEvent::Of<&TWinVectorizer::CheckRunFont>(this);
  element->Insert(1, text, 1, static_cast<int32_t>(text.size()));
  element->OnCheckFont = previous;
  return element.Release();
}

bool TWinVectorizer::GetGlyphOutline(const TGlyphID& id, TPath& path) {
  const size_t colon = id.FontDesc.find(u':');
  const WideString face = id.FontDesc.substr(0, colon);
  WideString words;
  if (colon != WideString::npos) {
    const size_t next = id.FontDesc.find(u':', colon + 1);
    words = id.FontDesc.substr(colon + 1, next == WideString::npos ? WideString::npos : next - colon - 1);
  }
  TLockedFont font(face, StyleWordsToBits(words), id.Size);
  GLYPHMETRICS metrics;
  if (!font.Selected()) {
    path.Points.clear();
    path.Count = 0;
    return false;
  }
  return GetGlyphPath(font.DC(), id.Glyph, metrics, path);
}

void TWinVectorizer::GetFontMetrics(const TFontParams& font, TVectorFontMetrics& metrics) {
  metrics = {};
  TLockedFont selected(font);
  OUTLINETEXTMETRICA otm;
  std::memset(&otm, 0, sizeof otm);
  otm.otmSize = sizeof otm;
  if (!selected.Selected() || GetOutlineTextMetricsA(selected.DC(), sizeof otm, &otm) == 0) return;
  metrics.Ascent = otm.otmTextMetrics.tmAscent;
  metrics.Descent = otm.otmTextMetrics.tmDescent;
  metrics.UnderlinePosition = static_cast<float>(otm.otmsUnderscorePosition);
  metrics.UnderlineSize = static_cast<float>(otm.otmsUnderscoreSize);
  metrics.StrikeOutPosition = static_cast<float>(otm.otmsStrikeoutPosition);
  metrics.StrikeOutSize = static_cast<float>(otm.otmsStrikeoutSize);
}

bool TWinVectorizer::IsTrueType(const TFontParams& font) {
  TLockedFont selected(font);
  TEXTMETRICA tm;
  return selected.Selected() && GetTextMetricsA(selected.DC(), &tm) != 0 && (tm.tmPitchAndFamily & TMPF_TRUETYPE) != 0;
}

void winTextVectorizerInitialize() {
  Screen = New<TScreenContext>();
  PreviousVectorizer = CreateVectorizer;
  CreateVectorizer = CreateWinVectorizer;
}

void winTextVectorizerFinalize() {
  CreateVectorizer = PreviousVectorizer;
  FreeAndNil(Screen);
}
