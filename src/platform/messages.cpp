/*
 * Keeps a message catalogue. InitMLDB chooses a language file, loads its keyed texts into one
 * process-wide Catalogue, and MLDBGetMessage looks keys up case-insensitively, falling back to the
 * built-in default text and filling [%n] placeholders. DataDirectory chooses the build-tree or
 * installed data directory according to whether the running executable lies under the build
 * directory. Each InitMLDB begins with CloseMLDB, so no texts from an earlier language remain. The
 * getters report the loaded language, file name, last error and key count.
 */
#include "zpdb/platform/messages.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>

#include "zpdb/platform/data_dir.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/text_utils.hpp"

#ifndef ZPDB_DATA_DIR
#define ZPDB_DATA_DIR ""
#endif
#ifndef ZPDB_BUILD_DIR
#define ZPDB_BUILD_DIR ""
#endif
#ifndef ZPDB_INSTALLED_DATA_DIR
#define ZPDB_INSTALLED_DATA_DIR ""
#endif

namespace zpdb {

Text DataDirectory() {
  const std::string buildDir = ZPDB_BUILD_DIR;
  std::error_code ec;
  // On failure ec is set, and the installed data directory is used.
  const std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  // rfind at position 0 is a prefix test, and the added slash keeps a build directory "/b" from
  // matching a program under "/b2".
  const bool inBuildTree = !ec && !buildDir.empty() && program.rfind(buildDir + "/", 0) == 0;
  return fromUtf8(inBuildTree ? ZPDB_DATA_DIR : ZPDB_INSTALLED_DATA_DIR);
}

Text _MsgText;

namespace {

// Longest language name accepted (names are plain, like "en" or "pt_BR").
constexpr std::size_t kMaxLanguageName = 32;
constexpr std::u16string_view kCatalogueExtension = u".msg";

struct Catalogue {
  Text language;
  Text fileName;
  Text errorMessage;
  std::unordered_map<std::string, Text> texts;  // lower-case key -> text
};

// A function-local static, created on first use and shared by every caller in the process.
Catalogue& catalogue() {
  static Catalogue instance;
  return instance;
}

// Only ASCII letters are folded, so lookups ignore case without depending on the locale.
std::string lowerKey(std::string_view key) {
  std::string out(key);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool plainLanguageName(TextView language) {
  // Only letters, digits, '_' and '-' are allowed, so the language cannot bring a separator or
  // ".." into the file name built from it.
  if (language.empty() || language.size() > kMaxLanguageName) return false;
  for (const char16_t c : language) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                    (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
    if (!ok) return false;
  }
  return true;
}

// The order of the list is the search order. For example, path "/opt/app" and language "pt_BR" try
// "/opt/app/messages/pt_BR.msg", then "/opt/app/pt_BR.msg", then the data directory's messages
// folder.
std::vector<Text> candidateFiles(const Text& path, const Text& language) {
  const Text name = language + Text(kCatalogueExtension);
  std::vector<Text> files;
  if (!path.empty()) {
    files.push_back(VerificaBarra(path) + u"messages/" + name);
    files.push_back(VerificaBarra(path) + name);
  }
  const Text dataDir = DataDirectory();
  if (!dataDir.empty()) files.push_back(VerificaBarra(dataDir) + u"messages/" + name);
  return files;
}

void loadTexts(const TDerozev& file, Catalogue& into) {
  for (int s = 0; s < file.getSectionCount(); ++s) {
    const Text& section = file.getSectionName(s);
    const TDerozevStringList* lines = file.getSection(section);
    for (int i = 0; i < lines->Count(); ++i) {
      const Text& line = lines->Strings(i);
      // Lines without '=' hold no key=value pair and are skipped.
      if (line.find(u'=') == Text::npos) continue;
      // The key is the section and the name joined by a dot and lowered: section "MLDB" with name
      // "Init.BadLanguage" gives "mldb.init.badlanguage".
      const std::string key = lowerKey(toUtf8(section + u"." + Trim(lines->Names(i))));
      // emplace keeps the first occurrence, so a later duplicate key in the file has no effect.
      into.texts.emplace(key, restoreLineBreaks(Trim(lines->ValueFromIndex(i))));
    }
  }
}

}  // namespace

bool InitMLDB(const Text& path, const Text& language) {
  // Clearing first also clears errorMessage, so a successful init leaves no stale error behind.
  CloseMLDB();
  Catalogue& cat = catalogue();
  const Text lang = language.empty() ? Text(ConstAxLang::DEFAULT) : language;
  if (!plainLanguageName(lang)) {
    // No catalogue is loaded at this point, so this message always uses its English default.
    cat.errorMessage = MLDBGetMessage("MLDB.Init.BadLanguage",
                                      u"Language name [%1] is not valid; English is used", lang);
    return false;
  }
  for (const Text& candidate : candidateFiles(path, lang)) {
    // Missing candidates are skipped, but the first existing file that cannot be opened ends the
    // search with an error instead of trying the next one.
    if (!fileExists(toFsPath(candidate))) continue;
    TDerozev file(candidate);
    if (!file.openFile()) {
      cat.errorMessage = MLDBGetMessage(
          "MLDB.Init.BadCatalogue", u"Message catalogue [%1] cannot be used: [%2]", candidate,
          file.getErrorMessage());
      return false;
    }
    loadTexts(file, cat);
    cat.language = lang;
    cat.fileName = candidate;
    return true;
  }
  return true;  // no catalogue: the English defaults apply
}

void CloseMLDB() {
  Catalogue& cat = catalogue();
  cat.texts.clear();
  cat.language.clear();
  cat.fileName.clear();
  cat.errorMessage.clear();
}

Text MLDBGetMessage(std::string_view key, TextView defaultText, const Text& p1, const Text& p2,
                    const Text& p3, const Text& p4, const Text& p5, const Text& p6) {
  const Catalogue& cat = catalogue();
  TextView text = defaultText;
  // With no catalogue loaded, lowerKey is not called and the default text is used directly.
  if (!cat.texts.empty()) {
    const auto found = cat.texts.find(lowerKey(key));
    if (found != cat.texts.end()) text = found->second;
  }
  // Placeholders [%1] to [%6] are filled from p1 to p6 in order.
  return ReplaceMessageParams(text, {p1, p2, p3, p4, p5, p6});
}

Text MLDBGetLanguage() {
  const Catalogue& cat = catalogue();
  // This reports the same default language that InitMLDB uses when it is given none.
  return cat.language.empty() ? Text(ConstAxLang::DEFAULT) : cat.language;
}

Text MLDBGetFileName() { return catalogue().fileName; }
Text MLDBGetErrorMessage() { return catalogue().errorMessage; }
int MLDBGetMessageCount() { return static_cast<int>(catalogue().texts.size()); }

Text ReplaceMessageParams(TextView text, const std::vector<Text>& params) {
  Text out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // A placeholder is '[%' then digits then ']'; the test i + 2 < size ensures that at least one
    // character follows the '%'.
    if (text[i] == u'[' && i + 2 < text.size() && text[i + 1] == u'%') {
      std::size_t j = i + 2;
      std::size_t number = 0;
      // The condition j - i < 6 stops after four digits, which keeps number small.
      while (j < text.size() && text[j] >= u'0' && text[j] <= u'9' && j - i < 6) {
        number = number * 10 + static_cast<std::size_t>(text[j] - u'0');
        ++j;
      }
      // A placeholder with no matching parameter, such as [%0] or [%9] when six are given, is
      // copied as literal text.
      if (j > i + 2 && j < text.size() && text[j] == u']' && number >= 1 &&
          number <= params.size()) {
        out += params[number - 1];
        i = j + 1;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

}  // namespace zpdb
