// Data export to CSV, SPSS and Stata files (the latter two through ReadStat's writer).
#include "zpdb/query/data_export.hpp"

#include <readstat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/value_label.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/query/area.hpp"
#include "zpdb/query/columns.hpp"
#include "zpdb/query/expression.hpp"

namespace zpdb::query {
namespace {

// Elements handled per pass: bounds the memory of an export.
constexpr long long kChunkSlots = 1 << 16;
// Longest variable names the formats take.
constexpr std::size_t kSavNameBytes = 64;
constexpr std::size_t kDtaNameBytes = 32;
// Extended missing values of Stata files: missing and not applicable.
constexpr char kMissingTag = 'a';
constexpr char kNotApplicableTag = 'b';

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
struct WriterFree {
  void operator()(readstat_writer_t* w) const { readstat_writer_free(w); }
};

ssize_t writeBytes(const void* data, size_t length, void* context) {
  return static_cast<ssize_t>(std::fwrite(data, 1, length, static_cast<std::FILE*>(context)));
}

std::string csvCell(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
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

// Output columns: the variables and how the file calls them.
struct OutColumn {
  TZpVariable* variable = nullptr;
  std::string name;
  readstat_variable_t* rs = nullptr;
};

class Writer {
 public:
  Writer(ExportFormat format, std::FILE* file) : format_(format), file_(file) {}

  bool begin(std::vector<OutColumn>& columns, long long rows, Text& error) {
    if (format_ == ExportFormat::Csv) {
      std::string header;
      for (std::size_t i = 0; i < columns.size(); ++i) header += (i > 0 ? "," : "") + csvCell(columns[i].name);
      header += "\n";
      return put(header, error);
    }
    writer_.reset(readstat_writer_init());
    readstat_set_data_writer(writer_.get(), writeBytes);
    for (OutColumn& c : columns) define(c);
    const readstat_error_t rc = format_ == ExportFormat::Sav
                                    ? readstat_begin_writing_sav(writer_.get(), file_, static_cast<long>(rows))
                                    : readstat_begin_writing_dta(writer_.get(), file_, static_cast<long>(rows));
    return check(rc, error);
  }

  bool row(const std::vector<OutColumn>& columns, const std::vector<Column>& values, std::size_t i, Text& error) {
    if (format_ == ExportFormat::Csv) {
      line_.clear();
      for (std::size_t k = 0; k < columns.size(); ++k) {
        const Column& c = values[k];
        if (k > 0) line_ += ',';
        if (c.isText) line_ += csvCell(toUtf8(TrimRight(c.texts[i])));
        else line_ += toUtf8(ToString(c.numbers[i]));
      }
      line_ += '\n';
      return put(line_, error);
    }
    if (!check(readstat_begin_row(writer_.get()), error)) return false;
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const Column& c = values[k];
      readstat_variable_t* v = columns[k].rs;
      readstat_error_t rc;
      if (c.isText) {
        rc = readstat_insert_string_value(writer_.get(), v, toUtf8(TrimRight(c.texts[i])).c_str());
      } else if (format_ == ExportFormat::Dta && c.states[i] != ValueState::Valid) {
        rc = readstat_insert_tagged_missing_value(writer_.get(), v,
                                                  c.states[i] == ValueState::Missing ? kMissingTag : kNotApplicableTag);
      } else {
        rc = readstat_insert_double_value(writer_.get(), v, c.numbers[i]);
      }
      if (!check(rc, error)) return false;
    }
    return check(readstat_end_row(writer_.get()), error);
  }

  bool end(Text& error) {
    if (format_ != ExportFormat::Csv && !check(readstat_end_writing(writer_.get()), error)) return false;
    if (std::fflush(file_) != 0) {
      error = u"cannot write the output file";
      return false;
    }
    return true;
  }

 private:
  bool put(const std::string& s, Text& error) {
    if (std::fwrite(s.data(), 1, s.size(), file_) == s.size()) return true;
    error = u"cannot write the output file";
    return false;
  }
  bool check(readstat_error_t rc, Text& error) {
    if (rc == READSTAT_OK) return true;
    error = fromUtf8(readstat_error_message(rc));
    return false;
  }

  void define(OutColumn& c) {
    TZpVariable* v = c.variable;
    const bool text = v->isStringVariable();
    const std::size_t width = static_cast<std::size_t>(std::max(1, v->getStorageWidth())) * (v->getTextKind() == 0 ? 1 : 3);
    c.rs = readstat_add_variable(writer_.get(), c.name.c_str(), text ? READSTAT_TYPE_STRING : READSTAT_TYPE_DOUBLE,
                                 text ? width : 0);
    if (!v->getLabel().empty()) readstat_variable_set_label(c.rs, toUtf8(v->getLabel()).c_str());
    if (text) {
      if (format_ == ExportFormat::Sav && !v->getMissingText().empty())
        readstat_variable_add_missing_string_value(c.rs, toUtf8(v->getMissingText()).c_str());
      return;
    }
    const bool dta = format_ == ExportFormat::Dta;
    readstat_label_set_t* set = nullptr;
    auto labels = [&]() {
      if (set == nullptr)
        set = readstat_add_label_set(writer_.get(), dta ? READSTAT_TYPE_INT32 : READSTAT_TYPE_DOUBLE,
                                     ("L_" + c.name).substr(0, dta ? kDtaNameBytes : kSavNameBytes).c_str());
      return set;
    };
    if (const TZpList* list = v->getValueLabels(); list != nullptr) {
      for (int i = 0; i < list->Count(); ++i) {
        const auto* vl = static_cast<const TZpValueLabel*>(list->Items(i));
        double code = 0;
        if (!TryToDouble(Trim(vl->code), code)) continue;
        const std::string label = toUtf8(vl->label);
        if (!dta) readstat_label_double_value(labels(), code, label.c_str());
        else if (code == std::floor(code) && std::fabs(code) < 2e9)
          readstat_label_int32_value(labels(), static_cast<std::int32_t>(code), label.c_str());
      }
    }
    // Missing and not-applicable codes (only where a value can be either).
    const bool coded = v->hasRangeItems() || v->getVarTypeIndex() == vtBool;
    if (dta) {
      if (coded) {
        readstat_label_tagged_value(labels(), kMissingTag, "missing");
        readstat_label_tagged_value(labels(), kNotApplicableTag, "not applicable");
      }
    } else if (coded) {
      readstat_variable_add_missing_double_value(c.rs, v->getMissingCode());
      readstat_label_double_value(labels(), v->getMissingCode(), "missing");
      if (v->getHasNotApplicableCode()) {
        readstat_variable_add_missing_double_value(c.rs, v->getNotApplicableCode());
        readstat_label_double_value(labels(), v->getNotApplicableCode(), "not applicable");
      }
    }
    if (set != nullptr) readstat_variable_set_label_set(c.rs, set);
  }

  ExportFormat format_;
  std::FILE* file_;
  std::unique_ptr<readstat_writer_t, WriterFree> writer_;
  std::string line_;
};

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
        if (!v->getDataFileName().empty() && v->getStorageFormat() != dsLookup && v->getStorageFormat() != dsDbase) columns.push_back({v, {}, nullptr});
      }
  }
  for (const Text& name : request.variables) {
    TZpVariable* v = db.findVariable(name);
    if (v == nullptr) {
      error = u"--vars: " + db.lastError();
      return false;
    }
    columns.push_back({v, {}, nullptr});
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

  // Written under a temporary name beside the output, renamed when complete.
  const std::filesystem::path out = toFsPath(request.output);
  std::filesystem::path temp = out;
  temp += ".tmp-" + std::to_string(::getpid());
  bool ok = false;
  {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(temp.c_str(), "wb"));
    if (!file) {
      error = request.output + u": cannot be created";
      return false;
    }
    Writer writer(request.format, file.get());
    std::vector<Column> values(columns.size());
    ok = writer.begin(columns, count, error);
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
    if (std::fclose(file.release()) != 0 && ok) {
      error = request.output + u": cannot be written";
      ok = false;
    }
  }
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(temp, out, ec);
    if (ec) error = request.output + u": " + fromUtf8(ec.message());
  }
  if (!ok || ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace zpdb::query
