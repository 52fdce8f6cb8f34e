// zpdb demo: builds an example census dictionary in memory and prints its
// entity tree and variables in pre-order.
#include <fmt/core.h>

#include <exception>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "zpdb/platform/data_dir.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/zpdb.hpp"

namespace zpdb::cli {
namespace {

// The host side of the library: a workspace that supplies plain variables.
class DemoWorkspace : public TZpWorkspace {
 public:
  // Supplies a plain TZpVariable for an entity.
  std::unique_ptr<TZpVariable> newVariable(TZpEntity* entity) override {
    return std::make_unique<TZpVariable>(entity);
  }
};

// One variable of the census. range, options and valueLabels default to an empty string, so
// shorter initializers leave them out, and addVariables skips each empty one.
struct VariableSpec {
  const char16_t* name;
  const char16_t* label;
  const char16_t* type;
  const char16_t* format;
  int size;
  int decimals;
  // Valid codes, missing/not-applicable codes and value labels ("code label" lines
  // separated by tabs); empty where the variable has none.
  const char16_t* range = u"";
  // For example, "MISSING 9 NOTAPPLICABLE 8" for DWEL_TYPE.
  const char16_t* options = u"";
  const char16_t* valueLabels = u"";
};

// One level of the census. codeVariable is null for a level without a code variable; otherwise it
// names one of the level's own variables.
struct EntitySpec {
  const char16_t* name;
  const char16_t* alias;
  const char16_t* label;
  std::vector<VariableSpec> variables;
  const char16_t* codeVariable;
};

// Country > province > district > dwelling > household > person.
const std::vector<EntitySpec>& censusLevels() {
  // Each level becomes the child of the one before it. The result is a single chain six levels
  // deep, with no branches.
  static const std::vector<EntitySpec> levels = {
      {u"COUNTRY", u"", u"Country", {{u"CTRY_NAME", u"Country name", u"STRING", u"CHR", 40, 0}}, nullptr},
      {u"PROVINCE",
       u"PROV",
       u"Province",
       {{u"PROV_CODE", u"Province code", u"INTEGER", u"PCK", 6, 0, u"1 TO 40"},
        {u"PROV_NAME", u"Province name", u"UNICODE", u"UNI", 40, 0}},
       u"PROV_CODE"},
      {u"DISTRICT",
       u"DIST",
       u"District",
       {{u"DIST_CODE", u"District code", u"INTEGER", u"PCK", 8, 0, u"1 TO 200"},
        {u"URBAN", u"Urban area", u"BOOL", u"BOOL", 1, 0}},
       u"DIST_CODE"},
      {u"DWELLING",
       u"DWEL",
       u"Dwelling",
       {{u"DWEL_TYPE", u"Type of dwelling", u"INTEGER", u"PCK", 4, 0, u"1 TO 4", u"MISSING 9 NOTAPPLICABLE 8",
         u"1 House\t2 Apartment\t3 Room\t4 Improvised\t9 Not stated"},
        {u"ROOMS", u"Number of rooms", u"INTEGER", u"PCK", 5, 0, u"1 TO 20", u"MISSING 99 NOTAPPLICABLE 98"},
        {u"WATER", u"Piped water", u"BOOL", u"BOOL", 1, 0},
        {u"ADDRESS", u"Street address", u"STRING", u"UTF8", 60, 0}},
       nullptr},
      {u"HOUSEHOLD",
       u"HOGAR",
       u"Household",
       {{u"HH_SIZE", u"Household size", u"INTEGER", u"PCK", 6, 0, u"1 TO 60", u"MISSING 99"},
        {u"INCOME", u"Monthly income", u"REAL", u"DBL", 64, 2},
        {u"WEIGHT", u"Household weight", u"REAL", u"DBL", 64, 4}},
       nullptr},
      {u"PERSON",
       u"PERS",
       u"Person",
       {{u"SEX", u"Sex", u"INTEGER", u"PCK", 2, 0, u"1 TO 2", u"MISSING 9", u"1 Male\t2 Female\t9 Not stated"},
        {u"AGE", u"Age in completed years", u"INTEGER", u"PCK", 7, 0, u"0 TO 120", u"MISSING 999"},
        {u"RELATION", u"Relationship to head", u"INTEGER", u"PCK", 4, 0, u"1 TO 6", u"MISSING 9",
         u"1 Head\t2 Spouse\t3 Child\t4 Parent\t5 Other relative\t6 Not related\t9 Not stated"},
        {u"LITERATE", u"Can read and write", u"BOOL", u"BOOL", 1, 0},
        {u"OCCUPATION", u"Occupation (text)", u"STRING", u"CHR", 30, 0},
        {u"HOURS", u"Hours worked last week", u"REAL", u"SNG", 32, 1}},
       nullptr},
  };
  return levels;
}

// Adds the spec's variables in table order. It throws ZpErrorManager if the entity hands back no
// variable object.
void addVariables(TZpEntity& entity, const EntitySpec& spec) {
  for (const VariableSpec& v : spec.variables) {
    TZpVariable* variable = entity.addOneVariable();
    if (variable == nullptr) throw ZpErrorManager("Demo", 1, Text(u"the workspace supplies no variables"));
    // The name goes through getValidVariableName rather than being set as written.
    variable->setName(entity.getValidVariableName(v.name));
    variable->setLabel(v.label);
    variable->setVarType(v.type);
    variable->setDataSetType(v.format);
    variable->setVariableSize(v.size);
    variable->setExternSize(v.size);
    // Decimals are set only when positive (INCOME 2, WEIGHT 4, HOURS 1). The other variables are
    // left as the variable object has them.
    if (v.decimals > 0) variable->setVarDecimals(v.decimals);
    // Testing the first character detects the empty default string.
    if (*v.range != u'\0') variable->unpackRANGEClause(v.range);
    if (*v.options != u'\0') variable->unpackOPTIONSClause(v.options);
    if (*v.valueLabels != u'\0') variable->setValueLabels(Text(v.valueLabels));
  }
  // Done after the loop, because retrieveVariable must find the code variable among the variables
  // just added. Only PROVINCE (PROV_CODE) and DISTRICT (DIST_CODE) become selectable.
  if (spec.codeVariable != nullptr) {
    entity.setCodeVariable(entity.retrieveVariable(spec.codeVariable));
    entity.setSelectable(true);
  }
}

// Creates the workspace and its entity chain from censusLevels, then numbers the whole tree.
std::unique_ptr<DemoWorkspace> buildCensus() {
  auto workspace = std::make_unique<DemoWorkspace>();
  workspace->setName(u"CENSUS_DEMO");
  workspace->setLabel(u"Example population and housing census");
  workspace->setAuthor(u"zpdb");
  TZpEntity* parent = nullptr;
  for (const EntitySpec& spec : censusLevels()) {
    std::unique_ptr<TZpEntity> entity = workspace->newEntity();
    entity->setName(spec.name);
    entity->setAlias(spec.alias);
    entity->setLabel(spec.label);
    // The first level becomes the root. Each later level is added under `parent`, which always
    // holds the most recently added entity.
    TZpEntity* added = parent == nullptr ? workspace->setRootEntity(std::move(entity))
                                         : parent->addChild(std::move(entity));
    addVariables(*added, spec);
    parent = added;
  }
  // Runs once the whole tree is built. The entity and variable numbers printed later come from
  // this call.
  workspace->reNumber();
  return workspace;
}

// Counts ancestors up to the root: COUNTRY is 0 and PERSON is 5.
int depthOf(const TZpEntity& entity) {
  int depth = 0;
  for (const TZpEntity* p = entity.getParent(); p != nullptr; p = p->getParent()) ++depth;
  return depth;
}

// Walks the entities in pre-order and gives each one an object with its variables nested inside,
// under a top-level name and label.
nlohmann::json toJson(const TZpWorkspace& workspace) {
  nlohmann::json entities = nlohmann::json::array();
  for (const TZpEntity* e = workspace.getRootEntity(); e != nullptr; e = e->preOrderNext()) {
    nlohmann::json variables = nlohmann::json::array();
    for (const TZpBaseObject* item : e->getVariables()) {
      // getVariables yields base objects, and the cast gives access to the variable getters.
      const auto* v = static_cast<const TZpVariable*>(item);
      variables.push_back({{"name", toUtf8(v->getName())},
                           {"label", toUtf8(v->getLabel())},
                           {"number", v->getNumber()},
                           {"type", toUtf8(v->getVarType())},
                           {"format", toUtf8(v->getDataSetType())},
                           {"size", v->getVariableSize()},
                           {"decimals", v->getVarDecimals()}});
    }
    entities.push_back({{"name", toUtf8(e->getName())},
                        {"alias", toUtf8(e->getAlias())},
                        {"label", toUtf8(e->getLabel())},
                        {"number", e->getNumber()},
                        {"parent", e->getParent() ? toUtf8(e->getParent()->getName()) : std::string()},
                        {"selectable", e->getSelectable()},
                        {"variables", variables}});
  }
  return {{"name", toUtf8(workspace.getName())}, {"label", toUtf8(workspace.getLabel())}, {"entities", entities}};
}

// Makes two pre-order passes: first the indented entity tree, then every variable qualified by its
// entity's name.
void printText(const TZpWorkspace& workspace) {
  fmt::print("{} - {}\n\nEntities (pre-order):\n", toUtf8(workspace.getName()), toUtf8(workspace.getLabel()));
  for (const TZpEntity* e = workspace.getRootEntity(); e != nullptr; e = e->preOrderNext()) {
    // Two spaces per level: HOUSEHOLD, at depth 4, gets 8 spaces.
    const std::string indent(static_cast<std::size_t>(depthOf(*e)) * 2, ' ');
    const std::string code =
        e->getSelectable() ? fmt::format("  [selectable by {}]", toUtf8(e->getCodeVariable()->getName())) : "";
    fmt::print("{}{} ({}) {}{}\n", indent, toUtf8(e->getName()), e->getNumber(), toUtf8(e->getLabel()), code);
  }
  fmt::print("\nVariables (pre-order):\n");
  for (const TZpEntity* e = workspace.getRootEntity(); e != nullptr; e = e->preOrderNext()) {
    for (const TZpBaseObject* item : e->getVariables()) {
      const auto* v = static_cast<const TZpVariable*>(item);
      const std::string qualified = toUtf8(e->getName()) + "." + toUtf8(v->getName());
      fmt::print("{:>3} {:<22} {:<8} {:<5} {:>3}  {}\n", v->getNumber(), qualified, toUtf8(v->getVarType()),
                 toUtf8(v->getDataSetType()), v->getVariableSize(), toUtf8(v->getLabel()));
    }
  }
}

int runDemo(bool json) {
  // Paired with CloseSystemCore through the destructor of the local Shutdown. That destructor runs
  // on every return and when an exception leaves the function.
  InitSystemCore(DataDirectory(), false);
  struct Shutdown {
    ~Shutdown() { CloseSystemCore(); }
  } shutdown;
  const std::unique_ptr<DemoWorkspace> workspace = buildCensus();
  // The alias check runs before anything is printed. On failure only the workspace's last error is
  // shown.
  if (!workspace->checkEntityAliasNames()) {
    std::cerr << "zpdb demo: " << toUtf8(workspace->getLastError()) << "\n";
    return kExitError;
  }
  if (json)
    std::cout << toJson(*workspace).dump(2) << "\n";
  else
    printText(*workspace);
  // Text mode goes on to the dictionary step and then the conversion step. JSON mode prints only
  // the JSON document.
  if (!json && runDictionaryDemo(*workspace) != kExitOk) return kExitError;
  // (convert) layout -> CSPro dictionary -> layout, with the counts of each file
  if (!json) return runConversionDemo();
  return kExitOk;
}

}  // namespace

// The flag lives in a shared_ptr that the callback captures, so it outlives this function.
// `status` is captured by reference and set when the subcommand runs.
void registerDemo(CLI::App& app, int& status) {
  auto json = std::make_shared<bool>(false);
  CLI::App* demo = app.add_subcommand("demo", "Build an example census dictionary in memory and print it");
  demo->add_flag("--json", *json, "Print the dictionary as JSON");
  demo->callback([json, &status] {
    // Any std::exception from building, printing or the later steps becomes one stderr line and
    // the error status.
    try {
      status = runDemo(*json);
    } catch (const std::exception& e) {
      std::cerr << "zpdb demo: " << e.what() << "\n";
      status = kExitError;
    }
  });
}

}  // namespace zpdb::cli
