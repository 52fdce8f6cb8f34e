// zpdb lookup check FILE [--separator NAME] [--max-messages N] [--json]:
// checks a lookup file (separators, key widths, duplicate keys) and counts its
// pairs and distinct values. Exit 0 clean, 2 when something was reported, 1
// when the file cannot be read.
// zpdb lookup add DICT NAME FILE [--separator NAME] and zpdb lookup remove
// DICT NAME attach a lookup table to a dictionary and detach it (the
// dictionary is written again through a temporary file).
#include <fmt/core.h>

#include <exception>
#include <functional>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/source/lookup.hpp"

namespace zpdb::cli {
namespace {

using json = nlohmann::ordered_json;

// Messages shown before the list is cut, unless --max-messages says otherwise.
constexpr int kDefaultMaxMessages = 100;

// One LookupOptions object is shared by all three subcommands. CLI11 fills only the fields of the
// subcommand that was given, so the others keep their defaults: separator "blank" and maxMessages
// kDefaultMaxMessages.
struct LookupOptions {
  std::string dictionary;
  std::string name;
  std::string file;
  std::string separator = "blank";
  int maxMessages = kDefaultMaxMessages;
  bool json = false;
};

// Maps each --separator name to the separator code the lookup takes. Each option declares its
// accepted names with CLI::IsMember over these same five names, and the default "blank" is a key,
// so kSeparators.at() finds every name that parsing lets through.
const std::map<std::string, int> kSeparators = {
    {"blank", lsBlank}, {"tab", lsTab}, {"comma", lsComma}, {"semicolon", lsSemicolon}, {"colon", lsColon}};

// Prints "zpdb lookup <command>: <text>" to stderr and returns kExitError, so a caller can end
// with `return refuse(...)`.
int refuse(const std::string& command, const std::string& text) {
  std::cerr << "zpdb lookup " << command << ": " << text << "\n";
  return kExitError;
}

// Writes the changed dictionary over itself.
int saveBack(const std::string& command, const LookupOptions& o, CliWorkspace& ws, const std::string& done) {
  Text messages;
  // Writes to the same path the dictionary was read from. On failure, the workspace's last error
  // is reported and no success line is printed.
  if (!ws.saveDefinition(fromUtf8(o.dictionary), messages)) {
    reportWriteFailure("lookup " + command, o.dictionary, ws.getLastError());
    return kExitError;
  }
  fmt::print("{}\n", done);
  return kExitOk;
}

// Steps run in this order: read the dictionary, refuse a name already in use, check the file,
// import it, then attach it and save. Every refusal comes before addLookup and saveBack, so a
// refused add leaves the dictionary file as it was.
int runAdd(const LookupOptions& o) {
  CoreSession session;
  CliWorkspace ws;
  if (!readDictionaryOrReport("lookup add", o.dictionary, ws)) return kExitError;
  const Text name = fromUtf8(o.name);
  if (ws.getLookup(name) != nullptr)
    return refuse("add", fmt::format("{} has a lookup {} already; remove it first with `zpdb lookup remove`",
                                     o.dictionary, o.name));
  std::error_code ec;
  // The lookup records the absolute path of its data file. A failure of absolute() or of
  // is_regular_file() gives the same message, and is_regular_file() is skipped when absolute() set
  // ec.
  const std::filesystem::path file = std::filesystem::absolute(o.file, ec);
  if (ec || !std::filesystem::is_regular_file(file, ec))
    return refuse("add", fmt::format("lookup file {} does not exist or is not a file", o.file));
  // The lookup stays owned here until addLookup. Any refusal before that point destroys it.
  auto lookup = std::make_unique<TZpLookup>();
  lookup->setDirectory(ws.getWorkspaceDir());
  lookup->setIdent(name);
  lookup->setLabel(name);
  lookup->setDataFile(fromUtf8(file.string()));
  lookup->setSeparator(kSeparators.at(o.separator));
  std::map<Text, int> counts;
  // importAVL() reads the file into the lookup's pairs. When it returns false, the lookup's error
  // text is shown after the file name.
  if (!lookup->importAVL(counts, nullptr))
    return refuse("add", fmt::format("{}: {}", o.file, toUtf8(lookup->getErrorText())));
  const std::size_t pairs = lookup->getPairs().size();
  // An import that succeeds but yields no pairs is refused, with a hint that --separator may not
  // match the file.
  if (pairs == 0)
    return refuse("add", fmt::format("{} holds no key and value separated by {}; check --separator", o.file,
                                     o.separator));
  // Ownership passes to the workspace here. `pairs` was read beforehand, because `lookup` is moved
  // from in this line.
  ws.addLookup(std::move(lookup));
  return saveBack("add", o, ws,
                  fmt::format("Lookup {} ({}, {} pairs) added to {}", o.name, o.file, pairs, o.dictionary));
}

// Removal is refused when the dictionary has no lookup of that name, or when some variable still
// reads from it. Only after both checks pass is the lookup detached and the dictionary saved.
int runRemove(const LookupOptions& o) {
  CoreSession session;
  CliWorkspace ws;
  if (!readDictionaryOrReport("lookup remove", o.dictionary, ws)) return kExitError;
  const Text name = fromUtf8(o.name);
  if (ws.getLookup(name) == nullptr) {
    std::string names;
    // Builds the list of the lookup names the dictionary does have, for the message: "A, B", or
    // nothing when it has none.
    for (int i = 0; i < ws.getLookupCount(); ++i) {
      if (!names.empty()) names += ", ";
      names += toUtf8(ws.getLookupIndex(i)->getIdent());
    }
    return refuse("remove", fmt::format("{} has no lookup {} ({})", o.dictionary, o.name,
                                        names.empty() ? "it has none" : "it has " + names));
  }
  // Walks every entity in pre-order from the root and stops at the first variable whose data
  // provider is dpLookup and whose lookup name equals `name`. For example, a variable HH.REGION
  // reading lookup REG blocks the removal of REG.
  for (TZpEntity* e = ws.getRootEntity(); e != nullptr; e = e->preOrderNext())
    for (TZpBaseObject* item : e->getVariables()) {
      const auto* v = static_cast<const TZpVariable*>(item);
      if (v->getDataProviderTypeIndex() == dpLookup && v->getLookupName() == name)
        return refuse("remove", fmt::format("variable {}.{} takes its values from lookup {}; remove or change it first",
                                            toUtf8(e->getName()), toUtf8(v->getName()), o.name));
    }
  ws.removeLookup(name);
  return saveBack("remove", o, ws, fmt::format("Lookup {} removed from {}", o.name, o.dictionary));
}

// Checks a lookup file alone, with no dictionary. consistencyCheck with ccCountAndCheck fills
// `counts`, whose size is reported as the number of distinct values, and collects messages into
// `messages`. getMessageCount() gives the number of findings.
int runCheck(const LookupOptions& o) {
  TZpLookup lookup;
  lookup.setDataFile(fromUtf8(o.file));
  lookup.setSeparator(kSeparators.at(o.separator));
  lookup.setMaxMessages(o.maxMessages);
  std::map<Text, int> counts;
  TStringList messages;
  // False means the check itself could not run, which gives exit 1. Findings alone never take this
  // path.
  if (!lookup.consistencyCheck(ccCountAndCheck, counts, &messages)) {
    std::cerr << "zpdb lookup check: " << toUtf8(lookup.getErrorText()) << "\n";
    return kExitError;
  }
  const std::size_t pairs = lookup.getPairs().size();
  if (o.json) {
    json list = json::array();
    for (int i = 0; i < messages.Count(); ++i) {
      // Entries are "<line>_<text>".
      const std::string entry = toUtf8(messages.Strings(i));
      const std::size_t cut = entry.find('_');
      list.push_back({{"line", std::stoll(entry.substr(0, cut))}, {"text", entry.substr(cut + 1)}});
    }
    fmt::print("{}\n", json{{"file", o.file},
                            {"pairs", pairs},
                            {"distinctValues", counts.size()},
                            {"findings", lookup.getMessageCount()},
                            {"messages", list}}
                           .dump(2));
  } else {
    for (int i = 0; i < messages.Count(); ++i) fmt::print("{}\n", toUtf8(messages.Strings(i)));
    fmt::print("{}: {} pairs, {} distinct values, {} findings\n", o.file, pairs, counts.size(),
               lookup.getMessageCount());
  }
  return lookup.getMessageCount() > 0 ? kExitWarnings : kExitOk;
}

// Runs a subcommand, turning an exception into its error line.
void guarded(const char* name, int& status, const std::function<int()>& run) {
  try {
    // Writes the subcommand's result into the `status` that main returns. Any std::exception
    // becomes kExitError.
    status = run();
  } catch (const std::exception& e) {
    std::cerr << "zpdb lookup " << name << ": " << e.what() << "\n";
    status = kExitError;
  }
}

}  // namespace

// Reverse lookup of a separator code. std::map iterates its keys in alphabetical order, and the
// first name holding the code is returned.
const char* separatorName(int code) {
  for (const auto& [name, value] : kSeparators)
    if (value == code) return name.c_str();
  return "blank";  // codes outside 0..4 act as blank
}

// Each callback captures the shared_ptr, so the options outlive this function. `status` is
// captured by reference and must outlive parsing. require_subcommand(1) asks for exactly one of
// check, add or remove.
void registerLookup(CLI::App& app, int& status) {
  CLI::App* cmd = app.add_subcommand("lookup", "Lookup tables");
  cmd->require_subcommand(1);
  auto o = std::make_shared<LookupOptions>();
  CLI::App* check = cmd->add_subcommand("check", "Check a lookup file and count its pairs and values");
  check->add_option("FILE", o->file, "Lookup file")->required();
  check->add_option("--separator", o->separator, "Separator between key and value")
      ->check(CLI::IsMember({"blank", "tab", "comma", "semicolon", "colon"}));
  // Zero passes this check. What a zero limit does is left to setMaxMessages.
  check->add_option("--max-messages", o->maxMessages, "Findings shown before the list is cut")
      ->check(CLI::NonNegativeNumber);
  check->add_flag("--json", o->json, "JSON output");
  check->callback([o, &status] { guarded("check", status, [o] { return runCheck(*o); }); });

  CLI::App* add = cmd->add_subcommand("add", "Attach a lookup table to a dictionary");
  add->add_option("DICT", o->dictionary, "Dictionary file (written again)")->required();
  add->add_option("NAME", o->name, "Name of the lookup, as LOOKUP variables name it")->required();
  add->add_option("FILE", o->file, "Lookup file")->required();
  add->add_option("--separator", o->separator, "Separator between key and value (default: blank)")
      ->check(CLI::IsMember({"blank", "tab", "comma", "semicolon", "colon"}));
  add->callback([o, &status] { guarded("add", status, [o] { return runAdd(*o); }); });

  CLI::App* remove = cmd->add_subcommand("remove", "Detach a lookup table from a dictionary");
  remove->add_option("DICT", o->dictionary, "Dictionary file (written again)")->required();
  remove->add_option("NAME", o->name, "Name of the lookup")->required();
  remove->callback([o, &status] { guarded("remove", status, [o] { return runRemove(*o); }); });
}

}  // namespace zpdb::cli
