// Shared pieces of the database-reading commands (see the header).
#include "cli/query_common.hpp"

#include <fmt/core.h>

#include <cmath>
#include <iostream>

#include "cli/commands.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/platform/registry.hpp"

namespace zpdb::cli {

void addQueryOptions(CLI::App* cmd, QueryOptions& o, bool counting, bool output) {
  cmd->add_option("DBDIR", o.database, "Database folder (or its export dictionary)")->required();
  cmd->add_option("--area", o.area, "Only the elements under ENTITY=CODE, CODE the codes from the top level joined by '.' (DISTRICT=07.003)");
  cmd->add_option("--where", o.where, "Selection expression (see docs/query_expressions.md)");
  if (counting) {
    cmd->add_option("--weight", o.weight, "Weight the counts by this variable");
    cmd->add_flag("--unweighted", o.unweighted, "Count elements, even when automatic weighting is on");
    cmd->add_option("--count", o.count, "Entity whose elements are counted (default: the deepest one named)");
  }
  if (output) {
    cmd->add_option("--labels", o.labels, "codes, labels or both (default: the presentation setting)")
        ->check(CLI::IsMember({"codes", "labels", "both"}));
    auto* json = cmd->add_flag("--json", o.json, "JSON output");
    auto* csv = cmd->add_flag("--csv", o.csv, "CSV output");
    json->excludes(csv);
  }
}

int queryError(const std::string& command, const Text& message) {
  std::cout.flush();
  std::cerr << "zpdb " << command << ": " << toUtf8(message) << "\n";
  return kExitError;
}

bool openDatabase(const std::string& command, const std::string& path, query::Database& db) {
  if (db.open(fromUtf8(path))) return true;
  queryError(command, db.lastError());
  return false;
}

LabelMode labelMode(const std::string& option) {
  if (option == "codes") return LabelMode::Codes;
  if (option == "labels") return LabelMode::Labels;
  if (option == "both") return LabelMode::Both;
  return RcfX().tablePresentation.codesAndLabels ? LabelMode::Labels : LabelMode::Both;
}

std::string categoryText(const query::Category& c, LabelMode mode) {
  if (c.state == ValueState::Missing) return "missing";
  if (c.state == ValueState::NotApplicable) return "not applicable";
  const std::string code = toUtf8(c.text), label = toUtf8(c.label);
  if (label.empty() || mode == LabelMode::Codes) return code;
  if (mode == LabelMode::Labels) return label;
  return code + " " + label;
}

std::string countText(double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e15) return fmt::format("{:.0f}", value);
  return fmt::format("{:.2f}", value);
}

std::string suppressionNote(const query::Table& t) {
  if (t.threshold <= 0) return {};
  return fmt::format(
      "x: suppressed (cells of fewer than {} {} elements, and complementary cells or margins that would reveal them)",
      t.threshold, toUtf8(t.counted->getName()));
}

std::string tableContext(const query::Table& t) {
  std::string out = "counted: " + toUtf8(t.counted->getName());
  out += t.weight.empty() ? ", unweighted" : ", weight " + toUtf8(t.weight);
  if (t.area.entity != nullptr && t.area.entity->getParent() != nullptr)
    out += ", area " + toUtf8(t.area.entity->getName()) + "=" + toUtf8(t.area.dottedCode());
  return out;
}

}  // namespace zpdb::cli
