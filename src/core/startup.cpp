// Start-up and shut-down of the library.
#include "zpdb/core/startup.hpp"

#include <memory>

#include <initializer_list>
#include <string_view>

#include "global_lists.hpp"
#include "zpdb/core/number_registry.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/loader_registry.hpp"
#include "zpdb/platform/compiler_init.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/registry.hpp"
#include "zpdb/platform/reserved_words.hpp"
#include "zpdb/platform/string_list.hpp"

namespace zpdb {

// Holds the default string size copied from the registry settings by InitDefaultEngine, and stays
// 0 until that call.
std::int32_t _InitEngine = 0;

namespace {
// Marker that start-up leaves in the registry settings after a clean start.
constexpr int kRegistryStartedMarker = -1;

// A fresh table with the entries in index order (any previous one is freed).
void buildTable(TStringList*& table, std::initializer_list<std::u16string_view> entries) {
  // The new table is built completely before the global is replaced, so the global only ever
  // points at a finished list.
  auto list = std::make_unique<TStringList>();
  for (std::u16string_view entry : entries) list->Add(Text(entry));
  ResetGlobalList(table, std::move(list));
}

// Passing null to ResetGlobalList frees the table and leaves the global null, which
// TypeTableIndexOf answers with -1 and TypeTableText with an exception.
void freeTable(TStringList*& table) { ResetGlobalList(table, nullptr); }
}  // namespace

void InitializeStructures() {
  // Each name's position in the list is its index, and other code passes type constants such as
  // dsDbl to TypeTableText as positions, so entries must keep this order. For example, INTEGER is
  // index 1 and BOOL is 5.
  buildTable(_QorVariableTypes, {u"VARTYPENONE", u"INTEGER", u"REAL", u"STRING", u"UNICODE", u"BOOL"});
  // Positions count from 0 here too, so BIN is 1, PCK 2 and DBL 8, and UTF8 is last.
  buildTable(_QorDataSetTypes, {u"DATASETNONE", u"BIN", u"PCK", u"CHR", u"DBASE", u"LNG", u"SNG", u"INT", u"DBL",
                                u"UNI", u"BOOL", u"SPSS", u"LOOKUP", u"BYTE", u"ASCIIM", u"ASCII1", u"", u"UTF8"});
  buildTable(_ZpReserved, {});
  // The reserved-word table is created empty above and then filled from _resWordList, with each
  // word converted from its ANSI form.
  for (std::string_view word : _resWordList) _ZpReserved->Add(fromAnsi(word));
  NumberRegistryClear();
  buildTable(_DataProviderTypes, {u"DATASETNONE", u"CSPRO", u"DBASE", u"SPSS", u"LOOKUP", u"ASCIIM", u"ASCII1",
                                  u"CSV", u"STATA", u"CSDB"});
  // This is the last step, after all the tables exist; CloseSystemCoreRegistry later destroys what
  // it creates.
  InitDataClassLoader();
}

TProblemList InitSystemCoreRegistry(const Text& path, bool flag) {
  // The type tables are built before the registry settings are read.
  InitializeStructures();
  return InitSystemRegistry(path, flag);
}

// Returns the registry problems unchanged, but opens the message database even when there are
// problems, so the caller can still look up message texts.
TProblemList InitSystemCore(const Text& path, bool flag) {
  TProblemList problems = InitSystemCoreRegistry(path, flag);
  Text language;
  if (problems.empty()) {
    // The start-up marker and the stored language are only used after a start-up that reported no
    // problems.
    _RcfGlobals.setStartupMarker(kRegistryStartedMarker);
    language = _RcfGlobals.getMLDBLanguage();
  }
  // The default language is used when the registry failed or gave an empty language.
  if (language.empty()) language = Text(ConstAxLang::DEFAULT);
  InitMLDB(path, language);
  return problems;
}

// Undoes InitSystemCoreRegistry: the registry is closed first, then each table it built is freed.
void CloseSystemCoreRegistry() {
  CloseSystemRegistry();
  freeTable(_QorVariableTypes);
  freeTable(_QorDataSetTypes);
  freeTable(_ZpReserved);
  freeTable(_DataProviderTypes);
  // The loader registry created at start-up goes with the tables.
  DestroyDataClassLoader();
}

// The message database is closed last, so it is still open while the registry and tables are torn
// down.
void CloseSystemCore() {
  CloseSystemCoreRegistry();
  CloseMLDB();
}

void InitDefaultEngine() { _InitEngine = _RcfGlobals.getDefaultStringSize(); }

void InitSystemCompiler() {
  _initCompiler.defaultStringSize = _RcfGlobals.getDefaultStringSize();
  // The compiler settings take integers, so each boolean setting is stored as 1 or 0.
  _initCompiler.autoWeight = _RcfGlobals.getAutoWeight() ? 1 : 0;
  _initCompiler.safety = _RcfGlobals.getSafety() ? 1 : 0;
  _initCompiler.warning = _RcfGlobals.getWarning();
  _initCompiler.percentIndic = _RcfGlobals.getPercentIndic() ? 1 : 0;
}

}  // namespace zpdb
