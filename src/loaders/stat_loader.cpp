// The loader contract over the ReadStat layer, shared by the SPSS and Stata
// loaders (see the header).
#include "loaders/stat_loader.hpp"

#include <cctype>
#include <cmath>
#include <limits>

#include "loaders/classified_field.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"

namespace zpdb {

namespace {

constexpr double kSecondsPerDay = 86400;
// Dates further than this many days from 1970 (about 8000 years) are shown as the number they are.
constexpr double kLargestDateDays = 3.0e6;

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
long long daysFromCivil(long long year, long long month, long long day) {
  // The year is shifted to start in March, so the leap day falls last. The 400-year era of 146097
  // days uses floor division for negative years. Trace for 1970-01-01: year 1969, era 4, yearOfEra
  // 369, dayOfYear 306, dayOfEra 135080, 4*146097+135080-719468 = 0.
  year -= month <= 2 ? 1 : 0;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Day counts of the formats' epochs: SPSS counts from 1582-10-14, Stata from 1960-01-01.
const long long kSpssEpochDays = daysFromCivil(1582, 10, 14);
// Both epochs are computed once at static initialization from daysFromCivil.
const long long kStataEpochDays = daysFromCivil(1960, 1, 1);

// Every byte at or below a space counts as blank, control bytes included. Empty text is blank.
bool onlyBlanks(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

// The single missing code a field carries: a string's first missing value, else
// the first discrete missing number, else the first range's finite end.
Text missingCode(const StatVariable& variable) {
  // String variables carry their first missing text. Numbers prefer a discrete value, which is
  // stored as a range whose two ends are equal.
  if (!variable.missingTexts.empty()) return fromUtf8(variable.missingTexts.front());
  for (const StatMissingRange& range : variable.missingRanges)
    if (range.low == range.high) return ToString(range.low);
  if (variable.missingRanges.empty()) return {};
  const StatMissingRange& range = variable.missingRanges.front();
  // A one-sided range such as (-inf, -1] yields "-1". When low is not finite, high is used.
  return ToString(std::isfinite(range.low) ? range.low : range.high);
}

}  // namespace

long long civilDateNumber(long long daysFrom1970) {
  const long long z = daysFrom1970 + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long dayOfEra = z - era * 146097;
  // This is the inverse of daysFromCivil. Trace for 0: z 719468, era 4, dayOfEra 135080, yearOfEra
  // 369, dayOfYear 306, mp 10, day 1, month 1, year 369+1600+1 = 1970, giving 19700101.
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long mp = (5 * dayOfYear + 2) / 153;
  const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return year * 10000 + month * 100 + day;
}

// Leading non-digits are skipped, so "%" and "F" prefixes are ignored. Without a dot, decimals
// stays -1; "F8" gives 8 and -1.
void formatWidthAndDecimals(const std::string& format, int& width, int& decimals) {
  width = 0;
  decimals = -1;
  std::size_t i = 0;
  while (i < format.size() && !std::isdigit(static_cast<unsigned char>(format[i]))) ++i;
  for (; i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])); ++i)
    width = std::min(width * 10 + (format[i] - '0'), TGenericField::kMaxTextLength * 100);
  if (i < format.size() && format[i] == '.') {
    decimals = 0;
    for (++i; i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])); ++i)
      decimals = std::min(decimals * 10 + (format[i] - '0'), 99);
  }
}

TStatLoader::TStatLoader(StatFormat format) : TSourceLoader(Text()), format_(format) {}

TStatLoader::~TStatLoader() = default;

Text TStatLoader::getDataSetId() { return GetFileNameNoExt(dataSourceName); }

std::unique_ptr<TGenericField> TStatLoader::createField(const Text& name, const Text& label, int type) {
  return ClassifiedField::make(this, name, label, type);
}

StatSource TStatLoader::source() const {
  return StatSource{format_, toFsPath(dataSourceName), &currentFileSystem(), encoding_};
}

