// TZpRecord: the record-type tree, items, keys and the dictionary-file form.
#include "zpdb/source/record.hpp"

#include "label_io.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/messages.hpp"

namespace zpdb {

namespace {

// kSection and the two error numbers tag errors raised through ZpErrorManager. Error 1 comes from
// keyOf when a key-field slot is null, and error 2 from insertChild when `before` is not in this
// record's child chain.
constexpr const char* kSection = "ZpRecord";
constexpr int kErrorKeyAccess = 1;
constexpr int kErrorNotAChild = 2;
// Limits of a record tree read from a dictionary file (counts are stored as
// short integers; a tree nests a few levels).
constexpr int kMaxStoredCount = 32767;
// kMaxRecordDepth bounds the recursion between readChain and readBody. A child chain is read only
// while depth + 1 < 256, so a tree nested 256 levels deep fails to load instead of recursing
// further.
constexpr int kMaxRecordDepth = 256;

constexpr TextView kCommonAlias = u"Common";
constexpr TextView kCommonName = u"COMMON";

// A lookup for "Common" also matches a record named "COMMON". Every other name must match exactly,
// case included.
bool nameMatches(const TZpRecord& record, TextView name) {
  return record.name == name || (name == kCommonAlias && record.name == kCommonName);
}

}  // namespace

TZpRecord::TZpRecord() = default;

TZpRecord::TZpRecord(Text name, Text label, Text value)
    : name(std::move(name)), label(std::move(label)), value(std::move(value)) {}

// Each sibling released here has already had its brother_ moved out, so its own destructor loop
// finds nothing to do. Children are still released through firstChild_ as each record is
// destroyed.
TZpRecord::~TZpRecord() {
  // Later siblings are released one at a time so a long chain does not nest destructor calls.
  std::unique_ptr<TZpRecord> next = std::move(brother_);
  while (next) {
    std::unique_ptr<TZpRecord> after = std::move(next->brother_);
    next.reset();
    next = std::move(after);
  }
}

// ---- tree ----

TZpRecord* TZpRecord::addChild(std::unique_ptr<TZpRecord> r) {
  // Appends r as the last child. When children exist, addBrother on the first child walks to the
  // end of the chain and gives r that child's parent_, which is this record. A null r is ignored,
  // and the returned pointer does not own the record.
  if (!r) return nullptr;
  if (firstChild_) return firstChild_->addBrother(std::move(r));
  r->parent_ = this;
  firstChild_ = std::move(r);
  return firstChild_.get();
}

// The walk to the chain's end is linear in the number of siblings. r takes this record's parent_,
// so a brother of a parentless record also gets a null parent.
TZpRecord* TZpRecord::addBrother(std::unique_ptr<TZpRecord> r) {
  if (!r) return nullptr;
  TZpRecord* last = this;
  while (last->brother_) last = last->brother_.get();
  r->parent_ = parent_;
  last->brother_ = std::move(r);
  return last->brother_.get();
}

TZpRecord* TZpRecord::insertChild(std::unique_ptr<TZpRecord> r, TZpRecord* before) {
  if (!r) return nullptr;
  if (before == nullptr) return addChild(std::move(r));
  // The walk moves over the owning links, not the records, so r can be spliced in place. r takes
  // over `before` and the rest of the chain as its brother, and the link that held `before` then
  // owns r. For example, with children A, B, C and before = B, the result is A, r, B, C.
  std::unique_ptr<TZpRecord>* link = &firstChild_;
  while (*link && link->get() != before) link = &(*link)->brother_;
  if (!*link)
    throw ZpErrorManager(kSection, kErrorNotAChild, before->name, u"Record [%1] is not a child of this record");
  r->parent_ = this;
  r->brother_ = std::move(*link);
  *link = std::move(r);
  return link->get();
}

std::unique_ptr<TZpRecord> TZpRecord::deleteChild(TextView childName, bool free) {
  // retrieveRecord searches this record itself, its whole subtree and its later siblings, not only
  // the direct children. A match that is not a direct child is left where it is, and the call
  // returns null.
  const TZpRecord* found = retrieveRecord(childName);
  if (found == nullptr) return nullptr;
  std::unique_ptr<TZpRecord>* link = &firstChild_;
  while (*link && link->get() != found) link = &(*link)->brother_;
  if (!*link) return nullptr;
  std::unique_ptr<TZpRecord> detached = std::move(*link);
  *link = std::move(detached->brother_);
  detached->parent_ = nullptr;
  // With free set, the detached record is destroyed when `detached` goes out of scope, and null is
  // returned.
  if (free) return nullptr;
  return detached;
}

// Returns the pre-order successor: the first child if there is one, else the brother of the
// nearest record on the way up that has one. The climb stops on reaching `boundary`. From A under
// root R, with A holding child A1 and B as A's brother, and boundary R, the walk visits A, A1, B
// and then gets null.
TZpRecord* TZpRecord::nextInForest(const TZpRecord* record, const TZpRecord* boundary) {
  if (record->firstChild_) return record->firstChild_.get();
  for (const TZpRecord* climb = record; climb != nullptr && climb != boundary; climb = climb->parent_)
    if (climb->brother_) return climb->brother_.get();
  return nullptr;
}

TZpRecord* TZpRecord::retrieveRecord(TextView wanted) {
  // Pre-order over this record's subtree and then its later siblings' subtrees.
  for (TZpRecord* record = this; record != nullptr; record = nextInForest(record, parent_))
    if (nameMatches(*record, wanted)) return record;
  return nullptr;
}

// No boundary applies here, so the walk continues through the later siblings of ancestors until
// the whole tree is exhausted.
TZpRecord* TZpRecord::preOrderNext() const {
  if (firstChild_) return firstChild_.get();
  return preOrderNextBrother();
}

TZpRecord* TZpRecord::preOrderNextBrother() const {
  for (const TZpRecord* record = this; record != nullptr; record = record->parent_)
    if (record->brother_) return record->brother_.get();
  return nullptr;
}

// Example: name "HH" with label "Household" gives "HH (Household)". An empty label gives just
// "HH".
Text TZpRecord::nodeCaption() const { return label.empty() ? name : name + u" (" + label + u")"; }

// ---- items and keys ----

void TZpRecord::addRecordReferenceToList(std::unique_ptr<TZpRecordReference> ref) {
  if (ref) items.Add(std::move(ref));
}

bool TZpRecord::removeRecordReferenceFromList(TZpRecordReference* ref) { return items.Remove(ref) >= 0; }

TZpRecordReference* TZpRecord::getItem(int index) const {
  if (index < 0 || index >= items.Count()) return nullptr;
  return items.at<TZpRecordReference>(index);
}

// The search is linear and the first match wins. Items that reference a record have a null field
// and are skipped. Every entry of items is cast to TZpRecordReference, which is the only type
// addRecordReferenceToList and readItems add.
TZpSourceField* TZpRecord::getField(TextView fieldName) const {
  for (const TZpBaseObject* item : items) {
    const auto* ref = static_cast<const TZpRecordReference*>(item);
    if (ref->field != nullptr && ref->field->name == fieldName) return ref->field;
  }
  return nullptr;
}

// Concatenates, in order, the first `count` key fields as each cuts itself from line. A null
// key-field slot throws, with a parent-key or key message chosen by parentKey. Example: fields
// giving "01" and "005" produce "01005".
Text TZpRecord::keyOf(TextView line, std::size_t count, bool parentKey) const {
  Text key;
  for (std::size_t i = 0; i < count; ++i) {
    TZpSourceField* field = keyFields[i];
    if (field == nullptr) {
      const Text message =
          parentKey ? MLDBGetMessage("Record.GetParentKeyValue.Msg1", u"Error accessing parent record key [%1]", name)
                    : MLDBGetMessage("Record.GetKeyValue.Msg1", u"Error accessing record key [%1]", name);
      throw ZpErrorManager(kSection, kErrorKeyAccess, message, u"[%1]");
    }
    key += field->getStringValue(line);
  }
  return key;
}

Text TZpRecord::getKeyValue(TextView line) const { return keyOf(line, keyFields.size(), false); }

Text TZpRecord::getParentKeyValue(TextView line) const {
  // The parent key is the record key without its last field. Three key fields use the first two,
  // and one or zero key fields give empty text.
  if (keyFields.size() <= 1) return {};
  return keyOf(line, keyFields.size() - 1, true);
}

// ---- dictionary file ----

// One record in the stream: name, label, value, flagA, flagB, minNumber,
// maxNumber, maxSize, extra1..3, extraText, the item count and items, the
// key-field count and names, then the first child's name and record (or an
// empty name) and the next sibling's name and record (or an empty name).
// Nothing lies between maxNumber and maxSize: older readers expected an unused
// text there that no writer ever wrote, so the reader follows the writer.
bool TZpRecord::serializeOutBody(File& handle) const {
  using namespace label_io;
  // The order of these fields must match readBody exactly. The first failed write stops the method
  // and leaves partial output in the file.
  if (!writeText(handle, name) || !writeText(handle, label) || !writeText(handle, value) ||
      !writeFlag(handle, flagA) || !writeFlag(handle, flagB) || !writeInt(handle, minNumber) ||
      !writeInt(handle, maxNumber) || !writeInt(handle, maxSize) || !writeInt(handle, extra1) ||
      !writeInt(handle, extra2) || !writeInt(handle, extra3) || !writeText(handle, extraText))
    return false;
  if (!writeInt(handle, items.Count())) return false;
  for (const TZpBaseObject* item : items)
    if (!static_cast<const TZpRecordReference*>(item)->serializeOut(handle)) return false;
  if (!writeInt(handle, static_cast<int>(keyFields.size()))) return false;
  // A null key field makes the whole write fail after the earlier parts have already been written.
  for (const TZpSourceField* field : keyFields)
    if (field == nullptr || !writeText(handle, field->name)) return false;
  // An empty name means no children. Otherwise the child's name is written and then the child's
  // chain, whose body writes the name again. The reader only checks the announced name for
  // emptiness.
  if (!firstChild_) return writeText(handle, Text());
  return writeText(handle, firstChild_->name) && firstChild_->serializeOut(handle);
}

bool TZpRecord::serializeOut(File& handle) const {
  // Siblings follow one another in the stream; each is announced by its name.
  for (const TZpRecord* record = this; record != nullptr; record = record->brother_.get()) {
    if (!record->serializeOutBody(handle)) return false;
    // After each body comes the next sibling's name, or an empty text after the last one.
    // readChain depends on that empty name to end a chain.
    if (!label_io::writeText(handle, record->brother_ ? record->brother_->name : Text())) return false;
  }
  return true;
}

// Reads record trees in the forms serializeOut writes (and the older form).
struct RecordTreeReader {
  File& handle;
  TZpDataProvider* provider;
  bool legacy;
  // records counts every body read by one reader across the whole tree. kMaxStoredCount therefore
  // caps the total number of records, not the length of one chain.
  int records = 0;

