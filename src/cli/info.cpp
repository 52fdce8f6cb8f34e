// zpdb info DICT [--json]: the workspace, its data providers and its entities
// in pre-order with their variables.
#include <fmt/core.h>

#include <exception>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <filesystem>
#include <string>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"
#include "zpdb/core/range.hpp"
#include "zpdb/core/value_label.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/lookup.hpp"
#include "zpdb/model/entity.hpp"

namespace zpdb::cli {
namespace {

// Keys keep the documented order.
using json = nlohmann::ordered_json;

// A text, or null when it is empty.
json textOrNull(const Text& text) { return text.empty() ? json(nullptr) : json(toUtf8(text)); }
// Gives null when the entity has no such variable, for example no weight variable.
json nameOrNull(const TZpVariable* variable) { return variable != nullptr ? json(toUtf8(variable->getName())) : json(); }

// Value labels come out as [code, label] pairs in list order. The source object is filled in only
// for a nonzero provider type index, and otherwise stays null. Its provider comes from the
// attached provider's id, or from the source data set id when no provider is attached.
json variableJson(TZpVariable& v) {
  json labels = json::array();
  if (const TZpList* list = v.getValueLabels())
    for (const TZpBaseObject* item : *list) {
      const auto* entry = static_cast<const TZpValueLabel*>(item);
      labels.push_back({toUtf8(entry->code), toUtf8(entry->label)});
    }
  json source = nullptr;
  if (v.getDataProviderTypeIndex() != 0)
    source = {{"type", toUtf8(v.getDataProviderType())},
              {"provider", v.getDataProvider() != nullptr ? textOrNull(v.getDataProvider()->getDataProviderId())
                                                          : textOrNull(v.getSourceDataSetId())},
              {"field", textOrNull(v.getFieldName())},
              {"recordType", textOrNull(v.getRecordType())},
              {"start", v.getStart()},
              {"size", v.getExternSize()}};
  // The range is packed into text only when it exists and has at least one item; otherwise it is
  // null.
  const TRange* range = v.getRange();
  return {{"name", toUtf8(v.getName())},
          {"label", toUtf8(v.getLabel())},
          {"alias", textOrNull(v.getAlias())},
          {"type", toUtf8(v.getVarType())},
          {"storageFormat", textOrNull(v.getStorageFormatName())},
          {"width", v.getStorageWidth()},
          {"decimals", v.getVarDecimals()},
          {"externSize", v.getExternSize()},
          {"range", range != nullptr && range->getNRangeItems() > 0 ? json(toUtf8(range->Pack())) : json()},
          {"missing", textOrNull(v.getMissingText())},
          {"notApplicable", textOrNull(v.getNotApplicableText())},
          {"valueLabels", labels},
          {"source", source},
          {"dataFile", textOrNull(v.getDataFileName())}};
}

// Builds providers and lookups in index order and entities in pre-order, each entity carrying its
// own variables. The alias json is ordered_json, so keys are written in the order they are
// inserted here, and the root entity's parent is null.
json workspaceJson(TZpWorkspace& ws) {
  json providers = json::array();
  for (int i = 0; i < ws.getDataProvidersCount(); ++i) {
    const TZpDataProvider* p = ws.getDataProvider(i);
    providers.push_back({{"id", toUtf8(p->getDataProviderId())},
                         {"type", textOrNull(p->getDataProviderType())},
                         {"layoutFile", textOrNull(p->getLayoutFileName())},
                         {"dataFile", textOrNull(p->getDataFileName())}});
  }
  json lookups = json::array();
  for (int i = 0; i < ws.getLookupCount(); ++i) {
    const TZpLookup* l = ws.getLookupIndex(i);
    lookups.push_back({{"name", toUtf8(l->getIdent())},
                       {"label", textOrNull(l->getLabel())},
                       {"file", toUtf8(l->getDataFile())},
                       {"separator", separatorName(l->getSeparator())}});
  }
  json entities = json::array();
  // Starts at the root and follows preOrderNext until it returns nullptr, so a parent is always
  // listed before its children.
  for (TZpEntity* e = ws.getRootEntity(); e != nullptr; e = e->preOrderNext()) {
    json variables = json::array();
    for (TZpBaseObject* item : e->getVariables()) variables.push_back(variableJson(*static_cast<TZpVariable*>(item)));
    entities.push_back({{"name", toUtf8(e->getName())},
                        {"label", toUtf8(e->getLabel())},
                        {"alias", textOrNull(e->getAlias())},
                        {"parent", e->getParent() != nullptr ? json(toUtf8(e->getParent()->getName())) : json()},
                        {"virtual", e->getIsVirtual()},
                        {"selectable", e->getSelectable()},
                        {"codeVariable", nameOrNull(e->getCodeVariable())},
                        {"labelVariable", nameOrNull(e->getLabelVariable())},
                        {"weightVariable", nameOrNull(e->getWeightVariable())},
                        {"pointerFile", textOrNull(e->getPointerFileName())},
                        {"variables", variables}});
  }
  return {{"name", toUtf8(ws.getName())},
          {"label", toUtf8(ws.getLabel())},
          {"author", toUtf8(ws.getAuthor())},
          {"providers", providers},
          {"lookups", lookups},
          {"entities", entities}};
}

// Counts parent links up to the root, so the root has depth 0. printText indents two spaces per
// level, so a grandchild of the root gets four spaces.
int depthOf(const TZpEntity& entity) {
  int depth = 0;
  for (const TZpEntity* p = entity.getParent(); p != nullptr; p = p->getParent()) ++depth;
  return depth;
}

void printText(TZpWorkspace& ws) {
  fmt::print("{} - {}\n", toUtf8(ws.getName()), toUtf8(ws.getLabel()));
  // The author line is left out when the author is empty.
  if (!ws.getAuthor().empty()) fmt::print("Author: {}\n", toUtf8(ws.getAuthor()));
  fmt::print("\nData providers: {}\n", ws.getDataProvidersCount());
  for (int i = 0; i < ws.getDataProvidersCount(); ++i) {
    const TZpDataProvider* p = ws.getDataProvider(i);
    fmt::print("  {} ({}) layout {} data {}\n", toUtf8(p->getDataProviderId()), toUtf8(p->getDataProviderType()),
               toUtf8(p->getLayoutFileName()), toUtf8(p->getDataFileName()));
  }
  // The lookups section is omitted when there are none. Data providers are always listed, even
  // when the count is 0.
  if (ws.getLookupCount() > 0) {
    fmt::print("\nLookups: {}\n", ws.getLookupCount());
    for (int i = 0; i < ws.getLookupCount(); ++i) {
      const TZpLookup* l = ws.getLookupIndex(i);
      fmt::print("  {} ({} separated) {}{}\n", toUtf8(l->getIdent()), separatorName(l->getSeparator()),
                 toUtf8(l->getDataFile()), l->getLabel().empty() ? "" : " - " + toUtf8(l->getLabel()));
    }
  }
  fmt::print("\nEntities (pre-order):\n");
  for (TZpEntity* e = ws.getRootEntity(); e != nullptr; e = e->preOrderNext()) {
    const std::string indent(static_cast<std::size_t>(depthOf(*e)) * 2, ' ');
    // A selectable entity gets a "[selectable by CODEVAR]" suffix naming its code variable.
    const std::string code =
        e->getSelectable() ? fmt::format("  [selectable by {}]", toUtf8(e->getCodeVariable()->getName())) : "";
    fmt::print("{}{} {}{}{}\n", indent, toUtf8(e->getName()), toUtf8(e->getLabel()), e->getIsVirtual() ? " (virtual)" : "",
               code);
    for (TZpBaseObject* item : e->getVariables()) {
      const auto* v = static_cast<const TZpVariable*>(item);
      // The source column shows the storage format for a variable without a field name. Otherwise
      // it shows the provider type followed by the field.
      const std::string source =
          v->getFieldName().empty()
              ? toUtf8(v->getStorageFormatName())
              : fmt::format("{} {}", toUtf8(v->getDataProviderType()), toUtf8(v->getFieldName()));
      // The padded widths are minimums, so a longer name or type pushes the following columns to
      // the right.
      fmt::print("{}  - {:<16} {:<8} {:<14} {}\n", indent, toUtf8(v->getName()), toUtf8(v->getVarType()), source,
                 toUtf8(v->getLabel()));
    }
  }
}

// A directory argument is handed to runDatabaseInfo and never read as a dictionary. Otherwise the
// dictionary is read and printed as JSON or text.
int runInfo(const std::string& file, bool asJson) {
  if (std::filesystem::is_directory(file)) return runDatabaseInfo(file, asJson);
  CoreSession session;
  CliWorkspace ws;
  if (!readDictionaryOrReport("info", file, ws)) return kExitError;
  if (asJson)
    std::cout << workspaceJson(ws).dump(2) << "\n";
  else
    printText(ws);
  return kExitOk;
}

}  // namespace

// file and asJson live in shared pointers so the callback can still reach them after registration.
// Any exception becomes an error message and the error exit code.
void registerInfo(CLI::App& app, int& status) {
  auto file = std::make_shared<std::string>();
  auto asJson = std::make_shared<bool>(false);
  CLI::App* cmd = app.add_subcommand("info", "Show a dictionary: providers, entities and variables");
  cmd->add_option("DICT", *file, "Dictionary file or database folder")->required();
  cmd->add_flag("--json", *asJson, "Print one JSON object");
  cmd->callback([file, asJson, &status] {
    try {
      status = runInfo(*file, *asJson);
    } catch (const std::exception& e) {
      std::cerr << "zpdb info: " << e.what() << "\n";
      status = kExitError;
    }
  });
}

}  // namespace zpdb::cli
