// The composite sound text: a sound made of several sound files on a timeline,
// each cut to a stretch of its file and shaped by volume envelopes, plus master
// envelopes over the whole. It travels as a name: CompositeSoundGuid followed by
// a settings document in one-line form (each line with every "/" doubled, then
// "/n"). Several such pieces may follow one another; the reader joins them, each
// piece's items shifted by the durations of the pieces before.
//
// The document: "Main"/"Duration" (ms); items in sections "0", "1", ... with
// "FileName", "TimeLine", "BeginTime", "Duration" (ms) and "FadeCount" (a file
// name with a blank at either end is written between double quotes); point j
// of envelope k of item i in section "Vol_i_k_j" ("0" time, "1" volume 0..1000);
// master envelopes under "MainVolume" the same way.
//
// Threads: the writer runs on the show's music thread, the reader wherever a
// name is looked at; the objects themselves are not shared.
#pragma once

#include <vector>

#include "MusicTypes.h"
#include "VolumeParams.h"
#include "kxIniFile.h"

inline constexpr char16_t CompositeSoundGuid[] = u"9213AB40-17BB-458F-9C4C-1806F44BEB65";

// The writer of the one-line form: the settings saver's target.
class TIni2Str : public TCommonObject, public IIniWriter {
public:
  TIni2Str() { FText.reserve(256); }
  void NewLine() override { FText += u"/n"; }
  void WriteLine(std::u16string_view text) override;
  const WideString& Text() const { return FText; }

private:
  WideString FText;
};

// The text of a one-line form ("//" -> "/", "/n" -> CR LF; what follows the last
// "/n" is dropped); false for "/" before anything else or at the very end.
bool DecodeOneLine(std::u16string_view oneLine, WideString& text);
// The document of a one-line form; false when the form is invalid.
bool OneLineToDocument(std::u16string_view oneLine, TIniFile& document);

class TCompositeItem : public TCommonObject {
public:
  TCompositeItem() : FEnvelopes(New<TVolumeParamsList>(true)) {}

  // A new envelope of the item; nil when it has MaxEnvelopes already.
  TVolumeParams* AddVolumeParams() { return FEnvelopes->Add(); }
  // Pairs "sample:gain" separated by "," (sample at 44,100 Hz, gain in 16.16
  // fixed point) as one new envelope: time = round(sample / 44.1) - beginTime,
  // volume = round(gain / 65.536). Pairs without ":" or that do not read are skipped.
  void LoadVolumeParams(const WideString& text, int32_t beginTime);
  // Section i with the TimeLine shifted, then the envelopes under the name i.
  void Save(TIniStorage& document, int32_t i, int32_t shift);
  // False when "FileName" is empty or the envelopes do not load.
  bool Load(const TIniStorage& document, int32_t i);

  WideString FileName;
  int32_t TimeLine = 0;
  int32_t BeginTime = 0;
  int32_t Duration = 0;
  TVolumeParamsList& Envelopes() const { return *FEnvelopes; }

private:
  TOwned<TVolumeParamsList> FEnvelopes;
};

// The items and master envelopes of a composite sound.
class TCompositeParams : public TCommonObject {
public:
  // An item of the params' item class, appended.
  TCompositeItem* AddItem(const WideString& fileName, int32_t timeLine);
  void DeleteItem(TCompositeItem* item);
  // A new master envelope (the master list is made on first use); nil when full.
  TVolumeParams* AddMainVolume();

  // CompositeSoundGuid and the one-line document; empty when writing fails.
  void SaveToText(WideString& text);
  // Clears, parses and reads; true when Duration > 0 and there is an item.
  bool LoadFromText(const WideString& text);
  // A zeroed record of kind 9 with the length and the device format.
  void FillMediaInfo(TMediaInfo& info) const;

  int32_t Duration = 0;
  int32_t ItemCount() const { return static_cast<int32_t>(FItems.size()); }
  TCompositeItem& Item(int32_t i) const { return *FItems[static_cast<size_t>(i)]; }
  TVolumeParamsList* MainVolume() const { return FMainVolume.Get(); }
  // Hands the items over (the mixer's lists take them), leaving the params empty.
  std::vector<TOwned<TCompositeItem>> TakeItems();
  TOwned<TVolumeParamsList> TakeMainVolume() { return std::move(FMainVolume); }

protected:
  void Dispose() override;
  // Makes the item for AddItem and LoadFromText.
  virtual TCompositeItem* NewItem() const { return New<TCompositeItem>(); }

private:
  void Clear();

  std::vector<TOwned<TCompositeItem>> FItems;
  TOwned<TVolumeParamsList> FMainVolume;
};

// The joined document of a composite text; empty for a text without the marker.
// A piece whose one-line form is invalid adds nothing.
void ParseCompositeText(const WideString& text, TIniFile& result);

// Whether a name is a composite sound's text (not empty, begins with the marker).
bool IsCompositeSoundName(const WideString& name);