// Every cached piece of the previous file is dropped first. A failed read leaves loadedSource_
// empty, so the next openSource tries again.
bool TStatLoader::loadDictionary() {
  closeSource();
  clearProblems();
  clearSelectedFields();
  openDataImport();
  columns_.clear();
  shapes_.clear();
  loadedSource_.clear();
  // -1 forces getRecordCount to recount after a reload.
  counted_ = -1;
  dictionary_ = StatDictionary();
  const StatSource from = source();
  std::error_code ec;
  // The size is read before any format check. An empty name or a filesystem error fails with the
  // reason text.
  fileSize_ = dataSourceName.empty() ? 0 : from.fileSystem->fileSize(from.path, ec);
  if (dataSourceName.empty() || ec) {
    return fail(MLDBGetMessage("Loaders.open.couldNotOpen", u"Unable to open source file [%1]: [%2]", dataSourceName,
                               fromUtf8(ec ? ec.message() : std::string("no file name"))));
  }
  int version = 0;
  const std::string problem = statFormatProblem(from, version);
  if (!problem.empty()) {
    return fail(notOfFormatMessage(dataSourceName, fromUtf8(problem)));
  }
  std::string error;
  if (!readStatDictionary(from, dictionary_, error)) {
    return fail(MLDBGetMessage("Loaders.open.unreadable", u"File [%1] cannot be read: [%2]", dataSourceName,
                               fromUtf8(error)));
  }
  if (dictionary_.variables.empty()) {
    return fail(notOfFormatMessage(dataSourceName, u"it holds no variables"));
  }
  addFields();
  // This is set only on success. openSource compares it with dataSourceName to notice a changed
  // file name.
  loadedSource_ = dataSourceName;
  return true;
}

void TStatLoader::addFields() {
  for (const StatVariable& variable : dictionary_.variables) {
    const StatFieldShape shape = shapeOf(variable);
    auto field = createField(fromUtf8(variable.name), fromUtf8(variable.label), shape.type);
    // The size is at least 1, even when the format gives width 0.
    field->size = std::max(shape.size, 1);
    // Decimals are stored only for real fields whose shape fixes them, not the -1 "not fixed"
    // case.
    if (shape.type == gftReal && shape.decimals >= 0) field->decimals = ToString(shape.decimals);
    field->missing = missingCode(variable);
    const auto labels = dictionary_.labelSets.find(variable.labelSet);
    if (!variable.labelSet.empty() && labels != dictionary_.labelSets.end())
      for (const StatLabel& label : labels->second) field->addValueLabel(fromUtf8(label.code), fromUtf8(label.label));
    // The cast relies on createField building a ClassifiedField. columns_ and shapes_ stay
    // parallel, indexed by variable position, which loadRow depends on.
    columns_.push_back(static_cast<ClassifiedField*>(addField(std::move(field))));
    shapes_.push_back(shape);
  }
}

bool TStatLoader::openSource() {
  if (stream_) return true;
  // The dictionary is reloaded if it was never loaded or if the data source name changed since.
  if (loadedSource_.empty() || loadedSource_ != dataSourceName) {
    if (!loadDictionary()) return false;
  }
  stream_ = std::make_unique<StatRowStream>(source(), columns_.size());
  // eof_ stays true until moveFirst reads the first row.
  eof_ = true;
  return true;
}

bool TStatLoader::isSourceOpen() { return stream_ != nullptr; }

void TStatLoader::closeSource() {
  stream_.reset();
  eof_ = true;
}

int TStatLoader::getRecordCount() {
  long long rows = dictionary_.rowCount;
  // A negative row count means the file declares none. A separate stream then counts rows once,
  // and the result is cached in counted_ until the next loadDictionary.
  if (rows < 0 && !loadedSource_.empty()) {
    if (counted_ < 0) {
      StatRowStream counter(source(), columns_.size());
      counter.start(0);
      counted_ = 0;
      while (counter.next()) ++counted_;
    }
    rows = counted_;
  }
  // The count is clamped into [0, INT_MAX] for the int result.
  return static_cast<int>(std::clamp<long long>(rows, 0, std::numeric_limits<int>::max()));
}

