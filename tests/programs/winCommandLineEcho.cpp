// A console program that starts the units and writes what the command line
// unit made of its own command line to the standard error handle, a line per
// item: "exe=" path, "word=" each word, "option=" name ":" values joined by "|".
#include <string>

#include "kxUTF8.h"
#include "qpCommandLine.h"
#include "qpSystem.h"
#include "qpUnits.h"

int main() {
  InitializeUnits();
  std::string out = "exe=" + WideToUTF8(CommandExeName) + "\n";
  for (int32_t i = 0; i < CommandWords->GetCount(); ++i) out += "word=" + WideToUTF8(CommandWords->GetString(i)) + "\n";
  for (const char16_t* name : {u"", u"slide", u"filename", u"startup", u"gdi"}) {
    TCommand* command = nullptr;
    if (!Commands->Find(name, command)) continue;
    out += "option=" + WideToUTF8(name) + ":";
    for (int32_t i = 0; i < command->GetCount(); ++i) out += (i ? "|" : "") + WideToUTF8(command->GetItem(i)->Text());
    out += "\n";
  }
  qpSystem::WriteStdErr(out);
  FinalizeUnits();
  return 0;
}
