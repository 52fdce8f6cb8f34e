// Data export to CSV, SPSS and Stata files (the latter two through ReadStat's writer).
#include "zpdb/query/data_export.hpp"

#include <readstat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fmt/core.h>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/value_label.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/query/area.hpp"
#include "zpdb/query/columns.hpp"
#include "zpdb/query/expression.hpp"
#include "zpdb/storage/bit_codec.hpp"

namespace zpdb::query {
namespace {

// Elements handled per pass: bounds the memory of an export.
constexpr long long kChunkSlots = 1 << 16;
// Bytes gathered before they are written to the file.
constexpr std::size_t kOutputBlock = 1 << 20;
// Longest variable names the formats take.
constexpr std::size_t kSavNameBytes = 64;
constexpr std::size_t kDtaNameBytes = 32;
// Longest fixed text of a Stata file, in bytes.
constexpr std::size_t kDtaTextBytes = 2045;
// Extended missing values of Stata files: missing and not applicable.
constexpr char kMissingTag = 'a';
constexpr char kNotApplicableTag = 'b';
// Widest SPSS number format, and the width of one whose size is not known.
constexpr int kSavWidestNumber = 40;
constexpr int kSavDefaultWidth = 8;
constexpr int kSavDefaultDecimals = 2;

struct WriterFree {
  void operator()(readstat_writer_t* w) const { readstat_writer_free(w); }
};

// Bytes on their way to the output file: gathered in blocks, written through
// the file-system seam under a temporary name, synced and renamed by commit().
class Output {
 public:
  explicit Output(const std::filesystem::path& path) : file_(path) { bytes_.reserve(2 * kOutputBlock); }
  bool isOpen() const { return file_.isOpen(); }
  std::string& bytes() { return bytes_; }
  // Writes the gathered bytes once there is a block of them.
  bool spill() { return bytes_.size() < kOutputBlock || drain(); }
  bool commit() { return drain() && file_.commit(); }
  const Text& errorText() const { return file_.errorText(); }

 private:
  bool drain() {
    const bool ok = file_.write(bytes_);
    bytes_.clear();
    return ok;
  }
  AtomicFileWriter file_;
  std::string bytes_;
};

ssize_t writeBytes(const void* data, size_t length, void* context) {
  auto* out = static_cast<Output*>(context);
  out->bytes().append(static_cast<const char*>(data), length);
  return out->spill() ? static_cast<ssize_t>(length) : -1;
}

// Appends a CSV cell: quoted when it holds a separator, a quote or a line end.
void appendCsvText(std::string& line, const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) {
    line += s;
    return;
  }
  line += '"';
  for (char c : s) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

// A number as ToString writes it (15 significant digits, fixed notation from
// 1e-5 up), without the general formatting in the usual cases: a whole
// number, or a number with at most 5 decimals that is the double nearest to
// its digits (a double shows any 15 digits it was made from).
void appendNumber(std::string& line, double x, int decimals) {
  constexpr double kExactWhole = 1e15;
  constexpr int kFastDecimals = 5;
  constexpr double kScales[kFastDecimals + 1] = {1, 1e1, 1e2, 1e3, 1e4, 1e5};
  char digits[24];
  if (std::fabs(x) < kExactWhole && x == std::trunc(x)) {
    line.append(digits, std::to_chars(digits, digits + sizeof digits, static_cast<long long>(x)).ptr);
    return;
  }
  if (decimals > 0 && decimals <= kFastDecimals) {
    const double scale = kScales[decimals];
    const double scaled = std::nearbyint(x * scale);
    if (std::fabs(scaled) < kExactWhole && scaled / scale == x) {
      const auto n = static_cast<long long>(std::fabs(scaled));
      std::string_view text(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits));
      const auto d = static_cast<std::size_t>(decimals);
      if (x < 0) line += '-';
      if (text.size() > d) line.append(text.substr(0, text.size() - d));
      else line += '0';
      line += '.';
      if (text.size() < d) line.append(d - text.size(), '0');
      std::string_view fraction = text.substr(text.size() > d ? text.size() - d : 0);
      while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);  // x is not whole: a digit stays
      line.append(fraction);
      return;
    }
  }
  line += ToAnsiString(x);
}

