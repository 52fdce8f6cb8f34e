// Column reader: whole-window decoding of every storage format into values
// and states.
#include "zpdb/storage/column_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "storage_common.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/bool_codes.hpp"
#include "zpdb/core/range.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/storage/bit_codec.hpp"

namespace zpdb {
namespace {

// Packed widths up to this many bits classify through a table of states.
constexpr int kMaxTableWidth = 16;
// Values decoded per pass of the packed decoder (stack scratch).
constexpr std::size_t kChunk = 1024;

// Reads a T from a possibly unaligned byte pointer; stored values are little-endian, so on
// big-endian hosts 2- and 4-byte types are byte-swapped, and other sizes are left as copied.
template <class T>
inline T loadLittle(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native != std::endian::little) {
    if constexpr (sizeof(T) == 2) v = static_cast<T>(__builtin_bswap16(static_cast<std::uint16_t>(v)));
    if constexpr (sizeof(T) == 4) v = static_cast<T>(__builtin_bswap32(static_cast<std::uint32_t>(v)));
  }
  return v;
}

// Swaps the 8 bytes as an integer before reinterpreting them, so the bytes are never handled as a
// double while they are still in the wrong order.
inline double loadDouble(const unsigned char* p) {
  std::uint64_t bits;
  std::memcpy(&bits, p, sizeof bits);
  if constexpr (std::endian::native != std::endian::little) bits = __builtin_bswap64(bits);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

Text msgNotNumeric(const Text& variable) {
  return MLDBGetMessage("Variable.columnReader.notNumeric", u"Variable [%1] does not hold numbers", variable);
}

Text msgNotText(const Text& variable) {
  return MLDBGetMessage("Variable.columnReader.notText", u"Variable [%1] does not hold texts", variable);
}

}  // namespace

// rule_ is set from the variable type in the body; each later derived field (scaled_, allValid_,
// the state table) depends on it, so they are computed after the switch.
ColumnReader::ColumnReader(TZpVariable& variable)
    : variable_(variable),
      rule_(Rule::Integer),
      format_(variable.getStorageFormat()),
      width_(variable.getStorageWidth()),
      textKind_(variable.getTextKind()),
      scale_(static_cast<double>(variable.getDecimalScale())),
      scaled_(false),
      allValid_(false),
      range_(variable.hasRangeItems() ? variable.getRange() : nullptr),
      checkRange_(variable.getCheckRange()),
      hasNotApplicable_(variable.getHasNotApplicableCode()),
      notApplicableCode_(variable.getNotApplicableCode()) {
  switch (variable.getVarTypeIndex()) {
    case vtReal: rule_ = Rule::Real; break;
    case vtBool: rule_ = Rule::Bool; break;
    case vtString:
    case vtUnicode: rule_ = Rule::Text; break;
    default: rule_ = Rule::Integer; break;
  }
  // Only reals stored as packed integers or digit text are scaled: the stored number is divided by
  // scale_, e.g. raw 1234 with scale 100 reads as 12.34.
  scaled_ = rule_ == Rule::Real && (storage::isPackedFormat(format_) || format_ == dsChr);
  // Values skip classification when nothing can make them anything but Valid: integers with no
  // range to check, or reals with no range at all.
  allValid_ = (rule_ == Rule::Integer && (!checkRange_ || range_ == nullptr)) ||
              (rule_ == Rule::Real && range_ == nullptr);

  // Stored forms of the code texts, sized only for the text formats (whose
  // width is bounded); the width of other formats never sizes a buffer.
  const bool textFormat = format_ == dsChr || format_ == dsUtf8 || format_ == dsUni;
  // w is 0 for non-text formats, so the byte and unit forms of the code texts become empty.
  const std::size_t w =
      textFormat && width_ > 0 && width_ <= storage::kMaxTextWidth ? static_cast<std::size_t>(width_) : 0;
  auto narrow = [this](const Text& t) { return textKind_ == tkUtf8 ? toUtf8(t) : toAnsi(t); };
  notApplicableBytes_ = narrow(variable.getNotApplicableText());
  // Padded with blanks to the element width so it can be compared with a stored element of full
  // width.
  notApplicableBytes_.resize(w, ' ');
  missingBytes_ = narrow(variable.getMissingText());
  missingBytes_.resize(w, ' ');
  // Keeps the text up to its first NUL and at most w units; with w 0 the result is empty.
  auto cut = [w](Text t) {
    t = t.substr(0, std::min(t.find(u'\0'), w));
    return t;
  };
  notApplicableUnits_ = cut(variable.getNotApplicableText());
  missingUnits_ = cut(variable.getMissingText());
  // A build writes each state as its text, so an empty element holds the
  // state whose text is empty.
  emptyState_ = Trim(variable.getNotApplicableText()).empty() && !Trim(variable.getMissingText()).empty()
                    ? ValueState::NotApplicable
                    : ValueState::Missing;

  // For packed widths 1..16 each possible raw code is classified once, e.g. width 4 gives 16
  // entries and width 16 gives 65536; wider codes are classified per value in decodeNumbers.
  if (storage::isPackedFormat(format_) && rule_ != Rule::Text && width_ >= 1 && width_ <= kMaxTableWidth) {
    packedStates_.resize(std::size_t{1} << width_);
    double shown;
    for (std::size_t raw = 0; raw < packedStates_.size(); ++raw)
      packedStates_[raw] = classify(scaled_ ? static_cast<double>(raw) / scale_ : static_cast<double>(raw), shown);
  }
}

const Text& ColumnReader::lastError() const { return variable_.getLastError(); }

// The message is kept on the variable, where lastError reads it back.
bool ColumnReader::fail(const Text& message) {
  variable_.setLastError(message);
  return false;
}

// Returns the state and sets shown to the number to report for it.
ValueState ColumnReader::classify(double value, double& shown) const {
  switch (rule_) {
    case Rule::Bool: {
      int code = 0;
      const ValueState state = storage::classifyBool(value, code);
      shown = code;
      return state;
    }
    case Rule::Integer:
      if (std::isnan(value)) {
        shown = value;
        return ValueState::Missing;
      }
      // Integers are truncated toward zero before the range test, e.g. 3.7 is tested and shown as
      // 3; the range applies only when checkRange_ is set.
      if (value <= storage::kMaxIntegerStore) {
        shown = std::trunc(value);
        return storage::classifyInRange(shown, checkRange_ ? range_ : nullptr, hasNotApplicable_, notApplicableCode_);
      }
      // Above kMaxIntegerStore the value keeps its fraction and is tested against the range
      // whether or not checkRange_ is set.
      [[fallthrough]];  // too large for an integer: tested as a real
    case Rule::Real:
    case Rule::Text:
      shown = value;
      return storage::classifyInRange(value, range_, hasNotApplicable_, notApplicableCode_);
  }
  // Reached only if rule_ holds none of the listed rules.
  return ValueState::Missing;
}

ValueState ColumnReader::classifyBytes(const char* element, std::size_t size) const {
  // Not-applicable is tested first, so when both code texts are equal an element matching them is
  // NotApplicable.
  if (hasNotApplicable_ && notApplicableBytes_.compare(0, std::string::npos, element, size) == 0)
    return ValueState::NotApplicable;
  if (missingBytes_.compare(0, std::string::npos, element, size) == 0) return ValueState::Missing;
  // Blanks or NULs only: an empty text (8-bit elements are padded with either).
  const bool empty = std::all_of(element, element + size, [](char c) { return c == ' ' || c == '\0'; });
  return empty ? emptyState_ : ValueState::Valid;
}

// Same order of tests as classifyBytes, on decoded UTF-16 units instead of stored bytes.
ValueState ColumnReader::classifyUnits(const Text& value) const {
  if (hasNotApplicable_ && value == notApplicableUnits_) return ValueState::NotApplicable;
  if (value == missingUnits_) return ValueState::Missing;
  if (value.empty()) return emptyState_;
  return ValueState::Valid;
}

// The run from first must lie in the window currently loaded on the variable; forEachWindow
// ensures this, and at is the offset inside that window.
void ColumnReader::decodeNumbers(long long first, std::size_t count, double* values, ValueState* states) {
  const unsigned char* window = variable_.getReadBuffer();
  const long long at = first - variable_.getWindowFirst();  // element index inside the window
  // With allValid_ only integers are truncated; otherwise classify decides both the value and the
  // state.
  auto finish = [&](std::size_t i, double raw) {
    if (allValid_) {
      values[i] = rule_ == Rule::Integer ? std::trunc(raw) : raw;
      states[i] = ValueState::Valid;
    } else {
      states[i] = classify(raw, values[i]);
    }
  };

  if (storage::isPackedFormat(format_)) {
    const packed::WordOrder order =
        format_ == dsPck ? packed::WordOrder::BigEndian : packed::WordOrder::LittleEndian;
    if (allValid_ && rule_ == Rule::Integer) {  // every value is valid as it is
      packed::unpack(window, order, width_, static_cast<std::uint64_t>(at), count, values);
      std::memset(states, static_cast<int>(ValueState::Valid), count);
      return;
    }
    // Codes are unpacked in chunks of kChunk so the scratch stays a fixed 4 KiB array on the stack
    // whatever count is.
    std::uint32_t raw[kChunk];
    struct Memo {
      std::uint32_t raw;
      bool used;
      ValueState state;
      double shown;
    };
    constexpr std::size_t kMemoSize = 256;
    // Value-initialised, so every slot starts with used false.
    std::array<Memo, kMemoSize> memo{};
    for (std::size_t done = 0; done < count;) {
      const std::size_t n = std::min(kChunk, count - done);
      packed::unpack(window, order, width_, static_cast<std::uint64_t>(at) + done, n, raw);
      double* v = values + done;
      ValueState* s = states + done;
      if (!packedStates_.empty()) {
        for (std::size_t i = 0; i < n; ++i) s[i] = decodeCode(raw[i], v[i]);
      } else if (allValid_) {
        for (std::size_t i = 0; i < n; ++i) {
          v[i] = scaled_ ? static_cast<double>(raw[i]) / scale_ : static_cast<double>(raw[i]);
          s[i] = ValueState::Valid;
        }
      } else {
        // Wide codes take few distinct values: the classification of each raw
        // value is kept in a small direct-mapped memo.
        for (std::size_t i = 0; i < n; ++i) {
          // The slot is the low 8 bits of the code, e.g. codes 300 and 44 both use slot 44; the
          // stored raw tells them apart, and a clash only recomputes the classification.
          Memo& m = memo[raw[i] & (kMemoSize - 1)];
          if (!m.used || m.raw != raw[i]) {
            const double x = scaled_ ? static_cast<double>(raw[i]) / scale_ : static_cast<double>(raw[i]);
            double shown = 0;
            const ValueState state = classify(x, shown);
            m = {raw[i], true, state, shown};
          }
          v[i] = m.shown;
          s[i] = m.state;
        }
      }
      done += n;
    }
    return;
  }

  switch (format_) {
    case dsLng:
    case dsSng: {
      // Both formats are read here as 32-bit signed integers of kLngBytes each.
      const unsigned char* p = window + at * storage::kLngBytes;
      if (allValid_) {
        for (std::size_t i = 0; i < count; ++i) values[i] = loadLittle<std::int32_t>(p + i * storage::kLngBytes);
        std::memset(states, static_cast<int>(ValueState::Valid), count);
      } else {
        for (std::size_t i = 0; i < count; ++i) finish(i, loadLittle<std::int32_t>(p + i * storage::kLngBytes));
      }
      return;
    }
    // 16-bit elements always go through finish, whether or not allValid_ is set.
    case dsInt: {
      const unsigned char* p = window + at * storage::kIntBytes;
      for (std::size_t i = 0; i < count; ++i) finish(i, loadLittle<std::int16_t>(p + i * storage::kIntBytes));
      return;
    }
    case dsDbl: {
      const unsigned char* p = window + at * storage::kDblBytes;
      // Only real variables take the raw copy; integers stored as doubles still go through finish
      // for truncation.
      if (allValid_ && rule_ == Rule::Real) {
        if constexpr (std::endian::native == std::endian::little)
          std::memcpy(values, p, count * storage::kDblBytes);  // the file's bytes are the doubles
        else
          for (std::size_t i = 0; i < count; ++i) values[i] = loadDouble(p + i * storage::kDblBytes);
        std::memset(states, static_cast<int>(ValueState::Valid), count);
      } else {
        for (std::size_t i = 0; i < count; ++i) finish(i, loadDouble(p + i * storage::kDblBytes));
      }
      return;
    }
    case dsChr: {
      // Digit text: leading blanks skipped, the number ends at the first
      // character that cannot continue it, no digits give 0.
      char scratch[storage::kMaxTextWidth + 1];
      // The scratch holds kMaxTextWidth bytes plus a terminator, so width_ must not exceed
      // kMaxTextWidth here.
      const auto w = static_cast<std::size_t>(width_);
      for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(scratch, window + (static_cast<std::size_t>(at) + i) * w, w);
        // The terminator keeps strtod inside one element: with width 4, elements "  12" and "3456"
        // would otherwise read as 123456.
        scratch[w] = '\0';
        double x = std::strtod(scratch, nullptr);
        // e.g. digits "1234" with scale 100 give 12.34.
        if (scaled_) x /= scale_;
        finish(i, x);
      }
      return;
    }
    // Other formats decode nothing; read rejects them before any window is loaded.
    default: return;
  }
}

