/*
 * Cuts a line of text into runs, each with a font that has its characters where one can be found.
 * SplitRuns clamps the range, takes the lock, installs the caller's callback, finds or makes the
 * item of the requested face and gives the splitter one visual segment at a time. Items answer how
 * many characters they cover and at which size they match the requested font. The map by face owns
 * them and the fallback list only points at them. Fallbacks are registered first, because a face
 * that already has an item does not join the list.
 */
#include "winFontSubstitute.h"

#include <algorithm>

#include "kxTextRuns.h"
#include "kxUnicodeDecomposition.h"
#include "winFontUtils.h"
#include "winPlacement.h"
#include "winTextAPI.h"

TFontReplacer* FontReplacer = nullptr;

namespace {

// The fallback faces are registered at this size and style 0.
constexpr float FallbackSize = 10.0f;

// Size and style are not part of the key, so one item serves a face in all of them and keeps the
// parameters it was first made with.
WideString FaceKey(const WideString& face) { return MappedForm(face, 1, static_cast<int32_t>(face.size())); }

// Text metrics of a font made from params at a resolution; false when GDI fails.
bool MeasureFont(const TFontParams& params, int32_t resolution, TEXTMETRICW& tm) {
  TScreenDC dc;
  TSelectedFont font(dc.Get(), CreateFontFromParams(params.Face, resolution, params.Style, params.Size));
  return font.Selected() && GetTextMetricsW(dc.Get(), &tm) != 0;
}

// Restores the replacer's run callback when the split ends, also by an exception.
class TRunCallbackScope {
public:
  // The old callback is copied in the initializer list, before the body overwrites the slot.
  TRunCallbackScope(TRunEvent& slot, const TRunEvent& callback) : FSlot(slot), FPrevious(slot) { FSlot = callback; }
  ~TRunCallbackScope() { FSlot = FPrevious; }
  TRunCallbackScope(const TRunCallbackScope&) = delete;
  TRunCallbackScope& operator=(const TRunCallbackScope&) = delete;

private:
  TRunEvent& FSlot;
  TRunEvent FPrevious;
};

}  // namespace

// --- Items --------------------------------------------------------------------

TFontItem::TFontItem(TFontReplacer* owner, const TFontParams& params, uint8_t pitchClass) : FOwner(owner) {
  Params = params;
  PitchClass = pitchClass;
}

// A context in FDC implies that its font and previous object are set too, since StyleDC stores the
// three together. The previous object is selected back first because GDI does not delete a font
// that is still selected.
void TFontItem::Dispose() {
  for (auto& set : FCoverage) set.Reset();
  for (int32_t style = 0; style < 4; ++style) {
    if (!FDC[style]) continue;
    SelectObject(FDC[style], FPreviousFont[style]);
    DeleteObject(FFont[style]);
    DeleteDC(FDC[style]);
  }
  TRunFont::Dispose();
}

HDC TFontItem::StyleDC(int32_t style) {
  style &= 3;
  if (FDC[style]) return FDC[style];
  const TFontParams params = StyledParams(style);
  HFONT font = CreateFontFromParams(params.Face, FOwner->DpiY(), params.Style, params.Size);
  HDC dc = font ? CreateCompatibleDC(nullptr) : nullptr;
  HGDIOBJ previous = dc ? SelectObject(dc, font) : nullptr;
  // A null previous object stands for a failure at any of the three steps. What was made is freed
  // and nothing is stored, so the next call tries again.
  if (!previous) {
    if (dc) DeleteDC(dc);
    if (font) DeleteObject(font);
    return nullptr;
  }
  FDC[style] = dc;
  FFont[style] = font;
  FPreviousFont[style] = previous;
  return dc;
}

TFontParams TFontItem::StyledParams(int32_t style) const {
  TFontParams params = Params;
  params.Style = static_cast<uint8_t>(style & 3);
  return params;
}

bool TFontItem::LoadDefaultGlyph() {
  TScreenDC dc;
  TSelectedFont font(dc.Get(), CreateFontFromParams(Params.Face, FOwner->DpiY(), Params.Style, Params.Size));
  TEXTMETRICW tm;
  if (!font.Selected() || !GetTextMetricsW(dc.Get(), &tm)) return false;
  TPlacement placement;
  // The font names its default character but not the glyph, so that one character is placed and
  // its glyph index read back. CoveredCount compares against this index.
  const WideString one(1, static_cast<WideChar>(tm.tmDefaultChar));
  if (!PlaceText(dc.Get(), one, 0, GCP_GLYPHSHAPE, placement) || placement.GlyphCount < 1) return false;
  DefaultChar = static_cast<uint16_t>(tm.tmDefaultChar);
  DefaultGlyph = placement.Glyphs[0];
  return true;
}

bool TFontItem::LoadCoverage(int32_t style) {
  style &= 3;
  if (FCoverage[style]) return true;
  if (!FOwner->CoverageHook) return false;
  // The set is filled aside and moved in only on success, so a non-null entry in FCoverage is a
  // complete set.
  TOwned<TBitSet> set = MakeOwned<TBitSet>();
  if (!FOwner->CoverageHook(StyledParams(style), *set)) return false;
  FCoverage[style] = std::move(set);
  return true;
}

