// Button pictures: a button of any width composed from the nine parts of a
// skin state (ButtonSkin.h), tinted by hue, saturation and lightness shifts,
// and named "Button: skin:state:width:hue:saturation:lightness" so that the
// image cache keeps one picture per distinct request.
//
// The centre and the top and bottom edges are stretched sideways by repeating
// the one column at their part's left edge; nothing is stretched vertically
// (the picture has the skin's height); later parts overwrite earlier ones.
// Every column and row written is clipped to the canvas and every pixel read to
// the part picture, so a skin whose rectangles lie outside its pictures, a
// hover or click state taller than the normal one, or a width below the right
// parts' width draws a clipped picture and never reads or writes outside.
//
// Threads: the image cache asks for pictures from the slide loader thread and
// the GUI thread. A host's producers are reached only under the host's lock
// (TButtonProducerHost::LoadSkin and Produce take it; GetProducer too, for a
// caller that then holds Lock() itself); a producer is used by one thread at a
// time under it. PartPictureCache locks itself and never holds its lock while
// a loader runs. Lock order: a host's lock, then (briefly) the part cache's,
// then whatever the image loader takes (the image cache's locks). Part names
// are "skin\file" with a skin name that holds no colon, so a part load never
// asks for a "Button: " picture.
#pragma once

#include <cstdint>
#include <vector>

#include "ButtonSkin.h"
#include "kxImage.h"
#include "kxMethod.h"
#include "kxTextProducer2.h"
#include "qpThreads2.h"

class THashList;

inline constexpr char16_t ButtonNamePrefix[] = u"Button: ";

// The fields of a "Button: " name. State is kept as read, so that a value above
// a byte can be refused.
struct TButtonName {
  WideString SkinName;
  int32_t State = 0;  // 0 normal, 1 hover, 2 click; any other draws the error picture
  int32_t Width = 0;
  int32_t Hue = 0;         // degrees
  int32_t Saturation = 0;  // percent
  int32_t Lightness = 0;   // percent
};

// "Button: " + skin + ":" + state + ":" + width + ":" + hue + ":" + saturation
// + ":" + lightness, all in decimal.
WideString FormatButtonName(const WideString& skinName, uint8_t state, int32_t width, int32_t hue,
                            int32_t saturation, int32_t lightness);
// False when the name does not begin with "Button: ". Otherwise the fields
// after the prefix, split at ":": the skin name, then state, width, hue,
// saturation and lightness, each 0 when missing or not a 32-bit decimal
// integer; further fields are ignored. A colon followed by "\" or "/" is a
// drive's and stays in the skin name ("C:\skins\aqua").
bool ParseButtonName(const WideString& name, TButtonName& fields);
// True when the state is a byte and the width at least 1 and within the
// library's picture bound (the height is the skin's, checked when drawing).
bool ButtonNameInRange(const TButtonName& fields);

// Loads a part picture by its full name (skin name + "\" + file name); null
// for none. The caller owns the image.
using TButtonImageLoader = TMethod<TImage*(const WideString& name)>;
// Asked after every column drawn; setting stop ends the part being drawn.
using TButtonProgressEvent = TMethod<void(TCommonObject* sender, bool& stop)>;

class TButtonProducer : public TCommonObject {
public:
  // A producer of that skin with no skin read yet.
  explicit TButtonProducer(const WideString& skinName = WideString());

  // Reads the stream as a settings document and takes the skin from it (parts
  // that were there before are replaced); SkinLoaded is true afterwards.
  void LoadSkin(TStream* stream, const WideString& skinName);
  void ReadSkin(const TIniStorage& ini);

  // The button picture, a new image the caller owns (Render); the error
  // picture "FileOpenError" when the part cache does not exist.
  TImage* Produce(uint8_t state, int32_t width, int32_t hue, int32_t saturation, int32_t lightness);
  // The picture of the state at that width: the error picture "Incorrect
  // Image: " + file name for the first part (in drawing order) whose picture is
  // missing or not of the skin's size; null when width x the skin's height is
  // beyond the picture bound (or width below 1), or when not even the error
  // picture can be drawn.
  TImage* Render(int32_t state, int32_t width, int32_t hue, int32_t saturation, int32_t lightness);
  // One line in the text producer's default font, opaque yellow on opaque
  // blue at scale 1; null when no text can be drawn.
  TImage* ErrorPicture(const WideString& message);

  const TBtnIniFile& Skin() const { return FSkin; }
  const WideString& SkinName() const { return FSkinName; }
  bool SkinLoaded() const { return FSkinLoaded; }

  TButtonImageLoader ImageLoader;
  TButtonProgressEvent OnProgress;

protected:
  void Dispose() override;

private:
  bool Stopped();

  TBtnIniFile FSkin;
  WideString FSkinName;
  TOwned<TTextProducer> FTextProducer;
  bool FSkinLoaded = false;
};

// The producers of a show, one per skin name, for the host's life.
class TButtonProducerHost : public TCommonObject {
public:
  TButtonProducerHost();

  // The producer of exactly that skin name (the newest first), else a new one
  // with no skin, wired to the host's image loader and progress event.
  TButtonProducer* GetProducer(const WideString& skinName);
  // GetProducer and LoadSkin under the lock.
  void LoadSkin(const WideString& skinName, TStream* stream);
  // The picture of the name's fields from the producer of its skin; null when
  // that producer has no skin (or Render gives none). Under the lock.
  TImage* Produce(const TButtonName& fields);
  int32_t ProducerCount();

  // Re-entrant; held by LoadSkin and Produce.
  TSafeCriticalSection& Lock() { return *FLock; }

  // Set before the host is shared.
  TButtonImageLoader ImageLoader;
  TButtonProgressEvent OnProgress;

protected:
  void Dispose() override;

private:
  TOwned<TSafeCriticalSection> FLock;
  std::vector<TOwned<TButtonProducer>> FProducers;
};

// The part pictures of every skin by full part name (ignoring case), each held
// until the unit ends.
class TPartPictureCache : public TCommonObject {
public:
  TPartPictureCache();

  // A new image (the caller owns it) on the picture kept under the name, else
  // on the loader's, which is kept when it gave one; null when the loader gives
  // none (a failed load is asked again by the next request). A loader that
  // raises passes the exception on.
  TImage* Get(const WideString& partName, const TButtonImageLoader& loader);
  // Frees the picture kept under the name (images handed out stay valid), so
  // that the next request loads it again.
  void Forget(const WideString& partName);
  int32_t Count();
  // Frees every picture.
  void Clear();

protected:
  void Dispose() override;

private:
  TImage* Find(const WideString& key);

  TOwned<TSafeCriticalSection> FLock;
  TOwned<THashList> FPictures;
  int32_t FCount = 0;
};

inline constexpr int32_t PartPictureBuckets = 200;

// Made when the unit starts, freed with its pictures when it ends.
extern TPartPictureCache* PartPictureCache;

void ButtonGenerator2Initialize();
void ButtonGenerator2Finalize();
