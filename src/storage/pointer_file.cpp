// Pointer files of an entity: sequential and random reading of the entries,
// slot ranges under parent elements, and populations.
#include <algorithm>
#include <cstring>
#include <limits>

#include "storage_common.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/storage/block_file.hpp"
#include "zpdb/storage/pointer_index.hpp"

namespace zpdb {

// Reads an entity's pointer file, a run of 4-byte entries counted from 1, through a cached block
// of up to kPointerBlockCapacity ints that holds entries pointerBlockFirst through
// pointerBlockLast. openPtr opens a handle and empties the cache, and readPtr seeks and reads
// through that handle. getOneSlot and getStartEndSlot refill the cache through loadPointerBlock,
// which reads by path and needs no open handle. Under parent slot s, an entity's elements run from
// entry s plus 1 to entry s + 1. getAllPopulation narrows each entity's range to its parent's
// range in pre-order from the root, and the code overloads sum such ranges over an entity's
// subtree.
void TZpEntity::FileCloser::operator()(File* file) const { delete file; }

namespace {

// Entries per read: the entity's setting, kept inside the block.
int entriesPerRead(int setting) {
  // Keeps each read inside the block: a setting of 0 reads 1 entry, and a setting above
  // kPointerBlockCapacity reads only the capacity.
  return std::clamp(setting, 1, TZpEntity::kPointerBlockCapacity);
}

// Follows getParent until it is null; an entity without a parent is its own root.
TZpEntity* rootOf(TZpEntity* entity) {
  while (entity->getParent() != nullptr) entity = entity->getParent();
  return entity;
}

// The entity whose range the elements of `entity` are counted under.
TZpEntity* rangeParent(TZpEntity* entity) {
  TZpEntity* parent = entity->getParent();
  // A virtual parent is swapped for buscaNoVirtual(true)'s result, because a virtual entity holds
  // no range of its own; a null parent stays null.
  if (parent != nullptr && parent->getIsVirtual()) parent = parent->buscaNoVirtual(true);
  return parent;
}

}  // namespace

int* TZpEntity::pointerBlock() {
  // Allocated on first use and freed by closePtr and initializeEntity, so the next call allocates
  // a new block.
  if (!slots_.pointerBlock)
    slots_.pointerBlock = std::make_unique<int[]>(static_cast<std::size_t>(kPointerBlockCapacity));  // zeroed
  return slots_.pointerBlock.get();
}

void TZpEntity::initializeEntity() {
  slots_.elementCount = 0;
  setEndSlot(0);
  setStartSlot(0);
  slots_.pointerBlockFirst = 0;
  slots_.pointerBlockLast = 0;
  slots_.currentSlot = 0;
  setPointerBlockEntries(kDefaultPointerBlockEntries);
  slots_.pointerBlock.reset();
  slots_.pointerWriteBuffer.reset();
  slots_.pointerWriteCount = 0;
  slots_.pointerFile.reset();
  genResetCode();
}

void TZpEntity::genResetCode() {
  codes_.previousCode.clear();
  codes_.currentCode.clear();
  // Recursion passes only through selectable children, so a non-selectable child and its whole
  // subtree keep their codes.
  for (TZpEntity* child = getFirstChild(); child != nullptr; child = child->getNextBrother())
    if (child->getSelectableFlag()) child->genResetCode();
}

bool TZpEntity::openPtr() {
  File file = File::open(toFsPath(getPointerFileName()), OpenMode::Read);
  // On failure the earlier handle and cache are left as they were, and only the error text is
  // recorded.
  if (!file) {
    slots_.lastError = file.errorText();
    return false;
  }
  // Replaces any earlier handle; the heap File is released through FileCloser.
  slots_.pointerFile.reset(new File(std::move(file)));
  std::memset(pointerBlock(), 0, sizeof(int) * kPointerBlockCapacity);
  if (!slots_.pointerWriteBuffer)
    slots_.pointerWriteBuffer = std::make_unique<int[]>(static_cast<std::size_t>(kPointerBlockCapacity));
  else
    std::memset(slots_.pointerWriteBuffer.get(), 0, sizeof(int) * kPointerBlockCapacity);
  slots_.pointerWriteCount = 0;
  slots_.elementCount = 0;
  codes_.previousCode.clear();
  codes_.currentCode.clear();
  slots_.pointerBlockFirst = 0;
  // last (-1) below first (0) means no entry is cached, so the first readPtr always goes to the
  // file.
  slots_.pointerBlockLast = -1;
  return true;
}

bool TZpEntity::failPointerPastEnd(long long entry) {
  slots_.lastError = storage::msgPointerPastEnd(entry, getPointerFileName());
  return false;
}

int TZpEntity::readPtr(long long entry) {
  int* block = pointerBlock();
  // A hit is served from the block without touching the file.
  if (entry < slots_.pointerBlockFirst || entry > slots_.pointerBlockLast) {
    if (!slots_.pointerFile) {
      slots_.lastError = storage::msgNotOpened(getName());
      return -1;
    }
    // Entries count from 1, so 0 or a negative entry has no file offset.
    if (entry < 1) {
      failPointerPastEnd(entry);
      return -1;
    }
    // Reader entry n is file entry n - 1: read from there, whatever was read before.
    if (!slots_.pointerFile->seek(static_cast<std::uint64_t>(entry - 1) * pointers::kEntryBytes)) {
      slots_.lastError = slots_.pointerFile->errorText();
      return -1;
    }
    Text error;
    const long long got =
        pointers::readEntriesFrom(*slots_.pointerFile, entriesPerRead(getPointerBlockEntries()), block, error);
    if (got < 0) {
      slots_.lastError = error;
      return -1;
    }
    slots_.pointerBlockFirst = entry;
    // Reading entry 5 with got 3 caches 5..7; got 0 at the end gives last 4, below first, so the
    // check below rejects the entry.
    slots_.pointerBlockLast = entry + got - 1;
  }
  if (entry < slots_.pointerBlockFirst || entry > slots_.pointerBlockLast) {
    failPointerPastEnd(entry);
    return -1;
  }
  return block[entry - slots_.pointerBlockFirst];
}

void TZpEntity::closePtr() {
  slots_.pointerFile.reset();
  slots_.pointerWriteBuffer.reset();
  slots_.pointerBlock.reset();
  // After any read or open, first is 0 or more, so last -1 leaves the cache empty.
  slots_.pointerBlockLast = -1;
}

bool TZpEntity::loadPointerBlock(long long entry) {
  // Same refill as readPtr, but it reads by path through readEntriesAt and does not need openPtr.
  if (entry < 1) return failPointerPastEnd(entry);
  Text error;
  const long long got = pointers::readEntriesAt(getPointerFileName(), entry,
                                                entriesPerRead(getPointerBlockEntries()), pointerBlock(), error);
  if (got < 0) {
    slots_.lastError = error;
    return false;
  }
  slots_.pointerBlockFirst = entry;
  slots_.pointerBlockLast = entry + (got - 1);  // got entries lie in the file: no overflow
  return true;
}

int TZpEntity::getOneSlot(long long entry) {
  const int* block = pointerBlock();
  if (slots_.pointerBlockFirst <= entry && entry <= slots_.pointerBlockLast)
    return block[entry - slots_.pointerBlockFirst];
  // On a miss the block is reloaded starting at entry, so the entry lands at block[0].
  if (!loadPointerBlock(entry)) return -1;
  // A short read at the end of the file leaves last below entry.
  if (slots_.pointerBlockLast < entry) {
    failPointerPastEnd(entry);
    return -1;
  }
  return block[0];
}

bool TZpEntity::getStartEndSlot(long long parentSlot) {
  const int* block = pointerBlock();
  // Entries s and s + 1 must both be in the block.
  if (!(slots_.pointerBlockFirst <= parentSlot && parentSlot < slots_.pointerBlockLast)) {
    if (!loadPointerBlock(parentSlot)) return false;
    if (slots_.pointerBlockLast <= parentSlot)  // entry parentSlot + 1 is missing
      return failPointerPastEnd(parentSlot < std::numeric_limits<long long>::max() ? parentSlot + 1 : parentSlot);
  }
  const long long at = parentSlot - slots_.pointerBlockFirst;
  // If entry 3 holds 10 and entry 4 holds 14, parent slot 3 owns slots 11..14. Equal entries give
  // end = start - 1, which is an empty range.
  setStartSlot(static_cast<long long>(block[at]) + 1);
  setEndSlot(static_cast<long long>(block[at + 1]));
  slots_.currentSlot = getStartSlot();
  return true;
}

bool TZpEntity::getStartEndSlot(long long last, long long first) {
  // The first lookup runs before the last one, and its start is saved, because the second lookup
  // may reload the block and overwrite both slots.
  if (!getStartEndSlot(first)) return false;
  const long long start = getStartSlot();
  if (!getStartEndSlot(last)) return false;
  setStartSlot(start);
  slots_.currentSlot = start;
  return true;
}

bool TZpEntity::getStartEndSlot() {
  // An entity without a parent reads its range under parent slot 1.
  return getStartEndSlot(getParent() != nullptr ? getParent()->getCurrentSlot() : 1LL);
}

int TZpEntity::getAllPopulation() {
  if (getIsVirtual() && getParent() != nullptr) {
    TZpEntity* real = buscaNoVirtual(true);
    // -1 when buscaNoVirtual returns the entity itself, because delegating to it would recurse
    // without end.
    return real == this ? -1 : real->getAllPopulation();
  }
  TZpEntity* root = rootOf(this);
  // The root holds exactly one element, slot 1.
  root->setStartSlot(1);
  root->setEndSlot(1);
  if (root == this) return 1;
  for (TZpEntity* e = root->preOrderNext(); e != nullptr; e = e->preOrderNext()) {
    if (e->getIsVirtual()) continue;  // no elements of its own; children count under its ancestor
    const TZpEntity* parent = rangeParent(e);
    // Pre-order visits the parent first, so its range is already set. For a parent range of 2..4,
    // e starts at entry 2 plus 1 and ends at entry 5.
    if (!e->getStartEndSlot(parent->getEndSlot(), parent->getStartSlot())) return -1;
    if (e == this) return static_cast<int>(getEndSlot() - getStartSlot() + 1);
  }
  // Reached only when this entity is not found in pre-order from its root.
  return -1;
}

namespace {

template <class Visit>
int sumBelow(TZpEntity* top, const Text& code, Visit&& counts) {
  // Returns -1 if setCmpCode rejects the code. Otherwise it clears each descendant's current code
  // and adds end - start + 1 for each entity whose getSlotSpecs succeeds and which the predicate
  // accepts.
  if (!top->setCmpCode(code)) return -1;
  int total = 0;
  for (TZpEntity* e = top->getFirstChild(); e != nullptr; e = e->preOrderNext(top)) {
    e->setCurrentCode(Text());
    if (e->getSlotSpecs() && counts(e)) total += static_cast<int>(e->getEndSlot() - e->getStartSlot() + 1);
  }
  return total;
}

}  // namespace

int TZpEntity::getAllPopulation(const Text& code) {
  return sumBelow(this, code, [](const TZpEntity*) { return true; });
}

int TZpEntity::getAllActivePopulation(const Text& code) {
  // Same walk as getAllPopulation(code), but only selectable entities add to the total.
  return sumBelow(this, code, [](const TZpEntity* e) { return e->getSelectableFlag(); });
}

Text TZpEntity::getVariableValueFromSlot(int variableIndex, long long slot) {
  TZpVariable* variable = getVariable(variableIndex);
  if (variable == nullptr) return {};
  // Opens the variable only when no read buffer is sized yet. Every failure returns empty text, so
  // an empty result can mean an error as well as a blank value.
  if (variable->getReadBufferSize() <= 0 && !variable->openVar()) return {};
  if (!variable->readCHR(slot)) return {};
  return variable->getStringValue();
}

bool TZpWorkspace::createEmptyPointerFile(TZpEntity* entity) {
  // A null entity throws instead of returning false.
  if (entity == nullptr) throw ZpErrorManager("Workspace", 101);
  const Text& current = entity->getPointerFileName();
  const Text name = GenerateNewFileName(GetFileDir(current), GetFileNameNoExt(current), Text(),
                                        Text(ConstAxExt::PTR), false);
  // The entity takes the new name before the file exists, so it keeps that name even when creation
  // fails.
  entity->setPointerFileName(name);
  Text error;
  if (!blockio::createEmpty(name, error)) {
    entity->setLastError(error);
    return false;
  }
  return true;
}

}  // namespace zpdb