bool TFontItem::Prepare() {
  if (FReady) return true;
  // Sets already loaded by an earlier, partly failed call are kept, not read again.
  bool ok = LoadDefaultGlyph();
  // The first failure stops the remaining loads, because ok is tested before each call.
  for (int32_t style : {0, 2, 1, 3}) ok = ok && LoadCoverage(style);
  if (!ok) {
    // This also discards a default glyph that was read successfully when a coverage set failed
    // afterwards. FReady stays false, so the next call reads the glyph again.
    DefaultChar = 63;
    DefaultGlyph = 3;
  }
  FReady = ok;
  return ok;
}

int32_t TFontItem::CoveredCount(int32_t style, const WideString& text, int32_t count, int32_t pos) {
  // The end is computed in 64 bits so that a large count cannot wrap. With 5 characters, pos 4 and
  // count 3 the last position would be 6, and the answer is 0.
  if (count <= 0 || pos < 1 || static_cast<int64_t>(pos) + count - 1 > static_cast<int64_t>(text.size())) return 0;
  style &= 3;
  // Without a coverage set (GDI could not give one) the placement decides alone.
  if (LoadCoverage(style)) {
    const TBitSet& set = *FCoverage[style];
    bool all = true;
    for (int32_t i = 0; i < count && all; ++i) all = set.GetBit(text[static_cast<size_t>(pos - 1 + i)]);
    if (all) return count;
  }
  // A character missing from the set does not end the check: the text is placed as a whole, and
  // the glyphs GDI chose decide how much of its start is drawn.
  HDC dc = StyleDC(style);
  TPlacement placement;
  if (!dc || !PlaceText(dc, text.substr(static_cast<size_t>(pos - 1), static_cast<size_t>(count)), 0,
                        PlaceCoverageFlags, placement))
    return 0;
  // Characters are followed in logical order through Order to their glyphs. With order 0, 1, 2, 3
  // and the default glyph at position 2, the loop stops at 2 and two characters count as covered.
  int32_t covered = 0;
  while (covered < count) {
    const int32_t g = placement.Order[static_cast<size_t>(covered)];
    if (g < 0 || g >= placement.GlyphCount || placement.Glyphs[static_cast<size_t>(g)] == DefaultGlyph) break;
    ++covered;
  }
  return covered;
}

double TFontItem::MatchSize(const TFontParams& requested) {
  const int32_t resolution = FOwner->DpiY();
  TEXTMETRICW tm;
  if (!MeasureFont(requested, resolution, tm)) return BoundedFontSize(requested.Size);
  const TTextMetricsRec target{tm.tmAscent, tm.tmDescent, tm.tmHeight};
  const uint8_t style = requested.Style;
  // The result depends on the request only through its style and these three metrics, so another
  // face or size with equal metrics may reuse it.
  if (FHasMatch && FMatchStyle == style && FMatchMetrics.Ascent == target.Ascent &&
      FMatchMetrics.Descent == target.Descent && FMatchMetrics.Height == target.Height)
    return FMatchSize;
  struct TAscentProbe {
    TFontParams Font;
    int32_t Resolution;
    int32_t AscentOf(int32_t height) {
      // Only the size changes between probes; face and style stay fixed. A size that cannot be
      // measured reports an ascent of 0.
      Font.Size = static_cast<float>(PixelHeightToSize(height, Resolution));
      TEXTMETRICW m;
      return MeasureFont(Font, Resolution, m) ? m.tmAscent : 0;
    }
  } probe{Params, resolution};
  probe.Font.Style = style;
  // The search is given the pixel height of a size ten points above the requested one as its
  // start.
  const int32_t start = FontPixelHeight(resolution, BoundedFontSize(requested.Size) + 10.0f);
  const int32_t height =
      MatchPixelHeight(target.Ascent, start, TAscentOfHeight::Of<&TAscentProbe::AscentOf>(&probe));
  FHasMatch = true;
  FMatchStyle = style;
  FMatchMetrics = target;
  FMatchSize = PixelHeightToSize(height, resolution);
  return FMatchSize;
}

// --- Replacer -----------------------------------------------------------------

const char16_t* const TFontReplacer::FallbackFaces[14] = {
    u"Kartika", u"Vrinda", u"Mv Boli", u"Gautami", u"Tunga", u"Shruti", u"Raavi", u"Sylfaen",
    u"Estrangelo Edessa", u"Arial", u"Latha", u"Mangal", u"Microsoft Sans Serif", u"Ms Gothic"};

TFontReplacer::TFontReplacer() : CoverageHook(GetFontCoverage), FLock(MakeOwned<TSafeCriticalSection>()) {
  int32_t x = 0;
  GetScreenDPI(x, FDpiY);
  // Font heights are computed from this resolution, so it must be positive.
  if (FDpiY <= 0) FDpiY = 96;
}

