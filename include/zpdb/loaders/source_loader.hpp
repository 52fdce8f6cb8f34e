#pragma once
// The shared base of the built-in loaders and their field class.
//
// A TSourceLoader reads its source as a stream, one record at a time. What a
// caller may choose beyond the TDataImport contract lives here: whether a bad
// record stops the walk, and the reason of the last failure. A bad record is
// reported through OnError as "FILE: line N: reason" (or "case N" for
// sources of cases); by default the walk goes on, with setStopOnBadRecord(true) it ends
// there (isEof becomes true) and lastError() keeps the report.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "zpdb/core/data_import.hpp"

namespace zpdb {

// A loader field: absent values are recognised on the trimmed raw text.
class TLoaderField : public TGenericField {
 public:
  // What a blank value is besides blank.
  enum class BlankMeaning { Blank, NotApplicable, Missing };

  explicit TLoaderField(TDataImport* owner) : TGenericField(owner) {}

  bool isMissing() override;
  bool isNotApplicable() override;
  bool isBlank() override;
  // Appends "code label" as one entry of valueLabels.
  void addValueLabel(const Text& value, const Text& label) override;
  Text getGroup() override { return group; }

  // Loads the raw value from the bytes of a record: UTF-8 when they are valid
  // UTF-8, Windows-1252 otherwise.
  void load(std::string_view bytes);
  // The same with the encoding decided by the caller.
  void load(std::string_view bytes, bool utf8);
  // Empties the raw value (a field of another record type than the current one).
  void clear();

  Text group;
  BlankMeaning blankMeaning = BlankMeaning::Blank;

 private:
  // Reused for ASCII values, so loading a record allocates nothing.
  Text scratch_;
};

// Whether bytes read from the start of a file open an SQLite database (CSPro
// data in its .csdb container is one): such a file is no text.
bool opensSqliteFile(std::string_view firstBytes);

class TSourceLoader : public TDataImport {
 public:
  explicit TSourceLoader(Text sourceName) : TDataImport(std::move(sourceName)) {}

  void setStopOnBadRecord(bool stop) { stopOnBadRecord_ = stop; }
  bool stopOnBadRecord() const { return stopOnBadRecord_; }
  // Why the last loadDictionary or openSource failed, or the bad record that
  // stopped a walk; empty when none.
  const Text& lastError() const { return lastError_; }
  // Bad records met since the source was opened.
  long long badRecordCount() const { return badRecords_; }

  bool supportsValueScan() override { return true; }
  void prepareSource() override {}
  // Selected fields are the only ones loaded per record while a selection
  // exists (value scans); without one every field is loaded.
  void selectField(TGenericField* field) override;
  void clearSelectedFields() override { selected_.clear(); }
  std::unique_ptr<TGenericField> createField(const Text& name, const Text& label, int type) override;

  TLoaderField* loaderField(int index) const { return static_cast<TLoaderField*>(getField(index)); }

 protected:
  // Sets lastError and returns false.
  bool fail(Text reason);
  void clearProblems();
  // Reports a bad record ("line 12", "case 3") through OnError; true when the
  // walk goes on, false when the caller asked to stop (lastError then holds it).
  bool reportBadRecord(const Text& place, const Text& reason);
  // Whether field `index` is to be loaded for the current record.
  bool wanted(int index) const;

 private:
  std::vector<bool> selected_;
  bool stopOnBadRecord_ = false;
  long long badRecords_ = 0;
  Text lastError_;
};

}  // namespace zpdb
