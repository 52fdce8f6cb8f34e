// zpdb source FILE [--type TYPE] [--dictionary DCF] [--layout DDF] [--json]
// [--head N]: what a loader sees in a source file: its fields, record types
// and record count, and with --head the first records.
#include <fmt/core.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"
#include "cli/source_open.hpp"
#include "zpdb/core/loader_registry.hpp"
#include "zpdb/loaders/builtin_loaders.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb::cli {
namespace {

using json = nlohmann::ordered_json;

// Filled by the options in registerSource. head 0 means no records are read; the --head check
// rejects negative numbers.
struct SourceOptions {
  std::string file;
  std::string type;
  std::string dictionary;
  std::string layout;
  bool json = false;
  int head = 0;
};

constexpr const char* kTypeNames[] = {"", "integer", "real", "string"};

// Only type codes 1, 2 and 3 are named. Every other code, 0 included, prints as "none", so the
// empty entry at index 0 is never returned.
const char* typeName(int type) { return type >= 1 && type <= 3 ? kTypeNames[type] : "none"; }

std::string u8(const Text& text) { return toUtf8(text); }

// The value-label entries of a field ("code label" split at tab and line feed).
std::vector<std::pair<Text, Text>> valueLabelsOf(const TGenericField& field) {
  std::vector<std::pair<Text, Text>> out;
  // Tabs become line feeds first, so entries separated by either one split alike. Lines that are
  // blank after trimming are skipped.
  for (const Text& line : SplitLines(ReplaceAll(field.valueLabels, u"\t", u"\n"))) {
    const Text entry = Trim(line);
    if (entry.empty()) continue;
    // The code is the text before the first blank, and the label is the trimmed rest. For example,
    // "1  Male" gives ("1", "Male"), and "9" gives ("9", "").
    const std::size_t blank = entry.find(u' ');
    out.emplace_back(entry.substr(0, blank), blank == Text::npos ? Text() : Trim(TextView(entry).substr(blank + 1)));
  }
  return out;
}

int fail(const std::string& message, int status = kExitError) {
  std::cerr << "zpdb source: " << message << "\n";
  return status;
}

// Whether the field belongs to the current record (multi-record sources).
bool inCurrentRecord(TGenericField& field, const Text& record) {
  const Text group = field.getGroup();
  // A field is shown when there is no current record (single-record sources), when it has no
  // group, when its group is COMMON (case-insensitive), or when its group names the current
  // record.
  return record.empty() || group.empty() || SameText(group, u"COMMON") || SameText(group, record);
}

// A value as the loader gives it: null for blank, an object for the absent kinds.
json valueJson(TGenericField& f) {
  // Missing and not-applicable are tested before blank, so a value the loader flags as either is
  // reported with its trimmed text rather than as null.
  if (f.isMissing()) return {{"missing", u8(Trim(f.text))}};
  if (f.isNotApplicable()) return {{"notApplicable", u8(Trim(f.text))}};
  if (f.isBlank()) return nullptr;
  // A numeric field whose float equals kAbsentValue falls through to its string text. An integer
  // field is written through getAsInteger, and a real keeps the double.
  if (f.type == gftInteger || f.type == gftReal) {
    const double v = f.getAsFloat();
    if (v != TGenericField::kAbsentValue) return f.type == gftInteger ? json(f.getAsInteger()) : json(v);
  }
  return u8(f.getAsString());
}

std::string valueText(TGenericField& f) {
  if (f.isMissing()) return "<missing>";
  if (f.isNotApplicable()) return "<n/a>";
  if (f.isBlank()) return "";
  // Only string values lose trailing spaces; numbers print exactly as getAsString gives them.
  return u8(f.type == gftString ? TrimRight(f.getAsString()) : f.getAsString());
}

// records is passed in because runSource counts once, before choosing either output.
json describeJson(TDataImport& loader, const std::string& file, long long records) {
  json groups = json::array();
  for (int i = 0; i < loader.getGroupCount(); ++i)
    groups.push_back({{"name", u8(loader.getGroupName(i))}, {"value", u8(loader.getGroupValue(i))}});
  json fields = json::array();
  for (int i = 0; i < loader.getFieldCount(); ++i) {
    TGenericField& f = *loader.getField(i);
    json labels = json::array();
    for (const auto& [code, label] : valueLabelsOf(f)) labels.push_back({{"code", u8(code)}, {"label", u8(label)}});
    // impliedDecimals is true for a real field whose data carries no decimal point; the text
    // output marks the same case with an "i" after the decimals.
    fields.push_back({{"name", u8(f.name)},
                      {"label", u8(f.label)},
                      {"type", typeName(f.type)},
                      {"width", f.size},
                      {"decimals", u8(f.decimals)},
                      {"impliedDecimals", f.type == gftReal && !f.hasDecimalPoint},
                      {"group", u8(f.getGroup())},
                      {"missing", u8(f.missing)},
                      {"notApplicable", u8(f.notApplicable)},
                      {"valueLabels", labels}});
  }
  return {{"file", file},
          {"type", u8(loader.getDataSetType())},
          {"records", records},
          {"recordTypeStart", loader.getRecordTypeStart()},
          {"recordTypeSize", loader.getRecordTypeSize()},
          {"groups", groups},
          {"fields", fields}};
}

void printDescription(TDataImport& loader, const std::string& file, long long records) {
  fmt::print("{}: {}, {} records\n", file, u8(loader.getDataSetType()), records);
  if (loader.getGroupCount() > 0) {
    fmt::print("Record types (column {}, width {}):\n", loader.getRecordTypeStart(), loader.getRecordTypeSize());
    for (int i = 0; i < loader.getGroupCount(); ++i)
      fmt::print("  {:<24} '{}'\n", u8(loader.getGroupName(i)), u8(loader.getGroupValue(i)));
  }
  fmt::print("Fields:\n");
  fmt::print("  {:<20} {:<7} {:>5} {:>3} {:<16} {:<10} {:<10} {}\n", "name", "type", "width", "dec", "group",
             "missing", "n/a", "label");
  for (int i = 0; i < loader.getFieldCount(); ++i) {
    TGenericField& f = *loader.getField(i);
    std::string dec = u8(f.decimals);
    // For example, a real field with decimals "2" and no point in the data shows "2i".
    if (f.type == gftReal && !f.hasDecimalPoint) dec += "i";
    fmt::print("  {:<20} {:<7} {:>5} {:>3} {:<16} {:<10} {:<10} {}\n", u8(f.name), typeName(f.type), f.size, dec,
               u8(f.getGroup()), u8(f.missing), u8(f.notApplicable), u8(f.label));
    for (const auto& [code, label] : valueLabelsOf(f)) fmt::print("      {} = {}\n", u8(code), u8(label));
  }
}

// Reads up to `count` records; false (after the message) when a bad record stopped the walk.
// One line of the head: the record type in brackets (multi-record sources),
// then a cell per field, tab-separated. Appended piece by piece: GCC 12 warns
// falsely (-Wstringop-overflow) on "[" + text + "]" chains once inlined.
template <typename Cell>
void printTabbed(const Text& record, const std::vector<TGenericField*>& fields, Cell cell) {
  // The bracketed record prefix appears only when record is non-empty, that is, for multi-record
  // sources.
  std::string line;
  if (!record.empty()) {
    line += '[';
    line += u8(record);
    line += "]\t";
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += '\t';
    line += cell(*fields[i]);
  }
  fmt::print("{}\n", line);
}

// In JSON mode each record is appended to out as an object with optional "record" and "values",
// and nothing is printed. In text mode a line of field names precedes the values whenever the
// record type changes.
bool printHead(TDataImport& loader, int count, json* out) {
  int shown = 0;
  // Starts at a value unlike the empty record of single-record sources, so the first text row
  // always gets its line of field names.
  Text lastRecord = u"\x01";
  // ++shown sits in the loop step, so a row written in JSON mode still counts when its branch
  // reaches continue. The walk rewinds with moveFirst before the first record.
  for (loader.moveFirst(); !loader.isEof() && shown < count; loader.moveNext(), ++shown) {
    const Text record = loader.isMultiple() ? loader.getRecordTypeCurrent() : Text();
    std::vector<TGenericField*> fields;
    for (int i = 0; i < loader.getFieldCount(); ++i)
      if (inCurrentRecord(*loader.getField(i), record)) fields.push_back(loader.getField(i));
    if (out != nullptr) {
      json values = json::object();
      for (TGenericField* f : fields) values[u8(f->name)] = valueJson(*f);
      json row = json::object();
      if (!record.empty()) row["record"] = u8(record);
      row["values"] = values;
      out->push_back(row);
      continue;
    }
    // For record types H, P, P, H, three name lines print: before the first H, before the first P,
    // and before the second H.
    if (record != lastRecord) {
      printTabbed(record, fields, [](TGenericField& f) { return u8(f.name); });
      lastRecord = record;
    }
    printTabbed(record, fields, [](TGenericField& f) { return valueText(f); });
  }
  auto* source = dynamic_cast<TSourceLoader*>(&loader);
  // Only a TSourceLoader can report a bad record through lastError. Any other loader returns true,
  // because its walk ends only at end of file or after count records.
  return source == nullptr || source->lastError().empty();
}

int runSource(const SourceOptions& o) {
  CoreSession session;
  // own holds a layout loader created for this call. A registry loader comes back through the
  // returned pointer only and is not owned here.
  std::unique_ptr<TSourceLoader> own;
  int openStatus = kExitOk;
  std::string message;
  TDataImport* loader = openSourceLoader({o.file, o.type, o.dictionary, o.layout}, own, openStatus, message);
  if (loader == nullptr) return fail(message, openStatus);
  // reason prefers the loader's own error text and falls back to "FILE: fallback".
  const auto reason = [&](const char* fallback) { return loaderFailure(*loader, o.file, fallback); };
  const long long records = loader->getRecordCount();
  int status = kExitOk;
  if (o.json) {
    json doc = describeJson(*loader, o.file, records);
    if (o.head > 0) {
      json rows = json::array();
      if (!printHead(*loader, o.head, &rows)) status = fail(reason("bad record"));
      doc["head"] = rows;
    }
    // After a bad record the JSON document is not printed, so stdout never gets a partial
    // document. In text mode the rows printed before the failure stay.
    if (status == kExitOk) fmt::print("{}\n", doc.dump(2));
  } else {
    printDescription(*loader, o.file, records);
    if (o.head > 0) {
      fmt::print("First {} records:\n", o.head);
      if (!printHead(*loader, o.head, nullptr)) status = fail(reason("bad record"));
    }
  }
  // The source is closed on success and after a bad record alike.
  loader->closeSource();
  return status;
}

}  // namespace

