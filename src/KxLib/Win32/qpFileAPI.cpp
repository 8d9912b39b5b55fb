/*
 * Sets up and frees the FileAPI object, and converts paths to and from the "\\?\" form.
 */
#include "qpFileAPI.h"

TFileAPI* FileAPI = nullptr;

namespace {

bool StartsWith(const WideString& text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

}  // namespace

WideString LongPathForm(const WideString& path, size_t limit) {
  if (path.size() < limit || StartsWith(path, u"\\\\?\\")) return path;
  // substr(1) drops one of the two leading backslashes, so "\\srv\share" becomes
  // "\\?\UNC\srv\share".
  if (StartsWith(path, u"\\\\")) return u"\\\\?\\UNC" + path.substr(1);
  return u"\\\\?\\" + path;
}

WideString StripLongPathPrefix(const WideString& path) {
  if (path.size() <= 4 || !StartsWith(path, u"\\\\?\\")) return path;
  // Index 7 must be the backslash after UNC, and it starts the kept part: "\\?\UNC\srv\share"
  // gives "\srv\share", then "\\srv\share".
  if (path.size() > 8 && (path[4] == u'U' || path[4] == u'u') && (path[5] == u'N' || path[5] == u'n') &&
      (path[6] == u'C' || path[6] == u'c') && path[7] == u'\\')
    return u"\\" + path.substr(7);
  return path.substr(4);
}

void qpFileAPIInitialize() { FileAPI = NewPlatformFileAPI(); }

void qpFileAPIFinalize() { FreeAndNil(FileAPI); }
