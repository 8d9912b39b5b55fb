// The classic navigation bar: a grid of skin cells drawn around one row of
// buttons (home, backward, forward, pause, print, help, exit), each button a
// background and a button picture in four states (normal, hover, pressed,
// disabled), all taken from a skin settings file and its pictures. The bar
// draws into its own 32-bit bitmap, only over the part that changed, shifts
// the hue of what it drew and tells its owner which rectangle changed.
//
// The skin file:
//   [Common] ColsCount, RowsCount: the grid.
//   [CellWithObjects] Cell=col,row (1-based; the cell holding the buttons),
//     LeftOffset, TopOffset, RightOffset, BottomOffset: margins around them.
//   [Cell(col:row)] Bounds=x,y,width,height of flnm_Texture; TextureType.
//   [Objects] Count: buttons, at most as many as are shown.
//   [Object N] Space (after the button), ShiftPressed (the picture's move
//     while pressed), GrayNormal, GrayDisabled (grey cut-outs).
//   [Action-name] the pictures of the button of that name: BtnTexture* and
//     BgTexture* with their Bounds, per state; *Play pictures while paused.
// Comma lists split at commas outside double quotes, items trimmed of blanks.
//
// A skin the bar cannot lay out raises ENavSkinError: a value count other than
// the format's, a grid of more than MaxNavCells cells, a button cell outside a
// grid, a bar of more than MaxNavBarPixels pixels. Pictures that do not load draw
// nothing; bounds are clipped to their picture.
//
// Threads: the engine thread only (see CustomNavBar).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "CustomNavBar.h"
#include "kxIniFile.h"

class TNavBar;

// The most cells a skin's grid may have, and the most pixels of a bar (a
// strip of the screen: 4096 x 4096 is far beyond any).
inline constexpr int64_t MaxNavCells = 4096;
inline constexpr int64_t MaxNavBarPixels = int64_t{1} << 24;

// A part of a skin picture: the bitmap (owned by the cache) and the rectangle
// in it; empty without bitmap or area.
struct TNavPicture {
  TSysBitmap* Bitmap = nullptr;
  TRect Bounds{};
  bool IsEmpty() const { return !Bitmap || RectIsEmpty(Bounds); }
};

// How a part is cut from its picture.
enum class TNavPartKind : uint8_t { Plain, Gray, Disabled };

class TBmpCache;

// One loaded skin picture and the grey and disabled cut-outs made of it.
class TBmpCacheItem : public TCommonObject {
public:
  explicit TBmpCacheItem(TBmpCache* cache, TSysBitmap* bitmap) : Cache(cache), Bitmap(bitmap) {}

  // The part of the bounds: the picture itself (plain), or a cut-out of the
  // bounds clipped to the picture, grey or grey with a quarter of its alpha,
  // made once per rectangle.
  TNavPicture GetPart(const TRect& bounds, TNavPartKind kind);

  TBmpCache* const Cache;
  TOwned<TSysBitmap> Bitmap;  // null when the picture did not load
  // Cut-outs by "left" "top" "right" "bottom" in decimal followed by "G" or "D".
  std::map<WideString, TOwned<TSysBitmap>> Derived;

protected:
  void Dispose() override;
};

// The bar's skin pictures by lower-cased file name, each loaded once.
class TBmpCache : public TCommonObject {
public:
  explicit TBmpCache(TNavBar* bar) : Bar(bar) {}

  // The item of the name, loading its picture through the bar's LoadBitmap
  // with the bar's folder on first use (a missing callback is an assertion).
  TBmpCacheItem* GetItem(const WideString& fileName);
  TNavPicture GetPart(const WideString& fileName, const TRect& bounds, TNavPartKind kind) {
    return GetItem(fileName)->GetPart(bounds, kind);
  }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }

  TNavBar* const Bar;

protected:
  void Dispose() override;

private:
  std::map<WideString, TOwned<TBmpCacheItem>> FItems;
};

// A cell of the skin's grid.
class TNavCell : public TCommonObject {
public:
  TNavPicture Picture;
  uint8_t TextureType = 0;  // 1 "repeat"; drawn the same either way
  int32_t X = 0, Y = 0;     // in the bar
  int32_t Width = 0, Height = 0;
  TRect Rect() const { return {X, Y, X + Width, Y + Height}; }
};

class TNavCells : public TCommonObject {
public:
  explicit TNavCells(TNavBar* bar) : Bar(bar) {}
  // 1-based; null outside the bar's grid. Made on first access.
  TNavCell* GetCell(int32_t col, int32_t row);

  TNavBar* const Bar;

protected:
  void Dispose() override;

private:
  std::vector<TOwned<TNavCell>> FCells;
};

// Button states.
enum : uint8_t { nbsNormal = 0, nbsHover = 1, nbsPressed = 2, nbsDisabled = 3 };

class TNavObjects;

// One button.
class TNavObject : public TCommonObject {
public:
  explicit TNavObject(TNavObjects* owner) : Owner(owner) {}

  TRect Rect() const { return {Left, Top, Left + Width, Top + Height}; }
  bool Contains(int32_t x, int32_t y) const { return Left <= x && x < Left + Width && Top <= y && y < Top + Height; }

  TNavObjects* const Owner;
  uint8_t State = nbsNormal;
  TNavPicture Button[4];      // by state
  TNavPicture Background[4];  // by state; the normal one's size is the button's
  TNavPicture Play[4];        // by state, with HasPlayTextures
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  int32_t Space = 0;
  int32_t ShiftPressed = 0;
  bool GrayNormal = false, GrayDisabled = false;
  bool HasPlayTextures = false;
};

