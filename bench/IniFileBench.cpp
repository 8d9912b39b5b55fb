// A show's project settings: a generated text of 1000 slide sections (about
// 60,000 lines) parsed and indexed from UTF-8 bytes, then every key read once.
// BM_IniLoad has its limit in BM_IniLoad_Limit: inih, a small C parser that
// keeps nothing, on the same bytes.
#include <benchmark/benchmark.h>
#include <ini.h>

#include <string>
#include <vector>

#include "kxIniFile.h"
#include "qpStreams.h"
#include "qpUnits.h"

namespace {

// Builds one synthetic project in memory, shared by all the benchmarks here, and times loading,
// reading and saving it. The text and the list of names to look up are made together, so the read
// pass asks only for sections and keys that the text holds. Load benchmarks parse the bytes anew
// in each round, while the read and save benchmarks parse once before their loop and then reuse
// the document. The units are started in main before any benchmark runs and finalized after the
// last.
constexpr int Slides = 1000;

const char* const SlideKeys[] = {
    "opt_Duration", "opt_TransitionKind", "opt_TransitionVariant", "opt_TransitionTime", "opt_BackgroundColor",
    "opt_Music",    "opt_MusicVolume",    "opt_Caption",           "opt_Comment",        "opt_TimedAction",
    "opt_Barrier",  "opt_ObjectsCount",   "opt_ZoomMode",          "opt_PanX",           "opt_PanY",
    "opt_Rotation", "opt_Opacity",        "opt_Blur",              "opt_Shadow",         "opt_Border"};
const char* const ObjectKeys[] = {"Name",   "File",   "Left",      "Top",     "Width",  "Height",
                                  "Angle",  "Alpha",  "KeyPoints", "Timing",  "Effect", "Color",
                                  "Font",   "Text",   "Align",   "Scale",  "Depth"};

// The generated text with the names needed to query it. The names are widened once here, so the
// timed lookups do not pay for the conversion.
struct TProject {
  std::string Bytes;
  std::vector<WideString> Sections;
  std::vector<WideString> SlideKeyNames, ObjectKeyNames;
  // Counted as the text is built: 4 opening lines plus 60 per slide (header, 20 keys, two blocks
  // of 19, a blank), so 60,004 for 1000 slides.
  size_t Lines = 0;
};

// Copies each char to one wide unit, which is right only for ASCII names.
WideString Wide(const std::string& ascii) { return WideString(ascii.begin(), ascii.end()); }

TProject MakeProject() {
  TProject p;
  std::string& t = p.Bytes;
  auto line = [&](const std::string& text) {
    t += text;
    t += "\r\n";
    ++p.Lines;
  };
  // The UTF-8 byte order mark is assigned, not appended, so this must stay ahead of the first
  // line() call or it would wipe the text. It is not counted as a line.
  t = "\xEF\xBB\xBF";
  line("; generated project");
  line("[main]");
  line("opt_SlidesCount=" + std::to_string(Slides));
  line("");
  for (int s = 0; s < Slides; ++s) {
    const std::string name = "Slide" + std::to_string(s + 1);
    p.Sections.push_back(Wide(name));
    line("[" + name + "]");
    // Values vary by slide within 0 to 999: s = 200 gives 1400 % 1000, so "400, 12, 0x1F".
    for (const char* key : SlideKeys) line(std::string(key) + " = " + std::to_string(s * 7 % 1000) + ", 12, 0x1F");
    for (int o = 0; o < 2; ++o) {
      line("object Obj" + std::to_string(o) + " : image");
      for (const char* key : ObjectKeys) line(std::string("  ") + key + "=" + std::to_string(o * 100 + s));
      line("end");
    }
    line("");
  }
  for (const char* key : SlideKeys) p.SlideKeyNames.push_back(Wide(key));
  for (const char* key : ObjectKeys) p.ObjectKeyNames.push_back(Wide(key));
  return p;
}

// Built on the first call, which each benchmark makes before its timed loop, so generation is
// never measured.
const TProject& Project() {
  static const TProject project = MakeProject();
  return project;
}

// Leaves rewinding to the caller: each one calls SetPosition(0) before loading.
TOwned<TMemoryStream> StreamOf(const std::string& bytes) {
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->Write(TConstByteSpan(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0,
                static_cast<int32_t>(bytes.size()));
  return stream;
}

// Every key once: the slide keys through the document, the block keys through their blocks.
size_t ReadEveryKey(const TIniFile& ini, const TProject& p) {
  // The summed sizes and values give the caller a result to pass to DoNotOptimize, so the lookups
  // cannot be dropped as unused.
  size_t total = 0;
  for (const WideString& section : p.Sections) {
    for (const WideString& key : p.SlideKeyNames) total += ini.ReadString(section, key, u"").size();
    // Used without a null check, so every name in p.Sections must exist in the loaded document.
    const TIniSection* s = ini.FindSection(section);
    for (const TIniObject* o = s->FirstObject(); o; o = s->NextObject(o))
      for (const WideString& key : p.ObjectKeyNames) total += IniReadInteger(o, key, 0);
  }
  return total;
}

// The document is freed at the end of each round with the clock running, so this time covers load,
// 54,000 lookups and destruction.
void BM_LoadAndReadProject(benchmark::State& state) {
  const TProject& p = Project();
  TOwned<TMemoryStream> stream = StreamOf(p.Bytes);
  for (auto _ : state) {
    stream->SetPosition(0);
    TOwned<TIniFile> ini(New<TIniFile>());
    if (!ini->LoadFromStream(stream.Get())) state.SkipWithError("the project did not load cleanly");
    benchmark::DoNotOptimize(ReadEveryKey(*ini, p));
  }
  state.counters["lines"] = static_cast<double>(p.Lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.Bytes.size()));
}
BENCHMARK(BM_LoadAndReadProject)->Unit(benchmark::kMillisecond);

// The load alone: freeing the document (the show closing) is not timed.
void BM_IniLoad(benchmark::State& state) {
  const TProject& p = Project();
  TOwned<TMemoryStream> stream = StreamOf(p.Bytes);
  for (auto _ : state) {
    stream->SetPosition(0);
    TOwned<TIniFile> ini(New<TIniFile>());
    benchmark::DoNotOptimize(ini->LoadFromStream(stream.Get()));
    state.PauseTiming();
    // Has to come before ResumeTiming; left to the end of the scope, the destruction would be
    // timed.
    ini.Reset();
    state.ResumeTiming();
  }
  state.counters["lines"] = static_cast<double>(p.Lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.Bytes.size()));
}
BENCHMARK(BM_IniLoad)->Unit(benchmark::kMillisecond);

