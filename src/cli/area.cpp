// zpdb area DBDIR ENTITY [CODE]: the elements of an entity under an area, with
// their compound codes, labels and the population of every entity below;
// zpdb area DBDIR ENTITY=CODE: the elements of the level below that area.
#include <fmt/core.h>

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"
#include "cli/query_common.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/query/columns.hpp"

namespace zpdb::cli {
namespace {

// Filled by CLI11 through the shared pointer registerArea makes. An empty code means no CODE
// argument was given, and runArea tests that together with a '=' in entity to choose between its
// two forms.
struct AreaArgs {
  std::string database, entity, code, labels;
  bool json = false;
};

// The area CODE names: ENTITY=CODE, or codes of the entity's own path (as
// many "."-separated parts as levels, or a compound code of fixed widths).
bool areaOf(query::Database& db, TZpEntity* entity, const std::string& code, query::Area& area, Text& error) {
  const Text text = fromUtf8(code);
  // A code holding '=' is handed whole to selectArea, which resolves the named entity itself, so
  // the entity's path is not consulted here.
  if (text.find(u'=') != Text::npos) return query::selectArea(db, text, area, error);
  const std::vector<TZpEntity*> path = query::Database::pathTo(entity);
  // For a dotted code the level is its count of parts: "07.003" gives level 2, so path[1] is
  // searched. A code without dots starts at level 1.
  std::size_t level = SplitText(text, u'.').size();
  // A compound code takes the level where the running sum of code widths from the top equals its
  // length. With widths 2 and 3, "07003" (length 5) gives level 2. A later match overwrites an
  // earlier one, and with no match the level stays 1.
  if (text.find(u'.') == Text::npos) {  // a compound code: the level its length fits
    std::size_t width = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
      width += static_cast<std::size_t>(query::codeWidth(path[i]));
      if (width == text.size()) level = i + 1;
    }
  }
  // A level of zero, or more dotted parts than the entity's path has levels, names nothing at or
  // above the entity and is refused.
  if (level == 0 || level > path.size()) {
    error = u"code " + text + u" does not name an element of " + entity->getName() + u" or above it";
    return false;
  }
  // path[level - 1] is the entity at that depth. findArea looks the code up among its elements and
  // fills area.
  return query::findArea(db, path[level - 1], text, area, error);
}

// The entity whose elements an area ENTITY=CODE given alone lists: the first
// entity below ENTITY that has elements of its own (ENTITY itself when none).
TZpEntity* levelBelow(TZpEntity* entity) {
  // preOrderNext(entity) walks only the subtree under entity, so the first non-virtual descendant
  // in pre-order is returned, which may lie several levels down when the children are virtual.
  for (TZpEntity* e = entity->getFirstChild(); e != nullptr; e = e->preOrderNext(entity))
    if (!e->getIsVirtual()) return e;
  // With no descendants, or only virtual ones, the area's own entity is listed.
  return entity;
}

int runArea(const AreaArgs& a) {
  PhaseTimer timer("area");
  CoreSession session;
  timer.mark("library start");
  query::Database db;
  if (!openDatabase("area", a.database, db)) return kExitError;
  timer.mark("open");
  query::Area area;
  // The area starts as the root, so without CODE the whole database is the area. Later tests on
  // getParent() == nullptr treat the root as "no area" in the output.
  area.entity = db.root();
  Text error;
  TZpEntity* entity = nullptr;
  // The ENTITY=CODE-alone form is taken only when CODE is empty and ENTITY contains '='. Otherwise
  // ENTITY is an entity name and CODE, if any, is resolved along that entity's path.
  if (a.code.empty() && a.entity.find('=') != std::string::npos) {
    // ENTITY=CODE alone: the elements of the level below that area.
    if (!query::selectArea(db, fromUtf8(a.entity), area, error)) return queryError("area", error, db);
    entity = levelBelow(area.entity);
  } else {
    entity = db.findEntity(fromUtf8(a.entity));
    if (entity == nullptr) return queryError("area", db.lastError(), db);
    // The entity is replaced by slotsOwner's result before CODE is resolved, so areaOf sees that
    // entity's path.
    entity = query::Database::slotsOwner(entity);
    if (!a.code.empty() && !areaOf(db, entity, a.code, area, error)) return queryError("area", error, db);
  }
  // The listed entity must be the area's own entity, lie below it, or the area must be the root.
  // Any other pair is refused.
  if (area.entity != entity && area.entity->getParent() != nullptr && !entity->isAncestor(area.entity))
    return queryError("area", entity->getName() + u" is not below " + area.entity->getName());
  query::SlotRange range;
  // descend maps the area's single slot to the range of the entity's slots under it. range.first
  // is the base index of every column, code list and label below.
  if (!db.descend(area.entity, {area.slot, area.slot}, entity, range)) return queryError("area", db.lastError());

  // Codes of every level for each element, labels, then populations below.
  const std::vector<TZpEntity*> path = query::Database::pathTo(entity);
  query::ColumnSource source(db, entity);
  std::vector<std::vector<Text>> codes(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    TZpVariable* v = path[i]->getCodeVariable();
    std::vector<Text>& out = codes[i];
    // A level without a code variable shows the slot numbers of each element's ancestor at that
    // level, one per element of range.
    if (v == nullptr) {
      std::vector<long long> slots;
      if (!db.ancestorSlots(path[i], entity, range, slots)) return queryError("area", db.lastError());
      for (long long s : slots) out.push_back(ToString(s));
      continue;
    }
    query::Column col;
    if (!source.load(v, range, col, error)) return queryError("area", error);
    // Text codes lose their right padding, and numeric codes are printed as numbers.
    for (std::size_t k = 0; k < col.states.size(); ++k)
      out.push_back(col.isText ? TrimRight(col.texts[k]) : ToString(col.numbers[k]));
  }
  // Labels stay empty when the entity has neither a label variable nor a code variable.
  std::vector<Text> labels(static_cast<std::size_t>(range.size()));
  if (TZpVariable* v = entity->getLabelVariable(); v != nullptr) {
    query::Column col;
    if (!source.load(v, range, col, error)) return queryError("area", error);
    for (std::size_t k = 0; k < labels.size(); ++k)
      labels[k] = col.isText ? TrimRight(col.texts[k]) : ToString(col.numbers[k]);
  } else if (TZpVariable* c = entity->getCodeVariable(); c != nullptr && !codes.empty()) {
    for (std::size_t k = 0; k < labels.size(); ++k) {
      const Text& own = codes.back()[k];
      labels[k] = c->locateStrValueLabel(own);
      long long n = 0;
      // The integer lookup runs only when no text label matched and the code parses as an integer
      // from 0 to 2^31 - 1, so the cast to int cannot overflow. For example, "07" becomes 7.
      if (labels[k].empty() && TryToInteger(own, n) && n >= 0 && n < (1LL << 31))
        labels[k] = c->locateIntValueLabel(static_cast<int>(n));
    }
  }
  // Every non-virtual descendant gets one population column, in pre-order.
  std::vector<TZpEntity*> below;
  for (TZpEntity* e = entity->getFirstChild(); e != nullptr; e = e->preOrderNext(entity))
    if (!e->getIsVirtual()) below.push_back(e);

  const LabelMode mode = labelMode(a.labels);
  nlohmann::json rows = nlohmann::json::array();
  std::vector<std::vector<std::string>> lines;
  for (long long slot = range.first; slot <= range.last; ++slot) {
    // k indexes the codes and labels, which were loaded in range order starting at range.first.
    const auto k = static_cast<std::size_t>(slot - range.first);
    std::string dotted;
    // The codes of all levels are joined with dots, so "07" and "003" give "07.003".
    for (std::size_t i = 0; i < path.size(); ++i) dotted += (i > 0 ? "." : "") + toUtf8(codes[i][k]);
    std::vector<std::string> line{dotted, toUtf8(labels[k])};
    nlohmann::json row{{"code", dotted}, {"label", toUtf8(labels[k])}, {"slot", slot}};
    for (TZpEntity* d : below) {
      query::SlotRange r;
      // Each element's population under a descendant is the size of the range descend returns for
      // that single slot.
      if (!db.descend(entity, {slot, slot}, d, r)) return queryError("area", db.lastError());
      line.push_back(std::to_string(r.size()));
      row["population"][toUtf8(d->getName())] = r.size();
    }
    lines.push_back(std::move(line));
    rows.push_back(std::move(row));
  }
  // When db reports it is no longer unchanged after the reads, the command fails with its last
  // error instead of printing the rows.
  if (!db.unchanged()) return queryError("area", db.lastError());
  timer.mark("find and count");
  if (a.json) {
    nlohmann::json j{{"entity", toUtf8(entity->getName())}, {"elements", rows}};
    // "area" is null when the area is the root, and otherwise reads ENTITY=dotted code.
    j["area"] = area.entity->getParent() != nullptr
                    ? nlohmann::json(toUtf8(area.entity->getName()) + "=" + toUtf8(area.dottedCode()))
                    : nlohmann::json();
    fmt::print("{}\n", j.dump(2));
    return kExitOk;
  }
  std::vector<std::string> header{"code", "label"};
  for (TZpEntity* d : below) header.push_back(toUtf8(d->getName()));
  // Codes mode drops the label column (index 1) and Labels mode drops the code column (index 0).
  // Header and lines are trimmed alike, so column indices stay aligned.
  if (mode == LabelMode::Codes) header.erase(header.begin() + 1);
  if (mode == LabelMode::Labels) header.erase(header.begin());
  for (auto& line : lines) {
    if (mode == LabelMode::Codes) line.erase(line.begin() + 1);
    if (mode == LabelMode::Labels) line.erase(line.begin());
  }
  // Each column is as wide as its widest cell, header included.
  std::vector<std::size_t> widths(header.size());
  for (std::size_t i = 0; i < header.size(); ++i) {
    widths[i] = header[i].size();
    for (const auto& line : lines) widths[i] = std::max(widths[i], line[i].size());
  }
  fmt::print("{} {}{} ({} elements)\n", toUtf8(entity->getName()),
             area.entity->getParent() != nullptr ? "in " : "",
             area.entity->getParent() != nullptr ? toUtf8(area.entity->getName()) + "=" + toUtf8(area.dottedCode()) : "",
             range.size());
  auto print = [&](const std::vector<std::string>& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      // The last below.size() cells are populations and are right-aligned. In a 4-cell line with 2
      // descendants, cells 2 and 3 are numbers.
      const bool number = i + below.size() >= line.size();
      if (number) fmt::print("{}{:>{}}", i > 0 ? "  " : "", line[i], widths[i]);
      else fmt::print("{}{:<{}}", i > 0 ? "  " : "", line[i], widths[i]);
    }
    fmt::print("\n");
  };
  print(header);
  for (const auto& line : lines) print(line);
  return kExitOk;
}

}  // namespace

