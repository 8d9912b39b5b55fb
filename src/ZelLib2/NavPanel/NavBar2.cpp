/*
 * Lays out and draws a skinned button bar into one 32-bit bitmap and turns mouse events into
 * button states and clicks. LoadSkin has to succeed before SetButtons does more than store the
 * list; SetButtons then reads the button pictures, computes the layout and paints. Later changes
 * go through Invalidate, which grows DirtyRect, and Redraw, which repaints that area and reports
 * it through OnChanged. Cells and buttons take their pictures from one cache, while
 * FButtonPictures keeps finished images of button states until the layout, the skin or the
 * bitmap's size changes.
 */
#include "NavBar2.h"

#include <algorithm>

#include "SysBitmapUtils.h"
#include "kxHSL.h"
#include "kxNinePatchUtils.h"
#include "kxRectUtils.h"
#include "kxSaturate.h"
#include "kxScreen.h"
#include "qpLoadCallBack.h"
#include "qpStringUtils.h"

namespace {

// The picture rectangle of a bitmap.
TRect BitmapRect(const TSysBitmap* bitmap) {
  // Null gives an empty rectangle, so GetPart can intersect with it before it tests the bitmap.
  if (!bitmap) return {};
  return {0, 0, bitmap->Width(), bitmap->Height()};
}

// x, y, x + width, y + height without overflow.
TRect BoundsRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  return {x, y, SaturatedSum(x, width), SaturatedSum(y, height)};
}

// The integers of a skin comma list (bad items give badValue).
std::vector<int32_t> ReadNavIntegers(const TCommonIniSection* section, const WideString& key, int32_t badValue) {
  std::vector<int32_t> values;
  // Without a section the list is empty, not filled with badValue, so callers that expect two or
  // four values fail on the count.
  if (!section) return values;
  for (const WideString& item : SplitNavList(section->ReadString(key, WideString())))
    values.push_back(StrToIntDefW(item, badValue));
  return values;
}

// A size read from a skin: negative sizes are none.
int32_t PartSize(int32_t from, int32_t to) { return std::max(SaturatedExtent(from, to), 0); }

// rect moved by -origin: bar pixels into a picture whose corner lies at origin.
TRect FromBar(TRect rect, const TPoint& origin) {
  // A rectangle spanning 100..120 in the bar becomes 10..30 in a picture whose corner lies at 90.
  OffsetRect(rect, -origin.X, -origin.Y);
  return rect;
}

// Composites the part at (x, y) over the bar, only inside clip.
void CompositeClipped(TSysBitmap* bar, int32_t x, int32_t y, const TNavPicture& part, const TRect& clip) {
  if (part.IsEmpty()) return;
  const TRect target = IntersectRects(
      BoundsRect(x, y, part.Bounds.Right - part.Bounds.Left, part.Bounds.Bottom - part.Bounds.Top), clip);
  if (RectIsEmpty(target)) return;
  // The source moves by as much as clipping cut off: a part placed at x = 10 under a clip that
  // starts at 15 is read from 5 pixels inside its bounds.
  AlphaOverCopy(bar, target.Left, target.Top, target.Right - target.Left, target.Bottom - target.Top, part.Bitmap,
                part.Bounds.Left + (target.Left - x), part.Bounds.Top + (target.Top - y));
}

}  // namespace

// Splits at commas outside double quotes and trims each item; the quotes stay in the text. So
// "a,b",c gives two items, the first still quoted.
std::vector<WideString> SplitNavList(const WideString& value) {
  std::vector<WideString> items;
  if (value.empty()) return items;
  WideString item;
  bool quoted = false;
  for (char16_t c : value) {
    if (c == u'"') quoted = !quoted;
    if (c == u',' && !quoted) {
      items.push_back(TrimW(item));
      item.clear();
    } else {
      item += c;
    }
  }
  // The last item has no comma after it and is added here, even when blank: 1,2, gives three
  // items.
  items.push_back(TrimW(item));
  return items;
}

// The default serves only when the key is absent; a key that is present with the wrong number of
// values throws even if a default was given. The values are left, top, width and height, so
// 5,10,20,30 becomes the rectangle 5,10,25,40.
TRect ReadNavBounds(const TCommonIniSection* section, const WideString& key, const TRect* defaultValue) {
  if (defaultValue && (!section || !section->FindIdent(key))) return *defaultValue;
  const std::vector<int32_t> v = ReadNavIntegers(section, key, 0);
  if (v.size() != 4)
    throw ENavSkinError(Exception::Fmt(
        "Bounds should contains 4 values. For example: BtnTextureNormalBounds=0,0,20,20. But ZEL found only %d values.",
        static_cast<int32_t>(v.size())));
  return BoundsRect(v[0], v[1], v[2], v[3]);
}

// --- Picture cache ------------------------------------------------------------------

