// Column loading with ancestor values handed down through the pointer files.
#include "zpdb/query/columns.hpp"

#include <algorithm>

#include "zpdb/core/type_tables.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"

namespace zpdb::query {

ColumnSource::ColumnSource(Database& database, TZpEntity* counted)
    : db_(database), counted_(Database::slotsOwner(counted)) {}
ColumnSource::~ColumnSource() = default;

bool ColumnSource::readable(TZpVariable* variable, Text& error) {
  // A LOOKUP variable has no value per element (its file is a list of labels
  // by compound code) and a DBASE one has no data file of this library.
  const int format = variable->getStorageFormat();
  if (format != dsLookup && format != dsDbase) return true;
  error = variable->getEntity()->getName() + u"." + variable->getName() + u" is stored as " +
          variable->getDataSetType() + u", which the query commands do not read";
  return false;
}

bool ColumnSource::accepts(TZpVariable* variable, Text& error) const {
  if (!readable(variable, error)) return false;
  TZpEntity* owner = Database::slotsOwner(variable->getEntity());
  // Accepted are variables whose slots owner is the counted entity, the root, or an ancestor of
  // the counted entity.
  if (owner == counted_ || owner->getParent() == nullptr || counted_->isAncestor(owner)) return true;
  error = variable->getEntity()->getName() + u"." + variable->getName() + u" is not a variable of " +
          counted_->getName() + u" or of an entity above it";
  return false;
}

bool ColumnSource::readOwn(TZpVariable* variable, SlotRange range, Column& out, Text& error) {
  if (!db_.openVariable(variable)) {
    error = db_.lastError();
    return false;
  }
  auto& reader = readers_[variable];
  // One reader per variable is created on first use and kept for the source's lifetime.
  if (!reader) reader = std::make_unique<ColumnReader>(*variable);
  out.variable = variable;
  out.isText = variable->isStringVariable();
  const auto n = static_cast<std::size_t>(range.size());
  out.states.resize(n);
  bool ok = true;
  if (out.isText) {
    out.texts.resize(n);
    // An empty range reads nothing and succeeds, leaving empty vectors.
    if (n > 0) ok = reader->readText(range.first, n, out.texts.data(), out.states.data());
  } else {
    out.numbers.resize(n);
    if (n > 0) ok = reader->read(range.first, n, out.numbers.data(), out.states.data());
  }
  if (!ok) error = variable->getName() + u": " + reader->lastError();
  return ok;
}

bool ColumnSource::load(TZpVariable* variable, SlotRange range, Column& out, Text& error) {
  if (loadValues(variable, range, out, error)) return true;
  // Any failure text is passed through `failureText` before it is returned.
  error = db_.failureText(error);
  return false;
}

bool ColumnSource::loadValues(TZpVariable* variable, SlotRange range, Column& out, Text& error) {
  if (!accepts(variable, error)) return false;
  TZpEntity* owner = Database::slotsOwner(variable->getEntity());
  if (owner == counted_) return readOwn(variable, range, out, error);
  // The ancestor slot lists are valid for one range only, so a different range empties the cache.
  if (slotsFor_.first != range.first || slotsFor_.last != range.last) {
    slots_.clear();
    slotsFor_ = range;
  }
  auto found = slots_.find(owner);
  if (found == slots_.end()) {
    std::vector<long long> slots;
    // For each counted element in the range, `ancestorSlots` gives the owner's slot. The list is
    // computed once per owner and range.
    if (!db_.ancestorSlots(owner, counted_, range, slots)) {
      error = db_.lastError();
      return false;
    }
    found = slots_.emplace(owner, std::move(slots)).first;
  }
  const std::vector<long long>& slots = found->second;
  if (slots.empty()) {
    out.variable = variable;
    out.isText = variable->isStringVariable();
    out.numbers.clear();
    out.texts.clear();
    out.states.clear();
    return true;
  }
  // One span, from the first to the last listed slot, is read into `scratch_`; each counted
  // element then copies its ancestor's value. With slots {4, 4, 5} the span 4..5 is read and the
  // output holds the values of 4, 4 and 5.
  const SlotRange own{slots.front(), slots.back()};
  if (!readOwn(variable, own, scratch_, error)) return false;
  const std::size_t n = slots.size();
  out.variable = variable;
  out.isText = scratch_.isText;
  out.states.resize(n);
  if (out.isText) out.texts.resize(n);
  else out.numbers.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(slots[i] - own.first);
    out.states[i] = scratch_.states[k];
    if (out.isText) out.texts[i] = scratch_.texts[k];
    else out.numbers[i] = scratch_.numbers[k];
  }
  return true;
}

// Strips leading zeros from an all-digit code: "003" gives "3" and "000" gives "0". Empty text, or
// text with any non-digit, gives empty text.
Text digitsAsNumber(const Text& code) {
  if (code.empty() || !std::all_of(code.begin(), code.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
    return {};
  const std::size_t first = code.find_first_not_of(u'0');
  return first == Text::npos ? Text(u"0") : code.substr(first);
}

}  // namespace zpdb::query
