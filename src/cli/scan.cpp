// zpdb scan SOURCE FIELD [--type TYPE] [--dictionary DCF] [--layout DDF]
// [--values] [--json]: the value profile of one field of a source read by its
// loader (blank, extremes, not applicable, missing, records), or with
// --values the count of every distinct value.
#include <unistd.h>

#include <fmt/core.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"
#include "cli/source_open.hpp"
#include "zpdb/loaders/builtin_loaders.hpp"
#include "zpdb/platform/string_list.hpp"

namespace zpdb::cli {
namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// A scan shows its progress only after this long.
constexpr std::chrono::milliseconds kProgressDelay{1000};

struct ScanOptions {
  SourceRequest source;
  std::string field;
  bool values = false;
  bool json = false;
};

// runScan passes the status that openSourceLoader chose, and the default is used for every other
// failure.
int fail(const std::string& message, int status = kExitError) {
  std::cerr << "zpdb scan: " << message << "\n";
  return status;
}

// "text=count" lines split at the last "=" (a value may hold "=").
std::vector<std::pair<std::string, long long>> entries(const TStringList& list) {
  std::vector<std::pair<std::string, long long>> out;
  for (int i = 0; i < list.Count(); ++i) {
    const std::string line = toUtf8(list.Strings(i));
    // The split is at the last "=", so "a=b=3" gives the value "a=b" with count 3.
    const std::size_t eq = line.rfind('=');
    out.emplace_back(line.substr(0, eq), std::stoll(line.substr(eq + 1)));
  }
  return out;
}

// A percentage on standard error when it is a terminal and the scan is slow.
class ProgressBar {
 public:
  // The delay is counted from construction, just before the scan starts, and whether stderr is a
  // terminal is checked only once.
  ProgressBar() : start_(Clock::now()), terminal_(::isatty(STDERR_FILENO) != 0) {}
  ~ProgressBar() {
    // The carriage return, spaces and carriage return clear the percentage, but only when one was
    // printed.
    if (shown_) std::fputs("\r            \r", stderr);
  }
  void update(std::int64_t position, double total) {
    // Nothing is printed when stderr is not a terminal, when the total is not known (zero or
    // less), or during the first second.
    if (!terminal_ || total <= 0 || Clock::now() - start_ < kProgressDelay) return;
    shown_ = true;
    // E.g. position 250 of a total of 1000 prints " 25%", padded to three places so each update
    // overwrites the last.
    std::fprintf(stderr, "\rscanning %3d%%", static_cast<int>(100.0 * static_cast<double>(position) / total));
    std::fflush(stderr);
  }

 private:
  Clock::time_point start_;
  bool terminal_;
  bool shown_ = false;
};

// The entries are read by fixed position, so the list must hold at least six of them.
void printBounds(const ScanOptions& o, const std::vector<std::pair<std::string, long long>>& b) {
  // Order of getVarBounds: blank, minimum, maximum, not applicable, missing, records.
  if (o.json) {
    // ordered_json keeps the keys in the order written here, records first, unlike the order of b.
    json doc{{"file", o.source.file},
             {"field", o.field},
             {"records", b[5].second},
             {"blank", b[0].second},
             {"minimum", {{"value", b[1].first}, {"count", b[1].second}}},
             {"maximum", {{"value", b[2].first}, {"count", b[2].second}}},
             {"notApplicable", b[3].second},
             {"missing", b[4].second}};
    fmt::print("{}\n", doc.dump(2));
    return;
  }
  fmt::print("{} in {}: {} records\n", o.field, o.source.file, b[5].second);
  fmt::print("  {:<16}{}\n", "blank", b[0].second);
  fmt::print("  {:<16}{} ({})\n", "minimum", b[1].first, b[1].second);
  fmt::print("  {:<16}{} ({})\n", "maximum", b[2].first, b[2].second);
  fmt::print("  {:<16}{}\n", "not applicable", b[3].second);
  fmt::print("  {:<16}{}\n", "missing", b[4].second);
}

void printValues(const ScanOptions& o, const std::vector<std::pair<std::string, long long>>& values) {
  if (o.json) {
    json list = json::array();
    for (const auto& [value, count] : values) list.push_back({{"value", value}, {"count", count}});
    fmt::print("{}\n", json{{"file", o.source.file}, {"field", o.field}, {"values", list}}.dump(2));
    return;
  }
  // The distinct count is the number of entries the loader returned.
  fmt::print("{} in {}: {} distinct values\n", o.field, o.source.file, values.size());
  for (const auto& [value, count] : values) fmt::print("  {:<24}{}\n", value, count);
}

int runScan(const ScanOptions& o) {
  CoreSession session;
  // The built-in loaders are registered before opening, so openSourceLoader can find the loader
  // for the file's type.
  RegisterBuiltinLoaders();
  std::unique_ptr<TSourceLoader> own;
  int status = kExitOk;
  std::string message;
  // The loader may be owned through own; on failure status and message say why.
  TDataImport* loader = openSourceLoader(o.source, own, status, message);
  if (loader == nullptr) return fail(message, status);
  const Text field = fromUtf8(o.field);
  if (loader->fieldByName(field) == nullptr) {
    // The source is closed on every path after a successful open.
    loader->closeSource();
    return fail(o.source.file + ": no field " + o.field);
  }
  ProgressBar bar;
  // The callback only forwards the position; the last argument is left unchanged. It is cleared
  // right after the scan, so the loader keeps no reference to the bar.
  loader->OnProgress = [&bar](TDataImport*, std::int64_t position, double total, bool&) { bar.update(position, total); };
  std::unique_ptr<TStringList> result =
      o.values ? loader->checkValuesFor(nullptr, field, true) : loader->getVarBounds(nullptr, field, true);
  loader->OnProgress = nullptr;
  // A record the loader could not read stops the scan with its reason.
  auto* source = dynamic_cast<TSourceLoader*>(loader);
  // Only source loaders expose a last error, which is read before the source is closed; other
  // loaders give an empty failure.
  const std::string failure = source != nullptr ? toUtf8(source->lastError()) : std::string();
  loader->closeSource();
  // A missing result is reported first, before any read failure.
  if (!result) return fail(o.source.file + ": the loader of this file cannot scan values");
  if (!failure.empty()) return fail(failure);
  if (o.values)
    printValues(o, entries(*result));
  else
    printBounds(o, entries(*result));
  return kExitOk;
}

}  // namespace

// All options are kept in one shared ScanOptions so the callback can read them after registration
// returns.
void registerScan(CLI::App& app, int& status) {
  auto o = std::make_shared<ScanOptions>();
  CLI::App* cmd = app.add_subcommand("scan", "Show the value profile of one field of a source file");
  cmd->add_option("SOURCE", o->source.file, "Source data file")->required();
  cmd->add_option("FIELD", o->field, "Field name")->required();
  // With no type given, the type is guessed from the file.
  cmd->add_option("--type", o->source.type, "Data-provider type (CSPRO, CSDB, CSV, ...); guessed when absent");
  cmd->add_option("--dictionary", o->source.dictionary, "CSPro dictionary (.dcf) of the data");
  cmd->add_option("--layout", o->source.layout, "Layout file (.ddf) of fixed-column data");
  cmd->add_flag("--values", o->values, "Count every distinct value");
  cmd->add_flag("--json", o->json, "JSON output");
  cmd->callback([o, &status] {
    try {
      status = runScan(*o);
    } catch (const std::exception& e) {
      std::cerr << "zpdb scan: " << e.what() << "\n";
      status = kExitError;
    }
  });
}

}  // namespace zpdb::cli