TNavPicture TBmpCacheItem::GetPart(const TRect& bounds, TNavPartKind kind) {
  // Bounds that reach beyond the picture are cut to it, and both the key and the cut-out use the
  // clipped rectangle. A picture that failed to load, or bounds wholly outside it, give an empty
  // part.
  const TRect clipped = IntersectRects(bounds, BitmapRect(Bitmap.Get()));
  if (!Bitmap || RectIsEmpty(clipped)) return {};
  // Plain parts refer to the loaded bitmap itself and cost no copy.
  if (kind == TNavPartKind::Plain) return {Bitmap.Get(), clipped};
  const WideString key = IntToStrW(clipped.Left) + IntToStrW(clipped.Top) + IntToStrW(clipped.Right) +
                         IntToStrW(clipped.Bottom) + (kind == TNavPartKind::Gray ? u"G" : u"D");
  // The first request leaves an empty slot here and fills it below; later ones for the same key
  // get the finished cut-out.
  TOwned<TSysBitmap>& cut = Derived[key];
  if (!cut) {
    const int32_t w = clipped.Right - clipped.Left, h = clipped.Bottom - clipped.Top;
    cut.Reset(CreateSysBitmap(w, h, A8R8G8B8));
    // The pixels are copied first because the grey and disabled effects work in place, and the
    // loaded bitmap is shared with the plain parts.
    cut->CopyRect({0, 0, w, h}, Bitmap.Get(), {clipped.Left, clipped.Top});
    if (kind == TNavPartKind::Gray)
      DesaturateBitmap(cut.Get());
    else
      DisableBitmap(cut.Get());
  }
  // The cut-out starts at 0,0, so its bounds are its own size and no longer the place in the skin
  // picture.
  return {cut.Get(), BitmapRect(cut.Get())};
}

void TBmpCacheItem::Dispose() {
  Derived.clear();
  Bitmap.Reset();
  TCommonObject::Dispose();
}

TBmpCacheItem* TBmpCache::GetItem(const WideString& fileName) {
  // Names that differ only in case share one item.
  const WideString key = LowerCaseW(fileName);
  auto found = FItems.find(key);
  if (found != FItems.end()) return found->second.Get();
  KX_ASSERT_MSG(Bar->LoadBitmap, "The navigation bar has no bitmap loader");
  TSysBitmap* loaded = nullptr;
  // No name names no picture (the loader would answer a placeholder).
  if (!fileName.empty()) Bar->LoadBitmap(Bar, Bar->Folder() + fileName, loaded);
  // The parts are cut and composited as 32-bit pixels.
  if (loaded && loaded->Format() != A8R8G8B8) {
    // Frees the bitmap in the foreign format once the 32-bit copy is made.
    TOwned<TSysBitmap> other(loaded);
    loaded = static_cast<TSysBitmap*>(other->MakeCopy(A8R8G8B8, &TSysBitmap::ClassInfo));
  }
  // An item is stored even when nothing was loaded, so a missing picture is asked for once and
  // GetPart answers empty parts from then on.
  TBmpCacheItem* item = New<TBmpCacheItem>(this, loaded);
  FItems.emplace(key, TOwned<TBmpCacheItem>(item));
  return item;
}

void TBmpCache::Dispose() {
  FItems.clear();
  TCommonObject::Dispose();
}

// --- Grid and buttons ---------------------------------------------------------------

TNavCell* TNavCells::GetCell(int32_t col, int32_t row) {
  // Columns and rows count from 1, as in the skin's section names; a place outside the grid gives
  // null, which LoadSkin and Layout test for.
  if (col < 1 || col > Bar->ColsCount || row < 1 || row > Bar->RowsCount) return nullptr;
  // The grid is bounded by MaxNavCells when the skin is read.
  const size_t count = static_cast<size_t>(Bar->ColsCount) * static_cast<size_t>(Bar->RowsCount);
  if (FCells.size() != count) FCells.resize(count);
  // Cells lie row by row and are created on first use: in a grid of 3 columns, column 2 of row 2
  // is index 1 * 3 + 1 = 4.
  TOwned<TNavCell>& cell = FCells[static_cast<size_t>(row - 1) * Bar->ColsCount + (col - 1)];
  if (!cell) cell.Reset(New<TNavCell>());
  return cell.Get();
}

void TNavCells::Dispose() {
  FCells.clear();
  TCommonObject::Dispose();
}

TNavObject* TNavObjects::GetObject(int32_t index) {
  // The list follows Count on the next access: a smaller count frees the buttons at the end, a
  // larger one adds empty slots filled on first use. Buttons that remain keep their State. Unlike
  // cells, they are numbered from 0.
  if (FObjects.size() != static_cast<size_t>(Count)) FObjects.resize(static_cast<size_t>(Count));
  KX_ASSERT(index >= 0 && index < Count);
  TOwned<TNavObject>& object = FObjects[static_cast<size_t>(index)];
  if (!object) object.Reset(New<TNavObject>(this));
  return object.Get();
}

