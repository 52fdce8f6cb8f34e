/*
 * Gives the library one file layer over POSIX calls: a FileSystem opens FileBackend objects, and
 * File wraps one backend, storing each failure as a std::error_code. Most helpers reach the
 * operating system through currentFileSystem(). That is the process-wide PosixFileSystem unless a
 * ScopedFileSystem has installed another on the calling thread. Whole-file helpers build on File.
 * AtomicFileWriter writes a temporary file in the target's folder, syncs it and renames it over
 * the target, so the target holds either the old or the new contents.
 */
#include "zpdb/platform/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>  // renameat2

#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/paths.hpp"

namespace zpdb {
namespace {

// Reads errno, so it must run right after the failing call, before anything else can change errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

// Errors of this layer that the operating system has no number for.
class FileErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "zpdb-file"; }
  // The category has one code, 1, so the message ignores its argument.
  std::string message(int) const override { return "Not a regular file"; }
};

// An error_code keeps a reference to its category, so the category is a static that outlives every
// code handed out.
std::error_code notRegularFileError() {
  static const FileErrorCategory category;
  return {1, category};
}

// Repeats a partial read or write until `size` bytes moved, the end of the file
// (a call moving nothing) or an error; `call(done)` moves the bytes after `done`.
template <class Call>
std::size_t transferAll(std::size_t size, std::error_code& ec, Call call) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = call(done);
    if (n < 0) {
      // An interrupted call is retried and moves no bytes.
      if (errno == EINTR) continue;
      ec = lastError();
      break;
    }
    // A call that moves nothing ends the loop without an error. Asking for 100 bytes of a 60-byte
    // file returns 60 with ec untouched. ec is written only on failure, so callers pass a cleared
    // one.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// A file of the operating system, unbuffered: every call is one system call
// per block.
class PosixFile final : public FileBackend {
 public:
  // Owns fd and closes it on destruction unless close() already did.
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::size_t read(void* buffer, std::size_t size, std::error_code& ec) override {
    auto* out = static_cast<char*>(buffer);
    return transferAll(size, ec, [&](std::size_t done) { return ::read(fd_, out + done, size - done); });
  }

  std::size_t write(const void* data, std::size_t size, std::error_code& ec) override {
    const auto* in = static_cast<const char*>(data);
    return transferAll(size, ec, [&](std::size_t done) { return ::write(fd_, in + done, size - done); });
  }

