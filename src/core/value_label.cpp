// Value-label lists and their text forms.
#include "zpdb/core/value_label.hpp"

#include "core/value_label_parse.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

namespace {

// A code or label as a packed entry holds it: control characters become
// blanks (a TAB would end the entry, a line end the dictionary file's line),
// then the text is trimmed.
Text packedPart(const Text& text) {
  Text out = text;
  for (char16_t& c : out)
    if (c < u' ' || c == u'\x7f') c = u' ';
  return Trim(out);
}

// An entry that packs: code and label both hold more than blanks.
bool packable(const TZpValueLabel& entry) {
  return !packedPart(entry.code).empty() && !packedPart(entry.label).empty();
}

// "code label" as packed parts.
Text entryLine(const TZpValueLabel& entry) { return packedPart(entry.code) + u' ' + packedPart(entry.label); }

}  // namespace

std::unique_ptr<TDerozevStringList> PackListValueLabels(const TZpList* list) {
  if (list == nullptr || list->empty()) return nullptr;
  auto lines = std::make_unique<TDerozevStringList>();
  for (const TZpBaseObject* object : *list) {
    const auto& entry = *static_cast<const TZpValueLabel*>(object);
    if (packable(entry)) lines->Add(entryLine(entry));
  }
  return lines;
}

Text PackValueLabels(const TZpList* list) {
  const std::unique_ptr<TDerozevStringList> lines = PackListValueLabels(list);
  if (!lines || lines->empty()) return {};
  return lines->getTabText();
}

Text PackQuotedValueLabels(const TZpList* list) {
  Text out;
  if (list == nullptr) return out;
  for (const TZpBaseObject* object : *list) {
    const auto& entry = *static_cast<const TZpValueLabel*>(object);
    if (!packable(entry)) continue;
    out += packedPart(entry.code);
    out += u" \"";
    out += ReplaceAll(packedPart(entry.label), u"\"", u"\"\"");
    out += u"\"\t";
  }
  return out;
}

void ExportValueLabels(const TZpList* list, TStringList* out) {
  if (out == nullptr) return;
  const int count = list == nullptr ? 0 : list->Count();
  out->Add(u"ValueLabels=" + ToString(count));
  for (int i = 0; i < count; ++i)
    out->Add(u"VL" + ToString(i + 1) + u"=" + entryLine(*list->at<TZpValueLabel>(i)));
}

void SetValueLabels(TZpList* list, TextView text) {
  if (list == nullptr) return;
  valuelabels::parsePacked(text, [list](Text code, Text label) {
    list->Add(std::make_unique<TZpValueLabel>(std::move(code), std::move(label)));
  });
}

void copyValueLabels(TZpList* to, const TZpList* from) {
  if (to == nullptr || from == nullptr || to == from) return;
  for (const TZpBaseObject* object : *from) {
    const auto& entry = *static_cast<const TZpValueLabel*>(object);
    if (packable(entry)) to->Add(std::make_unique<TZpValueLabel>(entry.code, entry.label));
  }
}

}  // namespace zpdb