void TNavObjects::Dispose() {
  FObjects.clear();
  TCommonObject::Dispose();
}

// --- The bar ------------------------------------------------------------------------

const std::vector<WideString> TNavBar::KnownActions = {u"backward", u"exit",  u"forward", u"help",
                                                       u"home",     u"pause", u"print"};

TNavBar::TNavBar()
    : FCells(New<TNavCells>(this)), FObjects(New<TNavObjects>(this)), FBitmapCache(New<TBmpCache>(this)) {}

// Cells and buttons hold pictures whose bitmaps belong to the cache, so they are released before
// it.
void TNavBar::Dispose() {
  FButtonPictures.clear();
  SetBitmap(nullptr);
  FCells.Reset();
  FObjects.Reset();
  FBitmapCache.Reset();
  FSkin.Reset();
  TCustomNavBar::Dispose();
}

void TNavBar::LoadSkin(TIniFile* skin, const WideString& folder) {
  // Ownership is taken first, so the document is freed with the bar even when a check below
  // throws.
  FSkin.Reset(skin);
  FFolder = folder;
  FButtonPictures.clear();
  ReadObjectNames();
  CallLoadCallBack(this);

  const TIniSection* common = skin->FindSection(u"Common");
  const int32_t cols = std::max(IniReadInteger(common, u"ColsCount", 0), 0);
  const int32_t rows = std::max(IniReadInteger(common, u"RowsCount", 0), 0);
  // The product is formed in 64 bits, since two large counts could overflow 32 bits and slip under
  // the limit.
  if (static_cast<int64_t>(cols) * rows > MaxNavCells)
    throw ENavSkinError(Exception::Fmt("The skin's grid of %d x %d cells exceeds %d cells", cols, rows,
                                       static_cast<int32_t>(MaxNavCells)));
  ColsCount = cols;
  RowsCount = rows;

  const TIniSection* objects = skin->FindSection(u"CellWithObjects");
  LeftOffset = IniReadInteger(objects, u"LeftOffset", 0);
  TopOffset = IniReadInteger(objects, u"TopOffset", 0);
  RightOffset = IniReadInteger(objects, u"RightOffset", 0);
  BottomOffset = IniReadInteger(objects, u"BottomOffset", 0);
  // An item that is no number counts as 1, but a missing key gives no items and throws.
  const std::vector<int32_t> cell = ReadNavIntegers(objects, u"Cell", 1);
  if (cell.size() != 2) throw ENavSkinError("Incorrect number of parameters in field \"Cell\"");
  ObjectCol = cell[0];
  ObjectRow = cell[1];
  // The layout sizes the buttons' cell: a grid must hold it.
  if (cols * rows > 0 && !FCells->GetCell(ObjectCol, ObjectRow))
    throw ENavSkinError(Exception::Fmt("The buttons' cell (%d:%d) lies outside the grid of %d x %d cells", ObjectCol,
                                       ObjectRow, cols, rows));
  CallLoadCallBack(this);

  ReadCells();
  // Set last: if the first skin fails, SetButtons and Redraw keep doing nothing.
  SkinLoaded = true;
}

void TNavBar::ReadObjectNames() {
  ObjectNames.clear();
  // The order of the sections fixes the indexes that ShownButtons uses, so a section skipped here
  // takes no index.
  for (TCommonIniItem* item = FSkin->GetFirst(); item; item = item->Next()) {
    const TIniSection* section = item->AsSection();
    if (!section) continue;
    const WideString name = TrimW(section->GetName());
    if (!StartsTextW(name, u"ACTION-")) continue;
    // Seven is the length of the prefix: ACTION-home leaves home. The comparison with the known
    // actions is exact, so Home would be dropped.
    const WideString action = name.substr(7);
    if (std::find(KnownActions.begin(), KnownActions.end(), action) != KnownActions.end())
      ObjectNames.push_back(action);
  }
}

void TNavBar::ReadCells() {
  for (int32_t col = 1; col <= ColsCount; ++col)
    for (int32_t row = 1; row <= RowsCount; ++row) {
      const WideString name = u"Cell(" + IntToStrW(col) + u":" + IntToStrW(row) + u")";
      const TIniSection* section = FSkin->FindSection(name);
      TNavCell* cell = FCells->GetCell(col, row);
      cell->TextureType = section && LowerCaseW(section->ReadString(u"TextureType", WideString())) == u"repeat";
      // Each cell of the grid needs its own section: a missing one yields no values and throws
      // below, before the section pointer is used to read the texture name.
      const std::vector<int32_t> b = ReadNavIntegers(section, u"Bounds", 0);
      if (b.size() != 4)
        throw ENavSkinError(Exception::Fmt("Incorrect number of parameters in field \"Bounds\" in [Cell(%d:%d)]", col,
                                           row));
      const TRect bounds = BoundsRect(b[0], b[1], b[2], b[3]);
      const WideString file = section->ReadString(u"flnm_Texture", WideString());
      cell->Picture = FBitmapCache->GetPart(file, bounds, TNavPartKind::Plain);
      // The cell's size comes from the bounds in the skin, not from the clipped picture: 0,0,50,20
      // makes a cell of 50 x 20 even if its file cannot be loaded.
      cell->Width = PartSize(bounds.Left, bounds.Right);
      cell->Height = PartSize(bounds.Top, bounds.Bottom);
      CallLoadCallBack(this);
    }
}

