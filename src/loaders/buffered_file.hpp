#pragma once
// A file opened for reading whose small reads are served from a buffer of one
// file block: the format libraries under the loaders ask for a record or a
// value at a time, the disk is read a block at a time. Seeking only moves the
// position; a read outside the buffer refills it from there.
#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

#include "zpdb/platform/file_system.hpp"

namespace zpdb {

class BufferedFile {
 public:
  explicit BufferedFile(std::unique_ptr<FileBackend> file) : file_(std::move(file)) {}

  // Bytes read at the position (fewer at the end of the file; 0 with `ec` set on failure).
  std::size_t read(void* out, std::size_t bytes, std::error_code& ec);
  void seek(std::uint64_t position) { position_ = position; }
  std::uint64_t tell() const { return position_; }
  std::int64_t size(std::error_code& ec) { return file_->size(ec); }
  bool close(std::error_code& ec) { return file_->close(ec); }

 private:
  std::unique_ptr<FileBackend> file_;
  std::vector<char> buffer_;
  std::uint64_t bufferStart_ = 0;  // file position of buffer_[0]
  std::size_t bufferLength_ = 0;
  std::uint64_t position_ = 0;
};

}  // namespace zpdb
