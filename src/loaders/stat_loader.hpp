#pragma once
// What the SPSS and Stata loaders share: the loader contract over the ReadStat
// layer. A variable becomes a field (numbers integer or real after the display
// format's decimals, dates the integer YYYYMMDD, strings text); its value-label
// set becomes the field's value labels; user-missing values (SPSS, discrete
// and ranges) and extended missing values (Stata .a to .z) are missing; the
// system-missing value is blank. Records are read one at a time through the
// layer's row stream.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "loaders/readstat_source.hpp"
#include "zpdb/loaders/source_loader.hpp"

namespace zpdb {

class ClassifiedField;

// How a variable is shown as a field.
struct StatFieldShape {
  int type = gftString;
  int size = 0;
  int decimals = -1;  // -1: not fixed by the format
  // Dates become YYYYMMDD: the number counts seconds (SPSS) or days (Stata) from an epoch.
  enum class Date { None, SpssSeconds, StataDays } date = Date::None;
};

class TStatLoader : public TSourceLoader {
 public:
  ~TStatLoader() override;

  Text getDataSetId() override;
  bool openSource() override;
  bool isSourceOpen() override;
  void closeSource() override;
  bool loadDictionary() override;
  // Rows the file declares (counted by a pass when it declares none).
  int getRecordCount() override;
  std::int64_t getSourceExtent() override { return fileSize_; }
  void moveFirst() override;
  void moveNext() override;
  bool isEof() override { return eof_; }
  std::unique_ptr<TGenericField> createField(const Text& name, const Text& label, int type) override;

  // Reads the file's text in this encoding instead of the one it declares
  // (empty: as declared). Takes effect at the next dictionary read.
  void setEncoding(const Text& encoding) { encoding_ = toUtf8(encoding); }
  // The encoding the file's text is read in.
  Text getEncoding() const { return fromUtf8(dictionary_.encoding); }
  // The format version (SPSS 2 or 3, Stata 114 to 119) of the loaded file.
  int getFormatVersion() const { return dictionary_.formatVersion; }
  // Number (from 1) of the current record; 0 when none.
  long long getRecordNumber() const { return eof_ ? 0 : currentRecord; }

 protected:
  explicit TStatLoader(StatFormat format);
  virtual StatFieldShape shapeOf(const StatVariable& variable) const = 0;
  // "File [%1] is not an SPSS system file: [%2]" and its like.
  virtual Text notOfFormatMessage(const Text& file, const Text& reason) const = 0;

 private:
  StatSource source() const;
  void addFields();
  void advance();
  void loadRow(const std::vector<StatCell>& row);

  StatFormat format_;
  std::string encoding_;
  StatDictionary dictionary_;
  std::vector<ClassifiedField*> columns_;
  std::vector<StatFieldShape> shapes_;
  std::unique_ptr<StatRowStream> stream_;
  Text loadedSource_;
  std::int64_t fileSize_ = 0;
  long long counted_ = -1;
  bool eof_ = true;
};

// The integer YYYYMMDD of a day counted from 1970-01-01 (proleptic Gregorian).
long long civilDateNumber(long long daysFrom1970);

// Width and decimals of a display format: "F8.2" -> 8, 2; "%9.0g" -> 9, 0; "A512" -> 512, -1.
void formatWidthAndDecimals(const std::string& format, int& width, int& decimals);

}  // namespace zpdb
