// Packed bit stream: packing against known bytes, and decode of every width
// and every ragged start/length against the values that were packed.
#include "zpdb/storage/bit_codec.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace zpdb::packed {
namespace {

std::vector<std::uint8_t> packAll(int width, const std::vector<std::uint32_t>& values) {
  std::vector<std::uint8_t> bytes;
  std::uint32_t word = 0;
  int used = 0;
  auto put = [&](std::uint32_t w) {
    // Each finished 32-bit word goes out low byte first, so the byte stream has little-endian word
    // order on any host.
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
  };
  for (std::uint32_t v : values) {
    std::uint32_t done = 0;
    if (packValue(word, used, width, v, done)) put(done);
  }
  // A partial last word is written as it stands, with its bits at the top. For example, width 3
  // with values 5, 1, 7, 0 leaves 12 bits, 101 001 111 000, giving word 0xA7800000 and bytes 00 00
  // 80 A7.
  if (used > 0) put(word);
  return bytes;
}

TEST(BitCodec, PacksMostSignificantBitFirstInLittleEndianWords) {
  struct Case {
    int width;
    std::vector<std::uint32_t> values;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Case> cases = {
      {3, {5, 1, 7, 0}, {0x00, 0x00, 0x80, 0xA7}},
      // Width 5: the seventh element (value 0b10011) straddles: its high 2 bits
      // end word 0, its low 3 bits start word 1.
      {5, {0, 0, 0, 0, 0, 0, 0x13}, {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60}},
      {32, {0x01020304}, {0x04, 0x03, 0x02, 0x01}},
      // A value wider than the stream is masked instead of spilling into the
      // elements before it.
      {4, {0x3, 0xFFFFFFFF}, {0x00, 0x00, 0x00, 0x3F}},
  };
  for (const Case& c : cases) EXPECT_EQ(packAll(c.width, c.values), c.bytes) << "width " << c.width;
}

// kGroupElements values of width w total that many times w bits. The test expects exactly w
// finished words and no bits left over, so a group always ends on a word boundary.
TEST(BitCodec, ThirtyTwoElementsFillWidthWords) {
  for (int w = kMinWidth; w <= kMaxWidth; ++w) {
    std::uint32_t word = 0, done = 0;
    int used = 0, words = 0;
    for (int i = 0; i < kGroupElements; ++i) words += packValue(word, used, w, 1, done) ? 1 : 0;
    EXPECT_EQ(words, w);
    EXPECT_EQ(used, 0);
  }
}

class BitCodecRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(BitCodecRoundTrip, DecodesAnyRunInBothWordOrders) {
  const int width = GetParam();
  // Seeding with the width makes each width's values the same on every run.
  std::mt19937 rng(static_cast<unsigned>(width));
  // 237 values is not a whole number of 32-element groups, so the stream ends in a partial word
  // and a partial group.
  std::vector<std::uint32_t> values(32 * 7 + 13);
  // The values are masked to the width so that they can be compared directly with what unpack
  // returns.
  for (auto& v : values) v = rng() & widthMask(width);
  std::vector<std::uint8_t> little = packAll(width, values);
  std::vector<std::uint8_t> big = little;
  // The big-endian copy is the same stream with the bytes of each 4-byte word reversed, so both
  // word orders must decode to the same values.
  swapWords(big.data(), big.size());

  // The runs start on word and group boundaries (0, 32), just before or after them (31, 1, 33), at
  // unaligned offsets over several words (5), and at the last element.
  const struct { std::uint64_t first; std::size_t count; } runs[] = {
      {0, values.size()}, {0, 1}, {31, 1}, {1, 31}, {5, 100}, {32, 64}, {33, 127}, {values.size() - 1, 1},
  };
  for (const auto& run : runs) {
    for (std::vector<std::uint8_t>* stream : {&little, &big}) {
      const WordOrder order = stream == &little ? WordOrder::LittleEndian : WordOrder::BigEndian;
      // The output is prefilled so that an element unpack leaves unwritten shows up as a mismatch.
      std::vector<std::uint32_t> out(run.count, 0xDEADBEEF);
      unpack(stream->data(), order, width, run.first, run.count, out.data());
      for (std::size_t i = 0; i < run.count; ++i)
        ASSERT_EQ(out[i], values[run.first + i]) << "first " << run.first << " i " << i;
    }
  }
}

// Range excludes its end, so adding 1 also tests kMaxWidth.
INSTANTIATE_TEST_SUITE_P(AllWidths, BitCodecRoundTrip, ::testing::Range(kMinWidth, kMaxWidth + 1));

TEST(BitCodec, SwapReversesEachWordAndIgnoresTrailingBytes) {
  // Nine bytes hold two whole words; the ninth byte, 0x09, is not part of a word and must stay
  // where it is.
  std::vector<std::uint8_t> b = {0x00, 0x00, 0x80, 0xA7, 0x01, 0x02, 0x03, 0x04, 0x09};
  swapWords(b.data(), b.size());
  EXPECT_EQ(b, (std::vector<std::uint8_t>{0xA7, 0x80, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01, 0x09}));
}

}  // namespace
}  // namespace zpdb::packed
