// Area codes: element codes, compound codes along the entity path, selection
// of elements by code, labels by code and the list of all compound codes.
#include <algorithm>

#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/value_label.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/registry.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {
namespace {

// Integer value of a code for matching labels; `otherwise` when it is not a number.
long long codeNumber(const Text& code, long long otherwise) {
  // Example: "007" gives 7, while "A1" gives `otherwise`.
  long long value = 0;
  return TryToInteger(code, value) ? value : otherwise;
}

// Compound code and label codes that are not numbers never match each other.
constexpr long long kCompoundNotNumber = -1;
constexpr long long kLabelNotNumber = -2;

// Root code and slot: the root entity has exactly one element.
constexpr char16_t kRootCode[] = u"0";

}  // namespace

// Without a code variable, the slot number is the code, so slot 7 gives "7". Otherwise the
// variable is opened the first time its read buffer is empty, and the value at the slot is read.
bool TZpEntity::readCodeAt(long long slot, Text& code) {
  TZpVariable* variable = getCodeVariable();
  if (variable == nullptr) {
    code = ToString(slot);
    return true;
  }
  if (variable->getReadBufferSize() <= 0 && !variable->openVar()) return false;
  if (!variable->readCHR(slot)) return false;
  code = variable->getStringValue();
  return true;
}

// A failed read gives empty text.
Text TZpEntity::getAreaCodeFromSlot(long long slot) {
  Text code;
  return readCodeAt(slot, code) ? code : Text();
}

// Works like getAreaCodeFromSlot, but on the label variable. Without one, it gives the slot number
// as text.
Text TZpEntity::getAreaLabelFromSlot(long long slot) {
  TZpVariable* variable = getLabelVariable();
  if (variable == nullptr) return ToString(slot);
  if (variable->getReadBufferSize() <= 0 && !variable->openVar()) return {};
  if (!variable->readCHR(slot)) return {};
  return variable->getStringValue();
}

Text TZpEntity::getCode() {
  codes_.currentCode = getAreaCodeFromSlot(slots_.currentSlot);
  return codes_.currentCode;
}

// Unlike getCode, this reads no slot. It copies whatever the code variable's getStringValue
// returns at that moment.
void TZpEntity::moveCode() {
  codes_.currentCode =
      getCodeVariable() != nullptr ? getCodeVariable()->getStringValue() : ToString(slots_.currentSlot);
}

// Prepends each entity's current code from this entity up to the root, and the root adds nothing.
// Example: region "01" above district "003" gives "01003". Without a code variable here, it gives
// only the slot number.
Text TZpEntity::getCmpCode() {
  if (getCodeVariable() == nullptr) return ToString(slots_.currentSlot);
  Text compound;
  for (TZpEntity* e = this; e->getParent() != nullptr; e = e->getParent()) {
    e->moveCode();
    compound.insert(0, e->codes_.currentCode);
  }
  return compound;
}

void TZpEntity::setCmpCode() { codes_.compoundCode = getCmpCode(); }

// Splits the code from the right: the last `width` characters belong to this entity and the rest
// goes to the parent recursively. Example: width 3 and "01003" give "003" here and "01" to the
// parent. The length must equal compoundCodeLength, and the root accepts only empty text or "0".
bool TZpEntity::setCmpCode(const Text& code) {
  if (getParent() == nullptr) {
    if (!code.empty() && code != kRootCode) return false;
    codes_.compoundCode.clear();
    return true;
  }
  if (static_cast<long long>(code.size()) != codes_.compoundCodeLength) return false;
  const int width = getCodeVariable() != nullptr ? getCodeVariable()->getExternSize() : codes_.codeWidth;
  if (width < 0 || static_cast<std::size_t>(width) > code.size()) return false;
  const std::size_t split = code.size() - static_cast<std::size_t>(width);
  codes_.compoundCode = code;
  codes_.currentCode = code.substr(split);
  return getParent()->setCmpCode(code.substr(0, split));
}

void TZpEntity::selectRoot() {
  setStartSlot(1);
  setEndSlot(1);
  slots_.currentSlot = 1;
  codes_.currentCode = kRootCode;
}

// The scan over start to end slot is linear. currentCode keeps the requested code even when
// nothing matches.
bool TZpEntity::getSlotByCode(const Text& code) {
  if (code.empty()) return false;
  if (getParent() == nullptr) {
    selectRoot();
    return true;
  }
  codes_.currentCode = code;
  Text found;
  for (long long n = getStartSlot(); n <= getEndSlot(); ++n) {
    if (!readCodeAt(n, found)) return false;  // a read failure counts as no match
    if (found == code) {
      slots_.currentSlot = n;
      return true;
    }
  }
  return false;
}

