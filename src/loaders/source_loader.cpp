// The shared base of the built-in loaders and their field class.
#include "zpdb/loaders/source_loader.hpp"

#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

// ---- TLoaderField ----

bool TLoaderField::isMissing() {
  if (blankMeaning == BlankMeaning::Missing && isBlank()) return true;
  return !missing.empty() && TrimView(text) == TrimView(missing);
}

bool TLoaderField::isNotApplicable() {
  if (blankMeaning == BlankMeaning::NotApplicable && isBlank()) return true;
  return !notApplicable.empty() && TrimView(text) == TrimView(notApplicable);
}

bool TLoaderField::isBlank() { return TrimView(text).empty(); }

void TLoaderField::addValueLabel(const Text& value, const Text& label) {
  valueLabels += Trim(value);
  valueLabels += u' ';
  valueLabels += label;
  valueLabels += u'\t';
}

void TLoaderField::load(std::string_view bytes) { setAsStringChar(bytes, isValidUtf8(bytes)); }

void TLoaderField::clear() { setAsString({}); }

// ---- TSourceLoader ----

void TSourceLoader::selectField(TGenericField* field) {
  for (int i = 0; i < getFieldCount(); ++i) {
    if (getField(i) != field) continue;
    selected_.resize(static_cast<std::size_t>(getFieldCount()), false);
    selected_[static_cast<std::size_t>(i)] = true;
  }
}

bool TSourceLoader::wanted(int index) const {
  return selected_.empty() || (static_cast<std::size_t>(index) < selected_.size() && selected_[index]);
}

std::unique_ptr<TGenericField> TSourceLoader::createField(const Text& name, const Text& label, int type) {
  auto field = std::make_unique<TLoaderField>(this);
  field->name = name;
  field->label = label;
  field->type = type;
  return field;
}

bool TSourceLoader::fail(Text reason) {
  lastError_ = std::move(reason);
  return false;
}

void TSourceLoader::clearProblems() {
  lastError_.clear();
  badRecords_ = 0;
}

bool TSourceLoader::reportBadRecord(const Text& place, const Text& reason) {
  ++badRecords_;
  const Text report = getDataSourceName() + u": " + place + u": " + reason;
  if (OnError) OnError(report);
  if (!stopOnBadRecord_) return true;
  lastError_ = report;
  return false;
}

}  // namespace zpdb
