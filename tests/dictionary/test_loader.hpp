#pragma once
// A loader that only answers what the clause code asks of a registered type:
// its type name and whether it is multi-record.
#include <memory>
#include <utility>

#include "zpdb/core/data_import.hpp"
#include "zpdb/platform/string_list.hpp"

namespace zpdb::testing_support {

class ClauseTestLoader : public TDataImport {
 public:
  ClauseTestLoader(Text type, bool multiple) : TDataImport(Text()), type_(std::move(type)), multiple_(multiple) {}

  Text getDataSetId() override { return u"test source"; }
  Text getDataSetType() override { return type_; }
  bool openSource() override { return false; }
  bool isSourceOpen() override { return false; }
  void closeSource() override {}
  bool supportsValueScan() override { return false; }
  bool loadDictionary() override { return false; }
  int getRecordCount() override { return 0; }
  std::int64_t getSourceExtent() override { return 0; }
  void moveFirst() override {}
  void moveNext() override {}
  bool isEof() override { return true; }
  bool isMultiple() override { return multiple_; }
  void prepareSource() override {}
  void selectField(TGenericField*) override {}
  void clearSelectedFields() override {}
  std::unique_ptr<TGenericField> createField(const Text&, const Text&, int) override { return nullptr; }

 private:
  Text type_;
  bool multiple_;
};

// Registers a loader of the type (the registry owns it) and adds the type to
// the data-provider type table.
inline void registerClauseTestLoader(const Text& type, bool multiple) {
  auto loader = std::make_unique<ClauseTestLoader>(type, multiple);
  loader->initDataImport();
  loader->registerIOFormat();
  loader.release();  // owned by the registry now
}

}  // namespace zpdb::testing_support
