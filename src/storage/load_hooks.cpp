// What the load program needs from storage: the instruction codes that pick a
// variable's load, store and write operation, and the entity hooks that write
// pointer files, derive element codes and flush the variables of an element.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <string>

#include "storage_common.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/storage/block_file.hpp"

namespace zpdb {

namespace {

// Write instruction codes: the writer each stands for.
constexpr int kWriteBinBin = 141;  // saveFileWriteBinBin
constexpr int kWriteDecBin = 142;  // saveFileWriteDecBin
constexpr int kWriteDecChr = 143;  // saveFileWriteDecChr (never produced by the code tables)
constexpr int kWriteChrChr = 144;  // saveFileWriteChrChr
constexpr int kWriteInt = 145;     // writeZPINT
constexpr int kWriteLng = 146;     // writeZPLNG
constexpr int kWriteSng = 147;     // writeZPSNG
constexpr int kWriteDbl = 148;     // writeZPDBL
constexpr int kWriteUniChr = 238;  // saveFileWriteUniChr

// Store instruction codes.
constexpr int kStoreInteger = 69;
constexpr int kStoreReal = 70;
constexpr int kStoreStringChar = 71;
constexpr int kStoreStringUnicode = 236;
constexpr int kStoreNone = 0;

// Load instruction codes.
constexpr int kLoadString = 34;
constexpr int kLoadInteger = 35;
constexpr int kLoadReal = 36;

constexpr std::size_t kPointerEntryBytes = 4;

// The write code of a packed format ("BIN", "PCK") by variable type; `admin`
// lets STRING variables write their digits into a character file.
int packedWriteCode(int type, bool admin) {
  switch (type) {
    case vtInteger:
    case vtBool: return kWriteBinBin;
    case vtReal: return kWriteDecBin;
    case vtString: return admin ? kWriteChrChr : TZpVariable::kNoInstruction;
    default: return TZpVariable::kNoInstruction;
  }
}

int writeCodeFor(int format, int type, bool admin) {
  switch (format) {
    case dsBin:
    case dsPck: return packedWriteCode(type, admin);
    case dsChr:
    case dsUtf8: return kWriteChrChr;
    case dsInt: return kWriteInt;
    case dsLng: return kWriteLng;
    case dsSng: return kWriteSng;
    case dsDbl: return kWriteDbl;
    case dsUni: return kWriteUniChr;
    default: return TZpVariable::kNoInstruction;
  }
}

// Little-endian 32-bit entries, as pointer files hold them.
void appendEntries(std::string& out, const int* entries, int count) {
  out.resize(static_cast<std::size_t>(count) * kPointerEntryBytes);
  for (int i = 0; i < count; ++i) {
    const auto value = static_cast<std::uint32_t>(entries[i]);
    for (std::size_t b = 0; b < kPointerEntryBytes; ++b)
      out[i * kPointerEntryBytes + b] = static_cast<char>((value >> (8 * b)) & 0xFFU);
  }
}

// Appends the `count` buffered entries to the pointer file and empties the
// buffer; false with `error` (the buffer kept) when the append fails.
bool appendPointerEntries(const Text& file, const int* entries, int& count, Text& error) {
  std::string bytes;
  appendEntries(bytes, entries, count);
  Text failure;
  if (!blockio::append(file, bytes.data(), bytes.size(), failure)) {
    error = failure;
    return false;
  }
  count = 0;
  return true;
}

bool isCodeCharacter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}

}  // namespace

// ---- instruction codes ----

int TZpVariable::getWriteInstructionCode() const {
  return writeCodeFor(getStorageFormat(), getVarTypeIndex(), false);
}

int TZpVariable::getWriteInstructionCodeAdmin() const {
  return writeCodeFor(getStorageFormat(), getVarTypeIndex(), true);
}