void TStatLoader::moveFirst() {
  eof_ = true;
  if (!stream_) return;
  stream_->start(0);
  advance();
}

void TStatLoader::moveNext() {
  if (!stream_ || eof_) return;
  advance();
}

void TStatLoader::advance() {
  // startedAt is the row index the stream is expected to deliver next.
  long long startedAt = stream_->rowIndex() + 1;
  bool restarted = false;
  for (;;) {
    if (stream_->next()) {
      loadRow(stream_->row());
      // currentRecord is 1-based. Row index 0 is record 1.
      currentRecord = stream_->rowIndex() + 1;
      currentPosition = currentRecord;
      eof_ = false;
      return;
    }
    // An empty error means the stream simply reached the end of its data.
    if (stream_->error().empty()) break;
    const long long failed = stream_->failedRow();
    // A reader restarted past a bad record that fails again at once cannot get
    // further: the rest of the file is unreadable, as the last report said.
    if (restarted && failed <= startedAt) break;
    const bool goOn = reportBadRecord(MLDBGetMessage("Loaders.place.case", u"case [%1]", ToString(failed + 1)),
                                      fromUtf8(stream_->error()));
    // The loop also stops when the failed row was the last declared row, since nothing remains to
    // restart at.
    if (!goOn || (dictionary_.rowCount >= 0 && failed + 1 >= dictionary_.rowCount)) break;
    startedAt = failed + 1;
    restarted = true;
    // The stream is reopened just past the failed row, and the loop tries again.
    stream_->start(startedAt);
  }
  eof_ = true;
  // At the end of data, every column is cleared, so no stale row values remain.
  for (ClassifiedField* field : columns_) field->clearValue();
}

void TStatLoader::loadRow(const std::vector<StatCell>& row) {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    // Unwanted columns are skipped and keep whatever they last held.
    if (!wanted(static_cast<int>(i))) continue;
    const StatCell& cell = row[i];
    ClassifiedField& field = *columns_[i];
    switch (cell.kind) {
      case StatCellKind::Number: {
        const StatFieldShape::Date date = shapes_[i].date;
        if (date == StatFieldShape::Date::None) {
          field.loadNumber(ToString(cell.number), cell.number);
          break;
        }
        // SPSS seconds are floored to whole days and Stata days are floored, then each is shifted
        // by its epoch's offset from 1970. For example, SPSS 0 gives kSpssEpochDays, which yields
        // 15821014; Stata 0 yields 19600101.
        const double days = date == StatFieldShape::Date::SpssSeconds
                                ? std::floor(cell.number / kSecondsPerDay) + static_cast<double>(kSpssEpochDays)
                                : std::floor(cell.number) + static_cast<double>(kStataEpochDays);
        // The negated comparison also routes NaN to the plain number path.
        if (!(std::fabs(days) <= kLargestDateDays)) {
          field.loadNumber(ToString(cell.number), cell.number);
          break;
        }
        const auto number = static_cast<double>(civilDateNumber(static_cast<long long>(days)));
        field.loadNumber(ToString(number), number);
        break;
      }
      case StatCellKind::Text:
        // Text made only of blanks is loaded with the Blank state.
        field.load(fromUtf8(cell.text), onlyBlanks(cell.text) ? FieldState::Blank : FieldState::Valid);
        break;
      case StatCellKind::UserMissing:
        // User-missing values keep their original text or number, flagged as Missing.
        field.load(columns_[i]->isString() ? fromUtf8(cell.text) : ToString(cell.number), FieldState::Missing);
        break;
      case StatCellKind::TaggedMissing:
        // The tag character follows a dot; tag 'a' gives ".a".
        field.load(Text(u".") + static_cast<char16_t>(cell.tag), FieldState::Missing);
        break;
      case StatCellKind::SystemMissing:
        // System-missing becomes empty text in the Blank state.
        field.load({}, FieldState::Blank);
        break;
    }
  }
}

}  // namespace zpdb
