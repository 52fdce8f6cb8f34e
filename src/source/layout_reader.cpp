// Reading a whole layout description file into a data provider.
#include "zpdb/source/layout_reader.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "layout_format.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/record.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/sectioned_file.hpp"

namespace zpdb {

namespace {

// Index value meaning "no record". It is used for both parent and brother links, and as the root's
// slot in linkRecords' loop over parents.
constexpr int kNoParent = -1;

// A record section held between reading and linking. entry keeps the raw parent and brother names;
// parent and brother hold 0-based indices into records_ once readRecords' second pass resolves
// them. record is moved into the tree by linkRecords, leaving it empty.
struct PendingRecord {
  Text section;
  layout::RecordEntry entry;
  std::unique_ptr<TZpRecord> record;
  int parent = kNoParent;
  int brother = kNoParent;
};

class LayoutReader {
 public:
  // Both file and errorText are held by reference, so they must outlive the reader.
  LayoutReader(const TDerozev& file, Text& errorText) : file_(file), errorText_(errorText) {}

  // Order matters: General first, then fields, then records (record keys are looked up among the
  // fields already added), then linking. Any failure sets errorText, drops the partial provider
  // and returns null.
  std::unique_ptr<TZpDataProvider> read() {
    const TDerozevStringList* generalSection = file_.getSection(layout::kGeneralSection);
    if (generalSection == nullptr)
      return fail(MLDBGetMessage("LayoutFile.Read.NoGeneral", u"Section [%1] is missing in layout file [%2]",
                                 Text(layout::kGeneralSection), file_.getFileName()));
    const layout::GeneralEntry general = layout::readGeneral(*generalSection);
    provider_ = std::make_unique<TZpDataProvider>();
    provider_->setDataProviderType(general.dataSetType);
    provider_->setRecordTypeStart(general.recordTypeStart);
    provider_->setRecordTypeSize(general.recordTypeSize);
    // Several record types are told apart by the code at this position; without it no line has a type.
    if (provider_->getDataProviderTypeIndex() == dpAsciiM && general.records > 0 &&
        (general.recordTypeStart == 0 || general.recordTypeSize == 0))
      return fail(MLDBGetMessage("LayoutFile.Read.NoRecordTypePosition",
                                 u"Section [%1] does not give the record-type position (RecTypeStart, RecTypeSize)",
                                 Text(layout::kGeneralSection)));
    provider_->setLayoutFileName(file_.getFileName());
    // No more fields or records can be declared than the file has sections.
    const int sections = file_.getSectionCount();
    // Counts from General are clamped. For example, Fields=1000 in a file of 20 sections tries at
    // most Field1..Field20.
    if (!readFields(std::min(general.fields, sections)) || !readRecords(std::min(general.records, sections)) ||
        !linkRecords())
      return nullptr;
    // A freshly read provider matches its file, so it starts clean.
    provider_->setDirty(false);
    return std::move(provider_);
  }

 private:
  // Adapter so read() can report an error and return in one statement.
  std::unique_ptr<TZpDataProvider> fail(Text message) {
    error(std::move(message));
    return nullptr;
  }

  // Discards the partly built provider so no half-read provider is returned, and yields false for
  // the && / || chains in the callers.
  bool error(Text message) {
    errorText_ = std::move(message);
    provider_.reset();
    return false;
  }

  // Sections Field1..Field<count> are imported in order. The first non-empty data set id seen
  // becomes the provider's id.
  bool readFields(int count) {
    for (int i = 1; i <= count; ++i) {
      auto field = std::make_unique<TZpSourceField>();
      if (!field->import(&file_, i)) return error(field->errorText);
      if (provider_->getDataProviderId().empty() && !field->dataSetId.empty())
        provider_->setDataProviderId(field->dataSetId);
      provider_->addField(std::move(field));
    }
    return true;
  }

  // Two passes. The first imports each record, maps its name to its 0-based index and resolves key
  // fields. The second resolves parent and brother names only after every name is known, so a
  // section may name a record declared later.
  bool readRecords(int count) {
    std::map<Text, int> byName;
    for (int i = 1; i <= count; ++i) {
      PendingRecord pending;
      pending.section = layout::recordSectionName(i);
      pending.record = std::make_unique<TZpRecord>();
      if (!pending.record->import(&file_, i)) return error(pending.record->errorText);
      // The same section is also read as a plain entry for the parent, brother and key names used
      // below.
      pending.entry = layout::readRecord(*file_.getSection(pending.section));
      // Records are numbered from 0 while sections are numbered from 1: Record1 gets number 0.
      pending.record->number = i - 1;
      // Names must be unique, since parent and brother links are resolved by name.
      if (!byName.emplace(pending.record->name, i - 1).second)
        return error(MLDBGetMessage("LayoutFile.Read.DuplicateRecord", u"Record [%1] of section [%2] is declared twice",
                                    pending.record->name, pending.section));
      // Key entries are reported as FieldKey0, FieldKey1…, matching their position k. An empty or
      // unknown field name fails the whole read.
      for (std::size_t k = 0; k < pending.entry.keyFields.size(); ++k) {
        const Text& keyName = pending.entry.keyFields[k];
        if (keyName.empty())
          return error(MLDBGetMessage("LayoutFile.Read.NoKeyName", u"Entry [%1] of section [%2] is missing or empty",
                                      layout::fieldKeyName(static_cast<long long>(k)), pending.section));
        TZpSourceField* key = provider_->getField(keyName);
        if (key == nullptr)
          return error(MLDBGetMessage("LayoutFile.Read.NoKeyField", u"Key field [%1] of section [%2] does not exist",
                                      keyName, pending.section));
        pending.record->keyFields.push_back(key);
      }
      records_.push_back(std::move(pending));
    }
    // Second pass: every record name is now in byName.
    for (PendingRecord& pending : records_) {
      if (!resolveName(byName, pending.entry.parentRecord, pending.parent))
        return error(MLDBGetMessage("LayoutFile.Read.NoParent", u"Parent record [%1] of section [%2] does not exist",
                                    pending.entry.parentRecord, pending.section));
      if (!resolveName(byName, pending.entry.brotherRecord, pending.brother))
        return error(MLDBGetMessage("LayoutFile.Read.NoBrother", u"Brother record [%1] of section [%2] does not exist",
                                    pending.entry.brotherRecord, pending.section));
    }
    return true;
  }