int TZpVariable::getStoreInstructionCode() const {
  switch (getVarTypeIndex()) {
    case vtInteger: return kStoreInteger;
    case vtReal: return kStoreReal;
    case vtString:
      if (getTextKind() == tkAnsi || getTextKind() == tkUtf8) return kStoreStringChar;
      if (getTextKind() == tkUtf16) return kStoreStringUnicode;
      return kStoreNone;
    default: return kStoreInteger;
  }
}

int TZpVariable::getLoadInstruction() const {
  switch (getVarTypeIndex()) {
    case vtReal: return kLoadReal;
    case vtString: return kLoadString;
    default: return kLoadInteger;
  }
}

bool TZpVariable::writeByInstructionCode(int code) {
  switch (code) {
    case kWriteBinBin: return saveFileWriteBinBin();
    case kWriteDecBin: return saveFileWriteDecBin();
    case kWriteDecChr: return saveFileWriteDecChr();
    case kWriteChrChr:
      // A number has no text of its own to copy: its digits are written, so
      // a numeric variable in a character file never loses its value.
      return isNumericVariable() || getVarTypeIndex() == vtBool ? saveFileWriteDecChr() : saveFileWriteChrChr();
    case kWriteInt: return writeZPINT();
    case kWriteLng: return writeZPLNG();
    case kWriteSng: return writeZPSNG();
    case kWriteDbl: return writeZPDBL();
    case kWriteUniChr: return saveFileWriteUniChr();
    default: return false;
  }
}

// ---- pointer files ----

bool TZpEntity::genInitEntity() {
  const Text& name = getPointerFileName();
  if (name.empty()) {
    slots_.lastError =
        MLDBGetMessage("Entity.Gen_Init_Ent.Msg1", u"Error initializing new pointer file. Empty file name");
    return false;
  }
  if (fileExists(toFsPath(name))) deleteFile(toFsPath(name));  // a busy file fails the create below
  Text error;
  if (!blockio::createEmpty(name, error)) {
    slots_.lastError = error;
    return false;
  }
  constexpr auto kEntries = static_cast<std::size_t>(kPointerWriteEntries);
  if (!slots_.pointerBlock) slots_.pointerBlock = std::make_unique<int[]>(kEntries);
  if (!slots_.pointerWriteBuffer) slots_.pointerWriteBuffer = std::make_unique<int[]>(kEntries);
  std::memset(slots_.pointerBlock.get(), 0, sizeof(int) * kEntries);
  std::memset(slots_.pointerWriteBuffer.get(), 0, sizeof(int) * kEntries);
  slots_.pointerWriteCount = 0;
  return true;
}

bool TZpEntity::genWritePtr() {
  if (getPointerFileName().empty()) return true;
  if (!slots_.pointerWriteBuffer)
    slots_.pointerWriteBuffer = std::make_unique<int[]>(static_cast<std::size_t>(kPointerWriteEntries));  // zeroed
  if (slots_.pointerWriteCount == kPointerWriteEntries &&
      !appendPointerEntries(getPointerFileName(), slots_.pointerWriteBuffer.get(), slots_.pointerWriteCount,
                            slots_.lastError))
    return false;
  slots_.pointerWriteBuffer[slots_.pointerWriteCount++] = slots_.elementCount;
  return true;
}

bool TZpEntity::genCloseEntity() {
  if (getPointerFileName().empty() || slots_.pointerWriteCount < 1 || !slots_.pointerWriteBuffer) return true;
  if (!appendPointerEntries(getPointerFileName(), slots_.pointerWriteBuffer.get(), slots_.pointerWriteCount,
                            slots_.lastError))
    return false;
  slots_.pointerWriteBuffer.reset();
  return true;
}

// ---- element codes ----

bool TZpEntity::checkEntityCode() {
  TZpVariable* code = getCodeVariable();
  if (code == nullptr) return false;
  Text text = code->getStringValue();
  if (text.empty()) return false;
  bool leading = true;
  for (char16_t& c : text) {
    if (c == u' ') {
      if (!leading) return false;
      c = u'0';
      continue;
    }
    leading = false;
    if (!isCodeCharacter(c)) return false;
  }
  code->setStringValue(text);
  return true;
}