// Loads the window holding first, decodes the part of the run inside it and moves on, e.g. first
// 90 and count 30 with a window of 0..99 decode 10 there and 20 from the next window; count 0
// returns true without loading anything.
template <class Decode>
bool ColumnReader::forEachWindow(long long first, std::size_t count, Decode decode) {
  std::size_t done = 0;
  while (count > 0) {
    // A failed load returns false with the earlier windows already decoded into the output.
    if (!variable_.initReadLoop(first)) return false;
    const auto n =
        static_cast<std::size_t>(std::min<long long>(static_cast<long long>(count), variable_.getWindowLast() - first + 1));
    decode(first, n, done);
    done += n;
    first += static_cast<long long>(n);
    count -= n;
  }
  return true;
}

bool ColumnReader::read(long long first, std::size_t count, double* values, ValueState* states) {
  // Text variables are refused here; they are read through readText.
  if (rule_ == Rule::Text) return fail(msgNotNumeric(variable_.getName()));
  if (format_ == dsUni || format_ == dsUtf8 ||
      !(storage::isPackedFormat(format_) || storage::isFixedNumericFormat(format_) || format_ == dsChr))
    return fail(storage::msgNoReader(variable_.getDataSetType(), variable_.getName()));
  return forEachWindow(first, count, [&](long long at, std::size_t n, std::size_t done) {
    decodeNumbers(at, n, values + done, states + done);
  });
}