void TNavBar::SetButtons(const int32_t* indexes, int32_t count) {
  // The list is stored even without a skin, but then nothing is read or drawn; the call has to be
  // repeated after LoadSkin.
  TCustomNavBar::SetButtons(indexes, count);
  if (!SkinLoaded) return;
  const int32_t skinCount = std::max(IniReadInteger(FSkin->FindSection(u"Objects"), u"Count", 0), 0);
  // The skin limits the row: five shown buttons with a skin count of 3 give three buttons, the
  // first three of the list.
  FObjects->Count = std::min(static_cast<int32_t>(ShownButtons.size()), skinCount);
  for (int32_t i = 0; i < FObjects->Count; ++i) ReadButton(i + 1, FObjects->GetObject(i));
  // Layout comes first because it sets BarWidth and BarHeight. The whole bar is then marked, since
  // a bar that keeps its size gets no new bitmap in Redraw and would otherwise keep old buttons.
  Layout();
  Invalidate({0, 0, BarWidth, BarHeight});
  Redraw();
}

void TNavBar::ReadButton(int32_t number, TNavObject* object) {
  // Placement goes by the slot, counted from 1, while the pictures below go by the action shown
  // there; the same action can look different in another slot.
  const TIniSection* placement = FSkin->FindSection(u"Object" + IntToStrW(number));
  object->ShiftPressed = IniReadInteger(placement, u"ShiftPressed", 0);
  object->GrayNormal = IniReadBool(placement, u"GrayNormal", false);
  object->GrayDisabled = IniReadBool(placement, u"GrayDisabled", false);
  // Layout replaces Left and Top when the grid has cells; Space is what sets the buttons apart.
  object->Left = IniReadInteger(placement, u"Left", 0);
  object->Top = IniReadInteger(placement, u"Top", 0);
  object->Space = IniReadInteger(placement, u"Space", 0);

  const int32_t nameIndex = ShownButtons[static_cast<size_t>(number - 1)];
  // An index outside ObjectNames leaves no picture section. The normal bounds are then missing and
  // have no default, so ReadNavBounds throws.
  const bool named = nameIndex >= 0 && nameIndex < static_cast<int32_t>(ObjectNames.size());
  const TIniSection* pictures =
      named ? FSkin->FindSection(u"Action-" + ObjectNames[static_cast<size_t>(nameIndex)]) : nullptr;
  auto read = [&](const char16_t* key) { return pictures ? pictures->ReadString(key, WideString()) : WideString(); };
  static const char16_t* const states[4] = {u"Normal", u"Hover", u"Pressed", u"Disabled"};
  // The kind of each state's cut-out: grey normal pictures, disabled ones.
  auto kindOf = [&](int32_t state) {
    if (state == nbsNormal && object->GrayNormal) return TNavPartKind::Gray;
    if (state == nbsDisabled && object->GrayDisabled) return TNavPartKind::Disabled;
    return TNavPartKind::Plain;
  };
  // One family of pictures (BtnTexture, BgTexture), the other states
  // defaulting to the normal file and bounds.
  auto readFamily = [&](const WideString& family, const WideString& suffix, TNavPicture (&parts)[4],
                        TRect (&bounds)[4]) {
    const WideString normalFile = read((u"flnm_" + family + u"Normal" + suffix).c_str());
    for (int32_t s = 0; s < 4; ++s) {
      // Only file names carry the suffix. The play family reuses the bounds read for the plain
      // family, which is why that one must be read first.
      if (suffix.empty())
        bounds[s] = ReadNavBounds(pictures, family + states[s] + u"Bounds", s == 0 ? nullptr : &bounds[0]);
      const WideString key = u"flnm_" + family + states[s] + suffix;
      // A key that is present but blank counts as given and leaves that state without a picture;
      // only an absent key falls back to the normal file.
      const WideString file =
          s == 0 ? normalFile : (pictures && pictures->FindIdent(key) ? read(key.c_str()) : normalFile);
      parts[s] = FBitmapCache->GetPart(file, bounds[s], kindOf(s));
    }
  };
  TRect buttonBounds[4], backgroundBounds[4];
  readFamily(u"BtnTexture", WideString(), object->Button, buttonBounds);
  object->HasPlayTextures = !read(u"flnm_BtnTextureNormalPlay").empty();
  if (object->HasPlayTextures)
    readFamily(u"BtnTexture", u"Play", object->Play, buttonBounds);
  else
    std::fill(std::begin(object->Play), std::end(object->Play), TNavPicture());
  readFamily(u"BgTexture", WideString(), object->Background, backgroundBounds);
  // The button's size is that of its normal background as the skin states it; the button picture
  // is centred in it later.
  object->Width = PartSize(backgroundBounds[0].Left, backgroundBounds[0].Right);
  object->Height = PartSize(backgroundBounds[0].Top, backgroundBounds[0].Bottom);
  CallLoadCallBack(this);
}

