#pragma once
// A loader that reads no source: it only holds fields whose texts the build
// sets itself, so that variables load them through the loader contract
// (loadInputData) as they load any loader source's fields.
#include <cstdint>
#include <utility>

#include "zpdb/loaders/source_loader.hpp"

namespace zpdb::build {

class HeldFields : public TSourceLoader {
 public:
  // `type`: the data-set type the holder reports (what it stands in for).
  explicit HeldFields(Text type) : TSourceLoader(Text()), type_(std::move(type)) {}

  Text getDataSetId() override { return {}; }
  Text getDataSetType() override { return type_; }
  bool openSource() override { return true; }
  bool isSourceOpen() override { return true; }
  void closeSource() override {}
  bool loadDictionary() override { return true; }
  int getRecordCount() override { return 0; }
  std::int64_t getSourceExtent() override { return 0; }
  void moveFirst() override {}
  void moveNext() override {}
  bool isEof() override { return true; }

 private:
  Text type_;
};

}  // namespace zpdb::build