// Nonzero only when a state table was built, i.e. a packed non-text format of width 1..16.
int ColumnReader::codeBits() const { return packedStates_.empty() ? 0 : width_; }

// Gives the raw stored codes with no scaling or classification; decodeCode turns each one into a
// value and a state.
bool ColumnReader::readCodes(long long first, std::size_t count, std::uint32_t* codes) {
  if (codeBits() == 0) return fail(storage::msgNoReader(variable_.getDataSetType(), variable_.getName()));
  const packed::WordOrder order = format_ == dsPck ? packed::WordOrder::BigEndian : packed::WordOrder::LittleEndian;
  return forEachWindow(first, count, [&](long long at, std::size_t n, std::size_t done) {
    const auto inWindow = static_cast<std::uint64_t>(at - variable_.getWindowFirst());
    packed::unpack(variable_.getReadBuffer(), order, width_, inWindow, n, codes + done);
  });
}

// code must be below 2 to the power codeBits(), the size of packedStates_; unpacking width_ bits
// keeps it there.
ValueState ColumnReader::decodeCode(std::uint32_t code, double& value) const {
  value = scaled_ ? static_cast<double>(code) / scale_ : static_cast<double>(code);
  // Bool codes above kMissing are shown as kMissing, while their state still comes from the table.
  if (rule_ == Rule::Bool && code > static_cast<std::uint32_t>(bool_codes::kMissing)) value = bool_codes::kMissing;
  return packedStates_[code];
}

