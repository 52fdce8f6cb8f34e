#pragma once
// The "DBASE" loader: dBASE III/IV tables (.dbf) read record by record
// through shapelib's DBF API. Field types C (text), N and F (numbers: integer
// without decimals, real with them), L (logical, 1 true / 0 false) and D
// (date, the integer YYYYMMDD); memo fields show their block reference.
// Deleted records are skipped. Text is decoded in the code page named by the
// .cpg companion, else by the header's language-driver byte, else per value
// as UTF-8 when valid and Windows-1252 otherwise.
#include <cstdint>
#include <memory>
#include <vector>

#include "loaders/code_page.hpp"
#include "zpdb/loaders/source_loader.hpp"

namespace zpdb {

class ClassifiedField;

class TDbaseLoader : public TSourceLoader {
 public:
  TDbaseLoader();
  ~TDbaseLoader() override;

  Text getDataSetId() override;
  Text getDataSetType() override { return u"DBASE"; }
  bool openSource() override;
  bool isSourceOpen() override;
  void closeSource() override;
  bool loadDictionary() override;
  // Records in the header, deleted ones included.
  int getRecordCount() override;
  // Size of the table file in bytes.
  std::int64_t getSourceExtent() override;
  void moveFirst() override;
  void moveNext() override;
  bool isEof() override;
  std::unique_ptr<TGenericField> createField(const Text& name, const Text& label, int type) override;

  // Forces a code page (empty: as the file says). Takes effect at the next dictionary read.
  void setCodePage(const Text& name) { forcedCodePage_ = name; }
  // The code page the text is decoded in; empty when it is guessed per value.
  Text getCodePage() const;
  // Physical number (from 1, deleted records counted) of the current record; 0 when none.
  long long getRecordNumber() const { return recordIndex_ + 1; }

 private:
  struct Column;
  class Table;

  bool openTable();
  bool readStructure();
  // Loads the record at recordIndex_ or a later one that is neither deleted nor bad.
  void loadFrom(long long index);
  // Decodes the selected fields of a raw record; the reason when one is bad.
  Text decodeRecord(const char* record);
  void clearValues();

  std::unique_ptr<Table> table_;
  std::vector<Column> columns_;
  CodePageDecoder decoder_;
  Text forcedCodePage_;
  Text loadedSource_;
  long long recordCount_ = 0;
  std::int64_t fileSize_ = 0;
  long long recordIndex_ = -1;
  bool eof_ = true;
};

}  // namespace zpdb
