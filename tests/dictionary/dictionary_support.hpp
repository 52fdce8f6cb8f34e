/*
 * Helpers for the dictionary-file tests, which build workspaces by hand rather than by reading
 * files. DictionaryTest gives each test its own TempDir plus byte-exact read and write helpers.
 * addEntity, addVariable, addLayoutProvider and bindSource assemble a workspace step by step.
 * buildBoundCensus chains them into a four-entity tree whose variables point at fields of three
 * providers read from fixture layouts. Providers must be added before bindSource receives their
 * pointers, and a parent before its children, because addEntity attaches each entity to the one it
 * is given.
 */
#pragma once
// Shared pieces of the dictionary-file tests: a scratch directory, a
// workspace that supplies plain variables, an example census dictionary bound
// to the fixture layouts, and the sections of a written file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "support/temp_dir.hpp"
#include "zpdb/core/range.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/layout_reader.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb::testing {

// Overrides newVariable so that each call returns a fresh TZpVariable tied to the given entity;
// the caller owns the result.
class DictWorkspace : public TZpWorkspace {
 public:
  std::unique_ptr<TZpVariable> newVariable(TZpEntity* entity) override {
    return std::make_unique<TZpVariable>(entity);
  }
};

// ZPDB_TEST_DATA_DIR comes from the build as a macro, and the fixtures sit in its dictionaries
// subfolder.
inline std::filesystem::path fixtureDir() { return std::filesystem::path(ZPDB_TEST_DATA_DIR) / "dictionaries"; }
// For example, fixture("census.ddf") gives "<data dir>/dictionaries/census.ddf", converted from
// UTF-8 to Text.
inline Text fixture(const char* name) { return fromUtf8((fixtureDir() / name).string()); }

// A fresh scratch directory per test, removed afterwards.
class DictionaryTest : public ::testing::Test {
 protected:
  // Joins the name under the scratch directory; nothing checks that the file exists.
  Text path(const std::string& name) const { return fromUtf8((dir_ / name).string()); }

