// The slide host: the one object all slides of a show share. It gives the
// slide objects what lies outside their trees - the show's file accessor, the
// camera, the lookup of settings blocks by name, the picture generators - and
// answers the show's named-picture requests: registered on the accessor's
// file source, it makes the picture of a name that begins with one of
//   "Button: ", "Shadow: ", "Text: ", "Mask: ", "PresetedMask: ",
//   "PictureWithBorder: ", "Gray: ", "Sepia: "
// (compared with case, first match wins; any other name answers null, and the
// image cache then opens it as a file). The button, shadow, mask and border
// families are the libraries' (kxButtonPictures, ShadowSynthesis,
// kxZelMaskBorderImages); "Text: ", "Mask: ", "Gray: " and "Sepia: " are made
// here. A source picture that does not load, or a name nested more than
// MaxBorderNesting deep, gives the image cache's "Image load error:"
// placeholder; a skin the button host has not loaded gives null.
//
// Threads: the image cache runs the callback on whichever thread asks for a
// picture (the slide loader thread while slides are built, the GUI thread),
// outside its global lock but inside the lock of the name's handle. The text
// producer is locked for each "Text: " picture; the other generators lock
// themselves. The nesting depth is counted per thread. The providers are
// called by slide objects on the loader and the engine thread.
#pragma once

#include <cstdint>
#include <functional>

#include "kxGeometry.h"
#include "kxGlyphCache.h"
#include "kxTextProducer2.h"
#include "kxZelFileAccessor2.h"
#include "kxZelObject.h"
#include "qpThreads2.h"

class TButtonProducer;
class TButtonProducerHost;
class TExtractorList;
class TExtractorWrapper;
class TCommonIniSection;
class TMaskGenerator;
class TShadowGenerator;

inline constexpr char16_t GrayNamePrefix[] = u"Gray: ";
inline constexpr char16_t SepiaNamePrefix[] = u"Sepia: ";
inline constexpr char16_t MaskFromPictureNamePrefix[] = u"Mask: ";
inline constexpr char16_t ExeGUIDFileName[] = u"ExeGUID";
inline constexpr char16_t GlyphCacheFilePrefix[] = u"VectTextCache: ";

// The producer's lookup of a settings block by name ("tracks": the show's
// "VideoBoss" block); the camera position; the size of the show on the screen.
using TBlockProvider = std::function<TCommonIniSection*(const WideString& name)>;
using TCameraProvider = std::function<TPoint3F()>;
using TSizeProvider = std::function<TSize()>;

class TZelSlideHost : public TCommonObject {
public:
  // The three providers are required (an assertion). Registers the named
  // pictures on the accessor's source and hands the show's "ExeGUID" to the
  // font cache. With ownsAccessor the host frees the accessor.
  TZelSlideHost(TFileAccessor* accessor, TBlockProvider blockProvider, TCameraProvider cameraProvider,
                TSizeProvider sizeProvider, const WideString& buttonPath, bool ownsAccessor);

  // The image-synthesis callback (user data: the host).
  static TImage* NamedPictureCallback(void* host, TFileSource* source, const WideString& fileName);
  // The picture of a name, owned by the caller; null for a name of none of the prefixes.
  TImage* MakeNamedPicture(const WideString& fileName);

  // ButtonPath + the skin file through the accessor.
  TImage* OpenButtonSkin(const WideString& skinFile);
  TButtonProducer* GetButtonProducer(const WideString& skin);
  // The font's glyph cache; when the font cache has none, the show's
  // "VectTextCache: " + font file is loaded into a new one and null answered.
  TRef<TGlyphCache> LoadGlyphCache(const WideString& fontName);
  // The show's stored vector text of a "VectTxt2: " name, its glyph caches
  // loaded; else one made from the installed fonts (the vectoriser is the
  // fall-back of this one open only), else the lines vectorised in the
  // params' font. The caller owns it. Raises ETextProducerError without a
  // vectoriser, EStreamReadError for a damaged stored text.
  TVectorText* LoadVectorText(const WideString& vectTextName, const std::vector<WideString>& lines,
                              const TTextParams& params);

  // The shared video decoder of the key (kxExtractorWrapper), with one more
  // reference; a new one when the key has none. The host keeps no reference.
  TRef<TExtractorWrapper> GetExtractor(const WideString& key);
  TExtractorList* Extractors() const { return FExtractors.Get(); }

  TPoint3F Camera() const { return FCameraProvider(); }
  TCommonIniSection* LookupBlock(const WideString& name) const { return FBlockProvider(name); }
  TSize ViewSize() const { return FSizeProvider(); }

  TFileAccessor* Accessor() const { return FAccessor; }
  TShadowGenerator* ShadowGenerator() const { return FShadowGenerator.Get(); }
  TMaskGenerator* MaskGenerator() const { return FMaskGenerator.Get(); }
  TButtonProducerHost* ButtonHost() const { return FButtonHost.Get(); }
  const WideString& ButtonPath() const { return FButtonPath; }

  int32_t SlideCount = 0;
  // Picture levels are chosen at least this much larger than the screen size.
  const double LevelFactor = static_cast<double>(1.3333f);
  int32_t ScreenWidth = 0, ScreenHeight = 0;
  // Asked by objects whose frame is degenerate; unset in the player.
  TObjectFilter ObjectFilter = nullptr;
  void* ObjectFilterData = nullptr;
  // Owned; the picture a viewport hands to the drawer behind its masks. Nothing sets it.
  TOwned<TImage> BackgroundPicture;

protected:
  void Dispose() override;

private:
  TImage* MakeTextPicture(const WideString& fileName);
  void OnFont(const WideString& fontDesc) { LoadGlyphCache(fontDesc); }
  void OnTextCancel(TTextProducer*, bool& cancel);
  void OnGeneratorProgress(TCommonObject* sender, bool& stop);
  TImage* LoadButtonPart(const WideString& name) { return OpenButtonSkin(name); }
  void ReadExeGUID();

  TOwned<TButtonProducerHost> FButtonHost;
  TOwned<TMaskGenerator> FMaskGenerator;
  TSizeProvider FSizeProvider;
  TOwned<TCallbackHandle> FCallbackHandle;
  TFileAccessor* FAccessor;
  bool FOwnsAccessor;
  WideString FButtonPath;
  TOwned<TShadowGenerator> FShadowGenerator;
  TOwned<TTextProducer> FTextProducer;
  TOwned<TCriticalSection> FTextLock;
  TCameraProvider FCameraProvider;
  TBlockProvider FBlockProvider;
  TOwned<TExtractorList> FExtractors;
};

// The picture named by the rest of a "Gray: " or "Sepia: " name, converted
// (exposed for the tests and the fuzz target with the accessor to load from).
TImage* MakeToneImage(TFileAccessor* accessor, const WideString& fileName, bool sepia);
// The mask of the picture named by the rest of a "Mask: " name.
TImage* MakeMaskImage(TFileAccessor* accessor, const WideString& fileName);
