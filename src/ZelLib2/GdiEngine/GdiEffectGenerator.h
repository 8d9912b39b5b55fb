// The catalogue of the software transitions: an effect type (1..18) and a
// variant letter become a configured effect on the drawer's surfaces, with the
// progress range the drawer runs it over (start + fraction x (end - start)).
// A reversed variant runs its effect backwards with the two inputs exchanged.
//
// Threads: the engine thread, inside the software drawer's frame.
#pragma once

#include <cstdint>

#include "GdiEffTypes.h"
#include "GdiGeometricEffects.h"
#include "GdiRollEffect.h"

class TEffectGenerator : public TCommonObject {
public:
  // Takes the output surface (owned); the other two belong to the drawer.
  TEffectGenerator(TGdiEffSurface* output, TGdiEffSurface* outgoing, TGdiEffSurface* incoming);

  // A new effect (the caller owns it) or null for a type or variant the
  // catalogue lacks; sets the progress range when it makes one. Every cell of
  // the three surfaces is dirty afterwards, so the first frame recomposes all.
  TGdiEffect* CreateEffect(int32_t type, const AnsiString& variant, int32_t softWidth);

  // Exchanges the outgoing and the incoming surface (at every new pair of slides).
  void SwapSurfaces();

  TGdiEffSurface* Output() const { return FOutput; }
  TGdiEffSurface* Outgoing() const { return FOutgoing; }
  TGdiEffSurface* Incoming() const { return FIncoming; }

  // Filled by the drawer before each call.
  int32_t EffectWidth = 0, EffectHeight = 0;
  TRollParams Roll;
  int32_t MosaicDX = 1, MosaicDY = 1, MosaicSC = 0;
  int32_t BroomOffset = 0;
  int32_t CentreX = 0, CentreY = 0;
  TMosaicRandom* Random = &ProgramMosaicRandom();

  float ProgressStart = 0, ProgressEnd = 0;

protected:
  void Dispose() override;

private:
  TGdiEffect* MakeEffect(int32_t type, char variant, int32_t s, bool& backward);

  // The wipes' memory when no wipe holds it, else null (their own then).
  TSharedArrivals FreeArrivalMemory() const;

  TGdiEffSurface* FOutput;
  TGdiEffSurface* FOutgoing;
  TGdiEffSurface* FIncoming;
  // Made with the catalogue for its surfaces' size and mapped at once, so that
  // a transition's first frame writes the arrival values into mapped pages.
  TSharedArrivals FArrivalMemory;
};