void TNavBar::Layout() {
  // Sums in 64 bits: sizes come from the skin.
  TNavCell* home = FCells->GetCell(ObjectCol, ObjectRow);
  // Cleared before anything can return or throw, so a failed layout leaves a bar of no size, which
  // Redraw refuses to draw.
  BarWidth = BarHeight = 0;
  FButtonPictures.clear();
  if (!home) return;
  const int32_t count = FObjects->Count;
  // The buttons' cell is as wide as both offsets plus each button with its space, the last one
  // included: offsets of 10 and 10 with three buttons of 32 and a space of 4 give 20 + 3 * 36 =
  // 128.
  int64_t width = static_cast<int64_t>(LeftOffset) + RightOffset;
  int64_t height = static_cast<int64_t>(TopOffset) + BottomOffset;
  for (int32_t i = 0; i < count; ++i) {
    const TNavObject* o = FObjects->GetObject(i);
    width += static_cast<int64_t>(o->Width) + o->Space;
  }
  // The first button alone sets the height.
  if (count > 0) height += FObjects->GetObject(0)->Height;
  // With buttons the whole column and row take the buttons' cell's size.
  auto columnWidth = [&](int32_t col) -> int64_t {
    // Column widths are measured in row 1. Without buttons only the buttons' cell itself is
    // resized, so its width counts here only if it lies in that row; rowHeight does the same with
    // column 1.
    return col == ObjectCol && (count > 0 || ObjectRow == 1) ? width : FCells->GetCell(col, 1)->Width;
  };
  auto rowHeight = [&](int32_t row) -> int64_t {
    return row == ObjectRow && (count > 0 || ObjectCol == 1) ? height : FCells->GetCell(1, row)->Height;
  };
  int64_t barWidth = 0, barHeight = 0;
  for (int32_t col = 1; col <= ColsCount; ++col) barWidth += columnWidth(col);
  for (int32_t row = 1; row <= RowsCount; ++row) barHeight += rowHeight(row);
  // Checked before any cell is changed. Past this point the buttons' cell fits 32 bits, so the
  // casts below lose nothing.
  if (width != SaturateToInt32(width) || height != SaturateToInt32(height) ||
      (barWidth > 0 && barHeight > 0 &&
       // The picture bound first: within it the product fits 64 bits.
       (!BitmapSizeAllowed(barWidth, barHeight, 4) || barWidth * barHeight > MaxNavBarPixels)))
    throw ENavSkinError(Exception::Fmt("The navigation bar of %lld x %lld pixels is too large",
                                       static_cast<long long>(barWidth), static_cast<long long>(barHeight)));

  home->Width = static_cast<int32_t>(width);
  home->Height = static_cast<int32_t>(height);
  // The size is written to the whole column and row, because the positions below are summed from
  // row 1 and column 1 and must agree with the totals checked above.
  if (count > 0) {
    for (int32_t row = 1; row <= RowsCount; ++row) FCells->GetCell(ObjectCol, row)->Width = home->Width;
    for (int32_t col = 1; col <= ColsCount; ++col) FCells->GetCell(col, ObjectRow)->Height = home->Height;
  }
  // Each column starts where the ones before it end: widths of 10, 128 and 10 give X values of 0,
  // 10 and 138. Rows follow the same scheme.
  int64_t x = 0;
  for (int32_t col = 1; col <= ColsCount; ++col) {
    for (int32_t row = 1; row <= RowsCount; ++row) FCells->GetCell(col, row)->X = SaturateToInt32(x);
    x += FCells->GetCell(col, 1)->Width;
  }
  int64_t y = 0;
  for (int32_t row = 1; row <= RowsCount; ++row) {
    for (int32_t col = 1; col <= ColsCount; ++col) FCells->GetCell(col, row)->Y = SaturateToInt32(y);
    y += FCells->GetCell(1, row)->Height;
  }
  // Continuing the example, a cell at X = 10 with a left offset of 10 puts the buttons at 20, 56
  // and 92.
  int64_t left = static_cast<int64_t>(home->X) + LeftOffset;
  const int32_t top = SaturatedSum(home->Y, TopOffset);
  for (int32_t i = 0; i < count; ++i) {
    TNavObject* o = FObjects->GetObject(i);
    o->Top = top;
    o->Left = SaturateToInt32(left);
    left += static_cast<int64_t>(o->Width) + o->Space;
  }
  BarWidth = SaturateToInt32(barWidth);
  BarHeight = SaturateToInt32(barHeight);
}

