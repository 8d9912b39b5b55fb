/*
 * Derives a small startup project from a show and swaps it for the stream the loader has just
 * opened. FilterStartupProject parses that stream, MakeStartupProject copies the wanted sections,
 * and WriteStartupMain overwrites settings in the copied main section. The loader reaches the
 * filter through the StartupFilter hook, which the last two routines set and clear. The caller's
 * stream is replaced only after the derived one has been saved, so every early return leaves the
 * pointer unchanged.
 */
#include "kxZelStartupFilter.h"

#include <algorithm>

#include "kxIniFile.h"
#include "kxMusicOptionsReader.h"
#include "kxZelLoader2.h"
#include "qpStreams.h"
#include "qpStringUtils.h"

namespace {


// A new section of the project holding copies of the lines of source.
TIniSection* CopySection(TIniFile& project, const WideString& name, const TIniSection& source) {
  TIniSection* section = project.ForceSection(name);
  section->Assign(source);
  return section;
}

// Main already holds the show's own lines here, so a key that is not in this table keeps the
// show's value.
void WriteStartupMain(TIniSection& main, const TIniSection& show, int32_t customDialogs) {
  const std::pair<const char16_t*, WideString> keys[] = {
      {u"opt_fcp", u"0"},
      {u"opt_repeat", u"stop"},
      {u"opt_scr_full", u"0"},
      {u"opt_scr_fullfixedsize", u"0"},
      {u"opt_scr_width", IntToStrW(IniReadInteger(&show, u"opt_startupwidth", 640))},
      {u"opt_scr_height", IntToStrW(IniReadInteger(&show, u"opt_startupheight", 480))},
      {u"opt_scr_caption", show.ReadString(u"stw_caption", u"Startup Window")},
      {u"opt_hidecursor", u"0"},
      {u"opt_synch_count", u"0"},
      {u"opt_synchpos1", u"1000"},
      {u"opt_synch_pointscount", u"1"},
      {u"opt_slidescount", u"1"},
      {u"opt_fx_enable", u"0"},
      {u"opt_fx_neweffectscount", u"0"},
      {u"opt_runapponexit", u"0"},
      {u"opt_runapponexitiflastslide", u"1"},
      {u"opt_runapponexitfn", u""},
      {u"opt_usepass", u"0"},
      {u"opt_logo", u"0"},
      {u"opt_lockf1", IniBoolText(IniReadBool(&show, u"opt_lockf1", true))},
      {u"opt_customdialogscount", IntToStrW(IniReadInteger(&show, u"opt_customdialogscount", 0))},
  };
  for (const auto& [key, value] : keys) main.WriteString(key, value);
  for (int32_t k = 1; k <= customDialogs; ++k) {
    const WideString key = u"custom_dialog" + IntToStrW(k);
    // The dialog names are read from the show's main section, and a missing one is written out as
    // NotFound rather than left out.
    main.WriteString(key, show.ReadString(key, u"NotFound"));
  }
  // The startup window has no music.
  while (TIniObject* music = FindChildBlock(&main, u"Music")) TCommonObject::Free(music);
}

}  // namespace

TIniFile* MakeStartupProject(const TIniStorage& show) {
  const TIniSection* startup = show.FindSection(u"dialog_startup");
  const TIniSection* showMain = show.FindSection(u"main");
  const TIniSection* fileMap = show.FindSection(u"FileMap");
  if (!startup || !showMain || !fileMap) return nullptr;
  // Clamping bounds both loops over the dialogs: a count of -5 becomes 0 and copies none.
  const int32_t customDialogs =
      std::clamp(IniReadInteger(showMain, u"opt_customdialogscount", 0), 0, MaxStartupCustomDialogs);

  TOwned<TIniFile> project(New<TIniFile>());
  WriteStartupMain(*CopySection(*project, u"main", *showMain), *showMain, customDialogs);
  CopySection(*project, u"slide1", *startup);
  CopySection(*project, u"FileMap", *fileMap);
  if (const TIniSection* help = show.FindSection(u"dialog_help")) CopySection(*project, u"dialog_help", *help);
  for (int32_t k = 1; k <= customDialogs; ++k) {
    const WideString name = u"dialog_" + IntToStrW(k) + u"_";
    // A missing dialog is skipped without renumbering: if only 1 and 3 exist, they stay 1 and 3.
    if (const TIniSection* dialog = show.FindSection(name)) CopySection(*project, name, *dialog);
  }
  return project.Release();
}

void FilterStartupProject(const WideString& fileName, TStream*& stream) {
  if (!stream || fileName != StartupProjectEntry) return;
  TOwned<TIniFile> show(New<TIniFile>());
  try {
    if (!show->LoadFromStream(stream)) return;
  } catch (const Exception&) {
    return;  // a project that does not decode is handed on like one that does not parse
  }
  TOwned<TIniFile> project(MakeStartupProject(*show));
  if (!project) return;
  TOwned<TMemoryStream> derived(New<TMemoryStream>());
  if (!project->SaveToStream(derived.Get())) return;
  derived->SetPosition(0);
  // The old stream is freed only now, when nothing below can fail any more; the reference then
  // passes ownership of the new one to the caller.
  TCommonObject::Free(stream);
  stream = derived.Release();
}

void kxZelStartupFilterInitialize() { StartupFilter = FilterStartupProject; }

void kxZelStartupFilterFinalize() { StartupFilter = nullptr; }