void TZpEntity::genLoadEntityCodeCompute() {
  // Called once per element of an entity without a code: no conversion, no copy.
  char digits[24];
  const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), slots_.elementCount);
  codes_.previousCode.swap(codes_.currentCode);
  codes_.currentCode.resize(static_cast<std::size_t>(end - std::begin(digits)));  // short: no allocation
  std::copy(std::begin(digits), end, codes_.currentCode.begin());  // ASCII digits widen as they are
  codes_.codeChanged = codes_.previousCode != codes_.currentCode;
}

bool TZpEntity::genWriteCode() {
  TZpVariable* code = getCodeVariable();
  return code == nullptr || code->saveFileWriteChrChr();
}

bool TZpVariable::flushValue() {
  const int code = getWriteInstructionCode();
  return flushed(code == kNoInstruction || writeByInstructionCode(code), 1);
}

bool TZpVariable::flushed(bool written, int elements) {
  invalidateNotApp();
  setFlushedCount(getFlushedCount() + elements);
  return written;
}

bool TZpVariable::writesPackedWhole() const {
  return getVarTypeIndex() == vtInteger && getStoreInstructionCode() == kStoreInteger &&
         getWriteInstructionCode() == kWriteBinBin;
}

bool TZpVariable::flushPackedWholes(const ValueState* states, const int* values, int count) {
  if (count <= 0) return true;
  const int width = getStorageWidth();
  if (!packReady(width)) {
    // The first element is counted, then fails.
    writeIntegerFor(states[0], values[0]);
    value_.intValue = values[0];
    return flushed(false, 1);
  }
  // writeIntegerFor and packNext over the run, the class codes and the word
  // being filled kept in locals: most of a build's values go this way.
  const auto notApplicable = static_cast<std::uint32_t>(storage::wrapToInt32(value_.notApplicableCode));
  const auto missing = static_cast<std::uint32_t>(storage::wrapToInt32(value_.missingCode));
  int counts[3] = {};  // by ValueState
  std::uint32_t word = write_.packWord;
  int bitsUsed = write_.bitsUsed;
  int done = 0;
  bool written = true;
  while (done < count) {
    const ValueState state = states[done];
    ++counts[static_cast<int>(state)];
    const std::uint32_t value = state == ValueState::Valid     ? static_cast<std::uint32_t>(values[done])
                                : state == ValueState::Missing ? missing
                                                               : notApplicable;
    ++done;
    if (!packInto(word, bitsUsed, value, width)) {
      written = false;
      break;
    }
  }
  write_.packWord = word;
  write_.bitsUsed = bitsUsed;
  write_.validCount += counts[static_cast<int>(ValueState::Valid)];
  write_.missingCount += counts[static_cast<int>(ValueState::Missing)];
  write_.notApplicableCount += counts[static_cast<int>(ValueState::NotApplicable)];
  value_.intValue = values[done - 1];
  return flushed(written, done);
}

bool TZpVariable::writesPlainText() const {
  return getVarTypeIndex() == vtString && getStoreInstructionCode() == kStoreStringChar &&
         getWriteInstructionCode() == kWriteChrChr;
}

bool TZpVariable::flushPlainText(ValueState state, std::string_view text) {
  return flushed(writeCharElement(state, text), 1);
}

bool TZpVariable::writesFixedReal() const {
  return getVarTypeIndex() == vtReal && getStoreInstructionCode() == kStoreReal &&
         getWriteInstructionCode() == kWriteDbl;
}

bool TZpVariable::flushFixedReal(ValueState state, double value) {
  return flushed(writeDoubleElement(writeDoubleFor(state, value)), 1);
}

bool TZpEntity::genFlushVariable() {
  bool written = true;
  const TZpList& variables = getVariables();
  for (int i = 0; i < variables.Count(); ++i) {
    auto* v = static_cast<TZpVariable*>(variables.Items(i));
    if (v->getReferred() && !v->flushValue()) written = false;
  }
  return written;
}

}  // namespace zpdb