// A name the format accepts: letters, digits and "_", a letter first, unique.
std::string columnName(const std::string& wanted, std::size_t limit, std::set<std::string>& taken) {
  std::string name;
  for (char c : wanted) name += std::isalnum(static_cast<unsigned char>(c)) || c == '_' ? c : '_';
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) name = "V" + name;
  name = name.substr(0, limit);
  std::string unique = name;
  for (int n = 2; taken.count(unique) != 0; ++n) {
    const std::string suffix = "_" + std::to_string(n);
    unique = name.substr(0, limit - suffix.size()) + suffix;
  }
  taken.insert(unique);
  return unique;
}

Text qualifiedName(const TZpVariable* v) { return v->getEntity()->getName() + u"." + v->getName(); }

// The whole number a text holds (blanks around it allowed), if any.
std::optional<std::int32_t> wholeNumber(const Text& text) {
  const Text trimmed = Trim(text);
  long long n = 0;
  if (trimmed.empty() || !TryToInteger(trimmed, n) || n < std::numeric_limits<std::int32_t>::min() + 1 ||
      n > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(n);
}

// Value labels whose codes are all whole numbers; empty when any is not.
std::vector<std::pair<double, std::string>> numericLabels(TZpVariable* v) {
  std::vector<std::pair<double, std::string>> out;
  const TZpList* list = v->getValueLabels();
  if (list == nullptr) return out;
  for (int i = 0; i < list->Count(); ++i) {
    const auto* vl = static_cast<const TZpValueLabel*>(list->Items(i));
    double code = 0;
    if (!TryToDouble(Trim(vl->code), code)) {
      if (v->isStringVariable()) return {};
      continue;  // a number variable ignores a label it cannot hold
    }
    out.emplace_back(code, toUtf8(vl->label));
  }
  return out;
}

// Where the valid values of a whole-number variable lie: its range when the
// reader tests it, else what the storage can hold; nothing when unbounded or
// not whole.
std::optional<std::pair<double, double>> wholeBounds(const TZpVariable& v) {
  if (v.getVarTypeIndex() == vtBool) return std::make_pair(0.0, 1.0);
  if (v.getVarTypeIndex() != vtInteger) return std::nullopt;
  if (v.getCheckRange() && v.hasRangeItems()) return std::make_pair(v.getVarMin(), v.getVarMax());
  const int w = v.getStorageWidth();
  switch (v.getStorageFormat()) {
    case dsBin:
    case dsPck:
      if (!packed::isValidWidth(w)) return std::nullopt;
      return std::make_pair(0.0, static_cast<double>(packed::widthMask(w)));
    case dsInt: return std::make_pair(-32768.0, 32767.0);
    case dsLng: return std::make_pair(-2147483648.0, 2147483647.0);
    case dsChr:
    case dsUtf8:
      if (w < 1 || w > 15) return std::nullopt;
      return std::make_pair(-(std::pow(10.0, w - 1) - 1), std::pow(10.0, w) - 1);
    default: return std::nullopt;
  }
}

// The narrowest Stata type that holds every value of [low, high].
readstat_type_t dtaWholeType(double low, double high) {
  struct Fit {
    readstat_type_t type;
    double low, high;
  };
  // Stata keeps the values above these for its missing values.
  constexpr Fit kFits[] = {{READSTAT_TYPE_INT8, -127, 100},
                           {READSTAT_TYPE_INT16, -32767, 32740},
                           {READSTAT_TYPE_INT32, -2147483647, 2147483620}};
  for (const Fit& f : kFits)
    if (low >= f.low && high <= f.high) return f.type;
  return READSTAT_TYPE_DOUBLE;
}

int digitsOf(double x) {
  int digits = 1;
  for (double v = std::floor(std::fabs(x)); v >= 10 && digits < kSavWidestNumber; v /= 10) ++digits;
  return digits;
}

// Output columns: the variables and how the file keeps them.
struct OutColumn {
  TZpVariable* variable = nullptr;
  std::string name;
  readstat_variable_t* rs = nullptr;
  readstat_type_t type = READSTAT_TYPE_DOUBLE;
  // A text with whole-number value labels whose values are all whole
  // numbers (a level code): written as its number, labelled (SPSS, Stata).
  bool textAsNumber = false;
  std::size_t textBytes = 1;  // longest UTF-8 value (SPSS, Stata texts)
  int width = 0;              // display width and decimals of a number
  int decimals = 0;
  bool coded = false;  // the missing and not-applicable codes are declared
};

class Writer {
 public:
  Writer(ExportFormat format, bool codes, Output& out) : format_(format), codes_(codes), out_(out) {}

  bool begin(std::vector<OutColumn>& columns, long long rows, Text& error) {
    if (format_ == ExportFormat::Csv) {
      for (const OutColumn& c : columns)
        decimals_.push_back(c.variable->getVarTypeIndex() == vtReal ? c.variable->getVarDecimals() : 0);
      std::string& header = out_.bytes();
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) header += ',';
        appendCsvText(header, columns[i].name);
      }
      header += '\n';
      return spill(error);
    }
    writer_.reset(readstat_writer_init());
    readstat_set_data_writer(writer_.get(), writeBytes);
    for (OutColumn& c : columns) define(c);
    const readstat_error_t rc = format_ == ExportFormat::Sav
                                    ? readstat_begin_writing_sav(writer_.get(), &out_, static_cast<long>(rows))
                                    : readstat_begin_writing_dta(writer_.get(), &out_, static_cast<long>(rows));
    return check(rc, nullptr, error);
  }

  bool row(const std::vector<OutColumn>& columns, const std::vector<Column>& values, std::size_t i, Text& error) {
    if (format_ == ExportFormat::Csv) return csvRow(values, i, error);
    if (!check(readstat_begin_row(writer_.get()), nullptr, error)) return false;
    for (std::size_t k = 0; k < columns.size(); ++k)
      if (!check(insert(columns[k], values[k], i), columns[k].variable, error)) return false;
    return check(readstat_end_row(writer_.get()), nullptr, error);
  }

  bool end(Text& error) {
    if (format_ != ExportFormat::Csv && !check(readstat_end_writing(writer_.get()), nullptr, error)) return false;
    return spill(error);
  }

 private:
  bool csvRow(const std::vector<Column>& values, std::size_t i, Text& error) {
    std::string& line = out_.bytes();
    for (std::size_t k = 0; k < values.size(); ++k) {
      const Column& c = values[k];
      if (k > 0) line += ',';
      // Missing and not-applicable values are empty cells unless the stored codes are asked for.
      if (c.states[i] != ValueState::Valid && !codes_) continue;
      if (c.isText) appendCsvText(line, toUtf8(TrimRight(c.texts[i])));
      else appendNumber(line, c.numbers[i], decimals_[k]);
    }
    line += '\n';
    return spill(error);
  }

  readstat_error_t insert(const OutColumn& column, const Column& c, std::size_t i) {
    readstat_variable_t* v = column.rs;
    const ValueState state = c.states[i];
    const bool dta = format_ == ExportFormat::Dta;
    if (c.isText && !column.textAsNumber)
      return readstat_insert_string_value(writer_.get(), v, toUtf8(TrimRight(c.texts[i])).c_str());
    if (dta && state != ValueState::Valid)
      return readstat_insert_tagged_missing_value(writer_.get(), v,
                                                  state == ValueState::Missing ? kMissingTag : kNotApplicableTag);
    double x = c.isText ? 0 : c.numbers[i];
    if (!dta && !c.isText && state != ValueState::Valid) {
      // The stored code stays where it is a declared missing value; any
      // other missing value (one out of range) is the system-missing value.
      const TZpVariable* var = column.variable;
      const bool declared = column.coded && (state == ValueState::Missing
                                                 ? x == var->getMissingCode()
                                                 : var->getHasNotApplicableCode() && x == var->getNotApplicableCode());
      if (!declared) return readstat_insert_missing_value(writer_.get(), v);
    }
    if (c.isText) {
      const std::optional<std::int32_t> n = state == ValueState::Valid ? wholeNumber(c.texts[i]) : std::nullopt;
      if (!n) return readstat_insert_missing_value(writer_.get(), v);
      x = *n;
    }
    switch (column.type) {
      case READSTAT_TYPE_INT8:
      case READSTAT_TYPE_INT16:
      case READSTAT_TYPE_INT32:
        // The type was chosen from the bounds of the valid values.
        if (x != std::trunc(x) || dtaWholeType(x, x) > column.type) return READSTAT_ERROR_NUMERIC_VALUE_IS_OUT_OF_RANGE;
        if (column.type == READSTAT_TYPE_INT8) return readstat_insert_int8_value(writer_.get(), v, static_cast<std::int8_t>(x));
        if (column.type == READSTAT_TYPE_INT16)
          return readstat_insert_int16_value(writer_.get(), v, static_cast<std::int16_t>(x));
        return readstat_insert_int32_value(writer_.get(), v, static_cast<std::int32_t>(x));
      default: return readstat_insert_double_value(writer_.get(), v, x);
    }
  }

  bool spill(Text& error) {
    if (out_.spill()) return true;
    error = u"cannot be written: " + out_.errorText();
    return false;
  }
  bool check(readstat_error_t rc, const TZpVariable* variable, Text& error) {
    if (rc == READSTAT_OK) return true;
    error = fromUtf8(readstat_error_message(rc));
    if (variable != nullptr) error = qualifiedName(variable) + u": " + error;
    return false;
  }

  void define(OutColumn& c) {
    TZpVariable* v = c.variable;
    const bool dta = format_ == ExportFormat::Dta;
    const bool text = v->isStringVariable() && !c.textAsNumber;
    c.rs = readstat_add_variable(writer_.get(), c.name.c_str(), text ? READSTAT_TYPE_STRING : c.type,
                                 text ? c.textBytes : 0);
    if (!v->getLabel().empty()) readstat_variable_set_label(c.rs, toUtf8(v->getLabel()).c_str());
    if (text) {
      if (!dta && !v->getMissingText().empty())
        readstat_variable_add_missing_string_value(c.rs, toUtf8(v->getMissingText()).c_str());
      return;
    }
    const std::string format = dta ? fmt::format("%{}.{}f", c.width, c.decimals) : fmt::format("F{}.{}", c.width, c.decimals);
    readstat_variable_set_format(c.rs, format.c_str());
    // One label per value: the dictionary's first, then the names of the
    // missing and not-applicable codes where the dictionary gives none.
    readstat_label_set_t* set = nullptr;
    std::set<double> labelled;
    const auto label = [&](double code, const char* text) {
      if (!labelled.insert(code).second) return;
      if (set == nullptr)
        set = readstat_add_label_set(writer_.get(), dta ? READSTAT_TYPE_INT32 : READSTAT_TYPE_DOUBLE,
                                     ("L_" + c.name).substr(0, dta ? kDtaNameBytes : kSavNameBytes).c_str());
      if (!dta) readstat_label_double_value(set, code, text);
      else if (code == std::floor(code) && std::fabs(code) < 2e9)
        readstat_label_int32_value(set, static_cast<std::int32_t>(code), text);
    };
    std::map<double, std::string> named;
    for (const auto& [code, text] : numericLabels(v)) {
      named.emplace(code, text);
      label(code, text.c_str());
    }
    const auto nameOf = [&named](double code, const char* otherwise) {
      const auto it = named.find(code);
      return it != named.end() ? it->second : std::string(otherwise);
    };
    // Missing and not-applicable codes (only where a value can be either; a
    // not-applicable code only where the variable has one).
    c.coded = !c.textAsNumber && (v->hasRangeItems() || v->getVarTypeIndex() == vtBool);
    const bool notApplicable = c.coded && v->getHasNotApplicableCode();
    if (c.coded && dta) {
      const std::string missing = nameOf(v->getMissingCode(), "missing");
      if (set == nullptr) label(v->getMissingCode(), missing.c_str());  // a set to hold the tags
      readstat_label_tagged_value(set, kMissingTag, missing.c_str());
      if (notApplicable)
        readstat_label_tagged_value(set, kNotApplicableTag, nameOf(v->getNotApplicableCode(), "not applicable").c_str());
    } else if (c.coded) {
      readstat_variable_add_missing_double_value(c.rs, v->getMissingCode());
      label(v->getMissingCode(), "missing");
      if (notApplicable) {
        readstat_variable_add_missing_double_value(c.rs, v->getNotApplicableCode());
        label(v->getNotApplicableCode(), "not applicable");
      }
    }
    if (set != nullptr) readstat_variable_set_label_set(c.rs, set);
  }

  ExportFormat format_;
  bool codes_;
  Output& out_;
  std::unique_ptr<readstat_writer_t, WriterFree> writer_;
  std::vector<int> decimals_;  // CSV: decimals of each column (the fast number path)
};

