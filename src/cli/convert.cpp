// zpdb convert: layout files <-> CSPro dictionaries, and the layout of a
// dictionary's fixed-column source.
#include <fmt/core.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"
#include "zpdb/convert/conversions.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/layout_reader.hpp"

namespace zpdb::cli {
namespace {

struct ConvertArgs {
  std::string input;
  std::string output;
  bool json = false;
};

// Only the two converted results count as success. Every other code is a failure.
bool succeeded(std::int32_t rc) {
  return rc == ConversionResult::ConvertedMultiRecord || rc == ConversionResult::ConvertedSingleRecord;
}

// "1 record", "3 records".
std::string counted(std::int32_t n, const char* noun) { return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s"); }

// counts[0] is the number of records and counts[1] the number of fields. In JSON mode, success
// adds these counts, failure adds the detail, and nothing goes to stderr. The exit status depends
// on rc alone.
int report(std::int32_t rc, const std::int32_t counts[2], const Text& detail, const ConvertArgs& args) {
  const std::string meaning = toUtf8(ConversionResultText(rc));
  if (args.json) {
    nlohmann::json out = {{"result", rc}, {"meaning", meaning}, {"input", args.input}, {"output", args.output}};
    if (succeeded(rc)) {
      out["records"] = counts[0];
      out["fields"] = counts[1];
    } else {
      out["detail"] = toUtf8(detail);
    }
    std::cout << out.dump(2) << "\n";
  } else if (succeeded(rc)) {
    fmt::print("converted {}, {} into {}{}\n", counted(counts[0], "record"), counted(counts[1], "field"), args.output,
               rc == ConversionResult::ConvertedSingleRecord ? " (single record type)" : "");
  }
  if (succeeded(rc)) return kExitOk;
  if (!args.json) {
    std::cerr << "zpdb convert: " << meaning;
    if (!detail.empty()) std::cerr << ": " << toUtf8(detail);
    std::cerr << "\n";
  }
  return kExitError;
}

// Each direction gets its own arguments and subcommand, and toLayout chooses CSPro-to-layout over
// layout-to-CSPro.
void addDirection(CLI::App& convert, int& status, const std::string& name, const std::string& help,
                  const std::string& inputHelp, const std::string& outputHelp, bool toLayout) {
  auto args = std::make_shared<ConvertArgs>();
  CLI::App* sub = convert.add_subcommand(name, help);
  sub->add_option("input", args->input, inputHelp)->required();
  sub->add_option("output", args->output, outputHelp)->required();
  sub->add_flag("--json", args->json, "Print the result as JSON");
  sub->callback([args, &status, toLayout] {
    // Counts start at zero, so a converter that does not fill them reports 0.
    std::int32_t counts[2] = {0, 0};
    Text detail;
    const Text input = fromUtf8(args->input);
    const Text output = fromUtf8(args->output);
    const std::int32_t rc = toLayout ? Conversion_CSPRO_2_DDF(input, output, counts, &detail)
                                     : Conversion_DDF_2_CSPRO(input, output, counts, &detail);
    status = report(rc, counts, detail, *args);
  });
}

struct LayoutArgs {
  std::string dictionary;
  std::string output;
  std::string source;  // the source's identifier, needed when the dictionary has several
};

// The fixed-column source whose layout is asked for, or null after a message.
const TZpDataProvider* layoutSource(const TZpWorkspace& ws, const LayoutArgs& a) {
  const std::string command = "convert dictionary-to-layout";
  // A named source must exist. Otherwise the message points to `zpdb info`.
  if (!a.source.empty()) {
    if (const TZpDataProvider* p = ws.getDataProvider(fromUtf8(a.source))) return p;
    std::cerr << "zpdb " << command << ": " << a.dictionary << " has no source " << a.source
              << "; `zpdb info` lists its sources\n";
    return nullptr;
  }
  // Without --source only a dictionary with exactly one source works. None or several give a
  // message and null.
  if (ws.getDataProvidersCount() == 1) return ws.getDataProvider(0);
  std::cerr << "zpdb " << command << ": " << a.dictionary
            << (ws.getDataProvidersCount() == 0 ? " has no source" : " has several sources; name one with --source ID")
            << "\n";
  return nullptr;
}

int dictionaryToLayout(const LayoutArgs& a) {
  const std::string command = "convert dictionary-to-layout";
  CoreSession session;
  CliWorkspace ws;
  if (!readDictionaryOrReport(command, a.dictionary, ws)) return kExitError;
  // The output is checked by outputIsSafe before any source is looked up or anything is written.
  // The OUT option's help says it is never a file the dictionary names.
  if (!outputIsSafe(command, a.dictionary, a.output, false, ws)) return kExitError;
  const TZpDataProvider* source = layoutSource(ws, a);
  if (source == nullptr) return kExitError;
  TDerozev layout;
  Text error;
  if (!writeLayoutSections(*source, layout, error)) {
    std::cerr << "zpdb " << command << ": " << toUtf8(error) << "\n";
    return kExitError;
  }
  // A failed write is reported with the layout's own error message.
  if (!layout.updateFile(fromUtf8(a.output))) {
    reportWriteFailure(command, a.output, layout.getErrorMessage());
    return kExitError;
  }
  const TZpList* fields = source->getFields();
  fmt::print("wrote the layout of source {} ({}) into {}\n", toUtf8(source->getDataProviderId()),
             counted(fields != nullptr ? fields->Count() : 0, "field"), a.output);
  return kExitOk;
}

}  // namespace

void registerConvert(CLI::App& app, int& status) {
  CLI::App* convert = app.add_subcommand("convert", "Convert between layout files and CSPro dictionaries, or write a dictionary's layout");
  // Exactly one of the three subcommands must be given.
  convert->require_subcommand(1);
  addDirection(*convert, status, "cspro-to-layout", "CSPro dictionary (text or JSON form) to a layout file",
               "CSPro dictionary to read (.dcf)", "layout file to write (.ddf)", true);
  addDirection(*convert, status, "layout-to-cspro", "Layout file to a CSPro dictionary",
               "layout file to read (.ddf)", "CSPro dictionary to write (.dcf)", false);
  auto args = std::make_shared<LayoutArgs>();
  CLI::App* sub = convert->add_subcommand(
      "dictionary-to-layout", "The layout file of a dictionary's fixed-column source (fields and record types)");
  sub->add_option("DICT", args->dictionary, "Dictionary to read")->required();
  sub->add_option("OUT", args->output, "Layout file to write (.ddf); never a file the dictionary names")->required();
  sub->add_option("--source", args->source, "Identifier of the source, when the dictionary has several");
  sub->callback([args, &status] { status = dictionaryToLayout(*args); });
}

}  // namespace zpdb::cli