// Positions the parent first, then derives this entity's range from the parent. Without a code of
// its own, it keeps the whole range under the parent's current slot, or a range from the parent's
// end and start slots when the parent has no code either. With a code, it narrows to the matching
// slot.
bool TZpEntity::getSlotSpecs() {
  if (getParent() == nullptr) {
    selectRoot();
    return true;
  }
  TZpEntity* parent = buscaNoVirtual(false);
  if (parent == this || !parent->getSlotSpecs()) return false;
  if (codes_.currentCode.empty()) {
    if (parent->codes_.currentCode.empty()) return getStartEndSlot(parent->getEndSlot(), parent->getStartSlot());
    return getStartEndSlot(parent->getCurrentSlot());
  }
  return getStartEndSlot(parent->getCurrentSlot()) && getSlotByCode(codes_.currentCode);
}

// Resolves the parent from the leading part of the code, then searches this entity's range under
// the parent's slot. Any failure leaves currentSlot at -1. Unlike setCmpCode, the root accepts
// only empty text here, and no total length is checked, only that the code is at least codeWidth
// long.
long long TZpEntity::getSlotNumberFromCmpCode(const Text& code) {
  slots_.currentSlot = -1;
  if (getParent() == nullptr) {
    if (!code.empty()) return -1;
    slots_.currentSlot = 1;  // the children search under the root's single element
    return 1;
  }
  const TZpVariable* variable = getCodeVariable();
  if (variable == nullptr || variable->getVarTypeIndex() != vtString) return -1;
  if (codes_.codeWidth < 0 || code.size() < static_cast<std::size_t>(codes_.codeWidth)) return -1;
  const std::size_t split = code.size() - static_cast<std::size_t>(codes_.codeWidth);
  codes_.compoundCode = code;
  codes_.currentCode = code.substr(split);
  if (getParent()->getSlotNumberFromCmpCode(code.substr(0, split)) < 1) return -1;
  if (!getStartEndSlot(getParent()->getCurrentSlot())) return -1;
  const Text wanted = codes_.currentCode;
  Text found;
  for (long long n = getStartSlot(); n <= getEndSlot(); ++n) {
    if (!readCodeAt(n, found)) break;
    if (found == wanted) {
      slots_.currentSlot = n;
      return n;
    }
  }
  slots_.currentSlot = -1;
  return -1;
}

Text TZpEntity::getAreaLabelFromCmpCode(const Text& code) {
  TZpVariable* label = getLabelVariable();
  // There are three routes. A label variable not stored as a lookup goes through the slot. A
  // lookup label looks up the compound code itself. Without a label variable, the code variable's
  // value labels are matched by numeric value, so "007" matches a label code "7".
  if (label != nullptr && label->getStorageFormat() != dsLookup) {
    const long long slot = getSlotNumberFromCmpCode(code);
    return slot < 1 ? Text() : getAreaLabelFromSlot(slot);
  }
  if (label != nullptr) {
    if (label->getLookupList() == nullptr && !label->openVar()) return {};
    label->readLookUp(code);
    return label->getStringValue();
  }
  TZpVariable* codeVariable = getCodeVariable();
  if (codeVariable == nullptr) return {};
  const TZpList* labels = codeVariable->getValueLabels();
  if (labels == nullptr) return {};
  const long long wanted = codeNumber(code, kCompoundNotNumber);
  for (const TZpBaseObject* object : *labels) {
    const auto* entry = static_cast<const TZpValueLabel*>(object);
    if (codeNumber(entry->code, kLabelNotNumber) == wanted) return entry->label;
  }
  return {};
}

// Positions the element chosen by code, then visits every entity below this one in pre-order.
// Clearing each entity's code lets getSlotSpecs give its full range under the chosen element.
// Example: slots 5 to 9 write "DIST=5\r\n", and virtual entities are skipped.
Text TZpEntity::getAllPopulationText(const Text& code) {
  Text text;
  if (!setCmpCode(code)) return text;
  for (TZpEntity* e = getFirstChild(); e != nullptr; e = e->preOrderNext(this)) {
    e->codes_.currentCode.clear();
    if (e->getSlotSpecs() && !e->getIsVirtual())
      text += e->getName() + u"=" + ToString(e->getEndSlot() - e->getStartSlot() + 1) + u"\r\n";
  }
  return text;
}

