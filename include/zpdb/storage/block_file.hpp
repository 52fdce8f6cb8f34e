#pragma once
// Block access to database files through the platform's file seam: each call
// opens the file, moves one block and closes it again, so no handle outlives a
// call. Failures leave the operating system's text in `error`.
#include <cstddef>
#include <cstdint>

#include "zpdb/platform/text.hpp"

namespace zpdb::blockio {

// Creates the file empty, truncating an existing one.
bool createEmpty(const Text& path, Text& error);
// Appends to a file that must already exist: a file that vanished since it
// was created is an error, not a fresh file missing its beginning. All or
// nothing: a write that fails part-way is cut back to the former length.
bool append(const Text& path, const void* data, std::size_t size, Text& error);
// Reads up to `size` bytes at byte `offset`: the count read (fewer at the end
// of the file, 0 past it), or -1 with `error` set.
long long readAt(const Text& path, std::uint64_t offset, void* buffer, std::size_t size, Text& error);
// Size of the file in bytes, -1 with `error` set.
long long sizeOf(const Text& path, Text& error);

}  // namespace zpdb::blockio
