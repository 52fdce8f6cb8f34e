// Part of zpdb demo: an example layout converted to a CSPro dictionary and
// back, with the record and item counts of each file.
#include <fmt/core.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "cli/commands.hpp"
#include "zpdb/convert/conversions.hpp"
#include "zpdb/convert/cspro_dictionary.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/sectioned_file.hpp"

namespace zpdb::cli {
namespace {

// One column of the example layout. It gives the record the column belongs to, its first column
// and size, and "code label" value-label strings. For example, PROV starts at 2 with size 2 and
// covers columns 2-3, and HH covers 6-8. Column 1 is left free for the record-type code
// (RecTypeStart 1, RecTypeSize 1 below).
struct DemoField {
  const char16_t* record;
  const char16_t* name;
  const char16_t* label;
  int start;
  int size;
  const char16_t* type;
  int decimals;
  std::vector<const char16_t*> valueLabels;
};

// A household survey: identification columns 2-8, then the columns of the
// household record ('H') or of the person record ('P').
const std::vector<DemoField>& demoFields() {
  // A function-local static, so it is built on the first call and the returned reference stays
  // valid for the rest of the program.
  static const std::vector<DemoField> fields = {
      {u"COMMON", u"PROV", u"Province", 2, 2, u"NUMERIC", 0, {u"1 North", u"2 South"}},
      {u"COMMON", u"DIST", u"District", 4, 2, u"NUMERIC", 0, {}},
      {u"COMMON", u"HH", u"Household number", 6, 3, u"NUMERIC", 0, {}},
      {u"HOUSEHOLD", u"ROOMS", u"Number of rooms", 9, 2, u"NUMERIC", 0, {u"99 Not stated"}},
      {u"HOUSEHOLD", u"WATER", u"Piped water", 11, 1, u"NUMERIC", 0, {u"1 Yes", u"2 No"}},
      {u"HOUSEHOLD", u"INCOME", u"Monthly income", 12, 8, u"NUMERIC", 2, {}},
      {u"PERSON", u"SEX", u"Sex", 9, 1, u"NUMERIC", 0, {u"1 Male", u"2 Female"}},
      {u"PERSON", u"AGE", u"Age in completed years", 10, 2, u"NUMERIC", 0, {u"99 Not stated"}},
      {u"PERSON", u"OCCUPATION", u"Occupation code", 12, 4, u"STRING", 0, {u"A1 Farmer", u"B2 Teacher"}},
  };
  return fields;
}

// Builds the General section, then Field1..FieldN, then Record1..Record2, and writes them all out
// with updateFile at the end. On failure the layout's error message is copied into `error` and
// false is returned.
bool writeDemoLayout(const Text& path, Text& error) {
  TDerozev layout(path);
  // General is handed to addSection through a unique_ptr, while the field and record sections
  // below go through writeSection.
  std::unique_ptr<TDerozevStringList> general = std::make_unique<TDerozevStringList>();
  general->writeString(u"DataSetType", u"ASCIIM");
  // Taken from the table size (9 here), so it always matches the number of Field sections written
  // below.
  general->writeInteger(u"Fields", static_cast<long long>(demoFields().size()));
  // Records must match the two Record sections written at the end.
  general->writeInteger(u"Records", 2);
  general->writeInteger(u"RecTypeStart", 1);
  general->writeInteger(u"RecTypeSize", 1);
  layout.addSection(general, u"General");
  int number = 0;
  for (const DemoField& f : demoFields()) {
    TDerozevStringList field;
    field.writeString(u"Record", f.record);
    field.writeString(u"Name", f.name);
    field.writeString(u"Label", f.label);
    field.writeInteger(u"Start", f.start);
    field.writeInteger(u"Size", f.size);
    field.writeString(u"Type", f.type);
    field.writeInteger(u"Decimals", f.decimals);
    field.writeInteger(u"ValueLabels", static_cast<long long>(f.valueLabels.size()));
    // Value labels are numbered from 1. PROV, for example, gets ValueLabels 2, VL1 "1 North" and
    // VL2 "2 South".
    for (std::size_t k = 0; k < f.valueLabels.size(); ++k) {
      field.writeString(u"VL" + fromUtf8(std::to_string(k + 1)), f.valueLabels[k]);
    }
    // The pre-increment names the sections Field1..Field9 in table order.
    layout.writeSection(u"Field" + fromUtf8(std::to_string(++number)), field);
  }
  // The names match the Record strings in demoFields. H and P are the codes expected in the
  // one-column record-type field.
  const std::pair<const char16_t*, const char16_t*> records[] = {{u"HOUSEHOLD", u"H"}, {u"PERSON", u"P"}};
  // Reset so the records are numbered from Record1 again.
  number = 0;
  for (const auto& [name, value] : records) {
    TDerozevStringList record;
    record.writeString(u"Name", name);
    record.writeString(u"Label", name);
    record.writeString(u"Value", value);
    layout.writeSection(u"Record" + fromUtf8(std::to_string(++number)), record);
  }
  // Nothing is written to disk before this call.
  if (layout.updateFile()) return true;
  error = layout.getErrorMessage();
  return false;
}

struct Counts {
  long long records = 0;
  long long items = 0;
};

// Reads back the General keys that writeDemoLayout wrote: 2 records and 9 fields for the demo
// layout. A file that cannot be opened gives zero for both.
Counts layoutCounts(const Text& path) {
  TDerozev layout;
  if (!layout.openFile(path)) return {};
  return {layout.getInteger(u"General", u"Records"), layout.getInteger(u"General", u"Fields")};
}

// Counts only lines that are exactly "[Record]" or "[Item]". A heading with other text on its line
// is not counted.
Counts dictionaryCounts(const Text& path) {
  Counts counts;
  for (const Text& line : cspro::loadDictionaryFile(toFsPath(path)).lines) {
    if (line == u"[Record]") ++counts.records;
    if (line == u"[Item]") ++counts.items;
  }
  return counts;
}

// Removes the scratch directory however the demo ends.
struct ScratchDirectory {
  std::filesystem::path path;
  // Uses the error_code overload, so a failed removal is ignored instead of throwing from a
  // destructor.
  ~ScratchDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

// Runs in this order: write the layout, convert it to a CSPro dictionary, convert that back to a
// second layout, then read counts from all three files. The scratch directory is removed on every
// return by its destructor.
int runConversionDemo() {
  // The process id keeps concurrent runs apart. The dictionary step uses a different "zpdb_demo_"
  // prefix, so the two directories do not collide.
  ScratchDirectory scratch{std::filesystem::temp_directory_path() /
                           ("zpdb-demo-" + std::to_string(static_cast<long long>(::getpid())))};
  std::error_code ec;
  // A failure is only recorded in ec here. It is checked together with the layout write below; the
  // || short-circuit skips that write when ec is set.
  std::filesystem::create_directories(scratch.path, ec);
  const Text layout = fromFsPath(scratch.path / "survey.ddf");
  const Text dictionary = fromFsPath(scratch.path / "survey.dcf");
  const Text layoutAgain = fromFsPath(scratch.path / "survey_again.ddf");
  Text error;
  if (ec || !writeDemoLayout(layout, error)) {
    fmt::print(stderr, "zpdb demo: cannot write the example layout: {}\n", ec ? ec.message() : toUtf8(error));
    return kExitError;
  }
  // The same array is passed to both conversions. The printed counts come from reading the files,
  // not from this array.
  std::int32_t counts[2] = {0, 0};
  const std::int32_t toCspro = Conversion_DDF_2_CSPRO(layout, dictionary, counts, &error);
  // The back conversion runs only when the first step reports ConvertedMultiRecord. Otherwise
  // `back` carries the first result, so the single check below reports whichever step failed.
  const std::int32_t back = toCspro == ConversionResult::ConvertedMultiRecord
                                ? Conversion_CSPRO_2_DDF(dictionary, layoutAgain, counts, &error)
                                : toCspro;
  if (back != ConversionResult::ConvertedMultiRecord) {
    fmt::print(stderr, "zpdb demo: conversion failed: {}: {}\n", toUtf8(ConversionResultText(back)), toUtf8(error));
    return kExitError;
  }
  const Counts first = layoutCounts(layout);
  const Counts cspro = dictionaryCounts(dictionary);
  const Counts again = layoutCounts(layoutAgain);
  fmt::print("\nLayout conversion (example household survey):\n");
  fmt::print("  layout file          {:>2} records, {:>2} fields\n", first.records, first.items);
  fmt::print("  -> CSPro dictionary  {:>2} records, {:>2} items\n", cspro.records, cspro.items);
  fmt::print("  -> layout file       {:>2} records, {:>2} fields\n", again.records, again.items);
  return kExitOk;
}

}  // namespace zpdb::cli