// There is one pending rectangle, so two changes far apart also repaint what lies between them.
void TNavBar::Invalidate(const TRect& rect) { AddRectToUnion(DirtyRect, rect); }

void TNavBar::Redraw() {
  // The early returns keep DirtyRect, so a change made before the bar can be drawn is not lost.
  if (!SkinLoaded || RectIsEmpty(DirtyRect) || ColsCount * RowsCount == 0) return;
  if (BarWidth <= 0 || BarHeight <= 0) return;
  // A new bitmap needs a full repaint, and the stored button pictures go because their spans were
  // clipped to the bitmap before.
  if (BitmapSize() != TSize{BarWidth, BarHeight}) {
    SetBitmap(CreateSysBitmap(BarWidth, BarHeight, A8R8G8B8));
    DirtyRect = {0, 0, BarWidth, BarHeight};
    FButtonPictures.clear();
  }
  TSysBitmap* bar = Bitmap();
  const TRect dirty = IntersectRects(DirtyRect, BitmapRect(bar));
  // The quick copy is tried first; Paint composes the area anew when no single button can supply
  // it.
  if (!RectIsEmpty(dirty) && !CopyButtonPicture(dirty)) Paint(bar, {0, 0}, dirty);
  if (OnChanged) OnChanged(this, dirty);
  DirtyRect = {};
}

void TNavBar::Paint(TSysBitmap* target, const TPoint& origin, const TRect& area) {
  // The area is in bar pixels. The target is either the bar, with origin 0,0, or one button's
  // picture, whose origin is the corner of its span.
  const TRect local = FromBar(area, origin);
  // Parts are blended over what is there, so the area must be cleared first; otherwise
  // half-transparent edges would grow denser with each redraw.
  target->FillRect(local, 0);
  if (ShowBackground)
    for (int32_t row = 1; row <= RowsCount; ++row)
      for (int32_t col = 1; col <= ColsCount; ++col) {
        const TNavCell* cell = FCells->GetCell(col, row);
        if (!cell->Picture.IsEmpty())
          TileBitmap(target, cell->Picture.Bitmap, FromBar(cell->Rect(), origin), local, cell->Picture.Bounds);
      }
  for (int32_t i = 0; i < FObjects->Count; ++i) DrawButton(target, origin, FObjects->GetObject(i), area);
  const int32_t hue = NormalHue();
  // The shift comes last and covers just the freshly composed area, so no pixel is shifted twice.
  if (hue != 0) AdjustHSL(target, local, this, hue, 0, 0);
}

// A positive modulo: -30 degrees shift as 330 do (the step conversion
// truncates toward zero, which would make them differ).
int32_t TNavBar::NormalHue() const { return (Hue % 360 + 360) % 360; }

// What a button covers in any of its states, with either set of pictures.
TRect TNavBar::SpanOf(const TNavObject* object) const {
  // Covers all four states with and without the play pictures, so a change of state or of playing
  // never needs a new span.
  TRect span{};
  for (uint8_t state = nbsNormal; state <= nbsDisabled; ++state)
    for (const bool play : {false, true}) AddRectToUnion(span, LookOf(object, state, play).Reach);
  return span;
}

void TNavBar::MakeButtonPictures() {
  const TRect bar = BitmapRect(Bitmap());
  // One entry per button, so indexes match those of FObjects. Only the spans are worked out here;
  // the bitmaps are made by CopyButtonPicture when a state is first needed.
  FButtonPictures.resize(static_cast<size_t>(FObjects->Count));
  for (int32_t i = 0; i < FObjects->Count; ++i)
    FButtonPictures[static_cast<size_t>(i)].Span = IntersectRects(SpanOf(FObjects->GetObject(i)), bar);
  // A button whose span another one reaches into shows that one's state too:
  // its pixels are not its own state's alone, so it has no pictures.
  for (size_t i = 0; i < FButtonPictures.size(); ++i)
    for (size_t j = 0; j < FButtonPictures.size(); ++j)
      if (i != j && !RectIsEmpty(IntersectRects(FButtonPictures[i].Span, FButtonPictures[j].Span)))
        FButtonPictures[i].Own = false;
}