void TFontReplacer::RegisterFallbacks() {
  for (const char16_t* face : FallbackFaces) {
    TFontParams params;
    params.Face = face;
    params.Size = FallbackSize;
    // A face that GDI cannot measure yields no item and is left out, and the others keep their
    // order.
    GetItem(params, true);
  }
}

void TFontReplacer::Dispose() {
  // The list holds plain pointers to items owned by FItems, so it is emptied before they are
  // destroyed.
  FSplitter.Fallbacks.clear();
  FItems.clear();
  FLock.Reset();
  TCommonObject::Dispose();
}

std::vector<TFontItem*> TFontReplacer::Fallbacks() {
  TLockGuard<TSafeCriticalSection> guard(*FLock);
  std::vector<TFontItem*> items;
  // The cast holds because AddItem is what fills this list, and it adds TFontItem objects only.
  for (TRunFont* font : FSplitter.Fallbacks) items.push_back(static_cast<TFontItem*>(font));
  return items;
}

TFontItem* TFontReplacer::AddItem(const TFontParams& params, bool addToFallbacks) {
  TEXTMETRICW tm;
  if (!MeasureFont(params, FDpiY, tm)) return nullptr;
  // Despite its name, this GDI bit is set for variable pitch fonts, so the class is 1 for
  // proportional faces and 0 for fixed pitch ones.
  TOwned<TFontItem> item = MakeOwned<TFontItem>(this, params, static_cast<uint8_t>(tm.tmPitchAndFamily & TMPF_FIXED_PITCH));
  // The pointer is taken before the move empties item. It stays valid because the map owns the
  // object, not its address in a bucket.
  TFontItem* raw = item.Get();
  FItems[FaceKey(params.Face)] = std::move(item);
  if (addToFallbacks) FSplitter.Fallbacks.push_back(raw);
  return raw;
}

TFontItem* TFontReplacer::GetItem(const TFontParams& params, bool addToFallbacks) {
  // SplitRuns calls this with the lock already held, so the lock must let its own thread enter
  // again.
  TLockGuard<TSafeCriticalSection> guard(*FLock);
  const auto found = FItems.find(FaceKey(params.Face));
  TFontItem* item = found != FItems.end() ? found->second.Get() : AddItem(params, addToFallbacks);
  // An item whose preparation fails is still returned, and each later request tries again until it
  // is ready.
  if (item) item->Prepare();
  return item;
}

void TFontReplacer::SetRunCallback(const TRunEvent& onRun) {
  TLockGuard<TSafeCriticalSection> guard(*FLock);
  FSplitter.OnRun = onRun;
}

std::vector<int32_t> TFontReplacer::VisualOrder(const WideString& text, int32_t start, int32_t count,
                                                const TFontParams& font) {
  // The answer when GDI fails: every character stays in its logical place, and the text is split
  // as one left-to-right line.
  std::vector<int32_t> identity(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) identity[static_cast<size_t>(i)] = i;
  TScreenDC dc;
  TSelectedFont selected(dc.Get(), CreateFontFromParams(font.Face, FDpiY, font.Style, font.Size));
  TPlacement placement;
  if (!selected.Selected() ||
      !PlaceText(dc.Get(), text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)), 0, GCP_REORDER,
                 placement))
    return identity;
  return placement.Order;
}

void TFontReplacer::SplitRange(const WideString& text, int32_t p, const TFontParams& requested, TFontItem& item,
                               int32_t e) {
  TLockGuard<TSafeCriticalSection> guard(*FLock);
  FSplitter.SplitRange(text, p, requested, item, e);
}

void TFontReplacer::SplitRuns(const WideString& text, int32_t start, const TRunEvent& onRun,
                              const TFontParams& requested, int32_t count) {
  start = std::max(start, 1);
  // The 64-bit minimum cuts the count at the end of the text. With 10 characters, start 8 and
  // count 100 it gives 3; a start past the end gives 0.
  count = std::min<int64_t>(count, static_cast<int64_t>(text.size()) - start + 1) > 0
              ? static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(text.size()) - start + 1))
              : 0;
  if (count == 0) return;
  TLockGuard<TSafeCriticalSection> guard(*FLock);
  // Declared after the guard and so destroyed before it: the old callback is back in place before
  // another thread can enter.
  TRunCallbackScope callback(FSplitter.OnRun, onRun);
  TFontItem* item = GetItem(requested, false);
  if (!item) return;
  for (const TSegment& segment : VisualSegments(VisualOrder(text, start, count, requested), start))
    FSplitter.SplitRange(text, segment.First, requested, *item, segment.Last);
}

// --- Unit ---------------------------------------------------------------------

void winFontSubstituteInitialize() {
  FontReplacer = New<TFontReplacer>();
  FontReplacer->RegisterFallbacks();
}

// The pointer becomes null, which text elements test before they split a line or ask for the
// resolution.
void winFontSubstituteFinalize() { FreeAndNil(FontReplacer); }
