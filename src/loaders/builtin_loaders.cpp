// The table of built-in loaders and their registration.
#include "zpdb/loaders/builtin_loaders.hpp"

#include <array>

#include "builtin.hpp"
#include "zpdb/core/loader_registry.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

namespace {

// One table entry: the type name the registry is asked about, and the factory that builds a fresh
// loader of that type.
struct BuiltinLoader {
  std::u16string_view type;
  std::unique_ptr<TSourceLoader> (*make)();
};

// One line per built-in loader.
const std::array kBuiltinLoaders{
    BuiltinLoader{u"CSPRO", &makeCsproLoader},
    BuiltinLoader{u"CSDB", &makeCsdbLoader},
    BuiltinLoader{u"CSV", &makeCsvLoader},
    BuiltinLoader{u"DBASE", &makeDbaseLoader},
    BuiltinLoader{u"SPSS", &makeSpssLoader},
    BuiltinLoader{u"STATA", &makeStataLoader},
};

}  // namespace

// Returns how many loaders this call added. Types already registered are skipped, so a second call
// adds none. Each loader gets initDataImport before registerIOFormat.
int RegisterBuiltinLoaders() {
  int registered = 0;
  for (const BuiltinLoader& entry : kBuiltinLoaders) {
    if (IsTypeRegister(entry.type)) continue;
    std::unique_ptr<TSourceLoader> loader = entry.make();
    loader->initDataImport();
    loader->registerIOFormat();
    loader.release();  // the registry owns it now
    ++registered;
  }
  return registered;
}

// Every table type, in table order, whether or not it is registered yet.
std::vector<Text> BuiltinLoaderTypes() {
  std::vector<Text> types;
  for (const BuiltinLoader& entry : kBuiltinLoaders) types.emplace_back(entry.type);
  return types;
}

// Entries are matched with SameText. The loader returned has not had initDataImport or
// registerIOFormat called. nullptr when no entry matches.
std::unique_ptr<TSourceLoader> CreateBuiltinLoader(TextView type) {
  for (const BuiltinLoader& entry : kBuiltinLoaders)
    if (SameText(entry.type, type)) return entry.make();
  return nullptr;
}

namespace {

// Bytes read to recognise a file by its signature.
constexpr std::size_t kSignatureBytes = 128;

// substr on a head shorter than the signature yields a shorter view, so the comparison fails
// instead of reading past the end. For example, a 3-byte file "$FL" is not SPSS. The SQLite test
// spans 16 bytes, its closing NUL included.
Text typeFromSignature(std::string_view head) {
  if (head.substr(0, 16) == std::string_view("SQLite format 3\0", 16)) return u"CSDB";
  if (head.substr(0, 4) == "$FL2" || head.substr(0, 4) == "$FL3") return u"SPSS";
  if (head.substr(0, 11) == "<stata_dta>") return u"STATA";
  return {};
}

}  // namespace

// Content wins over the name: a ".csv" file with the SQLite signature is CSDB. The extension is
// lower-cased first, so ".CSV" also maps to CSV. Empty when neither test matches.
Text GuessSourceType(const Text& file) {
  std::string head(kSignatureBytes, '\0');
  File f = File::open(toFsPath(file), OpenMode::Read);
  // A file that cannot be opened keeps a head of NULs, which matches no signature, so the
  // extension decides. After a read, the head is cut to the bytes actually read.
  if (f) head.resize(f.read(head.data(), head.size()));
  Text type = typeFromSignature(head);
  if (!type.empty()) return type;
  const Text ext = LowerCase(GetFileExt(file));
  struct Extension {
    std::u16string_view ext;
    std::u16string_view type;
  };
  constexpr std::array kExtensions{Extension{u".csv", u"CSV"},   Extension{u".tsv", u"CSV"},
                                   Extension{u".txt", u"CSV"},   Extension{u".dat", u"CSPRO"},
                                   Extension{u".csdb", u"CSDB"}, Extension{u".dbf", u"DBASE"},
                                   Extension{u".sav", u"SPSS"},  Extension{u".zsav", u"SPSS"},
                                   Extension{u".dta", u"STATA"}};
  for (const Extension& e : kExtensions)
    if (ext == e.ext) return Text(e.type);
  return {};
}

}  // namespace zpdb