void registerArea(CLI::App& app, int& status) {
  // The arguments live in a shared pointer that the callback captures, so they outlive
  // registerArea, and CLI11 writes the parsed options into them.
  auto args = std::make_shared<AreaArgs>();
  CLI::App* cmd = app.add_subcommand("area", "Elements of an entity under an area, with codes, labels and populations");
  cmd->add_option("DBDIR", args->database, "Database folder (or its export dictionary)")->required();
  cmd->add_option("ENTITY", args->entity,
                  "Entity whose elements are listed; or an area PROVINCE=03 alone: the elements of the level below it")
      ->required();
  cmd->add_option("CODE", args->code, "Area: 07.003 (codes from the top level), 07003, or DISTRICT=07.003");
  cmd->add_option("--labels", args->labels, "codes, labels or both (default: labels when the setting tablePresentation.codesAndLabels is on, else both; the setting comes from --settings FILE, ZPDB_SETTINGS or the installed settings.xml: zpdb settings shows which)")
      ->check(CLI::IsMember({"codes", "labels", "both"}));
  cmd->add_flag("--json", args->json, "JSON output");
  // Exceptions from the run become a query error status instead of escaping CLI11's callback.
  cmd->callback([args, &status] {
    try {
      status = runArea(*args);
    } catch (const std::exception& e) {
      status = queryError("area", fromUtf8(e.what()));
    }
  });
}

}  // namespace zpdb::cli
