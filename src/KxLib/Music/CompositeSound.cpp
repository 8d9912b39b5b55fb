/*
 * Connects composite texts to the audio engine through three function pointers, set at start and
 * cleared to null at the end. Media information comes from loading the whole text into temporary
 * params; the converter is given the text itself, not those params.
 */
#include "CompositeSound.h"

#include "CompositeConverter.h"
#include "MusicClasses.h"

bool GetCompositeMediaInfo(const WideString& name, TMediaInfo& info) {
  if (!IsCompositeSoundName(name)) return false;
  TOwned<TCompositeParams> params(New<TCompositeParams>());
  if (!params->LoadFromText(name)) return false;
  params->FillMediaInfo(info);
  return true;
}

TWavConverter* CreateCompositeConverter(TMusicPlayer* player, const WideString& name, const TMediaInfo&) {
  return New<TCompositeConverter>(name, player);
}

void CompositeSoundInitialize() {
  CompositeNameTest = IsCompositeSoundName;
  CompositeMediaInfoHook = GetCompositeMediaInfo;
  CompositeConverterHook = CreateCompositeConverter;
}

void CompositeSoundFinalize() {
  CompositeNameTest = nullptr;
  CompositeMediaInfoHook = nullptr;
  CompositeConverterHook = nullptr;
}