bool TNavBar::CopyButtonPicture(const TRect& dirty) {
  // An empty list means the spans were dropped or not yet made. A bar without buttons leaves it
  // empty and simply gets false.
  if (FButtonPictures.empty()) MakeButtonPictures();
  for (size_t i = 0; i < FButtonPictures.size(); ++i) {
    TButtonPictures& pictures = FButtonPictures[i];
    // The dirty area must lie wholly inside one span. Hovering a single button meets this; moving
    // straight from one button to the next dirties both and goes through Paint.
    if (!pictures.Own || !(IntersectRects(dirty, pictures.Span) == dirty)) continue;
    TNavObject* object = FObjects->GetObject(static_cast<int32_t>(i));
    TStatePicture& picture = pictures.States[object->State];
    const bool play = PlayPictures();
    const TPoint origin{pictures.Span.Left, pictures.Span.Top};
    // A stored picture also depends on the play state, the hue and the background setting; if one
    // has changed, it is painted again into the same bitmap.
    if (!picture.Bitmap || picture.Play != play || picture.Hue != NormalHue() ||
        picture.Background != ShowBackground) {
      const TRect& span = pictures.Span;
      if (!picture.Bitmap) picture.Bitmap.Reset(CreateSysBitmap(span.Right - span.Left, span.Bottom - span.Top, A8R8G8B8));
      // The whole span is painted, not just the dirty part, so that later copies can take any
      // piece of it. It shows the button's current State, which SetState has changed before Redraw
      // runs.
      Paint(picture.Bitmap.Get(), origin, span);
      picture.Play = play;
      picture.Hue = NormalHue();
      picture.Background = ShowBackground;
    }
    Bitmap()->CopyRect(dirty, picture.Bitmap.Get(), {dirty.Left - origin.X, dirty.Top - origin.Y});
    return true;
  }
  return false;
}

// The play pictures appear while the show is not playing; without a callback the plain ones are
// used. The cast is there because the callback takes a bar that is not const.
bool TNavBar::PlayPictures() const { return IsPlaying && !IsPlaying(const_cast<TNavBar*>(this)); }

namespace {

// Where a part lands when its top-left corner is at (x, y).
TRect PartRect(int64_t x, int64_t y, const TNavPicture& part) {
  if (part.IsEmpty()) return {};
  const int32_t left = SaturateToInt32(x), top = SaturateToInt32(y);
  return BoundsRect(left, top, part.Bounds.Right - part.Bounds.Left, part.Bounds.Bottom - part.Bounds.Top);
}

}  // namespace

TNavBar::TButtonLook TNavBar::LookOf(const TNavObject* object, uint8_t state, bool play) const {
  TButtonLook look;
  // The look points into the button's own pictures, so it must not outlive the button.
  look.Background = &object->Background[state];
  look.Picture = object->HasPlayTextures && play ? &object->Play[state] : &object->Button[state];
  // Centred by the normal picture's size, moved while pressed.
  const TRect& normal = object->Button[nbsNormal].Bounds;
  // A picture 24 wide in a button 40 wide starts 8 pixels in, or 9 while pressed with a shift of
  // 1. Measuring by the normal picture keeps the other states from jumping when their sizes
  // differ.
  int64_t x = object->Left + (static_cast<int64_t>(object->Width) - (normal.Right - normal.Left)) / 2;
  int64_t y = object->Top + (static_cast<int64_t>(object->Height) - (normal.Bottom - normal.Top)) / 2;
  if (state == nbsPressed) {
    x += object->ShiftPressed;
    y += object->ShiftPressed;
  }
  look.PictureRect = PartRect(x, y, *look.Picture);
  // Takes in the button's rectangle, the background and the picture, as either may be larger than
  // the button; redrawing less would leave remains of the previous state.
  look.Reach = object->Rect();
  AddRectToUnion(look.Reach, PartRect(object->Left, object->Top, *look.Background));
  AddRectToUnion(look.Reach, look.PictureRect);
  return look;
}

void TNavBar::DrawButton(TSysBitmap* target, const TPoint& origin, TNavObject* object, const TRect& clip) {
  // Every drawing stays inside the cleared rectangle: what lies outside it is
  // already composited, and a second pass would darken its edges.
  const TButtonLook look = LookOf(object, object->State, PlayPictures());
  if (RectIsEmpty(IntersectRects(look.Reach, clip))) return;
  const TRect local = FromBar(clip, origin);
  const TRect button = FromBar(object->Rect(), origin), picture = FromBar(look.PictureRect, origin);
  // The background goes first so that the button's picture lies over it.
  CompositeClipped(target, button.Left, button.Top, *look.Background, local);
  CompositeClipped(target, picture.Left, picture.Top, *look.Picture, local);
}

void TNavBar::SetState(TNavObject* object, uint8_t state) {
  // An unchanged state marks nothing, so Redraw has no work when the mouse merely moves within a
  // button.
  if (object->State == state) return;
  // All that either state draws: pictures may reach beyond the button.
  const bool play = PlayPictures();
  Invalidate(LookOf(object, object->State, play).Reach);
  Invalidate(LookOf(object, state, play).Reach);
  // Assigned after both areas are marked, since the first of them is computed from the old state.
  object->State = state;
}

