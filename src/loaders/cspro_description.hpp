#pragma once
// A CSPro dictionary as a provider (through the conversion to a layout), for
// the CSPro loaders of text and SQLite data.
#include <memory>
#include <set>

#include "zpdb/platform/text.hpp"
#include "zpdb/source/data_provider.hpp"

namespace zpdb {

struct CsproDescription {
  // Items whose values carry a written decimal character (DecimalChar=Yes).
  std::set<Text> decimalCharItems;
  // The dictionary's lines in text form.
  std::vector<Text> lines;
  // Whether the columns of its data count characters: dictionaries of CSPro
  // 7.0 and later (which write UTF-8 data) do; earlier ones, and a dictionary
  // without a version, count bytes.
  bool characterColumns = false;
};

// Whether a dictionary "Version" value ("CSPro 7.7") counts columns in characters.
bool versionCountsCharacters(TextView version);

// The dictionary to use: `dictionary` when given, else the file beside the
// data file with the same base name and the extension .dcf.
Text dictionaryFor(const Text& dictionary, const Text& dataFile);

// Reads the dictionary file (either form); null with the reason in `error`.
std::unique_ptr<TZpDataProvider> readCsproDescription(const Text& dictionary, CsproDescription& description,
                                                      Text& error);
// The same from dictionary bytes already in memory (`origin` names them in messages).
std::unique_ptr<TZpDataProvider> readCsproDescriptionBytes(std::string_view bytes, const Text& origin,
                                                           CsproDescription& description, Text& error);

// Whether the field (an item, or one occurrence "NAME_k" of it) writes its decimal character.
bool hasDecimalChar(const std::set<Text>& items, const Text& fieldName);

}  // namespace zpdb