  // Reads `first` and the siblings that follow it in the stream.
  bool readChain(TZpRecord& first, int depth) {
    // In legacy mode the announced brother or child is created and linked but left unread, and
    // reading returns at that point.
    TZpRecord* current = &first;
    for (;;) {
      if (++records > kMaxStoredCount) return false;
      if (!readBody(*current, depth)) return false;
      Text brotherName;
      if (!label_io::readText(handle, brotherName)) return false;
      // An empty name ends the chain. Any brother_ left from earlier contents of the record is
      // released.
      if (brotherName.empty()) {
        current->brother_.reset();
        return true;
      }
      auto brother = std::make_unique<TZpRecord>();
      // The brother is linked before its body is read. If that read fails, the partly read record
      // stays attached to the tree built so far.
      brother->parent_ = current->parent_;
      TZpRecord* next = brother.get();
      current->brother_ = std::move(brother);
      if (legacy) return true;
      current = next;
    }
  }

  bool readBody(TZpRecord& record, int depth) {
    using namespace label_io;
    if (!readText(handle, record.name) || !readText(handle, record.label) || !readText(handle, record.value) ||
        !readFlag(handle, record.flagA) || !readFlag(handle, record.flagB) || !readInt(handle, record.minNumber) ||
        !readInt(handle, record.maxNumber) || !readInt(handle, record.maxSize) || !readInt(handle, record.extra1) ||
        !readInt(handle, record.extra2) || !readInt(handle, record.extra3) || !readText(handle, record.extraText))
      return false;
    if (!readItems(record) || !readKeyFields(record)) return false;
    Text childName;
    if (!readText(handle, childName)) return false;
    // Existing children are discarded first. The announced name only decides whether a child
    // follows, because the child's body reads its own name again.
    record.firstChild_.reset();
    if (childName.empty()) return true;
    auto child = std::make_unique<TZpRecord>();
    child->parent_ = &record;
    TZpRecord& created = *child;
    record.firstChild_ = std::move(child);
    if (legacy) return true;
    // Example: readChain starts at depth 0, and a record at depth 255 cannot read children because
    // 256 < 256 is false.
    return depth + 1 < kMaxRecordDepth && readChain(created, depth + 1);
  }

