// Write path of a variable's data file: start, buffered writers for every
// storage format, flushes, commit and release.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "storage_common.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/data_import.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/storage/bit_codec.hpp"
#include "zpdb/storage/block_file.hpp"

namespace zpdb {

static_assert(sizeof(int) == 4 && sizeof(unsigned int) == 4, "storage assumes 32-bit int");

namespace {

// Little-endian store of an integer of `bytes` bytes.
inline void putLittle(unsigned char* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// A text element: `size` bytes of `text`, then blanks up to `room`. Elements
// are short and many: they are written a word (8 bytes) at a time, the last
// word overlapping the one before (a plain memcpy of a size known only here
// becomes a string instruction that costs more than the copy).
inline void placeText(unsigned char* out, const char* text, std::size_t size, std::size_t room) {
  constexpr std::size_t kWord = 8;
  constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
  if (room < kWord) {
    for (std::size_t i = 0; i < room; ++i) out[i] = i < size ? static_cast<unsigned char>(text[i]) : ' ';
    return;
  }
  for (std::size_t i = 0; i + kWord <= room; i += kWord) std::memcpy(out + i, &kBlanks, kWord);
  std::memcpy(out + room - kWord, &kBlanks, kWord);
  if (size < kWord) {
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(text[i]);
    return;
  }
  for (std::size_t i = 0; i + kWord <= size; i += kWord) std::memcpy(out + i, text + i, kWord);
  std::memcpy(out + size - kWord, text + size - kWord, kWord);
}

}  // namespace

// The storage width must be at least 1; a zero or negative width throws rather than returning a
// size, so callers such as saveFileInit and initBufferSize can fail with an exception here.
int TZpVariable::getBufferSize(int width) const {
  if (width < 1) throw ZpErrorManager("Variable", 4, ToString(width), u"Storage width [%1] is not valid");
  const long long group = (32LL * width) / 8;  // bytes of 32 elements of `width` bits
  // Rounds kBlockBytes down to a whole number of groups. For width 5 a group is 32*5/8 = 20 bytes,
  // so the buffer is the largest multiple of 20 that fits in a block. Because every group is
  // 4*width bytes, a packed buffer holds whole 32-bit words and a text buffer holds whole
  // elements.
  return static_cast<int>((storage::kBlockBytes / group) * group);
}

// Reuses the buffer when it is already large enough. A new allocation discards whatever the old
// buffer held, so this must only grow the buffer before its contents matter.
void TZpVariable::ensureWriteBuffer(int size) {
  if (write_.writeBuffer && write_.allocated >= size) return;
  write_.writeBuffer = std::make_unique<unsigned char[]>(static_cast<std::size_t>(size));
  write_.allocated = size;
}

bool TZpVariable::saveFileInit() {
  const int format = getStorageFormat();
  const int width = getStorageWidth();
  if (format == dsLookup) return readLookupList();  // the lookup file is read, never rewritten

  // Check the definition before touching the file, so a bad one harms nothing.
  const bool packed = storage::isPackedFormat(format);
  const bool text = format == dsChr || format == dsUtf8 || format == dsUni;
  if (!packed && !text && !storage::isFixedNumericFormat(format)) {
    setLastError(storage::msgNoWriter(getDataSetType(), getName()));
    return false;
  }
  if ((packed && !packed::isValidWidth(width)) || (text && (width < 1 || width > storage::kMaxTextWidth))) {
    setLastError(storage::msgBadWidth(width, getDataSetType(), getName()));
    return false;
  }

  const Text& path = getDataFileName();
  // An existing data file is removed before an empty one is created. If it cannot be deleted, the
  // write is refused as a busy file.
  if (fileExists(toFsPath(path)) && !deleteFile(toFsPath(path))) {
    setLastError(storage::msgFileBusy(path));
    return false;
  }
  Text error;
  if (!blockio::createEmpty(path, error)) {
    setLastError(error);
    return false;
  }
  // Clears the write state and the per-state counts that countWrite increments. valuesPerBuffer
  // stays 0 for packed and text formats, which makes writeFixed refuse them as not started.
  write_.notApplicableCount = write_.missingCount = write_.validCount = 0;
  write_.bufferPos = 0;
  write_.bitsUsed = 0;
  write_.packWord = 0;
  write_.valuesPerBuffer = 0;
  if (packed || format == dsChr || format == dsUtf8) {
    write_.bufferSize = getBufferSize(width);
    read_.windowLast = -1;
  } else if (format == dsUni) {
    // A UTF-16 element takes two bytes per character, so the buffer is sized for twice the width.
    write_.bufferSize = getBufferSize(2 * width);
    read_.windowLast = -1;
  } else {
    write_.bufferSize = storage::kBlockBytes;
    write_.valuesPerBuffer = storage::kBlockBytes / storage::fixedElementBytes(format);
  }
  ensureWriteBuffer(write_.bufferSize);
  return true;
}

bool TZpVariable::appendToDataFile(const unsigned char* data, int size) {
  Text error;
  if (blockio::append(getDataFileName(), data, static_cast<std::size_t>(size), error)) return true;
  setLastError(error);
  return false;
}

// ------------------------------------------------------------ fixed-size numbers

bool TZpVariable::writeFixed(const void* value, int elementSize) {
  // Reports the writer as not started when saveFileInit has not prepared a fixed-number buffer.
  if (write_.valuesPerBuffer <= 0 || !write_.writeBuffer) {
    setLastError(storage::msgNotStarted(getName()));
    return false;
  }
  // A full buffer left by a failed flush is retried before it takes more.
  if (write_.bufferPos >= write_.valuesPerBuffer) {
    if (!appendToDataFile(write_.writeBuffer.get(), write_.valuesPerBuffer * elementSize)) return false;
    write_.bufferPos = 0;
  }
  std::memcpy(write_.writeBuffer.get() + static_cast<std::size_t>(write_.bufferPos) * elementSize, value,
              static_cast<std::size_t>(elementSize));
  // Once the last slot is filled, the whole buffer is appended. If that fails, bufferPos stays at
  // valuesPerBuffer and the branch above retries on the next call.
  if (++write_.bufferPos < write_.valuesPerBuffer) return true;
  if (!appendToDataFile(write_.writeBuffer.get(), write_.valuesPerBuffer * elementSize)) return false;
  write_.bufferPos = 0;
  return true;
}

bool TZpVariable::writeZPINT() {
  unsigned char bytes[storage::kIntBytes];
  // Only the low storage::kIntBytes bytes of the 32-bit write value are stored, least significant
  // first.
  putLittle(bytes, static_cast<std::uint32_t>(getWriteIntegerValue()), storage::kIntBytes);
  return writeFixed(bytes, storage::kIntBytes);
}

bool TZpVariable::writeZPLNG() {
  unsigned char bytes[storage::kLngBytes];
  putLittle(bytes, static_cast<std::uint32_t>(getWriteIntegerValue()), storage::kLngBytes);
  return writeFixed(bytes, storage::kLngBytes);
}

bool TZpVariable::writeZPSNG() {
  unsigned char bytes[storage::kSngBytes];
  // The element holds the write value after wrapToInt32, stored as a little-endian integer of
  // kSngBytes bytes, not as a floating-point bit pattern.
  putLittle(bytes, static_cast<std::uint32_t>(storage::wrapToInt32(getWriteDoubleValue())), storage::kSngBytes);
  return writeFixed(bytes, storage::kSngBytes);
}

bool TZpVariable::writeZPDBL() { return writeDoubleElement(getWriteDoubleValue()); }

bool TZpVariable::writeDoubleElement(double value) {
  std::uint64_t bits;
  // Copies the double's bit pattern unchanged, so it is written little-endian whatever the host
  // byte order.
  std::memcpy(&bits, &value, sizeof bits);
  unsigned char bytes[storage::kDblBytes];
  putLittle(bytes, bits, storage::kDblBytes);
  return writeFixed(bytes, storage::kDblBytes);
}

// ------------------------------------------------------------ packed bit stream

bool TZpVariable::packReady(int width) {
  // Packing needs a valid width and a buffer that can take at least one whole packed word.
  if (packed::isValidWidth(width) && write_.bufferSize >= packed::kBytesPerWord) return true;
  setLastError(write_.bufferSize <= 0 ? storage::msgNotStarted(getName())
                                      : storage::msgBadWidth(width, getDataSetType(), getName()));
  return false;
}

bool TZpVariable::packNext(unsigned int value, int width) {
  // Works on copies, so a failed flush inside packInto leaves packWord and bitsUsed as they were.
  std::uint32_t word = write_.packWord;
  int bitsUsed = write_.bitsUsed;
  if (!packInto(word, bitsUsed, value, width)) return false;
  write_.packWord = word;
  write_.bitsUsed = bitsUsed;
  return true;
}

bool TZpVariable::packInto(std::uint32_t& word, int& bitsUsed, unsigned int value, int width) {
  // Make room before the word completes, so a failed flush leaves the stream as it was.
  if (packed::completesWord(bitsUsed, width) && write_.bufferPos + packed::kBytesPerWord >= write_.bufferSize &&
      !saveFileFlushBufferChar())
    return false;
  std::uint32_t done;
  // packValue returns true only when the value completed a word; `done` then holds the finished
  // word, which is stored little-endian at bufferPos.
  if (packed::packValue(word, bitsUsed, width, value, done)) {
    ensureWriteBuffer(write_.bufferSize);
    putLittle(write_.writeBuffer.get() + write_.bufferPos, done, packed::kBytesPerWord);
    write_.bufferPos += packed::kBytesPerWord;
  }
  return true;
}

bool TZpVariable::saveFilePackValue(unsigned int value) {
  const int width = getStorageWidth();
  return packReady(width) && packNext(value, width);
}

bool TZpVariable::saveFileWriteBinBin() {
  return saveFilePackValue(static_cast<unsigned int>(getWriteIntegerValue()));
}

bool TZpVariable::saveFileWriteDecBin() {
  // The write value is scaled by getDecimalScale() before packing, so decimals are stored as whole
  // numbers.
  const double scaled = getWriteDoubleValue() * static_cast<double>(getDecimalScale());
  double rounded;
  try {
    // The round trip through the external format applies its rounding.
    rounded = ToDouble(Trim(ToString(getExternFormat(), scaled)));
  } catch (const ZpErrorManager& e) {
    setLastError(storage::msgConversion(getName(), e.getMessage()));
    return false;
  }
  return saveFilePackValue(static_cast<unsigned int>(storage::wrapToInt32(rounded)));
}

// ------------------------------------------------------------ text

unsigned char* TZpVariable::reserveTextElement(int size, bool unicodeFlush) {
  // An element larger than the whole buffer can never fit. It is reported as a bad width, or as
  // not started when no buffer was prepared.
  if (write_.bufferSize < size || size <= 0) {
    setLastError(write_.bufferSize <= 0 ? storage::msgNotStarted(getName())
                                        : storage::msgBadWidth(getStorageWidth(), getDataSetType(), getName()));
    return nullptr;
  }
  // The buffer is written out when the element would reach or pass its end. If the flush fails,
  // nothing is reserved and bufferPos is unchanged.
  if (write_.bufferPos + size >= write_.bufferSize &&
      !(unicodeFlush ? saveFileFlushBufferUnicode() : saveFileFlushBufferChar()))
    return nullptr;
  ensureWriteBuffer(write_.bufferSize);
  unsigned char* at = write_.writeBuffer.get() + write_.bufferPos;
  // The returned pointer points into the write buffer and is valid only until the next reserve or
  // flush.
  write_.bufferPos += size;
  return at;
}

bool TZpVariable::writeTextElement(const unsigned char* bytes, int size, bool unicodeFlush) {
  unsigned char* at = reserveTextElement(size, unicodeFlush);
  if (at == nullptr) return false;
  std::memcpy(at, bytes, static_cast<std::size_t>(size));
  return true;
}

bool TZpVariable::saveFileWriteChrChr() {
  const ValueState state = currentState();
  // A valid value writes its own text. Missing and not-applicable values write the class text,
  // converted by classText to the variable's text kind.
  return state == ValueState::Valid ? writeCharElement(state, value_.ansiValue) : writeCharElement(state, classText(state));
}

bool TZpVariable::writeCharElement(ValueState state, std::string_view text) {
  const int width = getStorageWidth();
  if (width < 1 || width > storage::kMaxTextWidth) {
    setLastError(storage::msgBadWidth(width, getDataSetType(), getName()));
    return false;
  }
  countWrite(state);
  const auto room = static_cast<std::size_t>(width);
  // Text longer than the width is cut to the width, and shorter text is padded with blanks by
  // placeText.
  std::size_t size = std::min(text.size(), room);
  if (getTextKind() == tkUtf8 && text.size() > room) {
    // Cut before a whole character, never inside one, so the element stays UTF-8.
    constexpr unsigned char kContinuationMask = 0xC0, kContinuation = 0x80;
    while (size > 0 && (static_cast<unsigned char>(text[size]) & kContinuationMask) == kContinuation) --size;
  }
  // Cut and padded in place: the write buffer is the only copy.
  unsigned char* element = reserveTextElement(width, false);
  if (element == nullptr) return false;
  // placeText needs size <= room, which the min above guarantees.
  placeText(element, text.data(), size, room);
  return true;
}

bool TZpVariable::saveFileWriteUniChr() {
  const int width = getStorageWidth();
  if (width < 1 || width > storage::kMaxTextWidth) {
    setLastError(storage::msgBadWidth(width, getDataSetType(), getName()));
    return false;
  }
  Text element = writeUnicodeText();
  // The element is cut to `width` code units or padded with zero units.
  element.resize(static_cast<std::size_t>(width), u'\0');
  unsigned char bytes[2 * storage::kMaxTextWidth];
  // Each UTF-16 unit is stored as two little-endian bytes. The array is sized for the largest
  // allowed width.
  for (int i = 0; i < width; ++i) putLittle(bytes + 2 * i, element[static_cast<std::size_t>(i)], 2);
  return writeTextElement(bytes, 2 * width, true);
}

bool TZpVariable::saveFileWriteDecChr() {
  const int width = getStorageWidth();
  if (width < 1 || width > storage::kMaxTextWidth) {
    setLastError(storage::msgBadWidth(width, getDataSetType(), getName()));
    return false;
  }
  const double scaled = getWriteDoubleValue() * static_cast<double>(getDecimalScale());
  std::string digits;
  try {
    // Formats the scaled value with no decimals in a field of getExternSize() characters, then
    // trims the blanks.
    digits = toAnsi(Trim(fromAnsi(ToAnsiString("%" + std::to_string(getExternSize()) + ".0f", scaled))));
  } catch (const ZpErrorManager& e) {
    setLastError(storage::msgConversion(getName(), e.getMessage()));
    return false;
  }
  const auto w = static_cast<std::size_t>(width);
  // Short digit strings are left-padded with '0' to the width. Example: width 5, "42" becomes
  // "00042", and "1234567" becomes "34567".
  if (digits.size() <= w)
    digits.insert(0, w - digits.size(), '0');
  else
    digits.erase(0, digits.size() - w);  // keep the rightmost (lowest-order) characters
  return writeTextElement(reinterpret_cast<const unsigned char*>(digits.data()), width, false);
}

// ------------------------------------------------------------ flushes, commit, release

bool TZpVariable::saveFileFlushBufferChar() {
  if (write_.bufferPos <= 0) return true;
  if (!appendToDataFile(write_.writeBuffer.get(), write_.bufferPos)) return false;
  write_.bufferPos = 0;
  return true;
}

bool TZpVariable::saveFileFlushBufferUnicode() {
  if (write_.bufferPos <= 0) return true;
  if (!appendToDataFile(write_.writeBuffer.get(), write_.bufferPos)) return false;
  write_.bufferPos = 0;
  return true;
}

bool TZpVariable::saveFileCommit() {
  const int format = getStorageFormat();
  if (storage::isPackedFormat(format)) {
    const int width = getStorageWidth();
    if (!packed::isValidWidth(width)) {
      setLastError(storage::msgBadWidth(width, getDataSetType(), getName()));
      return false;
    }
    // Zero elements that complete the word being filled.
    const int padding = packed::closingPadding(write_.bitsUsed, width);
    for (int i = 0; i < padding; ++i)
      if (!saveFilePackValue(0)) return false;
    return saveFileFlushBufferChar();
  }
  if (format == dsChr || format == dsUtf8) return saveFileFlushBufferChar();
  if (format == dsUni) return saveFileFlushBufferUnicode();
  if (storage::isFixedNumericFormat(format)) {
    if (write_.bufferPos == 0) return true;
    // For fixed numbers, bufferPos counts elements, not bytes, so it is multiplied by the element
    // size.
    if (!appendToDataFile(write_.writeBuffer.get(), write_.bufferPos * storage::fixedElementBytes(format)))
      return false;
    write_.bufferPos = 0;  // a second commit must not append the same values again
    return true;
  }
  return true;
}

bool TZpVariable::closeVarFile() {
  read_.lookupList.reset();
  // The loader openVar chose (by the data-provider type) is the one closed.
  if (read_.loader != nullptr) {
    // When a loader is open, only the loader is closed and the method returns. The read and write
    // buffers below are released only when there is no loader.
    read_.loader->closeSource();
    read_.loader = nullptr;
    return true;
  }
  read_.buffer.reset();
  read_.allocated = 0;
  write_.writeBuffer.reset();
  write_.allocated = 0;
  return true;
}

// ------------------------------------------------------------ sizes and defaults

void TZpVariable::initBufferSize() {
  read_.readBufferSize = getBufferSize(getExternSize());
  // The window has half as many slots as the read buffer has bytes, and windowLast = -1 marks the
  // window as empty.
  read_.windowSlots = read_.readBufferSize / 2;
  read_.windowLast = -1;
}

void TZpVariable::allocBuffer(int size) {
  // A negative size is treated as 0.
  if (size < 0) size = 0;
  read_.buffer = std::make_unique<unsigned char[]>(static_cast<std::size_t>(size));
  read_.allocated = size;
}

double TZpVariable::getMaxValue() const {
  // The stored maximum is the largest of the variable's maximum, the not-applicable code (when one
  // is defined) and the missing code.
  double m = getVarMax();
  if (value_.hasNotApplicableCode && value_.notApplicableCode > m) m = value_.notApplicableCode;
  if (value_.missingCode > m) m = value_.missingCode;
  // Packed decimals are stored scaled (see saveFileWriteDecBin), so the maximum is scaled the same
  // way.
  if (getStorageFormat() == dsPck && getVarDecimals() > 0) m *= static_cast<double>(getDecimalScale());
  return m;
}

int TZpVariable::getSizePCK() const {
  const double m = getMaxValue();
  for (int n = packed::kMinWidth; n <= packed::kMaxWidth; ++n)
    if (std::ldexp(1.0, n) - 1.0 >= m) return n;
  return getStorageWidth();
}

void TZpVariable::saveDefaultFileType() {
  int format = dsNone;
  // Integers default to dsLng, reals to dsDbl and booleans to packed bits. Strings choose by text
  // kind, and anything else gets dsNone.
  switch (getVarTypeIndex()) {
    case vtInteger: format = dsLng; break;
    case vtReal: format = dsDbl; break;
    case vtBool: format = dsPck; break;
    case vtString:
      switch (getTextKind()) {
        case tkAnsi: format = dsChr; break;
        case tkUtf16: format = dsUni; break;
        case tkUtf8: format = dsUtf8; break;
        default: format = dsNone; break;
      }
      break;
    default: format = dsNone; break;
  }
  setStorageFormat(format, getDataSetType());  // only the index changes, not the name
}

void TZpVariable::cleanCounts() {
  // Resets the write counts and the statistics together, and clears every accumulator to 0.
  write_.notApplicableCount = write_.missingCount = write_.validCount = 0;
  stats_.minimum = std::numeric_limits<double>::max();  // 0x7FEFFFFFFFFFFFFF
  stats_.maximum = std::numeric_limits<double>::min();  // 0x0010000000000000
  for (double& a : stats_.accumulators) a = 0.0;
}

}  // namespace zpdb