  std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t size, std::error_code& ec) override {
    auto* out = static_cast<char*>(buffer);
    return transferAll(size, ec, [&](std::size_t done) {
      // pread leaves the file position alone. Each retry reads at offset + done, so a partial read
      // continues where it stopped.
      return ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
    });
  }

  bool seek(std::uint64_t offset, std::error_code& ec) override {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
      ec = lastError();
      return false;
    }
    return true;
  }

  // A failing lseek also gives 0, which cannot be told apart from position 0.
  std::uint64_t tell() const override {
    const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    return pos < 0 ? 0 : static_cast<std::uint64_t>(pos);
  }

  std::int64_t size(std::error_code& ec) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      ec = lastError();
      return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
  }

  bool sync(std::error_code& ec) override {
    if (::fsync(fd_) != 0) {
      ec = lastError();
      return false;
    }
    return true;
  }

  // Offset 0 with length 0 covers the whole file. Writeback is only started, with no wait, and the
  // result is ignored.
  void startWriteback() override { ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE); }

  bool truncate(std::uint64_t size, std::error_code& ec) override {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      ec = lastError();
      return false;
    }
    return true;
  }

  // fd_ becomes -1 even when close fails, so neither the destructor nor a second close closes it
  // again. A second close returns true.
  bool close(std::error_code& ec) override {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) {
      ec = lastError();
      return false;
    }
    return true;
  }

 private:
  int fd_;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<FileBackend> open(const std::filesystem::path& path, OpenMode mode,
                                    std::error_code& ec) override {
    // O_CLOEXEC keeps the descriptor from passing to programs started by exec.
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::Read: flags |= O_RDONLY; break;
      // Write empties an existing file. CreateNew fails when the file exists, which keeps a
      // temporary from replacing another file.
      case OpenMode::Write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
      case OpenMode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
      case OpenMode::ReadWrite: flags |= O_RDWR; break;
      case OpenMode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    constexpr mode_t kNewFileMode = 0666;  // narrowed by the process umask
    // Opened without blocking, so that a FIFO or a device is refused here
    // instead of waiting for a peer that never comes; blocking is restored on
    // the regular file kept.
    int fd = -1;
    // An open interrupted by a signal is retried.
    do {
      fd = ::open(path.c_str(), flags | O_NONBLOCK, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      ec = lastError();
      return nullptr;
    }
    struct stat st {};
    // A directory reports is_a_directory. Any other non-regular file, or a failed fstat, reports
    // this layer's own code.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ec = S_ISDIR(st.st_mode) ? std::make_error_code(std::errc::is_a_directory) : notRegularFileError();
      ::close(fd);
      return nullptr;
    }
    // Clears only O_NONBLOCK and keeps the other status flags.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
      ec = lastError();
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd);
  }

  // stat follows symbolic links, so a link to a missing target counts as absent.
  bool exists(const std::filesystem::path& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }

  bool isDirectory(const std::filesystem::path& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool remove(const std::filesystem::path& path, std::error_code& ec) override {
    if (::unlink(path.c_str()) != 0) {
      ec = lastError();
      return false;
    }
    return true;
  }

  bool rename(const std::filesystem::path& from, const std::filesystem::path& to,
              std::error_code& ec) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      ec = lastError();
      return false;
    }
    return true;
  }

  std::int64_t fileSize(const std::filesystem::path& path, std::error_code& ec) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      ec = lastError();
      return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
  }

  bool exchange(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& ec) override {
    // RENAME_EXCHANGE swaps the two names in one step. ENOSYS and EINVAL become
    // function_not_supported, so a caller can tell that missing support differs from other
    // failures.
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
      ec = errno == ENOSYS || errno == EINVAL ? std::make_error_code(std::errc::function_not_supported)
                                              : lastError();
      return false;
    }
    return true;
  }

  // Syncing the directory descriptor makes entry changes such as renames durable.
  bool syncDirectory(const std::filesystem::path& path, std::error_code& ec) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      ec = lastError();
      return false;
    }
    const bool ok = ::fsync(fd) == 0;
    if (!ok) ec = lastError();
    ::close(fd);
    return ok;
  }
};

// Null means the real file system. Each thread has its own override.
thread_local FileSystem* tCurrentFileSystem = nullptr;

}  // namespace

FileSystem& realFileSystem() {
  static PosixFileSystem instance;
  return instance;
}

FileSystem& currentFileSystem() {
  return tCurrentFileSystem != nullptr ? *tCurrentFileSystem : realFileSystem();
}

// The previous override is saved, so nested scopes restore each other in reverse order.
ScopedFileSystem::ScopedFileSystem(FileSystem& fileSystem) : previous_(tCurrentFileSystem) {
  tCurrentFileSystem = &fileSystem;
}

ScopedFileSystem::~ScopedFileSystem() { tCurrentFileSystem = previous_; }

// ---- File ----

File::~File() {
  // Close errors are dropped here; calling close() first is the way to see them.
  if (backend_) {
    std::error_code ignored;
    backend_->close(ignored);
  }
}

File::File(File&& other) noexcept
    : backend_(std::move(other.backend_)), path_(std::move(other.path_)), error_(other.error_) {}

// The current backend is closed before it takes the other's, and other is left with no backend.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (backend_) {
      std::error_code ignored;
      backend_->close(ignored);
    }
    backend_ = std::move(other.backend_);
    path_ = std::move(other.path_);
    error_ = other.error_;
  }
  return *this;
}

File File::open(const std::filesystem::path& path, OpenMode mode) {
  std::error_code ec;
  std::unique_ptr<FileBackend> backend = currentFileSystem().open(path, mode, ec);
  File file(std::move(backend), path);
  // A failed open always records an error, with io_error when the file system reported none.
  if (!file.backend_) file.error_ = ec ? ec : std::make_error_code(std::errc::io_error);
  return file;
}

// Returns false, so calls can be chained as backend_->op(ec) || fail(ec).
bool File::fail(const std::error_code& ec) {
  error_ = ec;
  return false;
}

std::size_t File::read(void* buffer, std::size_t size) {
  if (!backend_) {
    fail(std::make_error_code(std::errc::bad_file_descriptor));
    return 0;
  }
  std::error_code ec;
  const std::size_t n = backend_->read(buffer, size, ec);
  if (ec) fail(ec);
  return n;
}