void TZpEntity::deleteEntityCodesTree() {
  codes_.entityCodes.clear();
  codes_.codeCounter = 0;
}

// key is a decimal index into entityCodes. Text that is not a number, or an index out of range,
// gives empty text.
Text TZpEntity::getEntityCode(const Text& key) const {
  long long index = -1;
  if (!TryToInteger(key, index) || index < 0 || index >= static_cast<long long>(codes_.entityCodes.size()))
    return {};
  return codes_.entityCodes[static_cast<std::size_t>(index)];
}

// Only buffers not yet allocated are allocated, sized from the variable's read buffer size.
void TZpEntity::cleanBufferCharEntityCodes(const std::vector<TZpEntity*>& path) {
  for (TZpEntity* e : path) {
    TZpVariable* variable = e->getCodeVariable();
    if (variable != nullptr && !variable->isBufferAllocated())
      variable->allocBuffer(variable->getReadBufferSize() + 3);
  }
}

int TZpEntity::generateEntityCodes() {
  codes_.entityCodes.clear();
  // The root has the single code "0", and the width returned for it is 1.
  if (getParent() == nullptr) {
    codes_.entityCodes.emplace_back(kRootCode);
    codes_.codeCounter = 1;
    return 1;
  }
  // The path runs top level first and leaves out the root. The returned width is the sum of the
  // codeWidth of its entities.
  std::vector<TZpEntity*> path;  // top level first
  int width = 0;
  for (TZpEntity* e = this; e->getParent() != nullptr; e = e->getParent()) {
    path.insert(path.begin(), e);
    width += e->codes_.codeWidth;
  }
  codes_.codeCounter = 0;
  cleanBufferCharEntityCodes(path);
  // Every entity of the path enumerates all of its elements under the
  // element chosen above it, so no code selected earlier may narrow it.
  for (TZpEntity* e : path) e->codes_.currentCode.clear();
  establishCompoundCode(path, 0, getName(), codes_.entityCodes, Text(), Text());
  return width;
}

// Walks depth first down the path. Each level selects the element chosen one level up and
// enumerates the elements beneath it, and the target level appends prefix plus its code. Example:
// regions "1" and "2", each holding districts "01" and "02", give "101", "102", "201", "202".
// codeCounter counts on the entity this was called on.
void TZpEntity::establishCompoundCode(const std::vector<TZpEntity*>& path, int level, const Text& target,
                                      std::vector<Text>& codes, const Text& prefix, const Text& parentCode) {
  if (level < 0 || static_cast<std::size_t>(level) >= path.size()) return;
  TZpEntity* e = path[static_cast<std::size_t>(level)];
  // Setting the parent's current code to the element above makes getSlotSpecs narrow this level to
  // that element's children. At level 0, parentCode is empty.
  if (e->getParent() != nullptr) e->getParent()->codes_.currentCode = parentCode;
  // All elements under the parent's element: a code left here by the level
  // below (for the previous parent element) must not narrow the range.
  e->codes_.currentCode.clear();
  if (!e->getSlotSpecs()) return;
  const long long first = e->getStartSlot();
  const long long last = e->getEndSlot();
  // The target is matched by name, so enumeration stops at the first level whose entity has that
  // name.
  const bool isTarget = e->getName() == target;
  for (long long n = first; n <= last; ++n) {
    const Text code = e->getAreaCodeFromSlot(n);
    const Text compound = prefix + code;
    if (!isTarget) {
      establishCompoundCode(path, level + 1, target, codes, compound, code);
    } else {
      codes.push_back(compound);
      ++codes_.codeCounter;
    }
  }
}

Text TZpEntity::prepareEntityName(int mode) const {
  // clFromSettings is resolved from the registry setting. An empty label gives only the name in
  // every mode.
  if (mode == clFromSettings) mode = RcfX().tablePresentation.codesAndLabels ? clLabelOnly : clNameAndLabel;
  if (!getLabel().empty() && mode != clNameOnly) {
    if (mode == clLabelOnly) return getLabel();
    return getName() + u" " + PutInParenthesis(getLabel());
  }
  return getName();
}

// Example: tags 2, 5 and -1 give 6. With no tag of 0 or more, the result is 0.
int TZpEntity::generateLastTag() const {
  int last = -1;
  for (const TZpBaseObject* object : getVariables()) {
    const int tag = static_cast<const TZpVariable*>(object)->getTag();
    if (tag >= 0) last = std::max(last, tag);
  }
  return last + 1;
}

}  // namespace zpdb
