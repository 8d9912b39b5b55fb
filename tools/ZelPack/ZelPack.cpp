// ZelPack: builds a show executable from a show folder.
//
//   ZelPack [--mode N] [--relocatable] [--allowmodify] [--version TEXT]
//           [--wmadecoder DLL] [--oggdecoder DLL] FOLDER PROGRAM OUTPUT
//
// OUTPUT becomes a copy of PROGRAM followed by a container that holds every
// file below FOLDER (which must hold "Project.zel") as an entry named by its
// path relative to FOLDER, with backslashes. --mode sets the packing mode of
// every entry (0 stored, the default; 1 deflated; 2 enciphered). --wmadecoder and
// --oggdecoder add a decoder DLL as the entry "zelwma.dll" or "zelogg.dll", the
// names under which the player extracts them (the show's "opt_wmapath" and
// "opt_oggpath" name the entries).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kxZelPack.h"
#include "qpFileStream.h"
#include "qpUnits.h"

namespace fs = std::filesystem;

namespace {

struct TArguments {
  uint8_t Mode = 0;
  TZelPackOptions Options;
  fs::path Folder, Program, Output;
  std::vector<std::pair<WideString, fs::path>> Decoders;  // entry name, DLL
};

[[noreturn]] void Usage() {
  std::fputs("usage: ZelPack [--mode 0|1|2] [--relocatable] [--allowmodify] [--version TEXT]\n"
             "               [--wmadecoder DLL] [--oggdecoder DLL] FOLDER PROGRAM OUTPUT\n",
             stderr);
  std::exit(2);
}

TArguments ParseArguments(int argc, char** argv) {
  TArguments args;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mode" && i + 1 < argc) {
      const std::string mode = argv[++i];
      if (mode != "0" && mode != "1" && mode != "2") Usage();
      args.Mode = static_cast<uint8_t>(mode[0] - '0');
    } else if (arg == "--relocatable") {
      args.Options.Trailer = ztRelocatable;
    } else if (arg == "--allowmodify") {
      args.Options.AllowModify = true;
    } else if (arg == "--version" && i + 1 < argc) {
      args.Options.Version = fs::path(argv[++i]).u16string();
    } else if (arg == "--wmadecoder" && i + 1 < argc) {
      args.Decoders.emplace_back(u"zelwma.dll", argv[++i]);
    } else if (arg == "--oggdecoder" && i + 1 < argc) {
      args.Decoders.emplace_back(u"zelogg.dll", argv[++i]);
    } else if (arg.starts_with("--")) {
      Usage();
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 3) Usage();
  args.Folder = files[0];
  args.Program = files[1];
  args.Output = files[2];
  return args;
}

WideString FileName(const fs::path& path) { return fs::path(path).make_preferred().u16string(); }

// The entry name of a file: its path below the folder with backslashes.
WideString EntryName(const fs::path& file, const fs::path& folder) {
  WideString name = file.lexically_relative(folder).generic_u16string();
  std::replace(name.begin(), name.end(), u'/', u'\\');
  return name;
}

// Every file below the folder, in name order so that the same folder always
// makes the same container.
std::vector<fs::path> ShowFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file()) files.push_back(item.path());
  std::sort(files.begin(), files.end());
  return files;
}

void Pack(const TArguments& args) {
  if (!fs::is_regular_file(args.Folder / "Project.zel")) throw EZelPackError("The show folder holds no Project.zel");
  const uint32_t readAccess = faGenericRead, shareRead = fsShareRead;
  TOwned<TFileStream> output(New<TFileStream>(FileName(args.Output), faGenericWrite, shareRead, fcCreateAlways));
  {
    TOwned<TFileStream> program(New<TFileStream>(FileName(args.Program), readAccess, shareRead, fcOpenExisting));
    output->CopyFrom(*program, program->GetSize());
  }
  TOwned<TZelPackWriter> writer(New<TZelPackWriter>(*output));
  for (const fs::path& file : ShowFiles(args.Folder)) {
    TOwned<TFileStream> content(New<TFileStream>(FileName(file), readAccess, shareRead, fcOpenExisting));
    writer->AddEntry(EntryName(file, args.Folder), *content, args.Mode);
  }
  for (const auto& [entry, dll] : args.Decoders) {
    TOwned<TFileStream> content(New<TFileStream>(FileName(dll), readAccess, shareRead, fcOpenExisting));
    writer->AddEntry(entry, *content, args.Mode);
  }
  writer->Finish(args.Options);
}

}  // namespace

int main(int argc, char** argv) {
  const TArguments args = ParseArguments(argc, argv);
  InitializeUnits();
  int result = 0;
  try {
    Pack(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ZelPack: %s\n", e.what());
    std::error_code ignored;
    fs::remove(args.Output, ignored);
    result = 1;
  }
  FinalizeUnits();
  return result;
}