// What a text variable's values need: the longest UTF-8 value, and whether
// every valid value is a whole number (with its smallest and largest).
struct TextShape {
  std::size_t bytes = 1;
  bool whole = true;
  double low = 0, high = 0;
};

bool scanText(Database& db, TZpVariable* v, TextShape& shape, Text& error) {
  TZpEntity* owner = Database::slotsOwner(v->getEntity());
  ColumnSource own(db, owner);
  Column column;
  bool first = true;
  for (const SlotRange& chunk : splitRanges({SlotRange{1, db.population(owner)}}, kChunkSlots)) {
    if (!own.load(v, chunk, column, error)) return false;
    for (std::size_t i = 0; i < column.texts.size(); ++i) {
      const Text& text = column.texts[i];
      shape.bytes = std::max(shape.bytes, toUtf8(TrimRight(text)).size());
      if (column.states[i] != ValueState::Valid || !shape.whole) continue;
      const std::optional<std::int32_t> n = wholeNumber(text);
      shape.whole = n.has_value();
      if (!n) continue;
      shape.low = first ? *n : std::min<double>(shape.low, *n);
      shape.high = first ? *n : std::max<double>(shape.high, *n);
      first = false;
    }
  }
  return true;
}

// Types, widths and decimals of the columns of an SPSS or Stata file.
bool shapeColumns(Database& db, ExportFormat format, std::vector<OutColumn>& columns, Text& error) {
  const bool dta = format == ExportFormat::Dta;
  for (OutColumn& c : columns) {
    TZpVariable* v = c.variable;
    std::optional<std::pair<double, double>> bounds;
    if (v->isStringVariable()) {
      TextShape shape;
      if (!scanText(db, v, shape, error)) return false;
      c.textAsNumber = shape.whole && !numericLabels(v).empty();
      if (!c.textAsNumber) {
        c.textBytes = shape.bytes;
        c.type = READSTAT_TYPE_STRING;
        if (dta && c.textBytes > kDtaTextBytes) {
          error = qualifiedName(v) + u": values of up to " + ToString(static_cast<long long>(c.textBytes)) +
                  u" bytes of UTF-8 are longer than a Stata text holds (" +
                  ToString(static_cast<long long>(kDtaTextBytes)) + u"); export it as sav or csv";
          return false;
        }
        continue;
      }
      bounds = std::make_pair(shape.low, shape.high);
    } else {
      bounds = wholeBounds(*v);
    }
    const bool real = v->getVarTypeIndex() == vtReal;
    c.decimals = real ? (v->getVarDecimals() >= 0 ? std::min(v->getVarDecimals(), 16) : kSavDefaultDecimals) : 0;
    c.type = dta && bounds ? dtaWholeType(bounds->first, bounds->second) : READSTAT_TYPE_DOUBLE;
    // Display width: the digits of the widest bound or code (as the export
    // dictionary sizes a whole number), the decimals and their point.
    std::vector<double> extremes;
    if (bounds) extremes = {bounds->first, bounds->second};
    else if (v->getCheckRange() && v->hasRangeItems()) extremes = {v->getVarMin(), v->getVarMax()};
    if (!extremes.empty() && !c.textAsNumber && v->hasRangeItems()) {
      extremes.push_back(v->getMissingCode());
      if (v->getHasNotApplicableCode()) extremes.push_back(v->getNotApplicableCode());
    }
    int width = 0;
    for (double x : extremes) width = std::max(width, digitsOf(x) + (x < 0 ? 1 : 0));
    if (width == 0) width = kSavDefaultWidth - (c.decimals > 0 ? c.decimals + 1 : 0);
    width += c.decimals > 0 ? c.decimals + 1 : 0;
    c.width = std::clamp(width, c.decimals + 1, kSavWidestNumber);
  }
  return true;
}

}  // namespace