bool File::readExact(void* buffer, std::size_t size) {
  const std::size_t n = read(buffer, size);
  if (n == size) return true;
  // A short read with n > 0 becomes io_error. When n is 0, an error already stored is kept, and
  // io_error is set only when none is stored. For example, asking for 10 bytes and getting 4
  // stores io_error.
  if (!error_ || n > 0) error_ = std::make_error_code(std::errc::io_error);
  return false;
}

std::size_t File::readAt(std::uint64_t offset, void* buffer, std::size_t size) {
  if (!backend_) {
    fail(std::make_error_code(std::errc::bad_file_descriptor));
    return 0;
  }
  std::error_code ec;
  const std::size_t n = backend_->readAt(offset, buffer, size, ec);
  if (ec) fail(ec);
  return n;
}

bool File::write(const void* data, std::size_t size) {
  if (!backend_) return fail(std::make_error_code(std::errc::bad_file_descriptor));
  std::error_code ec;
  const std::size_t n = backend_->write(data, size, ec);
  // A partial write counts as a failure, even when the backend reported no error.
  if (n != size) return fail(ec ? ec : std::make_error_code(std::errc::io_error));
  return true;
}

bool File::seek(std::uint64_t offset) {
  if (!backend_) return fail(std::make_error_code(std::errc::bad_file_descriptor));
  std::error_code ec;
  return backend_->seek(offset, ec) || fail(ec);
}

std::uint64_t File::tell() const { return backend_ ? backend_->tell() : 0; }

std::int64_t File::size() {
  if (!backend_) {
    fail(std::make_error_code(std::errc::bad_file_descriptor));
    return -1;
  }
  std::error_code ec;
  const std::int64_t n = backend_->size(ec);
  if (n < 0) fail(ec);
  return n;
}

bool File::sync() {
  if (!backend_) return fail(std::make_error_code(std::errc::bad_file_descriptor));
  std::error_code ec;
  return backend_->sync(ec) || fail(ec);
}

void File::startWriteback() {
  if (backend_) backend_->startWriteback();
}

bool File::truncate(std::uint64_t size) {
  if (!backend_) return fail(std::make_error_code(std::errc::bad_file_descriptor));
  std::error_code ec;
  return backend_->truncate(size, ec) || fail(ec);
}

// The backend is dropped even when closing fails, so later calls report bad_file_descriptor.
// Closing an already closed File returns true.
bool File::close() {
  if (!backend_) return true;
  std::error_code ec;
  const bool ok = backend_->close(ec);
  backend_.reset();
  return ok || fail(ec);
}

Text File::errorText() const { return error_ ? systemErrorText(error_) : Text(); }

Text systemErrorText(const std::error_code& ec) { return ec ? fromUtf8(ec.message()) : Text(); }

// ---- whole-file helpers ----

namespace {

// A null error pointer means the caller does not want the text.
void setError(Text* error, const std::error_code& ec) {
  if (error != nullptr) *error = systemErrorText(ec);
}

// A short name in the target's folder (so the rename stays on one file
// system), whatever the length of the target's own name: a target name near
// the file-name limit must not fail because of the suffix a temporary adds.
std::filesystem::path temporaryPathFor(const std::filesystem::path& path) {
  // The atomic counter gives threads of one process distinct names, and the process id separates
  // processes. For example, "data/ws.zp" gets a name like "data/.zpdb-<pid>-0.tmp", and a bare
  // file name gets a name in the current directory.
  static std::atomic<unsigned> counter{0};
  const std::string name = ".zpdb-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
  return path.has_parent_path() ? path.parent_path() / name : std::filesystem::path(name);
}

}  // namespace

bool fileExists(const std::filesystem::path& path) { return currentFileSystem().exists(path); }

bool directoryExists(const std::filesystem::path& path) {
  return currentFileSystem().isDirectory(path);
}

bool deleteFile(const std::filesystem::path& path, Text* error) {
  std::error_code ec;
  if (currentFileSystem().remove(path, ec)) return true;
  setError(error, ec);
  return false;
}

bool renameFile(const std::filesystem::path& from, const std::filesystem::path& to, Text* error) {
  std::error_code ec;
  if (currentFileSystem().rename(from, to, ec)) return true;
  setError(error, ec);
  return false;
}

