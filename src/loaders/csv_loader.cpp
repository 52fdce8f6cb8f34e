// "CSV": delimited text with a header line. The header names the fields; a
// scan of the whole file decides each column's type (integer, real or text),
// width and decimals, the encoding (UTF-8 unless some byte sequence is not
// valid UTF-8, then Windows-1252) and the record count. In a file delimited
// by semicolons or tabs, a column whose values are all numbers and some of them
// written with a decimal comma ("1,5") is real; its values read as numbers.
#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "builtin.hpp"
#include "csv_reader.hpp"
#include "zpdb/loaders/source_loader.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

namespace {

// Bytes looked at to tell a text file from a binary one.
constexpr std::size_t kSniffBytes = 4096;

struct ColumnScan {
  bool numeric = true;
  bool integer = true;
  bool seen = false;  // a non-empty cell
  int width = 1;
  int decimals = 0;
  // Numbers written with a decimal comma (files not delimited by commas).
  bool commaNumeric = true;
  bool commaSeen = false;
  int commaDecimals = 0;

  // Whether the column holds numbers with a decimal comma: every value is a
  // number with at most one comma and no point, and some value has a comma.
  bool decimalComma() const { return !numeric && seen && commaNumeric && commaSeen; }
};

std::string_view trimBytes(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// A plain decimal number: sign, digits, at most one point, digits; an
// exponent makes it real. Returns false for anything else.
bool scanNumber(std::string_view s, bool& integer, int& decimals) {
  double value = 0;
  if (s.empty() || !TryToDouble(s, value)) return false;
  const std::size_t point = s.find('.');
  const bool exponent = s.find_first_of("eE") != std::string_view::npos;
  // Words the number parser accepts are not numbers of a data file.
  if (s.find_first_of("0123456789") == std::string_view::npos) return false;
  integer = point == std::string_view::npos && !exponent;
  decimals = point == std::string_view::npos ? 0 : static_cast<int>(s.size() - point - 1);
  if (exponent) decimals = std::max(decimals, 1);
  return true;
}

// The same with a decimal comma in place of the point ("1,5", "-0,25", "12").
bool scanCommaNumber(std::string_view s, bool& hasComma, int& decimals) {
  const std::size_t comma = s.find(',');
  if (s.find('.') != std::string_view::npos || s.find(',', comma + (comma == s.npos ? 0 : 1)) != s.npos) return false;
  hasComma = comma != std::string_view::npos;
  std::string pointed(s);
  if (hasComma) pointed[comma] = '.';
  bool integer = true;
  return scanNumber(pointed, integer, decimals);
}

// Characters of valid UTF-8 bytes: every byte that does not continue a character.
std::size_t characterCount(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

void scanCell(ColumnScan& col, std::string_view cell, bool utf8, char delimiter) {
  const std::string_view value = trimBytes(cell);
  const int width = static_cast<int>(utf8 ? characterCount(cell) : cell.size());
  col.width = std::max(col.width, width);
  if (value.empty()) return;
  col.seen = true;
  if (delimiter != ',' && col.commaNumeric) {
    bool hasComma = false;
    int decimals = 0;
    col.commaNumeric = scanCommaNumber(value, hasComma, decimals);
    col.commaSeen = col.commaSeen || hasComma;
    col.commaDecimals = std::max(col.commaDecimals, decimals);
  }
  if (!col.numeric) return;
  bool integer = true;
  int decimals = 0;
  if (!scanNumber(value, integer, decimals)) {
    col.numeric = false;
    return;
  }
  col.integer = col.integer && integer;
  col.decimals = std::max(col.decimals, decimals);
}

class CsvLoader final : public TSourceLoader {
 public:
  CsvLoader() : TSourceLoader(Text()) {}

  Text getDataSetId() override { return GetFileNameNoExt(getDataSourceName()); }
  Text getDataSetType() override { return u"CSV"; }

  bool loadDictionary() override {
    openDataImport();
    clearSelectedFields();
    clearProblems();
    records_ = 0;
    const Text file = getDataSourceName();
    if (file.empty()) return fail(u"no data file named");
    if (!reader_.open(toFsPath(file))) return fail(reader_.errorText());
    const std::string_view head = reader_.head().substr(0, kSniffBytes);
    if (head.find('\0') != std::string_view::npos) {
      reader_.close();
      return fail(file + u": not a delimited text file (it holds binary bytes)");
    }
    delimiter_ = CsvReader::detectDelimiter(reader_.head());
    reader_.setDelimiter(delimiter_);
    if (!reader_.next(cells_)) {
      reader_.close();
      return fail(reader_.failed() ? reader_.errorText() : file + u": empty file, no header line");
    }
    utf8_ = true;
    std::vector<std::string> names;
    for (std::string_view cell : cells_) {
      names.emplace_back(trimBytes(cell));
      utf8_ = utf8_ && isValidUtf8(cell);
    }
    std::vector<ColumnScan> columns(names.size());
    // First pass for the encoding, second for types and widths: a width
    // counts characters, which depends on the encoding.
    while (reader_.next(cells_)) {
      ++records_;
      for (std::string_view cell : cells_) utf8_ = utf8_ && isValidUtf8(cell);
    }
    if (reader_.failed()) return closeWith(reader_.errorText());
    if (!reader_.rewind() || !reader_.next(cells_)) return closeWith(reader_.errorText());
    while (reader_.next(cells_))
      for (std::size_t i = 0; i < std::min(cells_.size(), columns.size()); ++i) scanCell(columns[i], cells_[i], utf8_, delimiter_);
    if (reader_.failed()) return closeWith(reader_.errorText());
    reader_.close();
    decimalComma_.assign(names.size(), false);
    for (std::size_t i = 0; i < names.size(); ++i) {
      decimalComma_[i] = columns[i].decimalComma();
      addColumn(names[i], columns[i], static_cast<int>(i) + 1);
    }
    return true;
  }

  bool openSource() override {
    if (getFieldCount() == 0 && !loadDictionary()) return false;
    if (!reader_.open(toFsPath(getDataSourceName()))) return fail(reader_.errorText());
    reader_.setDelimiter(delimiter_);
    eof_ = true;
    return true;
  }
  bool isSourceOpen() override { return reader_.isOpen(); }
  void closeSource() override {
    reader_.close();
    eof_ = true;
  }
  int getRecordCount() override { return static_cast<int>(std::min<long long>(records_, INT32_MAX)); }
  std::int64_t getSourceExtent() override { return fileSize(toFsPath(getDataSourceName())); }

  void moveFirst() override {
    currentRecord = 0;
    eof_ = !reader_.rewind() || !reader_.next(cells_);  // the header
    if (!eof_) moveNext();
  }

  void moveNext() override {
    if (!reader_.next(cells_)) {
      eof_ = true;
      if (reader_.failed()) fail(reader_.errorText());
      return;
    }
    ++currentRecord;
    currentPosition = reader_.position();
    const std::size_t count = static_cast<std::size_t>(getFieldCount());
    if (cells_.size() != count &&
        !reportBadRecord(u"line " + ToString(reader_.lineNumber()),
                         ToString(static_cast<long long>(cells_.size())) + u" cells where the header has " +
                             ToString(static_cast<long long>(count)))) {
      eof_ = true;
      return;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!wanted(static_cast<int>(i))) continue;
      std::string_view cell = i < cells_.size() ? cells_[i] : std::string_view();
      if (decimalComma_[i]) cell = withPoint(cell);
      loaderField(static_cast<int>(i))->load(cell, utf8_);
    }
  }

  bool isEof() override { return eof_; }

  // Source fields of a CSV provider: the generic ones.
  void getDictionary(TZpList* sourceFields, TStringList*) override { TDataImport::getDictionary(sourceFields); }

  char delimiter() const { return delimiter_; }
  bool isUtf8() const { return utf8_; }

 private:
  bool closeWith(const Text& error) {
    reader_.close();
    return fail(error);
  }

  // A cell of a decimal-comma column with the comma made a point (the field reads points).
  std::string_view withPoint(std::string_view cell) {
    scratch_.assign(cell);
    std::replace(scratch_.begin(), scratch_.end(), ',', '.');
    return scratch_;
  }

  void addColumn(const std::string& rawName, const ColumnScan& col, int column) {
    Text name = Trim(utf8_ ? fromUtf8(rawName) : fromAnsi(rawName));
    if (name.empty()) name = u"V" + ToString(static_cast<long long>(column));
    const bool comma = col.decimalComma();
    const int type = comma ? gftReal : (col.numeric && col.seen ? (col.integer ? gftInteger : gftReal) : gftString);
    auto field = createField(name, name, type);
    field->size = col.width;
    field->start = column;
    field->decimals = ToString(static_cast<long long>(type == gftReal ? (comma ? col.commaDecimals : col.decimals) : 0));
    addField(std::move(field));
  }

  CsvReader reader_;
  std::vector<std::string_view> cells_;
  std::vector<bool> decimalComma_;
  std::string scratch_;
  long long records_ = 0;
  char delimiter_ = ',';
  bool utf8_ = true;
  bool eof_ = true;
};

}  // namespace

std::unique_ptr<TSourceLoader> makeCsvLoader() { return std::make_unique<CsvLoader>(); }

}  // namespace zpdb
