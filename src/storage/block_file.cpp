// Open-move-close block access to database files.
#include "zpdb/storage/block_file.hpp"

#include <system_error>

#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/paths.hpp"

namespace zpdb::blockio {
namespace {

// Copies the file's own error text into error, or a generic I/O error text when the file gives
// none, so error is never left empty; it always returns false so callers can write return
// failWith(...).
bool failWith(const File& file, Text& error) {
  error = file.errorText();
  if (error.empty()) error = systemErrorText(std::make_error_code(std::errc::io_error));
  return false;
}

}  // namespace

bool createEmpty(const Text& path, Text& error) {
  Text reason;
  if (createEmptyFile(toFsPath(path), &reason)) return true;
  // An empty reason from the create still yields a non-empty error text, as in failWith.
  error = reason.empty() ? systemErrorText(std::make_error_code(std::errc::io_error)) : reason;
  return false;
}

bool append(const Text& path, const void* data, std::size_t size, Text& error) {
  File file = File::open(toFsPath(path), OpenMode::ReadWrite);
  if (!file) return failWith(file, error);
  // The block goes after the current last byte; a negative size means the size could not be read.
  const std::int64_t end = file.size();
  if (end < 0 || !file.seek(static_cast<std::uint64_t>(end))) return failWith(file, error);
  if (size > 0 && !file.write(data, size)) {
    // All or nothing: the part written is taken back, so a retry appends the
    // whole block once.
    failWith(file, error);
    // Cuts the file back to its length before the write, e.g. 4096 bytes stay 4096 even if part of
    // a 512-byte block landed.
    file.truncate(static_cast<std::uint64_t>(end));
    return false;
  }
  // A failed close is reported as a failed append.
  if (!file.close()) return failWith(file, error);
  return true;
}

long long readAt(const Text& path, std::uint64_t offset, void* buffer, std::size_t size, Text& error) {
  File file = File::open(toFsPath(path), OpenMode::Read);
  if (!file) {
    failWith(file, error);
    return -1;
  }
  const std::size_t got = file.readAt(offset, buffer, size);
  // A short count with no file error means the end of the file was reached: the bytes read so far
  // are returned.
  if (got < size && file.error()) {
    failWith(file, error);
    return -1;
  }
  file.close();
  return static_cast<long long>(got);
}

long long sizeOf(const Text& path, Text& error) {
  File file = File::open(toFsPath(path), OpenMode::Read);
  if (!file) {
    failWith(file, error);
    return -1;
  }
  const std::int64_t size = file.size();
  // Any negative size is returned as it is, with error filled.
  if (size < 0) failWith(file, error);
  return size;
}

}  // namespace zpdb::blockio