// The error code is dropped, and a failure reads as -1.
std::int64_t fileSize(const std::filesystem::path& path) {
  std::error_code ec;
  return currentFileSystem().fileSize(path, ec);
}

// Write mode empties an existing file, so this also clears a file that has contents.
bool createEmptyFile(const std::filesystem::path& path, Text* error) {
  File file = File::open(path, OpenMode::Write);
  if (file.isOpen() && file.close()) return true;
  setError(error, file.error());
  return false;
}

bool readWholeFile(const std::filesystem::path& path, std::string& bytes, Text* error,
                   std::uint64_t maxBytes) {
  File file = File::open(path, OpenMode::Read);
  if (!file.isOpen()) {
    setError(error, file.error());
    return false;
  }
  // The size is read once before reading. A file that shrinks meanwhile makes readExact fail.
  const std::int64_t size = file.size();
  if (size < 0) {
    setError(error, file.error());
    return false;
  }
  // The limit is checked before any allocation.
  if (static_cast<std::uint64_t>(size) > maxBytes) {
    setError(error, std::make_error_code(std::errc::file_too_large));
    return false;
  }
  std::string data(static_cast<std::size_t>(size), '\0');
  if (!data.empty() && !file.readExact(data.data(), data.size())) {
    setError(error, file.error());
    return false;
  }
  // bytes is only replaced on success. An empty file gives an empty string and true.
  bytes = std::move(data);
  return true;
}

bool syncFile(const std::filesystem::path& path, Text* error) {
  File file = File::open(path, OpenMode::Read);
  if (file.isOpen() && file.sync() && file.close()) return true;
  setError(error, file.error());
  return false;
}

void startWriteback(const std::filesystem::path& path) {
  File file = File::open(path, OpenMode::Read);
  // When the open fails, this call does nothing and reports nothing.
  file.startWriteback();
}

// Goes straight to stat rather than through currentFileSystem(), so a scoped file system is not
// consulted. For example, 2 s and 5 ns of modification time give 2000000005.
bool fileIdentity(const std::filesystem::path& path, FileIdentity& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  out.size = static_cast<std::int64_t>(st.st_size);
  out.modifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, Text* error) {
  AtomicFileWriter writer(path);
  // A failed constructor leaves failed_ set, so write returns false and the constructor's error
  // text is reported.
  if (writer.write(bytes) && writer.commit()) return true;
  if (error != nullptr) *error = writer.errorText();
  return false;
}

// ---- AtomicFileWriter ----

AtomicFileWriter::AtomicFileWriter(std::filesystem::path path)
    : path_(std::move(path)), tempPath_(temporaryPathFor(path_)) {
  // CreateNew never opens an existing file. created_ marks the temporary as this writer's own,
  // which lets abandon delete it.
  file_ = File::open(tempPath_, OpenMode::CreateNew);
  created_ = file_.isOpen();
  if (!created_) {
    failed_ = true;
    error_ = file_.errorText();
  }
}

AtomicFileWriter::~AtomicFileWriter() {
  // Without a commit the temporary is removed and the target is never touched.
  if (!committed_) abandon();
}

bool AtomicFileWriter::write(std::string_view bytes) {
  if (failed_) return false;
  // After the first failure every later write returns false without writing.
  if (!file_.write(bytes)) {
    failed_ = true;
    error_ = file_.errorText();
  }
  return !failed_;
}

bool AtomicFileWriter::commit() {
  // A repeated call returns the earlier outcome: true after a successful commit, false after a
  // failure.
  if (failed_ || committed_) return committed_;
  // Syncing before the rename puts the data on disk before the target name points at it.
  if (!file_.sync() || !file_.close()) {
    failed_ = true;
    error_ = file_.errorText();
    abandon();
    return false;
  }
  Text reason;
  // The temporary is in the same folder as the target, so the rename replaces the target in one
  // step.
  if (!renameFile(tempPath_, path_, &reason)) {
    failed_ = true;
    error_ = reason;
    abandon();
    return false;
  }
  committed_ = true;
  return true;
}

void AtomicFileWriter::abandon() {
  // Closing an already closed file is a no-op that returns true.
  file_.close();
  // The temporary is removed only when this writer created it and no commit has consumed it.
  // failed_ then makes any later write or commit return false.
  if (created_ && !committed_) {
    std::error_code ec;
    currentFileSystem().remove(tempPath_, ec);
    created_ = false;
  }
  failed_ = true;
}

}  // namespace zpdb
