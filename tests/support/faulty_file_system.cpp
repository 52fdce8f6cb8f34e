/*
 * Wraps another file system to inject faults, each keyed by the lexically normalised path: refused
 * opens, deletes and renames, failing or shortened reads, writes cut by a shared byte budget or
 * failing from a set write call on, and failing syncs and closes. Every successful open returns
 * the inner file inside FaultyFileBackend. That wrapper reads its owner's fault settings on each
 * call and counts itself open from construction until its first close or destruction. clear resets
 * the fault settings but not the counters of open files, write calls and bytes written.
 */
#include "support/faulty_file_system.hpp"

#include <algorithm>

namespace zpdb {

// Forwards to the inner file, applying the faults of its file system.
class FaultyFileBackend final : public FileBackend {
 public:
  FaultyFileBackend(FaultyFileSystem& owner, std::unique_ptr<FileBackend> inner, std::string key)
      : owner_(owner), inner_(std::move(inner)), key_(std::move(key)) {
    // This is paired with markClosed, which decrements only once, so openFileCount shows the
    // wrappers neither closed nor destroyed.
    ++owner_.openFiles_;
  }
  ~FaultyFileBackend() override { markClosed(); }

  std::size_t read(void* buffer, std::size_t size, std::error_code& ec) override {
    if (owner_.failReads_.count(key_) != 0) {
      ec = std::make_error_code(std::errc::io_error);
      return 0;
    }
    const auto limit = owner_.truncate_.find(key_);
    if (limit != owner_.truncate_.end()) {
      const std::uint64_t pos = inner_->tell();
      // Reads stop at the limit offset: with a limit of 100 and a position of 90, a read of 64
      // bytes asks for 10, and at or past 100 it asks for 0.
      const std::uint64_t left = pos >= limit->second ? 0 : limit->second - pos;
      size = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
    }
    return inner_->read(buffer, size, ec);
  }

  std::size_t write(const void* data, std::size_t size, std::error_code& ec) override {
    // The budget and counters belong to the file system and are shared by all its files, hence one
    // lock for every write.
    const std::lock_guard<std::mutex> lock(owner_.writeMutex_);
    ++owner_.writeCalls_;
    // A fullAtWrite_ of 0 turns this fault off. Otherwise the call with that number and every
    // later one fail with nothing written, with calls counted across all files.
    if (owner_.fullAtWrite_ != 0 && owner_.writeCalls_ >= owner_.fullAtWrite_) {
      ec = std::make_error_code(std::errc::no_space_on_device);
      return 0;
    }
    // With a budget of 10 and a write of 16, 10 bytes go through, the budget drops to 0 and the
    // write reports no space. UINT64_MAX means no limit and is never reduced.
    const std::uint64_t allowed = std::min<std::uint64_t>(size, owner_.writeBudget_);
    const std::size_t done = inner_->write(data, static_cast<std::size_t>(allowed), ec);
    if (owner_.writeBudget_ != UINT64_MAX) owner_.writeBudget_ -= done;
    owner_.bytesWritten_ += done;
    if (done > 0) wrote_ = true;
    if (!ec && done < size) ec = std::make_error_code(std::errc::no_space_on_device);
    return done;
  }

  bool seek(std::uint64_t offset, std::error_code& ec) override { return inner_->seek(offset, ec); }
  std::uint64_t tell() const override { return inner_->tell(); }
  std::int64_t size(std::error_code& ec) override { return inner_->size(ec); }
  bool sync(std::error_code& ec) override {
    if (owner_.failSync_) {
      ec = std::make_error_code(std::errc::io_error);
      return false;
    }
    return inner_->sync(ec);
  }
  bool truncate(std::uint64_t size, std::error_code& ec) override { return inner_->truncate(size, ec); }

  bool close(std::error_code& ec) override {
    // A second close does nothing. A close failure is reported only for a file that wrote data,
    // and the file counts as closed either way.
    if (closed_) return true;
    const bool ok = inner_->close(ec);
    markClosed();
    if (ok && wrote_ && owner_.failClose_) {
      ec = std::make_error_code(std::errc::io_error);
      return false;
    }
    return ok;
  }

 private:
  void markClosed() {
    if (!closed_) {
      closed_ = true;
      --owner_.openFiles_;
    }
  }

  FaultyFileSystem& owner_;
  std::unique_ptr<FileBackend> inner_;
  std::string key_;
  bool wrote_ = false;
  bool closed_ = false;
};

// Normalising lets spellings such as a/./b and a/b share one fault entry.
std::string FaultyFileSystem::key(const std::filesystem::path& path) {
  return path.lexically_normal().string();
}

void FaultyFileSystem::clear() {
  failOpen_.clear();
  failDelete_.clear();
  failRename_.clear();
  failReads_.clear();
  truncate_.clear();
  writeBudget_ = UINT64_MAX;
  fullAtWrite_ = 0;
  failClose_ = false;
  failSync_ = false;
}

std::unique_ptr<FileBackend> FaultyFileSystem::open(const std::filesystem::path& path,
                                                    OpenMode mode, std::error_code& ec) {
  const std::string k = key(path);
  // A refused open never reaches the inner file system and makes no wrapper.
  if (failOpen_.count(k) != 0) {
    ec = std::make_error_code(std::errc::permission_denied);
    return nullptr;
  }
  std::unique_ptr<FileBackend> inner = inner_.open(path, mode, ec);
  if (!inner) return nullptr;
  return std::make_unique<FaultyFileBackend>(*this, std::move(inner), k);
}

bool FaultyFileSystem::remove(const std::filesystem::path& path, std::error_code& ec) {
  if (failDelete_.count(key(path)) != 0) {
    ec = std::make_error_code(std::errc::permission_denied);
    return false;
  }
  return inner_.remove(path, ec);
}

bool FaultyFileSystem::renameRefused(const std::filesystem::path& a, const std::filesystem::path& b,
                                     std::error_code& ec) const {
  if (failRename_.count(key(a)) == 0 && failRename_.count(key(b)) == 0) return false;
  ec = std::make_error_code(std::errc::permission_denied);
  return true;
}

bool FaultyFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to,
                              std::error_code& ec) {
  // When the rename is refused, the inner rename is not attempted.
  return !renameRefused(from, to, ec) && inner_.rename(from, to, ec);
}

bool FaultyFileSystem::exchange(const std::filesystem::path& a, const std::filesystem::path& b,
                                std::error_code& ec) {
  return !renameRefused(a, b, ec) && inner_.exchange(a, b, ec);
}

bool FaultyFileSystem::syncDirectory(const std::filesystem::path& path, std::error_code& ec) {
  if (failSync_) {
    ec = std::make_error_code(std::errc::io_error);
    return false;
  }
  return inner_.syncDirectory(path, ec);
}

}  // namespace zpdb
