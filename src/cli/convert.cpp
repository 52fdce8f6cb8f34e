// zpdb convert: layout files <-> CSPro dictionaries.
#include <fmt/core.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/commands.hpp"
#include "zpdb/convert/conversions.hpp"

namespace zpdb::cli {
namespace {

struct ConvertArgs {
  std::string input;
  std::string output;
  bool json = false;
};

bool succeeded(std::int32_t rc) {
  return rc == ConversionResult::ConvertedMultiRecord || rc == ConversionResult::ConvertedSingleRecord;
}

// "1 record", "3 records".
std::string counted(std::int32_t n, const char* noun) { return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s"); }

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

void addDirection(CLI::App& convert, int& status, const std::string& name, const std::string& help,
                  const std::string& inputHelp, const std::string& outputHelp, bool toLayout) {
  auto args = std::make_shared<ConvertArgs>();
  CLI::App* sub = convert.add_subcommand(name, help);
  sub->add_option("input", args->input, inputHelp)->required();
  sub->add_option("output", args->output, outputHelp)->required();
  sub->add_flag("--json", args->json, "Print the result as JSON");
  sub->callback([args, &status, toLayout] {
    std::int32_t counts[2] = {0, 0};
    Text detail;
    const Text input = fromUtf8(args->input);
    const Text output = fromUtf8(args->output);
    const std::int32_t rc = toLayout ? Conversion_CSPRO_2_DDF(input, output, counts, &detail)
                                     : Conversion_DDF_2_CSPRO(input, output, counts, &detail);
    status = report(rc, counts, detail, *args);
  });
}

}  // namespace

void registerConvert(CLI::App& app, int& status) {
  CLI::App* convert = app.add_subcommand("convert", "Convert between layout files and CSPro dictionaries");
  convert->require_subcommand(1);
  addDirection(*convert, status, "cspro-to-layout", "CSPro dictionary (text or JSON form) to a layout file",
               "CSPro dictionary to read (.dcf)", "layout file to write (.ddf)", true);
  addDirection(*convert, status, "layout-to-cspro", "Layout file to a CSPro dictionary",
               "layout file to read (.ddf)", "CSPro dictionary to write (.dcf)", false);
}

}  // namespace zpdb::cli