void registerSource(CLI::App& app, int& status) {
  auto o = std::make_shared<SourceOptions>();
  CLI::App* cmd = app.add_subcommand("source", "Show the fields and records a loader sees in a source file");
  cmd->add_option("FILE", o->file, "Source data file");
  cmd->add_option("--type", o->type, "Data-provider type (CSPRO, CSDB, CSV, ...); guessed when absent");
  cmd->add_option("--dictionary", o->dictionary, "CSPro dictionary (.dcf) of the data");
  cmd->add_option("--layout", o->layout, "Layout file (.ddf) of fixed-column data");
  cmd->add_flag("--json", o->json, "JSON output");
  cmd->add_option("--head", o->head, "Also show the first N records")->check(CLI::NonNegativeNumber);
  registerSourceAdd(*cmd, status);
  cmd->callback([o, cmd, &status] {
    // The add subcommand runs its own callback, so this one returns without demanding FILE.
    if (cmd->got_subcommand("add")) return;
    if (o->file.empty()) {
      std::cerr << "zpdb source: FILE is required (or `zpdb source add DICT FILE ...`)\n";
      status = kExitUsage;
      return;
    }
    try {
      status = runSource(*o);
    } catch (const std::exception& e) {
      std::cerr << "zpdb source: " << e.what() << "\n";
      status = kExitError;
    }
  });
}

}  // namespace zpdb::cli
