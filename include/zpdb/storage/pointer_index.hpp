#pragma once
// Reading pointer-file entries: 32-bit little-endian running totals. Entries
// are addressed as the readers of the database count them, from 1: reader
// entry n is file entry n - 1 (byte offset 4 × (n - 1)).
#include <cstddef>
#include <cstdint>

#include "zpdb/platform/text.hpp"

namespace zpdb {
class File;
}

namespace zpdb::pointers {

inline constexpr int kEntryBytes = 4;

// Widens `count` little-endian 32-bit entries of `bytes` into `out`.
void decodeEntries(const unsigned char* bytes, std::size_t count, int* out);

// Reads up to `count` entries starting at reader entry `entry` (>= 1) by
// opening, reading and closing the file: the number read (0 past the end), or
// -1 with `error` set.
long long readEntriesAt(const Text& path, long long entry, int count, int* out, Text& error);

// Reads up to `count` entries at the current position of an open file: the
// number read, or -1 with `error` set.
long long readEntriesFrom(File& file, int count, int* out, Text& error);

}  // namespace zpdb::pointers
