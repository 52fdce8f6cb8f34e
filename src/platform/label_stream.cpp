/*
 * Reads and writes length-prefixed labels and 32-bit integers in a File, with every integer stored
 * little-endian. A label is a 4-byte count followed by that many UTF-16 units (two bytes each, low
 * byte first) or that many single ANSI bytes. readLength checks each count against the cap and the
 * bytes left in the file before a buffer is sized. The SerializeIn readers turn any failure into
 * the kLabelReadFailed text, and the writers refuse labels longer than kMaxLabelChars.
 */
#include "zpdb/platform/label_stream.hpp"

#include <array>

namespace zpdb {
namespace {

constexpr std::size_t kIntBytes = 4;

void putU32(std::string& out, std::uint32_t v) {
  // Least significant byte first: 0x01020304 is written as 04 03 02 01.
  for (std::size_t k = 0; k < kIntBytes; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

bool readU32(File& handle, std::uint32_t& v) {
  std::array<unsigned char, kIntBytes> b{};
  // A short read returns false before v is assigned.
  if (!handle.readExact(b.data(), b.size())) return false;
  v = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
      (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  return true;
}

// Reads a length and checks it against the cap and the bytes left in the
// file, so a corrupt length never sizes an allocation.
bool readLength(File& handle, std::size_t unitBytes, std::uint32_t& count) {
  if (!readU32(handle, count) || count > kMaxLabelChars) return false;
  const std::int64_t size = handle.size();
  if (size < 0) return false;
  // tell() is clamped to size, so a position past the end leaves zero bytes rather than wrapping
  // the unsigned subtraction.
  const std::uint64_t left = static_cast<std::uint64_t>(size) - std::min<std::uint64_t>(handle.tell(), size);
  // Example: a count of 10 with unitBytes 2 needs 20 bytes, so with 19 bytes left the length is
  // rejected.
  return static_cast<std::uint64_t>(count) * unitBytes <= left;
}

}  // namespace

int ReadShortInteger(File& handle) {
  std::uint32_t v = 0;
  // A failed read gives -1, and a stored 0xFFFFFFFF also comes back as -1 because the bits are
  // reinterpreted as signed.
  if (!readU32(handle, v)) return -1;
  return static_cast<int>(static_cast<std::int32_t>(v));
}

bool WriteShortInteger(File& handle, int value) {
  std::string bytes;
  // Negative values are stored as their two's-complement bits, which the signed cast in
  // ReadShortInteger turns back into the same value.
  putU32(bytes, static_cast<std::uint32_t>(value));
  return handle.write(bytes);
}

bool readLabel(File& handle, Text& text) {
  std::uint32_t count = 0;
  if (!readLength(handle, 2, count)) return false;
  std::string bytes(static_cast<std::size_t>(count) * 2, '\0');
  // The empty check skips readExact for a zero-length label, which then yields an empty text.
  if (!bytes.empty() && !handle.readExact(bytes.data(), bytes.size())) return false;
  Text out(count, u'\0');
  // Each byte pair is one UTF-16 unit, low byte first; surrogate pairs pass through as two
  // separate units.
  for (std::size_t i = 0; i < count; ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  // text is assigned only after the whole label is read, so a failure leaves the caller's text as
  // it was.
  text = std::move(out);
  return true;
}

bool readLabelAnsi(File& handle, Text& text) {
  std::uint32_t count = 0;
  if (!readLength(handle, 1, count)) return false;
  std::string bytes(count, '\0');
  if (!bytes.empty() && !handle.readExact(bytes.data(), bytes.size())) return false;
  text = fromAnsi(bytes);
  return true;
}

Text SerializeInLabel(File& handle) {
  Text text;
  // No separate failure flag is returned: the caller receives kLabelReadFailed as the text.
  return readLabel(handle, text) ? text : Text(kLabelReadFailed);
}

Text SerializeInLabelAnsiString(File& handle) {
  Text text;
  return readLabelAnsi(handle, text) ? text : Text(kLabelReadFailed);
}

bool SerializeOutLabel(File& handle, TextView text) {
  if (text.size() > kMaxLabelChars) return false;
  std::string bytes;
  bytes.reserve(kIntBytes + text.size() * 2);
  // The count is in UTF-16 units, not bytes, which is what readLabel expects.
  putU32(bytes, static_cast<std::uint32_t>(text.size()));
  for (const char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return handle.write(bytes);
}

bool SerializeOutLabelAnsiString(File& handle, TextView text) {
  if (text.size() > kMaxLabelChars) return false;
  const std::string ansi = toAnsi(text);
  std::string bytes;
  bytes.reserve(kIntBytes + ansi.size());
  // Here the count is the byte length of the converted string, since readLabelAnsi reads that many
  // single bytes.
  putU32(bytes, static_cast<std::uint32_t>(ansi.size()));
  bytes += ansi;
  return handle.write(bytes);
}

}  // namespace zpdb