// inih calls the handler for every key line and keeps nothing; the handler
// only counts.
int CountKey(void* user, const char*, const char*, const char*) {
  ++*static_cast<size_t*>(user);
  // inih takes a nonzero result as success; 0 would mark the line as an error.
  return 1;
}

void BM_IniLoad_Limit(benchmark::State& state) {
  const TProject& p = Project();
  for (auto _ : state) {
    size_t keys = 0;
    benchmark::DoNotOptimize(ini_parse_string(p.Bytes.c_str(), CountKey, &keys));
    benchmark::DoNotOptimize(keys);
  }
  state.counters["lines"] = static_cast<double>(p.Lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.Bytes.size()));
}
BENCHMARK(BM_IniLoad_Limit)->Unit(benchmark::kMillisecond);

// The stream is freed on return, so the document is used from here on without its source.
TOwned<TIniFile> LoadedProject() {
  TOwned<TMemoryStream> stream = StreamOf(Project().Bytes);
  stream->SetPosition(0);
  TOwned<TIniFile> ini(New<TIniFile>());
  ini->LoadFromStream(stream.Get());
  return ini;
}

void BM_ReadEveryKey(benchmark::State& state) {
  TOwned<TIniFile> ini = LoadedProject();
  for (auto _ : state) benchmark::DoNotOptimize(ReadEveryKey(*ini, Project()));
}
BENCHMARK(BM_ReadEveryKey)->Unit(benchmark::kMillisecond);

void BM_SaveProject(benchmark::State& state) {
  const TProject& p = Project();
  TOwned<TIniFile> ini = LoadedProject();
  for (auto _ : state) {
    TOwned<TMemoryStream> out(New<TMemoryStream>());
    benchmark::DoNotOptimize(ini->SaveToStream(out.Get()));
  }
  // The rate is based on the size of the generated text, not on the bytes written to out.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.Bytes.size()));
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  InitializeUnits();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  FinalizeUnits();
  return 0;
}
