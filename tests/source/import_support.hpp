#pragma once
// Shared pieces of the import tests: a temporary directory, the global type
// tables, and a small in-memory loader with its field class.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "zpdb/core/startup.hpp"
#include "zpdb/core/data_import.hpp"
#include "zpdb/core/loader_registry.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb::testing {

// The type tables and a fresh loader registry for each test.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeStructures(); }
  void TearDown() override { CloseSystemCoreRegistry(); }
};

// A field whose missing and not-applicable codes are compared trimmed.
class TestField : public TGenericField {
 public:
  using TGenericField::TGenericField;
  bool isMissing() override { return !missing.empty() && Trim(text) == missing; }
  bool isNotApplicable() override { return !notApplicable.empty() && Trim(text) == notApplicable; }
  bool isBlank() override { return Trim(text).empty(); }
  void addValueLabel(const Text& value, const Text& labelText) override {
    valueLabels += value + u" " + labelText + u"\t";
  }
  Text getGroup() override { return group; }
  Text group;
};

// An in-memory loader: rows of field texts (moved into the fields as the
// loader walks them), with switches for each failure the providers react to. `deleted` tells a test that the registry freed it.
class TestLoader : public TDataImport {
 public:
  explicit TestLoader(Text type, bool* deleted = nullptr) : TDataImport(Text()), type_(std::move(type)), deleted_(deleted) {}
  ~TestLoader() override {
    if (deleted_ != nullptr) *deleted_ = true;
  }

  Text getDataSetId() override { return u"TESTSET"; }
  Text getDataSetType() override { return type_; }
  bool openSource() override {
    ++opens;
    open = !failOpen;
    return open;
  }
  bool isSourceOpen() override { return open; }
  void closeSource() override {
    ++closes;
    open = false;
  }
  bool supportsValueScan() override { return true; }
  bool loadDictionary() override { return dictionaryOk; }
  int getRecordCount() override { return static_cast<int>(rows.size()); }
  std::int64_t getSourceExtent() override { return extent; }
  void moveFirst() override {
    row = 0;
    loadRow();
  }
  void moveNext() override {
    ++row;
    loadRow();
  }
  // The current row's texts into the fields, in field order; the rows listed
  // in `skipped` raise skipRecord.
  void loadRow() {
    skipRecord = std::find(skipped.begin(), skipped.end(), row) != skipped.end();
    if (row >= rows.size()) return;
    for (int i = 0; i < getFieldCount() && static_cast<std::size_t>(i) < rows[row].size(); ++i)
      getField(i)->setAsString(rows[row][static_cast<std::size_t>(i)]);
  }
  bool isEof() override { return row >= rows.size(); }
  void prepareSource() override { ++prepared; }
  void selectField(TGenericField*) override {}
  void clearSelectedFields() override {}
  void getDictionary(TZpList* sourceFields, TStringList* names) override {
    ++csvDictionaryCalls;
    TDataImport::getDictionary(sourceFields, names);
  }
  int getRecordTypeStart() override { return 3; }
  int getRecordTypeSize() override { return 2; }
  std::unique_ptr<TGenericField> createField(const Text& name, const Text& label, int type) override {
    auto field = std::make_unique<TestField>(this);
    field->name = name;
    field->label = label;
    field->type = type;
    return field;
  }

  TestField* addTestField(const Text& name, int type, int size) {
    auto field = createField(name, name + u" label", type);
    field->size = size;
    return static_cast<TestField*>(addField(std::move(field)));
  }

  std::vector<std::vector<Text>> rows;
  std::vector<std::size_t> skipped;
  std::size_t row = 0;
  bool open = false;
  bool failOpen = false;
  bool dictionaryOk = true;
  std::int64_t extent = 100;
  int opens = 0;
  int closes = 0;
  int prepared = 0;
  int csvDictionaryCalls = 0;

 private:
  Text type_;
  bool* deleted_;
};

// Registers a new test loader under `type`; the registry owns it.
inline TestLoader* registerTestLoader(const Text& type, bool* deleted = nullptr) {
  auto loader = std::make_unique<TestLoader>(type, deleted);
  TestLoader* raw = loader.get();
  loader->registerIOFormat();
  loader.release();
  return raw;
}

}  // namespace zpdb::testing
