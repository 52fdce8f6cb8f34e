#pragma once
// A file system for tests that forwards to the real one and injects faults:
// files that cannot be opened, deleted or renamed, a disk that fills up,
// short or failing reads. Install it with ScopedFileSystem.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "zpdb/platform/file_system.hpp"

namespace zpdb {

class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner = realFileSystem()) : inner_(inner) {}

  // Opening the file fails (permission denied).
  void failOpen(const std::filesystem::path& path) { failOpen_.insert(key(path)); }
  // Deleting the file fails (permission denied); the file stays.
  void failDelete(const std::filesystem::path& path) { failDelete_.insert(key(path)); }
  // Renaming from or onto the file fails.
  void failRename(const std::filesystem::path& path) { failRename_.insert(key(path)); }
  // After `bytes` more bytes written (through any file) writes fail with "no space".
  void setDiskFullAfter(std::uint64_t bytes) { writeBudget_ = bytes; }
  void clearDiskFull() {
    writeBudget_ = UINT64_MAX;
    fullAtWrite_ = 0;
  }
  // The disk fills up at the `n`th write call from now (1 = the next): that
  // write and every later one fail with "no space" and write nothing.
  void setDiskFullAtWrite(std::uint64_t n) { fullAtWrite_ = writeCalls_ + n; }
  // Reads of the file see only its first `bytes` bytes (its size stays the real one).
  void truncateReads(const std::filesystem::path& path, std::uint64_t bytes) {
    truncate_[key(path)] = bytes;
  }
  // Every read of the file fails with an input/output error.
  void failReads(const std::filesystem::path& path) { failReads_.insert(key(path)); }
  // Closing a file opened for writing fails (the data may be lost).
  void failCloseAfterWrite(bool on) { failClose_ = on; }
  // Every sync fails with an input/output error.
  void failSync(bool on) { failSync_ = on; }
  void clear();

  // Files opened through this object and not yet closed.
  int openFileCount() const { return openFiles_; }
  std::uint64_t bytesWritten() const { return bytesWritten_; }
  // Write calls made through this object's files (failed ones included).
  std::uint64_t writeCalls() const { return writeCalls_; }

  std::unique_ptr<FileBackend> open(const std::filesystem::path& path, OpenMode mode,
                                    std::error_code& ec) override;
  bool exists(const std::filesystem::path& path) override { return inner_.exists(path); }
  bool isDirectory(const std::filesystem::path& path) override { return inner_.isDirectory(path); }
  bool remove(const std::filesystem::path& path, std::error_code& ec) override;
  bool rename(const std::filesystem::path& from, const std::filesystem::path& to,
              std::error_code& ec) override;
  std::int64_t fileSize(const std::filesystem::path& path, std::error_code& ec) override {
    return inner_.fileSize(path, ec);
  }
  // Fails like rename() for the paths given to failRename().
  bool exchange(const std::filesystem::path& a, const std::filesystem::path& b,
                std::error_code& ec) override;
  // Fails while failSync() is on.
  bool syncDirectory(const std::filesystem::path& path, std::error_code& ec) override;

 private:
  friend class FaultyFileBackend;
  static std::string key(const std::filesystem::path& path);
  // True (with `ec` set) when failRename() names either path.
  bool renameRefused(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& ec) const;

  FileSystem& inner_;
  std::set<std::string> failOpen_, failDelete_, failRename_, failReads_;
  std::map<std::string, std::uint64_t> truncate_;
  std::uint64_t writeBudget_ = UINT64_MAX;
  std::uint64_t bytesWritten_ = 0;
  std::uint64_t writeCalls_ = 0;
  std::uint64_t fullAtWrite_ = 0;  // 0: never
  bool failClose_ = false;
  bool failSync_ = false;
  std::atomic<int> openFiles_{0};
  std::mutex writeMutex_;  // a build may write from two threads
};

}  // namespace zpdb