class TNavObjects : public TCommonObject {
public:
  explicit TNavObjects(TNavBar* bar) : Bar(bar) {}
  // 0-based below Count; made on first access.
  TNavObject* GetObject(int32_t index);

  TNavBar* const Bar;
  int32_t Count = 0;

protected:
  void Dispose() override;

private:
  std::vector<TOwned<TNavObject>> FObjects;
};

class TNavBar : public TCustomNavBar {
public:
  TNavBar();

  void LoadSkin(TIniFile* skin, const WideString& folder) override;
  void SetButtons(const int32_t* indexes, int32_t count) override;
  void MouseEvent(int32_t button, uint8_t state, int32_t x, int32_t y, int32_t kind) override;
  void Update(double showTime) override;
  void SetVolume(double value) override {}
  void SetWidth(int32_t pixels) override {}
  void SetHeight(int32_t pixels) override {}
  void SetScale(double factor) override {}

  // Adds a rectangle (bar pixels) to what the next redraw paints.
  void Invalidate(const TRect& rect);
  // Paints DirtyRect and reports it through OnChanged.
  void Redraw();
  // Invalidates what the button draws in its old and its new state (its
  // rectangle, its background and its picture, which moves by ShiftPressed
  // while pressed) when its state changes; the caller redraws.
  void SetState(TNavObject* object, uint8_t state);

  TNavCells* Cells() const { return FCells.Get(); }
  TNavObjects* Objects() const { return FObjects.Get(); }
  TBmpCache* BitmapCache() const { return FBitmapCache.Get(); }
  const WideString& Folder() const { return FFolder; }

  int32_t BarWidth = 0, BarHeight = 0;
  int32_t ColsCount = 0, RowsCount = 0;
  int32_t LeftOffset = 0, TopOffset = 0, RightOffset = 0, BottomOffset = 0;
  int32_t ObjectCol = 0, ObjectRow = 0;
  TRect DirtyRect{};
  bool LastPlaying = true;
  bool FirstUpdate = true;
  bool MouseIsDown = false;  // the left button went down on the bar
  int32_t PressedObject = -1;
  bool HoverActive = false;  // the mouse has been inside the bar since it last left
  bool SkinLoaded = false;
  // The names a skin's action sections may have.
  static const std::vector<WideString> KnownActions;

protected:
  void Dispose() override;

private:
  // What a button shows in a state (with the play pictures or the plain
  // ones), and all it covers.
  struct TButtonLook {
    const TNavPicture* Background = nullptr;
    const TNavPicture* Picture = nullptr;
    TRect PictureRect{};
    TRect Reach{};
  };
  TButtonLook LookOf(const TNavObject* object, uint8_t state, bool play) const;
  // The finished pixels (hue shifted) of a button's span in one state, as
  // drawn with the play pictures, hue and background noted beside them.
  struct TStatePicture {
    TOwned<TSysBitmap> Bitmap;
    bool Play = false, Background = false;
    int32_t Hue = 0;
  };
  // What a button covers in every state (bar pixels, clipped to the bar),
  // whether it alone reaches there, and its pictures by state, drawn when
  // first needed.
  struct TButtonPictures {
    TRect Span{};
    bool Own = true;
    TStatePicture States[4];
  };
  // Paints area (bar pixels) into target, whose corner lies at origin in the bar.
  void Paint(TSysBitmap* target, const TPoint& origin, const TRect& area);
  int32_t NormalHue() const;
  TRect SpanOf(const TNavObject* object) const;
  void MakeButtonPictures();
  // A hover or press redraws one button: when dirty lies inside the span of a
  // button that alone reaches there, its pixels are those of the button's
  // state picture, copied; false otherwise.
  bool CopyButtonPicture(const TRect& dirty);
  void ReadObjectNames();
  void ReadCells();
  void ReadButton(int32_t number, TNavObject* object);
  void Layout();
  void DrawButton(TSysBitmap* target, const TPoint& origin, TNavObject* object, const TRect& clip);
  bool PlayPictures() const;
  void MouseDown(int32_t button, int32_t x, int32_t y);
  void MouseMove(uint8_t state, int32_t x, int32_t y);
  void MouseUp(int32_t button, uint8_t state, int32_t x, int32_t y);
  bool InsideBar(int32_t x, int32_t y) const;

  TOwned<TIniFile> FSkin;
  WideString FFolder;
  TOwned<TNavCells> FCells;
  TOwned<TNavObjects> FObjects;
  TOwned<TBmpCache> FBitmapCache;
  // By button; empty until a redraw needs them, emptied by a new skin, a new
  // layout or a new bitmap size.
  std::vector<TButtonPictures> FButtonPictures;
};

// The bounds of a skin value: x, y, width, height (bad numbers 0) as a
// rectangle; a count other than 4 raises ENavSkinError. A missing key gives
// the default, or without one counts as no values.
TRect ReadNavBounds(const TCommonIniSection* section, const WideString& key, const TRect* defaultValue);
// The items of a skin comma list: split at commas outside double quotes
// (which stay in the items), each trimmed of blanks.
std::vector<WideString> SplitNavList(const WideString& value);

// Installs the factory's base entry: every kind gives a TNavBar.
void NavBar2Initialize();
void NavBar2Finalize();