bool exportData(Database& db, const ExportRequest& request, long long& rows, Text& error) {
  rows = 0;
  TZpEntity* entity = db.findEntity(request.entity);
  if (entity == nullptr) {
    error = u"--entity: " + db.lastError();
    return false;
  }
  entity = Database::slotsOwner(entity);
  ColumnSource source(db, entity);

  std::vector<OutColumn> columns;
  if (request.variables.empty()) {
    std::vector<TZpEntity*> line = Database::pathTo(entity);
    line.insert(line.begin(), db.root());
    for (TZpEntity* e : line)
      for (int i = 0; i < e->getVariables().Count(); ++i) {
        auto* v = static_cast<TZpVariable*>(e->getVariables().Items(i));
        if (!v->getDataFileName().empty() && v->getStorageFormat() != dsLookup && v->getStorageFormat() != dsDbase)
          columns.push_back({v, {}});
      }
  }
  for (const Text& name : request.variables) {
    TZpVariable* v = db.findVariable(name);
    if (v == nullptr) {
      error = u"--vars: " + db.lastError();
      return false;
    }
    columns.push_back({v, {}});
  }
  std::map<std::string, int> uses;  // names held by more than one entity are qualified
  for (const OutColumn& c : columns) ++uses[toUtf8(UpperCase(c.variable->getName()))];
  std::set<std::string> taken;
  const std::size_t limit = request.format == ExportFormat::Dta ? kDtaNameBytes : kSavNameBytes;
  for (OutColumn& c : columns) {
    if (!source.accepts(c.variable, error)) return false;
    std::string wanted = toUtf8(c.variable->getName());
    if (uses[toUtf8(UpperCase(c.variable->getName()))] > 1) wanted = toUtf8(c.variable->getEntity()->getName()) + "_" + wanted;
    c.name = request.format == ExportFormat::Csv ? wanted : columnName(wanted, limit, taken);
  }
  if (request.format != ExportFormat::Csv && !shapeColumns(db, request.format, columns, error)) return false;

  // Selection: area, then the expression over its own operands.
  std::vector<Area> areas;
  std::vector<SlotRange> ranges;
  if (!selectAreas(db, request.areas, entity, areas, error) || !areaSlots(db, areas, entity, ranges, error))
    return false;
  std::vector<TZpVariable*> operands;
  Expression where;
  const OperandResolver resolve = [&](const Text& name, bool& isText, Text& problem) {
    TZpVariable* v = db.findVariable(name);
    if (v == nullptr) {
      problem = db.lastError();
      return -1;
    }
    if (!source.accepts(v, problem)) return -1;
    isText = v->isStringVariable();
    operands.push_back(v);
    return static_cast<int>(operands.size()) - 1;
  };
  if (!where.compile(request.where, resolve, error)) {
    error = u"--where: " + error;
    return false;
  }
  const std::vector<SlotRange> chunks = splitRanges(ranges, kChunkSlots);
  std::vector<bool> selected(static_cast<std::size_t>(slotCount(ranges)), true);
  long long count = slotCount(ranges);
  if (!where.empty()) {
    count = 0;
    std::vector<Column> values(operands.size());
    std::vector<OperandValue> row(operands.size());
    std::size_t at = 0;  // index into `selected` of the chunk's first element
    for (const SlotRange& chunk : chunks) {
      for (std::size_t k = 0; k < operands.size(); ++k)
        if (!source.load(operands[k], chunk, values[k], error)) return false;
      for (std::size_t i = 0; i < static_cast<std::size_t>(chunk.size()); ++i) {
        for (std::size_t k = 0; k < operands.size(); ++k)
          row[k] = {values[k].isText ? 0.0 : values[k].numbers[i], values[k].isText ? &values[k].texts[i] : nullptr,
                    values[k].states[i]};
        const bool keep = where.evaluate(row);
        selected[at + i] = keep;
        count += keep ? 1 : 0;
      }
      at += static_cast<std::size_t>(chunk.size());
    }
  }

  // Written under a temporary name beside the output, synced and renamed when complete.
  Output out(toFsPath(request.output));
  if (!out.isOpen()) {
    error = request.output + u": cannot be created: " + out.errorText();
    return false;
  }
  Writer writer(request.format, request.codes, out);
  std::vector<Column> values(columns.size());
  bool ok = writer.begin(columns, count, error);
  std::size_t at = 0;
  for (std::size_t c = 0; ok && c < chunks.size(); ++c) {
    const SlotRange& chunk = chunks[c];
    for (std::size_t k = 0; ok && k < columns.size(); ++k) ok = source.load(columns[k].variable, chunk, values[k], error);
    for (std::size_t i = 0; ok && i < static_cast<std::size_t>(chunk.size()); ++i) {
      if (!selected[at + i]) continue;
      ok = writer.row(columns, values, i, error);
      rows += ok ? 1 : 0;
    }
    at += static_cast<std::size_t>(chunk.size());
  }
  ok = ok && writer.end(error);
  if (ok && !db.unchanged()) {
    error = db.lastError();
    ok = false;
  }
  if (ok && !out.commit()) {
    error = request.output + u": cannot be written: " + out.errorText();
    ok = false;
  }
  if (!ok && error.find(request.output) == Text::npos && error.rfind(u"cannot be written", 0) == 0)
    error = request.output + u": " + error;
  return ok;
}

}  // namespace zpdb::query
