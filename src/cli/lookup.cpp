// zpdb lookup check FILE [--separator NAME] [--max-messages N] [--json]:
// checks a lookup file (separators, key widths, duplicate keys) and counts its
// pairs and distinct values. Exit 0 clean, 2 when something was reported, 1
// when the file cannot be read.
#include <fmt/core.h>

#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/commands.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/source/lookup.hpp"

namespace zpdb::cli {
namespace {

using json = nlohmann::ordered_json;

// Messages shown before the list is cut, unless --max-messages says otherwise.
constexpr int kDefaultMaxMessages = 100;

struct LookupOptions {
  std::string file;
  std::string separator = "blank";
  int maxMessages = kDefaultMaxMessages;
  bool json = false;
};

const std::map<std::string, int> kSeparators = {
    {"blank", lsBlank}, {"tab", lsTab}, {"comma", lsComma}, {"semicolon", lsSemicolon}, {"colon", lsColon}};

int runCheck(const LookupOptions& o) {
  TZpLookup lookup;
  lookup.setDataFile(fromUtf8(o.file));
  lookup.setSeparator(kSeparators.at(o.separator));
  lookup.setMaxMessages(o.maxMessages);
  std::map<Text, int> counts;
  TStringList messages;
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

}  // namespace

void registerLookup(CLI::App& app, int& status) {
  CLI::App* cmd = app.add_subcommand("lookup", "Lookup tables");
  cmd->require_subcommand(1);
  auto o = std::make_shared<LookupOptions>();
  CLI::App* check = cmd->add_subcommand("check", "Check a lookup file and count its pairs and values");
  check->add_option("FILE", o->file, "Lookup file")->required();
  check->add_option("--separator", o->separator, "Separator between key and value")
      ->check(CLI::IsMember({"blank", "tab", "comma", "semicolon", "colon"}));
  check->add_option("--max-messages", o->maxMessages, "Findings shown before the list is cut")
      ->check(CLI::NonNegativeNumber);
  check->add_flag("--json", o->json, "JSON output");
  check->callback([o, &status] {
    try {
      status = runCheck(*o);
    } catch (const std::exception& e) {
      std::cerr << "zpdb lookup check: " << e.what() << "\n";
      status = kExitError;
    }
  });
}

}  // namespace zpdb::cli
