#pragma once
// Packed bit stream: unsigned elements of one fixed width (1 to 32 bits) laid
// end to end, most significant bit first, in 32-bit words. Files hold the words
// little-endian; a read window may hold them byte-swapped (big-endian), so the
// decoder takes the word order as an argument.
//
// Thirty-two elements of width w fill exactly w words (a "group"), so groups
// start on word boundaries and can be located without decoding what precedes.
#include <cstddef>
#include <cstdint>

namespace zpdb::packed {

inline constexpr int kMinWidth = 1;
inline constexpr int kMaxWidth = 32;
// Elements per group; a group of width w takes 4 × w bytes.
inline constexpr int kGroupElements = 32;
inline constexpr int kBitsPerWord = 32;
inline constexpr int kBytesPerWord = 4;

constexpr bool isValidWidth(int width) { return width >= kMinWidth && width <= kMaxWidth; }
constexpr std::size_t groupBytes(int width) { return static_cast<std::size_t>(kBytesPerWord) * width; }
constexpr std::uint32_t widthMask(int width) {
  return width >= kMaxWidth ? 0xFFFFFFFFu : ((1u << width) - 1u);
}
// Bytes a stream needs to hold `elements` elements (whole words).
constexpr std::uint64_t bytesFor(int width, std::uint64_t elements) {
  return (elements * static_cast<std::uint64_t>(width) + kBitsPerWord - 1) / kBitsPerWord * kBytesPerWord;
}

// Zero elements a writer adds when it closes a stream whose last word holds
// `bitsUsed` bits: enough to complete that word (a whole zero word when it is
// empty), so a stream always ends with a whole word.
constexpr int closingPadding(int bitsUsed, int width) { return (kBitsPerWord - bitsUsed) / width + 1; }
// Bytes of a closed stream of `elements` elements (the padding included).
constexpr std::uint64_t closedBytes(int width, std::uint64_t elements) {
  const auto w = static_cast<std::uint64_t>(width);
  const auto used = static_cast<int>(elements * w % kBitsPerWord);
  const auto bits = (elements + static_cast<std::uint64_t>(closingPadding(used, width))) * w;
  return bits / kBitsPerWord * kBytesPerWord;
}

// Adds one element to the word being filled. `bitsUsed` counts the bits of
// `word` already taken. The value is masked to `width` bits so that a value
// too wide for the stream cannot spill into its neighbours. Returns true when
// a word is complete; the complete word is then in `done` and `word`/`bitsUsed`
// hold the bits that spilled into the next word.
inline bool packValue(std::uint32_t& word, int& bitsUsed, int width, std::uint32_t value,
                      std::uint32_t& done) {
  value &= widthMask(width);
  const int shift = kBitsPerWord - bitsUsed - width;
  if (shift > 0) {
    word |= value << shift;
    bitsUsed += width;
    return false;
  }
  if (shift == 0) {
    done = word | value;
    word = 0;
    bitsUsed = 0;
    return true;
  }
  const int spill = -shift;  // 1 .. width-1 bits go to the next word
  done = word | (value >> spill);
  word = value << (kBitsPerWord - spill);
  bitsUsed = spill;
  return true;
}

// Whether a packValue call with this state would complete a word.
constexpr bool completesWord(int bitsUsed, int width) { return bitsUsed + width >= kBitsPerWord; }

enum class WordOrder : std::uint8_t {
  LittleEndian,  // as stored in files
  BigEndian,     // byte-swapped read window
};

// Decodes `count` elements starting at element index `first` (0 = the first
// element of `stream`) into `out`. The stream must hold bytesFor(width,
// first + count) bytes. Whole groups are decoded by code specialised per width.
void unpack(const std::uint8_t* stream, WordOrder order, int width, std::uint64_t first,
            std::size_t count, std::uint32_t* out);
// The same, straight into doubles (no intermediate buffer).
void unpack(const std::uint8_t* stream, WordOrder order, int width, std::uint64_t first,
            std::size_t count, double* out);

// Reverses the bytes of every 4-byte group of `bytes` in place (`size` is
// rounded down to whole words).
void swapWords(std::uint8_t* bytes, std::size_t size);

}  // namespace zpdb::packed
