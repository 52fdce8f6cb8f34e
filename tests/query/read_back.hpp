/*
 * Reads an SPSS (.sav) or Stata (.dta) file back through ReadStat callbacks into one ReadBack. The
 * variable handler records names, display formats, storage types and the label set each variable
 * uses. The value handler sends each cell either to texts or, for numbers, to numbers together
 * with its extended-missing tag and user-missing flag. The value label handler flattens each label
 * set into one string.
 */
#pragma once
// Values of a written SPSS or Stata file, read back through ReadStat.
#include <gtest/gtest.h>
#include <readstat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace zpdb::testing {

// Columns are keyed by variable name; numbers, tags and userMissing of one name grow together, one
// entry per numeric cell.
struct ReadBack {
  long long rows = 0;
  std::vector<std::string> names;
  std::map<std::string, std::vector<double>> numbers;
  std::map<std::string, std::vector<std::string>> texts;
  std::map<std::string, std::string> formats;          // display format ("F3.0", "%9.2f")
  std::map<std::string, readstat_type_t> types;        // storage type
  std::map<std::string, std::string> labelSetOf;       // the label set a variable uses
  std::map<std::string, std::vector<char>> tags;  // extended missing tags ('\0' for none)
  std::map<std::string, std::vector<bool>> userMissing;
  // Each set as "value=label;" pairs in the order ReadStat reports them, tagged missing values as
  // ".tag", e.g. "1=Male;2=Female;".
  std::map<std::string, std::string> labelSets;
};

inline ReadBack readBack(const std::string& file, bool sav) {
  ReadBack out;
  readstat_parser_t* parser = readstat_parser_init();
  // Capture-free lambdas convert to the C function pointers ReadStat takes; the ReadBack arrives
  // through ctx, which is &out given to the parse call.
  readstat_set_variable_handler(parser, [](int, readstat_variable_t* v, const char* labels, void* ctx) -> int {
    auto* rb = static_cast<ReadBack*>(ctx);
    const std::string name = readstat_variable_get_name(v);
    rb->names.push_back(name);
    const char* format = readstat_variable_get_format(v);
    rb->formats[name] = format != nullptr ? format : "";
    rb->types[name] = readstat_variable_get_type(v);
    if (labels != nullptr) rb->labelSetOf[name] = labels;
    return READSTAT_HANDLER_OK;
  });
  readstat_set_value_handler(parser, [](int obs, readstat_variable_t* v, readstat_value_t value, void* ctx) -> int {
    auto* rb = static_cast<ReadBack*>(ctx);
    const std::string name = readstat_variable_get_name(v);
    // Values arrive cell by cell, so the row count is the largest observation index seen plus one.
    rb->rows = std::max<long long>(rb->rows, obs + 1);
    if (readstat_value_type(value) == READSTAT_TYPE_STRING) {
      const char* text = readstat_string_value(value);
      rb->texts[name].emplace_back(text != nullptr ? text : "");
      return READSTAT_HANDLER_OK;
    }
    rb->numbers[name].push_back(readstat_double_value(value));
    rb->tags[name].push_back(readstat_value_is_tagged_missing(value) ? readstat_value_tag(value) : '\0');
    rb->userMissing[name].push_back(readstat_value_is_defined_missing(value, v) != 0);
    return READSTAT_HANDLER_OK;
  });
  readstat_set_value_label_handler(parser, [](const char* set, readstat_value_t value, const char* label, void* ctx) -> int {
    auto* rb = static_cast<ReadBack*>(ctx);
    std::string& text = rb->labelSets[set];
    if (readstat_value_is_tagged_missing(value)) text += std::string(".") + readstat_value_tag(value);
    else text += std::to_string(static_cast<long long>(readstat_double_value(value)));
    text += std::string("=") + label + ";";
    return READSTAT_HANDLER_OK;
  });
  // A failed parse is reported with ReadStat's message, but whatever was read before the failure
  // is still returned.
  const readstat_error_t rc = sav ? readstat_parse_sav(parser, file.c_str(), &out) : readstat_parse_dta(parser, file.c_str(), &out);
  EXPECT_EQ(rc, READSTAT_OK) << readstat_error_message(rc);
  readstat_parser_free(parser);
  return out;
}

}  // namespace zpdb::testing