bool TNavBar::InsideBar(int32_t x, int32_t y) const {
  // Goes by the bitmap, so nothing is inside before the first drawing. The right and bottom edges
  // are excluded: in a bar 128 wide, 127 is inside and 128 is not.
  const TSize size = BitmapSize();
  return x >= 0 && x < size.Width && y >= 0 && y < size.Height;
}

void TNavBar::MouseEvent(int32_t button, uint8_t state, int32_t x, int32_t y, int32_t kind) {
  switch (kind) {
    case 0:
      MouseMove(state, x, y);
      break;
    case 1:
      MouseDown(button, x, y);
      break;
    case 2:
      MouseUp(button, state, x, y);
      break;
    default:
      KX_ASSERT(false);
  }
}

void TNavBar::MouseDown(int32_t button, int32_t x, int32_t y) {
  if (button != 1 || !InsideBar(x, y)) return;
  // Set even when the press hits no button. PressedObject then stays -1, and dragging across the
  // buttons neither highlights nor presses one.
  MouseIsDown = true;
  PressedObject = -1;
  for (int32_t i = 0; i < FObjects->Count; ++i) {
    TNavObject* o = FObjects->GetObject(i);
    if (o->State == nbsDisabled) continue;
    if (o->Contains(x, y)) {
      SetState(o, nbsPressed);
      PressedObject = i;
    } else {
      SetState(o, nbsNormal);
    }
  }
  Redraw();
}

void TNavBar::MouseMove(uint8_t state, int32_t x, int32_t y) {
  constexpr uint8_t leftHeld = 16;
  // While a press lasts, moves outside the bar count too, so the pressed button springs back when
  // the pointer leaves it.
  if (MouseIsDown || InsideBar(x, y)) {
    // A press that began outside the bar drags over it without effect.
    if ((state & leftHeld) && !MouseIsDown) return;
    HoverActive = true;
    for (int32_t i = 0; i < FObjects->Count; ++i) {
      TNavObject* o = FObjects->GetObject(i);
      if (o->State == nbsDisabled) continue;
      uint8_t next = nbsNormal;
      if (o->Contains(x, y)) {
        // Hovering is shown only without a press. During one, the button it began on alone looks
        // pressed, and does so again when the pointer returns to it.
        if (!MouseIsDown)
          next = nbsHover;
        else if (i == PressedObject)
          next = nbsPressed;
      }
      SetState(o, next);
    }
    Redraw();
  } else if (HoverActive) {
    // The pointer has left the bar, so highlights are removed. Further moves outside draw nothing,
    // because SetState ignores equal states.
    for (int32_t i = 0; i < FObjects->Count; ++i) {
      TNavObject* o = FObjects->GetObject(i);
      if (o->State != nbsDisabled) SetState(o, nbsNormal);
    }
    Redraw();
  }
}

void TNavBar::MouseUp(int32_t button, uint8_t state, int32_t x, int32_t y) {
  if (!InsideBar(x, y)) {
    if (!HoverActive) return;
    HoverActive = false;
  }
  if (button != 1) return;
  // The index is checked against the count again, as SetButtons may have shortened the row since
  // the press.
  if (MouseIsDown && PressedObject >= 0 && PressedObject < FObjects->Count) {
    const TNavObject* o = FObjects->GetObject(PressedObject);
    // A click needs the release over the button that was pressed; letting go elsewhere cancels it.
    if (o->State != nbsDisabled && o->Contains(x, y) && OnButton) OnButton(this, PressedObject);
  }
  // The press is cleared before MouseMove runs, so that a button released under the pointer turns
  // from pressed to hovered.
  MouseIsDown = false;
  PressedObject = -1;
  MouseMove(state, x, y);
}

void TNavBar::Update(double showTime) {
  if (IsPlaying) {
    const bool playing = IsPlaying(this);
    // The first call always redraws buttons with play pictures, as there is no earlier play state
    // to compare with.
    if (FirstUpdate || playing != LastPlaying) {
      // Every button with play pictures, not only the first: each shows the
      // state. Both pictures' places: they need not be alike.
      for (int32_t i = 0; i < FObjects->Count; ++i) {
        const TNavObject* o = FObjects->GetObject(i);
        if (!o->HasPlayTextures) continue;
        Invalidate(LookOf(o, o->State, true).Reach);
        Invalidate(LookOf(o, o->State, false).Reach);
      }
      Redraw();
    }
    // Serves only to notice a change; the drawing asks IsPlaying itself through PlayPictures.
    LastPlaying = playing;
  }
  FirstUpdate = false;
}

namespace {

// Answers every kind with this bar and asks no other factory, so it is the end of the chain.
TCustomNavBar* CreateNavBar(const WideString& kind) { return New<TNavBar>(); }

}  // namespace

// Replaces the head without keeping the one before, so a unit that extends the chain has to start
// after this one.
void NavBar2Initialize() { NavBarFactory = CreateNavBar; }

// Clears the head whichever factory it holds, which ends the whole chain.
void NavBar2Finalize() { NavBarFactory = nullptr; }