  // Always resets index first. An empty name means no link and succeeds; a name absent from byName
  // fails.
  static bool resolveName(const std::map<Text, int>& byName, const Text& wanted, int& index) {
    index = kNoParent;
    if (wanted.empty()) return true;
    const auto found = byName.find(wanted);
    if (found == byName.end()) return false;
    index = found->second;
    return true;
  }

  // Rejects parent cycles first, then attaches each parent's children in brother order. Top-level
  // records go under a new root record.
  bool linkRecords() {
    const int count = static_cast<int>(records_.size());
    // Every parent chain must reach the top within as many steps as there are records.
    for (const PendingRecord& pending : records_) {
      // A chain longer than the record count must revisit a record. With A's parent B and B's
      // parent A (count 2), from A: B is step 1, A is step 2, B is step 3 > 2, so the cycle is
      // reported.
      int steps = 0;
      for (int up = pending.parent; up != kNoParent; up = records_[static_cast<std::size_t>(up)].parent)
        if (++steps > count)
          return error(MLDBGetMessage("LayoutFile.Read.ParentCycle", u"Record [%1] of section [%2] is its own ancestor",
                                      pending.record->name, pending.section));
    }
    // The root has no section of its own; it only holds the top-level records.
    auto root = std::make_unique<TZpRecord>();
    std::vector<TZpRecord*> objects;
    // Raw pointers are taken before any move. A record already handed to its own parent can then
    // still receive children through objects.
    for (PendingRecord& pending : records_) objects.push_back(pending.record.get());
    // Children of each parent (kNoParent: the root) in brother order.
    for (int parent = kNoParent; parent < count; ++parent) {
      std::vector<int> order;
      if (!siblingOrder(parent, order)) return false;
      TZpRecord* target = parent == kNoParent ? root.get() : objects[static_cast<std::size_t>(parent)];
      for (const int child : order) target->addChild(std::move(records_[static_cast<std::size_t>(child)].record));
    }
    provider_->setRootRecord(std::move(root));
    return true;
  }

  // The children of `parent` in section order, rearranged so that each record
  // with a "BrotherRecord" is directly followed by that brother.
  bool siblingOrder(int parent, std::vector<int>& order) {
    // predecessors[j] counts the siblings naming j as their brother. A brother with a different
    // parent, or named by two siblings, fails.
    std::vector<int> children;
    std::vector<int> predecessors(records_.size(), 0);
    for (int i = 0; i < static_cast<int>(records_.size()); ++i) {
      const PendingRecord& pending = records_[static_cast<std::size_t>(i)];
      if (pending.parent != parent) continue;
      children.push_back(i);
      if (pending.brother == kNoParent) continue;
      const PendingRecord& brother = records_[static_cast<std::size_t>(pending.brother)];
      if (brother.parent != parent || ++predecessors[static_cast<std::size_t>(pending.brother)] > 1)
        return error(MLDBGetMessage("LayoutFile.Read.BadBrother",
                                    u"Brother record [%1] of section [%2] does not fit the record tree",
                                    pending.entry.brotherRecord, pending.section));
    }
    // Chains start at siblings nobody names as brother. Example: children 0, 1, 2 with 0's brother
    // 2 give heads 0 and 1 and the order 0, 2, 1.
    for (const int head : children) {
      if (predecessors[static_cast<std::size_t>(head)] != 0) continue;
      for (int next = head; next != kNoParent; next = records_[static_cast<std::size_t>(next)].brother)
        order.push_back(next);
    }
    // A brother cycle has no head, so its members never enter order. For example, 0→1 and 1→0
    // leave order empty while children has 2 entries.
    if (order.size() != children.size()) {
      const PendingRecord& first = records_[static_cast<std::size_t>(children.front())];
      return error(MLDBGetMessage("LayoutFile.Read.BadBrother",
                                  u"Brother record [%1] of section [%2] does not fit the record tree",
                                  first.entry.brotherRecord, first.section));
    }
    return true;
  }

  const TDerozev& file_;
  Text& errorText_;
  std::unique_ptr<TZpDataProvider> provider_;
  std::vector<PendingRecord> records_;
};

}  // namespace

// errorText is cleared first, so it stays empty exactly when a provider is returned.
std::unique_ptr<TZpDataProvider> readLayoutProvider(const TDerozev& file, Text& errorText) {
  errorText.clear();
  return LayoutReader(file, errorText).read();
}

// When opening fails and the file gives no message of its own, a generic one naming the file is
// used.
std::unique_ptr<TZpDataProvider> readLayoutProvider(const Text& fileName, Text& errorText) {
  TDerozev file;
  if (!file.openFile(fileName)) {
    errorText = file.getErrorMessage();
    if (errorText.empty())
      errorText = MLDBGetMessage("LayoutFile.Read.CannotOpen", u"Unable to open layout file [%1]", fileName);
    return nullptr;
  }
  return readLayoutProvider(file, errorText);
}

}  // namespace zpdb