  static std::string readFile(const Text& name) {
    // Binary mode keeps "\r\n" and every other byte exactly as it is on disk, so tests can compare
    // whole files.
    std::ifstream in(toUtf8(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void writeFile(const Text& name, const std::string& text) {
    // Replaces any existing content, byte for byte.
    std::ofstream out(toUtf8(name), std::ios::binary);
    out << text;
  }
  // The file without its "Updated=" line (the one line a re-save changes).
  static std::string withoutUpdated(const std::string& text) {
    // rfind(prefix, 0) matches only at the line start. Every kept line gets "\n" appended, so a
    // last line without a newline gains one, and a trailing "\r" stays in place.
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
      if (line.rfind("Updated=", 0) != 0) out += line + "\n";
    return out;
  }

  // temp_ is declared before dir_, so it is built first; dir_ copies its path.
  TempDir temp_{"zpdb-dict"};
  std::filesystem::path dir_ = temp_.path();
};

// A null parent makes the new entity the workspace root; otherwise it is appended to the parent's
// children. Either way the returned pointer is the one the owner hands back. The label defaults to
// empty.
inline TZpEntity* addEntity(TZpWorkspace& ws, TZpEntity* parent, const Text& name, const Text& label = {}) {
  std::unique_ptr<TZpEntity> e = ws.newEntity();
  e->setName(name);
  e->setLabel(label);
  return parent == nullptr ? ws.setRootEntity(std::move(e)) : parent->addChild(std::move(e));
}

// The label is always the name plus " label" (for example "A label"). The format is set only when
// non-empty. The width goes to both the storage width and the external size, so width 4 later
// shows up as FieldSize=4.
inline TZpVariable* addVariable(TZpEntity& entity, const Text& name, const Text& type, const Text& format = {},
                                int width = 0) {
  auto v = std::make_unique<TZpVariable>(&entity);
  v->setName(name);
  v->setLabel(name + u" label");
  v->setVarType(type);
  if (!format.empty()) v->setDataSetType(format);
  v->setStorageWidth(width);
  v->setExternSize(width);
  return entity.addVariable(std::move(v));
}

// Adds the provider read from a fixture layout.
inline TZpDataProvider* addLayoutProvider(TZpWorkspace& ws, const char* layout, const Text& dataFile) {
  Text error;
  // On failure, error carries the reader's message and it is printed with the expectation.
  std::unique_ptr<TZpDataProvider> provider = readLayoutProvider(fixture(layout), error);
  EXPECT_TRUE(provider) << toUtf8(error);
  provider->setDataFileName(dataFile);
  // The raw pointer is taken before the move, because the unique_ptr is empty afterwards; from
  // then on the workspace owns the provider.
  TZpDataProvider* raw = provider.get();
  ws.addDataProvider(std::move(provider));
  return raw;
}

// Binds a variable to a field of a provider as a source of the given type.
inline void bindSource(TZpVariable& v, TZpDataProvider& provider, const Text& type, const Text& field,
                       const Text& record, int start, int size) {
  // Overwrites the external size that addVariable set from its width argument, which is 0 for
  // every variable built below.
  v.setDataProviderType(type);
  v.setDataProvider(&provider);
  v.setFieldName(field);
  v.setRecordType(record);
  v.setStart(start);
  v.setExternSize(size);
}

// Dwelling > person, with variables of the ASCIIM census layout, the ASCII1
// survey layout and the DBASE schools layout.
inline std::unique_ptr<DictWorkspace> buildBoundCensus() {
  // Tree: COUNTRY at the root, DWELLING > PERSON under it, and SCHOOL beside DWELLING.
  auto ws = std::make_unique<DictWorkspace>();
  ws->setName(u"CENSUS");
  ws->setLabel(u"Census with sources");
  ws->setAuthor(u"tests");
  // The three providers come first so that every bindSource call below has a provider pointer to
  // store.
  TZpDataProvider* census = addLayoutProvider(*ws, "census.ddf", fixture("census.dat"));
  TZpDataProvider* survey = addLayoutProvider(*ws, "survey.ddf", fixture("survey.dat"));
  TZpDataProvider* schools = addLayoutProvider(*ws, "schools.ddf", fixture("schools.dbf"));
  TZpEntity* root = addEntity(*ws, nullptr, u"COUNTRY", u"Country");
  TZpEntity* dwelling = addEntity(*ws, root, u"DWELLING", u"Dwelling");
  TZpEntity* person = addEntity(*ws, dwelling, u"PERSON", u"Person");
  TZpEntity* school = addEntity(*ws, root, u"SCHOOL", u"School");

  TZpVariable* id = addVariable(*dwelling, u"DWELLING_ID", u"STRING");
  // The code variable is bound to its field before it is made the entity's code variable.
  bindSource(*id, *census, u"ASCIIM", u"DWELLING_ID", u"COMMON", 1, 6);
  dwelling->setCodeVariable(id);
  dwelling->setSelectable(true);
  TZpVariable* rooms = addVariable(*dwelling, u"ROOMS", u"INTEGER");
  bindSource(*rooms, *census, u"ASCIIM", u"ROOMS", u"HOUSING", 1, 2);
  rooms->unpackRANGEClause(u"1 TO 20");
  TZpVariable* area = addVariable(*dwelling, u"AREA", u"INTEGER");
  // The survey field has no record type, so the record argument is empty; it starts at 2 and is 3
  // wide.
  bindSource(*area, *survey, u"ASCII1", u"AREA", {}, 2, 3);
  TZpVariable* sex = addVariable(*person, u"SEX", u"INTEGER");
  bindSource(*sex, *census, u"ASCIIM", u"SEX", u"PERSON", 1, 1);
  sex->unpackRANGEClause(u"1 TO 2");
  // Value labels are "code label" pairs, each ended by a tab.
  sex->setValueLabels(u"1 Male\t2 Female\t");
  TZpVariable* age = addVariable(*person, u"AGE", u"INTEGER");
  bindSource(*age, *census, u"ASCIIM", u"AGE", u"PERSON", 1, 3);
  age->unpackOPTIONSClause(u"MISSING 999 NOTAPPLICABLE 998");
  TZpVariable* income = addVariable(*person, u"INCOME", u"REAL");
  bindSource(*income, *census, u"ASCIIM", u"INCOME", u"PERSON", 1, 7);
  income->setVarDecimals(2);
  TZpVariable* name = addVariable(*school, u"SCHOOL", u"STRING");
  bindSource(*name, *schools, u"DBASE", u"SCHOOL", {}, 1, 8);
  school->setCodeVariable(name);
  school->setSelectable(true);
  TZpVariable* pupils = addVariable(*school, u"PUPILS", u"INTEGER");
  bindSource(*pupils, *schools, u"DBASE", u"PUPILS", {}, 1, 5);
  // Runs once all entities and variables exist, so the numbering covers all of them.
  ws->reNumber();
  return ws;
}

}  // namespace zpdb::testing
