// "CSDB": CSPro data in its SQLite container. Cases are read from the case
// table in file order, deleted cases skipped. Each case is turned back into
// the fixed-column lines its dictionary describes (one per record row, the
// record-type code and the id items in their columns), so that the fields,
// groups and values are those of the "CSPRO" loader for the same data. The
// dictionary is the one given as source name, else the one the file embeds.
// Dictionaries of one or two levels are read: a record table keyed by
// "level-1-id" holds first-level records, one keyed by "level-2-id" holds
// records of the second-level nodes (table "level-2", linked to its case by
// "level-1-id", holding the second level's id items). A case gives its
// first-level records, then each node's records with both levels' id items,
// as the lines of the text form come. Three or more levels are refused.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "builtin.hpp"
#include "cspro_description.hpp"
#include "fixed_loader.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

namespace {

constexpr std::string_view kLevelTable = "level-1";
constexpr std::string_view kLevelId = "level-1-id";
constexpr std::string_view kNodeTable = "level-2";
constexpr std::string_view kNodeId = "level-2-id";
// Decimal places beyond this are not a real item.
constexpr int kMaxDecimals = 18;

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// An SQL identifier in double quotes (a quote inside is doubled): names come
// from the dictionary and must never change what a query does.
std::string sqlName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string lower(const Text& text) { return toUtf8(LowerCase(text)); }

// One column of a record table placed into the record line.
struct Placement {
  int column = -1;  // in the statement's result
  int start = 1;
  int size = 0;
  int decimals = 0;
  bool real = false;
  bool decimalChar = true;
  bool text = false;
};

struct RecordQuery {
  Statement rows;  // rows of the record for one case or node: bound parameter 1 its level id
  std::vector<Placement> places;
  std::string code;
  int width = 0;
  int level = 1;
};

bool hasColumn(const std::vector<std::string>& columns, std::string_view name) {
  return std::find(columns.begin(), columns.end(), name) != columns.end();
}

class CsdbLoader final : public FixedFieldsLoader {
 public:
  CsdbLoader() : FixedFieldsLoader(Text()) {}

  Text getDataSetId() override { return GetFileNameNoExt(getDataSourceName()); }
  Text getDataSetType() override { return u"CSDB"; }

  bool loadDictionary() override {
    clearProblems();
    closeSource();
    const Text file = getDataSourceName();
    if (file.empty()) return fail(u"no data file named");
    if (!openDb()) return false;
    CsproDescription description;
    Text error;
    std::unique_ptr<TZpDataProvider> provider;
    if (!getSourceName().empty()) {
      provider = readCsproDescription(getSourceName(), description, error);
    } else {
      std::string embedded;
      if (!embeddedDictionary(embedded)) return closeWith(file + u": the file embeds no dictionary; name one");
      provider = readCsproDescriptionBytes(embedded, file + u" (embedded dictionary)", description, error);
    }
    if (!provider) return closeWith(error);
    decimalCharItems_ = std::move(description.decimalCharItems);
    if (!adoptProvider(std::move(provider), [this](const TZpSourceField& f) {
          return !hasDecimalChar(decimalCharItems_, f.name);
        }))
      return closeWith(lastError());
    db_.reset();
    return true;
  }

  bool openSource() override {
    closeSource();
    if (getFieldCount() == 0 && !loadDictionary()) return false;
    if (!openDb() || !prepareQueries()) return closeWith(lastError());
    eof_ = true;
    return true;
  }
  bool isSourceOpen() override { return db_ != nullptr; }
  void closeSource() override {
    queries_.clear();
    nodes_.reset();
    cases_.reset();
    pending_.clear();
    db_.reset();
    eof_ = true;
    resetRecord();
  }
  int getRecordCount() override { return static_cast<int>(std::min<long long>(recordCount_, INT32_MAX)); }
  std::int64_t getSourceExtent() override { return fileSize(toFsPath(getDataSourceName())); }

  void moveFirst() override {
    currentRecord = 0;
    caseNumber_ = 0;
    pending_.clear();
    eof_ = db_ == nullptr || cases_ == nullptr || sqlite3_reset(cases_.get()) != SQLITE_OK;
    if (!eof_) moveNext();
  }

  void moveNext() override {
    while (pending_.empty()) {
      if (!nextCase()) {
        eof_ = true;
        resetRecord();
        return;
      }
    }
    line_ = std::move(pending_.front().first);
    const int record = pending_.front().second;
    pending_.pop_front();
    ++currentRecord;
    loadLine(line_, record);
  }

