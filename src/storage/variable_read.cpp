// Read path of a variable's data file: opening, read windows and the decoding
// of text elements into the current value.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "storage_common.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/data_import.hpp"
#include "zpdb/core/loader_registry.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/storage/bit_codec.hpp"
#include "zpdb/storage/block_file.hpp"

namespace zpdb {
namespace {

// Only a space or a tab splits a lookup key from its value.
bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Instruction codes of the processing engine's read operations.
constexpr int kReadLoader = 133;
constexpr int kReadBinInteger = 116, kReadBinReal = 117;
constexpr int kReadPckInteger = 114, kReadPckReal = 115;
constexpr int kReadChrInteger = 120, kReadChrReal = 121, kReadChrString = 122;
constexpr int kReadDbase = 134, kReadLng = 130, kReadSng = 131, kReadInt = 129, kReadDbl = 132;
constexpr int kReadUni = 237, kReadLookup = 112;
// Returned when a format has no read operation for the variable's type.
constexpr int kNoInstruction = -1;

}  // namespace

void TZpVariable::StorageDeleter::operator()(TStringList* list) const { delete list; }

void TZpVariable::setLookupList(std::unique_ptr<TStringList> list) { read_.lookupList.reset(list.release()); }

bool TZpVariable::loadLookupList() {
  // Cleared first, so any failure leaves the variable without a list.
  read_.lookupList.reset();
  auto list = std::make_unique<TStringList>();
  if (!list->LoadFromFile(toFsPath(getDataFileName()))) {
    setLastError(list->getErrorMessage());
    return false;
  }
  // An empty file returns false without setting an error text.
  if (list->Count() == 0) return false;
  for (int i = 0; i < list->Count(); ++i) {
    const Text line = Trim(list->Strings(i));
    const auto blank = std::find_if(line.begin(), line.end(), isBlank);
    if (blank == line.end()) {
      // A line with no blank becomes a value with an empty key, so "red" is stored as "=red".
      list->setStrings(i, u"=" + line);
    } else {
      const Text key(line.begin(), blank);
      // The text before the first blank is the key and the trimmed rest is the value, so "A  red
      // apple" becomes "A=red apple".
      list->setStrings(i, key + u"=" + Trim(Text(blank, line.end())));
    }
  }
  list->setCaseSensitive(true);
  list->setDuplicates(TDuplicates::dupAccept);
  // Sorted only after every line is rewritten, and duplicate keys are kept.
  list->setSorted(true);
  read_.lookupList.reset(list.release());
  return true;
}

bool TZpVariable::openVar() {
  // Resets the window, so the first read after opening always loads from the file.
  read_.windowFirst = read_.windowLast = -1;
  read_.readSlot = 0;
  // A registered provider type reads through its loader, and no data file is opened.
  if (IsLoaderTypeRegistered(getDataProviderType())) {
    read_.loader = GetDataClassLoader(getDataProviderType());
    if (read_.loader->isSourceOpen()) return true;
    return read_.loader->openSource();
  }
  return openQorVar();
}

bool TZpVariable::openQorVar() {
  read_.windowLast = read_.windowFirst = -1;
  read_.readSlot = 0;
  read_.windowBytes = 0;
  const int format = getStorageFormat();
  const int w = getStorageWidth();
  int size = 0;
  int slots = 0;
  switch (format) {
    case dsBin:
    case dsPck:
      if (!packed::isValidWidth(w)) break;
      size = getBufferSize(w);
      // Slots are the bits in the buffer divided by the width, so 64,000 bytes at width 5 give
      // 102,400 slots.
      slots = static_cast<int>(static_cast<long long>(size) * 8 / w);
      break;
    case dsChr:
    case dsUtf8:  // laid out as "CHR"; read so that a file this library writes can be read back
      if (w < 1 || w > storage::kMaxTextWidth) break;
      size = getBufferSize(w);
      slots = size / w;
      break;
    case dsUni:
      if (w < 1 || w > storage::kMaxTextWidth) break;
      size = getBufferSize(2 * w);
      slots = size / (2 * w);
      break;
    case dsLng:
    case dsSng:
    case dsInt:
    case dsDbl:
      size = storage::kBlockBytes;
      slots = size / storage::fixedElementBytes(format);
      break;
    // A lookup needs no window, but it still has to be on disk.
    case dsLookup: break;
    default:
      setLastError(storage::msgNoReader(getDataSetType(), getName()));
      return false;
  }
  // Checked after the format switch, so an unknown format reports a missing reader first.
  if (!getIsOnDisk()) {
    setLastError(storage::msgNoDataFile(getDataFileName()));
    return false;
  }
  if (format == dsLookup) return loadLookupList();
  if (size <= 0) {
    setLastError(storage::msgBadWidth(w, getDataSetType(), getName()));
    return false;
  }
  read_.readBufferSize = size;
  read_.windowSlots = slots;
  // The fixed numeric formats get one spare byte; the others get kWindowSlack.
  const int needed = size + (storage::isFixedNumericFormat(format) ? 1 : storage::kWindowSlack);
  // The buffer only grows; a larger earlier allocation is kept.
  if (!isBufferAllocated() || read_.allocated < needed) allocBuffer(needed);
  return true;
}

File TZpVariable::openZPVarFile() {
  File file = File::open(toFsPath(getDataFileName()), OpenMode::Read);
  if (!file) setLastError(file.errorText());
  return file;
}

long long TZpVariable::getOffSet(long long slot) const {
  const int w = getStorageWidth();
  // Returns 0 for an invalid width or a slot below 1, and -1 when the byte offset would overflow.
  if (!packed::isValidWidth(w) || slot < 1) return 0;
  long long offset = 0;
  // Offsets always fall on a group boundary: the group of slot - 1 times the bytes of one group.
  if (!storage::windowOffset((slot - 1) / packed::kGroupElements, static_cast<long long>(packed::groupBytes(w)), 0, offset)) return -1;
  return offset;
}

long long TZpVariable::getSlotMin(long long offset) const {
  const int w = getStorageWidth();
  if (!packed::isValidWidth(w)) return 1;
  // offset * 8 / w + 1, in whole groups first so that no product overflows.
  const auto group = static_cast<long long>(packed::groupBytes(w));
  // Inverse of getOffSet at group boundaries: an offset of two whole groups gives 2 *
  // kGroupElements + 1.
  return (offset / group) * packed::kGroupElements + (offset % group) * 8 / w + 1;
}

bool TZpVariable::failPastEnd(long long slot) {
  setLastError(slot < 1 ? storage::msgBadSlot(slot, getDataFileName())
                        : storage::msgPastEnd(slot, getDataFileName()));
  return false;
}

bool TZpVariable::readWindowAt(long long offset, int size) {
  // The file is reopened on every call, and the buffer is enlarged only when it is too small for
  // size.
  if (!isBufferAllocated() || read_.allocated < size) allocBuffer(size + storage::kWindowSlack);
  File file = openZPVarFile();
  if (!file) return false;
  const std::size_t got = file.readAt(static_cast<std::uint64_t>(offset), read_.buffer.get(),
                                      static_cast<std::size_t>(size));
  // A short read without a file error is accepted as the end of the file; windowBytes keeps the
  // real count.
  if (got < static_cast<std::size_t>(size) && file.error()) {
    setLastError(file.errorText());
    // A failed read drops the window, so the next read has to reload.
    read_.windowFirst = read_.windowLast = -1;
    return false;
  }
  read_.fileOffset = offset;
  read_.windowBytes = static_cast<int>(got);
  return true;
}

bool TZpVariable::loadWindow(long long slot) {
  const int format = getStorageFormat();
  const int w = getStorageWidth();
  // readBufferSize is set only by openQorVar, so it must run before any window load.
  if (read_.readBufferSize <= 0) {
    setLastError(storage::msgNotOpened(getName()));
    return false;
  }
  long long elementBytes = 0;  // bytes per element of the byte-addressed formats
  long long offset = 0;
  switch (format) {
    case dsBin:
    case dsPck:
      if (!packed::isValidWidth(w)) {
        setLastError(storage::msgBadWidth(w, getDataSetType(), getName()));
        return false;
      }
      offset = getOffSet(slot);
      break;
    case dsChr:
    case dsUtf8: elementBytes = w; break;
    case dsUni: elementBytes = 2LL * w; break;
    case dsLng:
    case dsSng:
    case dsInt:
    case dsDbl: elementBytes = storage::fixedElementBytes(format); break;
    default:
      setLastError(storage::msgNoReader(getDataSetType(), getName()));
      return false;
  }
  // Text and fixed numeric formats need a positive element size; packed formats address by group
  // offset instead.
  if (elementBytes < 0 || (!storage::isPackedFormat(format) && elementBytes == 0)) {
    setLastError(storage::msgBadWidth(w, getDataSetType(), getName()));
    return false;
  }
  // Slot arithmetic is checked: a slot whose window would end beyond the
  // largest file offset lies past the end of the file.
  if (slot < 1) return failPastEnd(slot);
  // For packed formats the offset comes from getOffSet, which gives -1 on overflow; the rest
  // compute it here with checked arithmetic.
  if (storage::isPackedFormat(format) ? offset < 0 || offset > std::numeric_limits<long long>::max() - read_.readBufferSize
                                      : !storage::windowOffset(slot - 1, elementBytes, read_.readBufferSize, offset))
    return failPastEnd(slot);
  if (!readWindowAt(offset, read_.readBufferSize)) return false;

  long long held;  // elements the window really holds
  if (storage::isPackedFormat(format)) {
    // dsPck swaps words in place before any element is decoded.
    if (format == dsPck) packed::swapWords(read_.buffer.get(), static_cast<std::size_t>(read_.windowBytes));
    // Packed windows start at a group boundary, so windowFirst can lie before the requested slot.
    read_.windowFirst = getSlotMin(offset);
    // Whole words only: the bytes of a word cut short hold no element.
    const long long words = read_.windowBytes / packed::kBytesPerWord;
    held = std::min<long long>(read_.windowSlots, words * packed::kBitsPerWord / w);
  } else {
    // Partial elements are dropped: with width 10, a 95-byte window holds 9 elements.
    read_.windowSlots = static_cast<int>(read_.windowBytes / elementBytes);
    read_.windowFirst = slot;
    held = read_.windowSlots;
  }
  read_.windowLast = read_.windowFirst + held - 1;
  return true;
}

bool TZpVariable::initReadLoop(long long slot) {
  if (slot < 1) return failPastEnd(slot);
  if (!(read_.windowFirst <= slot && slot <= read_.windowLast)) {
    if (!loadWindow(slot)) return false;
    // A window read at the end of the file may stop before the slot.
    if (slot > read_.windowLast) return failPastEnd(slot);
  }
  // The offset is counted in width units; readCHRCurrentSlot doubles it for UTF-16 elements.
  read_.readOffset = (slot - read_.windowFirst) * getStorageWidth();
  read_.readSlot = slot;
  return true;
}

bool TZpVariable::readCHR(long long slot) {
  // A slot inside the current window skips the reload and only moves the read position.
  if (!(read_.windowFirst <= slot && slot <= read_.windowLast) && !initReadLoop(slot)) return false;
  read_.readSlot = slot;
  read_.readOffset = (slot - read_.windowFirst) * getStorageWidth();
  return readCHRCurrentSlot();
}

void TZpVariable::storeDecodedText(const unsigned char* element, int size) {
  const int type = getVarTypeIndex();
  if (type == vtInteger || type == vtReal) {
    // Leading blanks skipped; conversion stops at the first character that is
    // not part of a number; no digits give 0.
    const auto* chars = reinterpret_cast<const char*>(element);
    // strnlen stops at NUL padding but never reads past the element, so the element does not need
    // a terminator.
    const std::string scratch(chars, strnlen(chars, static_cast<std::size_t>(size)));
    const double x = std::strtod(scratch.c_str(), nullptr);
    if (type == vtInteger)
      storeInteger(x);
    else
      storeReal(x / static_cast<double>(getDecimalScale()));
    // The digits as stored are the value's text (getStringValue, element codes).
    value_.ansiValue = scratch;
    return;
  }
  if (type != vtString) return;
  if (getTextKind() == tkAnsi || getTextKind() == tkUtf8) {  // 8-bit bytes: Windows-1252 or UTF-8
    const auto* chars = reinterpret_cast<const char*>(element);
    storeStringChar(std::string(chars, strnlen(chars, static_cast<std::size_t>(size))));
  } else if (getTextKind() == tkUtf16) {
    Text units;
    units.reserve(static_cast<std::size_t>(size) / 2);
    // Code units are little-endian byte pairs; an odd trailing byte is ignored.
    for (int i = 0; i + 1 < size; i += 2) {
      const auto unit = static_cast<char16_t>(element[i] | (element[i + 1] << 8));
      if (unit == u'\0') break;  // NUL padding ends the text
      units.push_back(unit);
    }
    storeStringUnicode(units);
  }
}

bool TZpVariable::readCHRCurrentSlot() {
  const int w = getStorageWidth();
  const bool units = getVarTypeIndex() == vtString && getTextKind() == tkUtf16;
  // UTF-16 elements take two bytes per width unit, so both the offset and the size double.
  const long long start = units ? 2 * read_.readOffset : read_.readOffset;
  const long long size = units ? 2LL * w : w;
  // The element must lie inside the bytes the window holds.
  if (!isBufferAllocated() || w < 1 || start < 0 || start + size > read_.windowBytes)
    return failPastEnd(read_.readSlot);
  storeDecodedText(read_.buffer.get() + start, static_cast<int>(size));
  return true;
}

bool TZpVariable::readZPCHR() {
  const int w = getStorageWidth();
  const bool units = getTextKind() == tkUtf16;
  const long long elementBytes = units ? 2LL * w : w;
  // The error is "not opened" when no buffer is sized, and "bad width" otherwise.
  if (w < 1 || read_.readBufferSize < elementBytes) {
    setLastError(read_.readBufferSize <= 0 ? storage::msgNotOpened(getName())
                                           : storage::msgBadWidth(w, getDataSetType(), getName()));
    return false;
  }
  if (read_.readSlot < 1) return failPastEnd(read_.readSlot);
  // Past the window, the next window starts exactly at readSlot, and readOffset restarts at 0.
  if (read_.readSlot > read_.windowLast) {
    long long offset = 0;
    if (!storage::windowOffset(read_.readSlot - 1, elementBytes, read_.readBufferSize, offset))
      return failPastEnd(read_.readSlot);
    if (!readWindowAt(offset, read_.readBufferSize)) return false;
    read_.windowSlots = static_cast<int>(read_.windowBytes / elementBytes);
    read_.windowFirst = read_.readSlot;
    read_.windowLast = read_.windowFirst + read_.windowSlots - 1;
    read_.readOffset = 0;
    // An empty or short window at the end of the file fails here.
    if (read_.readSlot > read_.windowLast) return failPastEnd(read_.readSlot);
  }
  const long long start = units ? 2 * read_.readOffset : read_.readOffset;
  if (start < 0 || start + elementBytes > read_.windowBytes) return failPastEnd(read_.readSlot);
  storeDecodedText(read_.buffer.get() + start, static_cast<int>(elementBytes));
  // Moves on one element for the next sequential call.
  read_.readSlot += 1;
  read_.readOffset += w;
  return true;
}

int TZpVariable::getReadInstructionCode() const {
  // A registered loader type takes precedence over every storage format.
  if (IsLoaderTypeRegistered(getDataSetType())) return kReadLoader;
  const int type = getVarTypeIndex();
  switch (getStorageFormat()) {
    // Packed and text formats have read operations only for the listed types; other types get
    // kNoInstruction.
    case dsBin: return type == vtInteger ? kReadBinInteger : type == vtReal ? kReadBinReal : kNoInstruction;
    case dsPck: return type == vtInteger ? kReadPckInteger : type == vtReal ? kReadPckReal : kNoInstruction;
    case dsChr:
      return type == vtInteger ? kReadChrInteger
             : type == vtReal  ? kReadChrReal
             : type == vtString ? kReadChrString
                                : kNoInstruction;
    case dsDbase: return kReadDbase;
    case dsLng: return kReadLng;
    case dsSng: return kReadSng;
    case dsInt: return kReadInt;
    case dsDbl: return kReadDbl;
    case dsUni: return kReadUni;
    case dsLookup: return kReadLookup;
    default: return kNoInstruction;
  }
}

int TZpVariable::getReadInstructionCode2010() const {
  // A dsPck boolean reads with the packed integer operation; every other case falls back to
  // getReadInstructionCode.
  if (getStorageFormat() == dsPck && getVarTypeIndex() == vtBool && !IsLoaderTypeRegistered(getDataSetType()))
    return kReadPckInteger;
  return getReadInstructionCode();
}

}  // namespace zpdb