void ColumnReader::decodeTexts(long long first, std::size_t count, Text* values, ValueState* states) {
  const unsigned char* window = variable_.getReadBuffer();
  const auto at = static_cast<std::size_t>(first - variable_.getWindowFirst());
  const auto w = static_cast<std::size_t>(width_);
  // UTF-16 elements take 2 bytes per unit, low byte first, so each element spans 2*w bytes.
  if (format_ == dsUni) {
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned char* p = window + (at + i) * 2 * w;
      Text& text = values[i];
      text.clear();
      for (std::size_t k = 0; k < w; ++k) {
        const auto unit = static_cast<char16_t>(p[2 * k] | (p[2 * k + 1] << 8));
        if (unit == u'\0') break;  // NUL padding ends the text
        text.push_back(unit);
      }
      states[i] = classifyUnits(text);
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const auto* p = reinterpret_cast<const char*>(window + (at + i) * w);
    // The 8-bit text ends at its first NUL or at the full width w; trailing blanks stay part of
    // the value.
    const std::size_t size = strnlen(p, w);
    states[i] = classifyBytes(p, size == w ? w : size);
    values[i] = textKind_ == tkUtf8 ? fromUtf8(std::string_view(p, size)) : fromAnsi(std::string_view(p, size));
  }
}

bool ColumnReader::readText(long long first, std::size_t count, Text* values, ValueState* states) {
  // Numeric variables are refused here; they are read through read.
  if (rule_ != Rule::Text) return fail(msgNotText(variable_.getName()));
  if (format_ != dsChr && format_ != dsUtf8 && format_ != dsUni)
    return fail(storage::msgNoReader(variable_.getDataSetType(), variable_.getName()));
  return forEachWindow(first, count, [&](long long at, std::size_t n, std::size_t done) {
    decodeTexts(at, n, values + done, states + done);
  });
}

}  // namespace zpdb
