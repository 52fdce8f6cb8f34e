// A CSPro dictionary as a provider.
#include "cspro_description.hpp"

#include "zpdb/convert/conversions.hpp"
#include "zpdb/convert/cspro_dictionary.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/source/layout_reader.hpp"

namespace zpdb {

namespace {

// Items with an item-level DecimalChar=Yes.
std::set<Text> decimalCharItems(const cspro::Lines& lines) {
  std::set<Text> items;
  Text section;
  Text item;
  for (const Text& raw : lines) {
    const Text line = Trim(raw);
    Text name;
    cspro::KeyValue kv;
    if (cspro::isSectionHeader(line, name)) {
      section = name;
      item.clear();
    } else if (section == u"Item" && cspro::splitKeyValue(line, kv)) {
      if (kv.key == u"Name") item = kv.value;
      if (kv.key == u"DecimalChar" && SameText(kv.value, u"Yes") && !item.empty()) items.insert(item);
    }
  }
  return items;
}

std::unique_ptr<TZpDataProvider> describe(cspro::LoadedDictionary loaded, const Text& origin,
                                          CsproDescription& description, Text& error) {
  if (loaded.status != cspro::LoadStatus::Ok) {
    error = origin + u": " + loaded.message;
    return nullptr;
  }
  TDerozev layout;
  if (!CsproLinesToLayout(loaded.lines, layout, error)) {
    error = origin + u": " + error;
    return nullptr;
  }
  std::unique_ptr<TZpDataProvider> provider = readLayoutProvider(layout, error);
  if (!provider) {
    error = origin + u": " + error;
    return nullptr;
  }
  description.decimalCharItems = decimalCharItems(loaded.lines);
  description.lines = std::move(loaded.lines);
  return provider;
}

}  // namespace

Text dictionaryFor(const Text& dictionary, const Text& dataFile) {
  if (!dictionary.empty()) return dictionary;
  return ChangeFileExt(dataFile, u".dcf");
}

std::unique_ptr<TZpDataProvider> readCsproDescription(const Text& dictionary, CsproDescription& description,
                                                      Text& error) {
  if (dictionary.empty()) {
    error = u"no CSPro dictionary named";
    return nullptr;
  }
  return describe(cspro::loadDictionaryFile(toFsPath(dictionary)), dictionary, description, error);
}

std::unique_ptr<TZpDataProvider> readCsproDescriptionBytes(std::string_view bytes, const Text& origin,
                                                           CsproDescription& description, Text& error) {
  return describe(cspro::parseDictionaryBytes(bytes), origin, description, error);
}

bool hasDecimalChar(const std::set<Text>& items, const Text& fieldName) {
  if (items.count(fieldName) != 0) return true;
  const std::size_t cut = fieldName.rfind(u'_');
  if (cut == Text::npos || cut + 1 == fieldName.size()) return false;
  for (std::size_t i = cut + 1; i < fieldName.size(); ++i)
    if (fieldName[i] < u'0' || fieldName[i] > u'9') return false;
  return items.count(fieldName.substr(0, cut)) != 0;
}

}  // namespace zpdb
