// Decoder of the packed bit stream: a generic per-element path for the ragged
// ends of a run and code specialised per width for whole groups of 32.
#include "zpdb/storage/bit_codec.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace zpdb::packed {
namespace {

// Mixed-endian machines are rejected, because loadWord only knows little and big endian.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

// memcpy reads the word without an alignment requirement. Bytes are swapped only when the stream's
// word order differs from the machine's.
template <WordOrder kOrder>
inline std::uint32_t loadWord(const std::uint8_t* p) {
  std::uint32_t w;
  std::memcpy(&w, p, sizeof w);
  constexpr bool kFileIsNative = (kOrder == WordOrder::LittleEndian) == (std::endian::native == std::endian::little);
  if constexpr (kFileIsNative) {
    return w;
  } else {
    return __builtin_bswap32(w);
  }
}

template <WordOrder kOrder>
inline std::uint32_t extractOne(const std::uint8_t* stream, int width, std::uint64_t element) {
  // Elements are packed from the high bit of each word, and element i starts at bit i*width.
  // Example: width 5 and element 7 give bit 35, word 1, offset 3, shift 24. Element 6 starts at
  // offset 30, crosses into the next word, and is read from both words with shift 64-30-5 = 29.
  const std::uint64_t bit = element * static_cast<std::uint64_t>(width);
  const std::uint64_t wordIndex = bit / kBitsPerWord;
  const int offset = static_cast<int>(bit % kBitsPerWord);
  const std::uint32_t hi = loadWord<kOrder>(stream + wordIndex * kBytesPerWord);
  if (offset + width <= kBitsPerWord) return (hi >> (kBitsPerWord - offset - width)) & widthMask(width);
  const std::uint32_t lo = loadWord<kOrder>(stream + (wordIndex + 1) * kBytesPerWord);
  const std::uint64_t both = (static_cast<std::uint64_t>(hi) << kBitsPerWord) | lo;
  return static_cast<std::uint32_t>(both >> (2 * kBitsPerWord - offset - width)) & widthMask(width);
}

// Decodes `groups` whole groups of width W; every shift is a constant.
template <int W, WordOrder kOrder, class Out>
void unpackGroups(const std::uint8_t* src, std::size_t groups, Out* out) {
  // A group of 32 elements of width W spans 32*W bits, a whole number of words. Each group
  // therefore starts on a word boundary with the same bit offsets.
  constexpr std::uint32_t kMask = widthMask(W);
  for (std::size_t g = 0; g < groups; ++g, src += groupBytes(W), out += kGroupElements) {
    std::uint32_t words[W + 1];
    for (int k = 0; k < W; ++k) words[k] = loadWord<kOrder>(src + k * kBytesPerWord);
    words[W] = 0;
#pragma GCC unroll 32
    for (int i = 0; i < kGroupElements; ++i) {
      const int bit = i * W;
      const int j = bit / kBitsPerWord;
      const int offset = bit % kBitsPerWord;
      if (offset + W <= kBitsPerWord) {
        out[i] = static_cast<Out>((words[j] >> (kBitsPerWord - offset - W)) & kMask);
      } else {
        const std::uint64_t both = (static_cast<std::uint64_t>(words[j]) << kBitsPerWord) | words[j + 1];
        out[i] = static_cast<Out>(static_cast<std::uint32_t>(both >> (2 * kBitsPerWord - offset - W)) & kMask);
      }
    }
  }
}

template <class Out>
using GroupDecoder = void (*)(const std::uint8_t*, std::size_t, Out*);

template <WordOrder kOrder, class Out, std::size_t... I>
constexpr std::array<GroupDecoder<Out>, kMaxWidth + 1> makeTable(std::index_sequence<I...>) {
  // Width 0 has no decoder, and entry w holds the group decoder for width w. unpackAny checks the
  // width before the table is used.
  return {nullptr, &unpackGroups<static_cast<int>(I) + 1, kOrder, Out>...};
}

template <WordOrder kOrder, class Out>
constexpr auto kTable = makeTable<kOrder, Out>(std::make_index_sequence<kMaxWidth>{});

template <WordOrder kOrder, class Out>
void unpackRun(const std::uint8_t* stream, int width, std::uint64_t first, std::size_t count, Out* out) {
  // Runs element by element up to the next multiple of 32, then through whole groups, then the
  // remaining tail. Example: first 30 and count 100 give 2 head elements, 3 groups covering 32 to
  // 127, and 2 tail elements, 128 and 129.
  const auto& table = kTable<kOrder, Out>;
  // Ragged head up to the next group boundary.
  while (count > 0 && first % kGroupElements != 0) {
    *out++ = static_cast<Out>(extractOne<kOrder>(stream, width, first++));
    --count;
  }
  const std::size_t groups = count / kGroupElements;
  if (groups > 0) {
    table[static_cast<std::size_t>(width)](stream + (first / kGroupElements) * groupBytes(width), groups, out);
    out += groups * kGroupElements;
    first += groups * kGroupElements;
    count -= groups * kGroupElements;
  }
  for (; count > 0; --count) *out++ = static_cast<Out>(extractOne<kOrder>(stream, width, first++));
}

template <class Out>
void unpackAny(const std::uint8_t* stream, WordOrder order, int width, std::uint64_t first, std::size_t count,
               Out* out) {
  // An invalid width or a zero count writes nothing to out.
  if (!isValidWidth(width) || count == 0) return;
  if (order == WordOrder::LittleEndian)
    unpackRun<WordOrder::LittleEndian>(stream, width, first, count, out);
  else
    unpackRun<WordOrder::BigEndian>(stream, width, first, count, out);
}

}  // namespace

void unpack(const std::uint8_t* stream, WordOrder order, int width, std::uint64_t first, std::size_t count,
            std::uint32_t* out) {
  unpackAny(stream, order, width, first, count, out);
}

// Each unsigned element value is converted to double as it is stored.
void unpack(const std::uint8_t* stream, WordOrder order, int width, std::uint64_t first, std::size_t count,
            double* out) {
  unpackAny(stream, order, width, first, count, out);
}

// Reverses the bytes of each whole 4-byte word in place. Trailing bytes beyond a multiple of 4 are
// left as they are.
void swapWords(std::uint8_t* bytes, std::size_t size) {
  const std::size_t words = size / kBytesPerWord;
  for (std::size_t i = 0; i < words; ++i) {
    std::uint32_t w;
    std::memcpy(&w, bytes + i * kBytesPerWord, sizeof w);
    w = __builtin_bswap32(w);
    std::memcpy(bytes + i * kBytesPerWord, &w, sizeof w);
  }
}

}  // namespace zpdb::packed