  bool readItems(TZpRecord& record) {
    int count = 0;
    // A count above kMaxStoredCount fails. A negative count reads no items and succeeds.
    if (!label_io::readInt(handle, count) || count > kMaxStoredCount) return false;
    record.items.Clear();
    for (int i = 0; i < count; ++i) {
      auto ref = std::make_unique<TZpRecordReference>();
      // The legacy form reads names only. The provider form also looks up the item's field name
      // through provider.
      const bool read = legacy ? ref->serializeIn(handle) : ref->serializeIn(provider, handle);
      if (!read) return false;
      record.items.Add(std::move(ref));
    }
    return true;
  }

  bool readKeyFields(TZpRecord& record) {
    int count = 0;
    if (!label_io::readInt(handle, count) || count > kMaxStoredCount) return false;
    record.keyFields.clear();
    // The legacy form accepts only a zero key count. Otherwise every key name must resolve through
    // provider, or the whole read fails. A null provider fails only once a name has to be
    // resolved.
    if (legacy) return count == 0;
    for (int i = 0; i < count; ++i) {
      Text fieldName;
      if (!label_io::readText(handle, fieldName) || provider == nullptr) return false;
      TZpSourceField* field = provider->getField(fieldName);
      if (field == nullptr) return false;
      record.keyFields.push_back(field);
    }
    return true;
  }
};

// Reads into this record as the first of its sibling chain, starting at depth 0 with a fresh
// record counter.
bool TZpRecord::serializeIn(TZpDataProvider* provider, File& handle) {
  RecordTreeReader reader{handle, provider, false};
  return reader.readChain(*this, 0);
}

bool TZpRecord::serializeInXXX(File& handle) {
  RecordTreeReader reader{handle, nullptr, true};
  return reader.readChain(*this, 0);
}

// Covers this record's subtree and its later siblings and their subtrees. The first item that
// fails to resolve stops the walk, and items resolved before it keep their new references.
bool TZpRecord::resolveReferences(TZpDataProvider* provider) {
  for (TZpRecord* record = this; record != nullptr; record = nextInForest(record, parent_))
    for (TZpBaseObject* item : record->items)
      if (!static_cast<TZpRecordReference*>(item)->setReferences(provider)) return false;
  return true;
}

}  // namespace zpdb
