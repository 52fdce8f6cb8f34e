// Block reads of pointer-file entries, straight into the caller's block.
#include "zpdb/storage/pointer_index.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "zpdb/platform/file_system.hpp"
#include "zpdb/storage/block_file.hpp"

namespace zpdb::pointers {

void decodeEntries(const unsigned char* bytes, std::size_t count, int* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* b = bytes + i * kEntryBytes;
    const std::uint32_t v = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                            (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    out[i] = static_cast<int>(v);
  }
}

namespace {

// The bytes were read into `out` itself; only a big-endian host converts them.
long long finish(std::size_t bytesRead, int* out) {
  const std::size_t entries = bytesRead / kEntryBytes;
  if constexpr (std::endian::native != std::endian::little) {
    for (std::size_t i = 0; i < entries; ++i) {
      unsigned char b[kEntryBytes];
      std::memcpy(b, out + i, kEntryBytes);
      decodeEntries(b, 1, out + i);
    }
  }
  return static_cast<long long>(entries);
}

}  // namespace

long long readEntriesAt(const Text& path, long long entry, int count, int* out, Text& error) {
  if (entry < 1 || count <= 0) return 0;
  // An entry whose byte offset does not fit a file offset lies past any end.
  if (entry - 1 > std::numeric_limits<std::int64_t>::max() / kEntryBytes) return 0;
  const long long got = blockio::readAt(path, static_cast<std::uint64_t>(entry - 1) * kEntryBytes, out,
                                        static_cast<std::size_t>(count) * kEntryBytes, error);
  if (got < 0) return -1;
  return finish(static_cast<std::size_t>(got), out);
}

long long readEntriesFrom(File& file, int count, int* out, Text& error) {
  if (count <= 0) return 0;
  const std::size_t want = static_cast<std::size_t>(count) * kEntryBytes;
  const std::size_t got = file.read(out, want);
  if (got < want && file.error()) {
    error = file.errorText();
    return -1;
  }
  return finish(got, out);
}

}  // namespace zpdb::pointers
