#pragma once
// Loaders of fixed-column records described by a provider (a layout file, or
// a CSPro dictionary converted to one): the fields, the record types and the
// loading of one record line into the fields. FixedFieldsLoader gets its lines
// from elsewhere (a database); FixedFileLoader reads them from a text file.
#include <functional>
#include <memory>
#include <string_view>

#include "zpdb/loaders/record_reader.hpp"
#include "zpdb/loaders/source_loader.hpp"
#include "zpdb/source/data_provider.hpp"

namespace zpdb {

class FixedFieldsLoader : public TSourceLoader {
 public:
  explicit FixedFieldsLoader(Text sourceName) : TSourceLoader(std::move(sourceName)) {}

  bool isMultiple() override { return layout_.hasRecordType(); }
  int getGroupCount() override { return static_cast<int>(layout_.records.size()); }
  Text getGroupName(int index) override;
  Text getGroupValue(int index) override;
  int getRecordTypeIndex(const Text& name) override;
  Text getRecordTypeCurrent() override;
  int getRecordTypeStart() override { return layout_.recordTypeStart; }
  int getRecordTypeSize() override { return layout_.recordTypeSize; }

  const FixedLayout& layout() const { return layout_; }
  // Index into layout().records of the current record; -1 when none.
  int currentRecordIndex() const { return currentRecord_; }

 protected:
  // Takes the provider, compiles its layout and makes one loader field per
  // source field. `impliedDecimals(field)` tells for a real field whether its
  // values carry no decimal character (they are divided by 10^decimals).
  bool adoptProvider(std::unique_ptr<TZpDataProvider> provider,
                     const std::function<bool(const TZpSourceField&)>& impliedDecimals);
  // Loads the fields of one record line of record type `recordIndex`;
  // fields of other record types become empty.
  void loadLine(std::string_view line, int recordIndex);
  void resetRecord() { currentRecord_ = -1; }
  // Makes the layout's columns count UTF-8 characters (see FixedLayout).
  void setCharacterColumns(bool characters) { layout_.characterColumns = characters; }
  const TZpDataProvider* provider() const { return provider_.get(); }

 private:
  std::unique_ptr<TZpDataProvider> provider_;
  FixedLayout layout_;
  CharacterColumns columns_;
  int currentRecord_ = -1;
};

// Records read from a text file, one line each.
class FixedFileLoader : public FixedFieldsLoader {
 public:
  explicit FixedFileLoader(Text sourceName) : FixedFieldsLoader(std::move(sourceName)) {}

  bool loadDictionary() override;
  bool openSource() override;
  bool isSourceOpen() override { return isOpen_; }
  void closeSource() override;
  int getRecordCount() override;
  std::int64_t getSourceExtent() override;
  void moveFirst() override;
  void moveNext() override;
  bool isEof() override { return eof_; }

 protected:
  // Reads the description of the source (the layout file, the dictionary);
  // null with the reason in `error`.
  virtual std::unique_ptr<TZpDataProvider> readDescription(Text& error) = 0;
  // Whether a real field's values carry no decimal character.
  virtual bool impliedDecimals(const TZpSourceField& field) const;
  // Whether the description counts columns in characters of UTF-8 lines.
  virtual bool characterColumns() const { return false; }

 private:
  // The record-type code of a line (for messages).
  std::string_view recordCode(std::string_view line) const;

  FixedColumnReader reader_;
  bool isOpen_ = false;
  bool eof_ = true;
  long long recordCount_ = -1;
};

}  // namespace zpdb