  bool isEof() override { return eof_; }

 private:
  bool closeWith(const Text& error) {
    closeSource();
    return fail(error);
  }

  Text dbError() const { return getDataSourceName() + u": " + fromUtf8(db_ ? sqlite3_errmsg(db_.get()) : "cannot open"); }

  bool openDb() {
    const Text file = getDataSourceName();
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(toUtf8(file).c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    db_.reset(raw);
    if (rc != SQLITE_OK) return fail(file + u": cannot open: " + fromUtf8(sqlite3_errstr(rc)));
    // A file that is not SQLite fails on its first query.
    Statement probe = prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'cases'");
    if (!probe || sqlite3_step(probe.get()) != SQLITE_ROW || sqlite3_column_int(probe.get(), 0) != 1) {
      const Text reason = file + u": not a CSPro SQLite data file (no case table)";
      db_.reset();
      return fail(reason);
    }
    return true;
  }

  Statement prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return nullptr;
    return Statement(s);
  }

  bool embeddedDictionary(std::string& out) {
    Statement s = prepare("SELECT dictionary FROM meta");
    if (!s || sqlite3_step(s.get()) != SQLITE_ROW) return false;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    if (text == nullptr) return false;
    out.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 0)));
    return true;
  }

  // The columns a table has.
  std::vector<std::string> columnsOf(const std::string& table) {
    std::vector<std::string> columns;
    Statement s = prepare("SELECT name FROM pragma_table_info(?1)");
    if (!s) return columns;
    sqlite3_bind_text(s.get(), 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(s.get()) == SQLITE_ROW)
      columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
    return columns;
  }

  // Adds the placement of every field of `record` (-1 the id items) that the table has.
  void placeFields(const std::vector<std::string>& columns, int record, const std::string& alias, std::string& select,
                   std::vector<Placement>& places, int& width) {
    for (int i = 0; i < getFieldCount(); ++i) {
      const FixedLayout::Field& f = layout().fields[static_cast<std::size_t>(i)];
      if (f.record != record) continue;
      const TGenericField& field = *getField(i);
      const std::string name = lower(field.name);
      width = std::max(width, f.start + f.size - 1);
      if (!hasColumn(columns, name)) continue;
      Placement p;
      p.column = static_cast<int>(places.size()) + 1;
      p.start = f.start;
      p.size = f.size;
      long long decimals = 0;
      TryToInteger(field.decimals, decimals);
      p.decimals = static_cast<int>(std::clamp<long long>(decimals, 0, kMaxDecimals));
      p.real = field.type == gftReal;
      p.decimalChar = field.hasDecimalPoint;
      p.text = field.type == gftString;
      select += ", " + alias + sqlName(name);
      places.push_back(p);
    }
  }

  bool tableExists(std::string_view table) {
    Statement s = prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (!s) return false;
    sqlite3_bind_text(s.get(), 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    return sqlite3_step(s.get()) == SQLITE_ROW && sqlite3_column_int(s.get(), 0) > 0;
  }

  // The join from a record table `t` of `level` to its undeleted cases.
  static std::string caseJoin(int level) {
    std::string join;
    if (level == 2)
      join = " JOIN " + sqlName(kNodeTable) + " n ON n." + sqlName(kNodeId) + " = t." + sqlName(kNodeId) + " JOIN " +
             sqlName(kLevelTable) + " l ON l." + sqlName(kLevelId) + " = n." + sqlName(kLevelId);
    else
      join = " JOIN " + sqlName(kLevelTable) + " l ON l." + sqlName(kLevelId) + " = t." + sqlName(kLevelId);
    return join + " JOIN cases c ON c.id = l." + sqlName("case-id") + " WHERE c.deleted = 0";
  }

  // The statement of the second-level nodes of a case, with their id items.
  bool prepareNodes(int& width) {
    nodes_.reset();
    nodePlaces_.clear();
    if (!tableExists(kNodeTable)) return true;
    if (tableExists("level-3"))
      return fail(getDataSourceName() + u": dictionaries of more than two levels are not read");
    const std::vector<std::string> columns = columnsOf(std::string(kNodeTable));
    if (!hasColumn(columns, kNodeId) || !hasColumn(columns, kLevelId))
      return fail(getDataSourceName() + u": the level-2 table lacks the columns level-2-id and level-1-id; "
                                        u"this layout of second-level data is not read");
    std::string select;
    placeFields(columns, FixedLayout::kAllRecords, "", select, nodePlaces_, width);
    nodes_ = prepare("SELECT " + sqlName(kNodeId) + select + " FROM " + sqlName(kNodeTable) + " WHERE " +
                     sqlName(kLevelId) + " = ?1 ORDER BY " + (hasColumn(columns, "occ") ? "occ, " : "") +
                     sqlName(kNodeId));
    if (!nodes_) return fail(dbError());
    return true;
  }

  // An item with occurrences is one field per occurrence (NAME, NAME_0,
  // NAME_1, ... as in the text form). Refused when the record table has the
  // item's column but not one per occurrence: its later occurrences would be
  // read as blanks.
  bool checkOccurrences(const std::vector<std::string>& columns, int record, const std::string& table) {
    std::set<std::string> names;
    for (int i = 0; i < getFieldCount(); ++i)
      if (layout().fields[static_cast<std::size_t>(i)].record == record) names.insert(lower(getField(i)->name));
    for (const std::string& name : names) {
      const std::size_t cut = name.rfind('_');
      if (cut == std::string::npos || cut + 1 == name.size() ||
          name.find_first_not_of("0123456789", cut + 1) != std::string::npos)
        continue;
      const std::string item = name.substr(0, cut);
      if (names.count(item) == 0 || !hasColumn(columns, item) || hasColumn(columns, name)) continue;
      return fail(getDataSourceName() + u": item " + UpperCase(fromUtf8(item)) +
                  u" has occurrences, and the table " + fromUtf8(table) +
                  u" holds one column for it; items with occurrences are not read from this file");
    }
    return true;
  }

  bool prepareQueries() {
    queries_.clear();
    recordCount_ = 0;
    // Id items, with the case order and the deleted flag.
    std::string select = "SELECT l." + sqlName(kLevelId);
    idPlaces_.clear();
    int width = 0;
    std::vector<std::string> idColumns = columnsOf(std::string(kLevelTable));
    if (idColumns.empty()) return fail(getDataSourceName() + u": no level table; not CSPro data of this kind");
    std::string idSelect;
    placeFields(idColumns, FixedLayout::kAllRecords, "l.", idSelect, idPlaces_, width);
    for (Placement& p : idPlaces_) p.column += 1;  // after the level id and the key
    std::string casesSql = select + ", c.key" + idSelect + " FROM cases c JOIN " +
                           sqlName(kLevelTable) + " l ON l." + sqlName("case-id") +
                           " = c.id WHERE c.deleted = 0 ORDER BY c.file_order";
    cases_ = prepare(casesSql);
    if (!cases_) return fail(dbError());
    if (!prepareNodes(width)) return false;
    for (std::size_t r = 0; r < layout().records.size(); ++r) {
      RecordQuery q;
      const std::string table = lower(layout().records[r].name);
      const std::vector<std::string> columns = columnsOf(table);
      q.code = layout().records[r].value;
      q.width = width;
      if (columns.empty()) {
        queries_.push_back(std::move(q));
        continue;
      }
      q.level = hasColumn(columns, kNodeId) ? 2 : 1;
      if (q.level == 2 && !nodes_)
        return fail(getDataSourceName() + u": record table " + fromUtf8(table) +
                    u" belongs to the second level, but the file has no level-2 table");
      if (q.level == 1 && !hasColumn(columns, kLevelId))
        return fail(getDataSourceName() + u": record table " + fromUtf8(table) +
                    u" has no level-1-id or level-2-id column; not CSPro data of this kind");
      if (!checkOccurrences(columns, static_cast<int>(r), table)) return false;
      const std::string_view levelId = q.level == 2 ? kNodeId : kLevelId;
      std::string cols = "SELECT 0";
      placeFields(columns, static_cast<int>(r), "", cols, q.places, q.width);
      q.rows = prepare(cols + " FROM " + sqlName(table) + " WHERE " + sqlName(levelId) + " = ?1 ORDER BY " +
                       (hasColumn(columns, "occ") ? "occ, rowid" : "rowid"));
      if (!q.rows) return fail(dbError());
      Statement count = prepare("SELECT count(*) FROM " + sqlName(table) + " t" + caseJoin(q.level));
      if (count && sqlite3_step(count.get()) == SQLITE_ROW) recordCount_ += sqlite3_column_int64(count.get(), 0);
      queries_.push_back(std::move(q));
    }
    return true;
  }

  // Writes one value of a result row into the line; false when it does not fit.
  static bool place(sqlite3_stmt* s, const Placement& p, std::string& line) {
    const int type = sqlite3_column_type(s, p.column);
    if (type == SQLITE_NULL) return true;
    std::string value;
    if (p.text || type == SQLITE_TEXT || type == SQLITE_BLOB) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, p.column));
      value.assign(text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, p.column)));
      if (p.text) {
        value.resize(std::min(value.size(), static_cast<std::size_t>(p.size)));
        line.replace(static_cast<std::size_t>(p.start - 1), value.size(), value);
        return true;
      }
    } else if (p.real && p.decimalChar) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.*f", p.decimals, sqlite3_column_double(s, p.column));
      value = buffer;
    } else if (p.real) {
      value = std::to_string(std::llround(sqlite3_column_double(s, p.column) * std::pow(10.0, p.decimals)));
    } else if (type == SQLITE_FLOAT) {
      value = std::to_string(std::llround(sqlite3_column_double(s, p.column)));
    } else {
      value = std::to_string(sqlite3_column_int64(s, p.column));
    }
    if (value.size() > static_cast<std::size_t>(p.size)) return false;
    // Numbers are right-aligned in their columns.
    line.replace(static_cast<std::size_t>(p.start - 1 + p.size) - value.size(), value.size(), value);
    return true;
  }

  bool nextCase() {
    if (cases_ == nullptr) return false;
    const int rc = sqlite3_step(cases_.get());
    if (rc != SQLITE_ROW) {
      if (rc != SQLITE_DONE) fail(dbError());
      return false;
    }
    ++caseNumber_;
    const sqlite3_int64 levelId = sqlite3_column_int64(cases_.get(), 0);
    const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(cases_.get(), 1));
    const Text where = u"case " + ToString(caseNumber_) + u" (" + fromUtf8(key != nullptr ? key : "") + u")";
    if (!addRecords(1, levelId, where)) return false;
    if (!nodes_) return true;
    sqlite3_reset(nodes_.get());
    sqlite3_bind_int64(nodes_.get(), 1, levelId);
    while (sqlite3_step(nodes_.get()) == SQLITE_ROW)
      if (!addRecords(2, sqlite3_column_int64(nodes_.get(), 0), where)) return false;
    return true;
  }

  // Turns the rows of the records of `level` (of the case, or of the current
  // node) into pending lines; false when a bad record stops the walk.
  bool addRecords(int level, sqlite3_int64 id, const Text& where) {
    for (std::size_t r = 0; r < queries_.size(); ++r) {
      RecordQuery& q = queries_[r];
      if (!q.rows || q.level != level) continue;
      sqlite3_reset(q.rows.get());
      sqlite3_bind_int64(q.rows.get(), 1, id);
      while (sqlite3_step(q.rows.get()) == SQLITE_ROW) {
        std::string line(static_cast<std::size_t>(q.width), ' ');
        if (layout().hasRecordType())
          line.replace(static_cast<std::size_t>(layout().recordTypeStart - 1), q.code.size(), q.code);
        bool fits = true;
        for (const Placement& p : idPlaces_) fits = place(cases_.get(), p, line) && fits;
        if (level == 2)
          for (const Placement& p : nodePlaces_) fits = place(nodes_.get(), p, line) && fits;
        for (const Placement& p : q.places) fits = place(q.rows.get(), p, line) && fits;
        if (!fits && !reportBadRecord(where, u"a value of record " + layout().records[r].name + u" is wider than its item")) {
          pending_.clear();
          return false;
        }
        pending_.emplace_back(std::move(line), static_cast<int>(r));
      }
    }
    return true;
  }

  Db db_;
  Statement cases_;
  Statement nodes_;  // second-level nodes of a case: bound parameter 1 the level-1 id
  std::vector<Placement> idPlaces_;
  std::vector<Placement> nodePlaces_;
  std::vector<RecordQuery> queries_;
  std::deque<std::pair<std::string, int>> pending_;
  std::string line_;
  std::set<Text> decimalCharItems_;
  long long recordCount_ = 0;
  long long caseNumber_ = 0;
  bool eof_ = true;
};

}  // namespace

std::unique_ptr<TSourceLoader> makeCsdbLoader() { return std::make_unique<CsdbLoader>(); }

}  // namespace zpdb
