#pragma once
// The file-access seam. All file I/O of the library goes through the current
// thread's FileSystem (the real one unless a test installed another with
// ScopedFileSystem), so tests can inject faults without touching the disk's
// permissions. Files are read and written in caller-sized blocks; no call is
// made per byte.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "zpdb/platform/text.hpp"

namespace zpdb {

enum class OpenMode {
  Read,       // existing file, read only
  Write,      // created or truncated, write only
  Append,     // created when missing; every write goes to the end
  ReadWrite,  // existing file, read and write in place
  CreateNew,  // a new file (fails when it exists), read and write
};

// Largest block the library moves in one read or write of a data file.
inline constexpr std::size_t kFileBlockBytes = 64000;

// One open file of a FileSystem. Reads and writes happen at the position.
class FileBackend {
 public:
  virtual ~FileBackend() = default;
  // Bytes read (fewer at the end of the file; 0 with `ec` set on failure).
  virtual std::size_t read(void* buffer, std::size_t size, std::error_code& ec) = 0;
  // Bytes written (fewer only on failure, with `ec` set).
  virtual std::size_t write(const void* data, std::size_t size, std::error_code& ec) = 0;
  virtual bool seek(std::uint64_t offset, std::error_code& ec) = 0;
  // Bytes read from `offset`; a backend may do it in one call without moving its position.
  virtual std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t size, std::error_code& ec) {
    return seek(offset, ec) ? read(buffer, size, ec) : 0;
  }
  virtual std::uint64_t tell() const = 0;
  virtual std::int64_t size(std::error_code& ec) = 0;
  virtual bool sync(std::error_code& ec) = 0;
  // Asks the system to start writing the file's data to the disk, without
  // waiting; only a hint (sync() still waits for everything).
  virtual void startWriteback() {}
  // Cuts (or extends with zeros) the file to `size` bytes.
  virtual bool truncate(std::uint64_t size, std::error_code& ec) = 0;
  virtual bool close(std::error_code& ec) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::unique_ptr<FileBackend> open(const std::filesystem::path& path, OpenMode mode,
                                            std::error_code& ec) = 0;
  virtual bool exists(const std::filesystem::path& path) = 0;
  virtual bool isDirectory(const std::filesystem::path& path) = 0;
  virtual bool remove(const std::filesystem::path& path, std::error_code& ec) = 0;
  // Replaces `to` when it exists.
  virtual bool rename(const std::filesystem::path& from, const std::filesystem::path& to,
                      std::error_code& ec) = 0;
  virtual std::int64_t fileSize(const std::filesystem::path& path, std::error_code& ec) = 0;
  // Swaps two existing paths (files or folders) in one step: neither name is
  // ever missing. `ec` is std::errc::function_not_supported where the file
  // system cannot do it (the caller then renames in two steps).
  virtual bool exchange(const std::filesystem::path& a, const std::filesystem::path& b,
                        std::error_code& ec) = 0;
  // Makes a folder's entries (created, renamed, removed names) durable.
  virtual bool syncDirectory(const std::filesystem::path& path, std::error_code& ec) = 0;
};

// The operating system's file system.
FileSystem& realFileSystem();
// The file system of the current thread.
FileSystem& currentFileSystem();

// Installs a file system for the current thread while it lives.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fileSystem);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

// An open file; closed when it dies (errors at that point are lost: call
// close() to see them). Every failure keeps its error code in error().
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens through the current file system; check isOpen() / errorText().
  static File open(const std::filesystem::path& path, OpenMode mode);

  bool isOpen() const { return backend_ != nullptr; }
  explicit operator bool() const { return isOpen(); }
  const std::filesystem::path& path() const { return path_; }

  // Bytes read at the position: fewer than `size` at the end of the file or on
  // failure (then error() is set).
  std::size_t read(void* buffer, std::size_t size);
  // Exactly `size` bytes, else false (a short file is the error "end of file").
  bool readExact(void* buffer, std::size_t size);
  // Reads at `offset` (one positioned read where the backend can; the position
  // for read() afterwards is unspecified).
  std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t size);
  // All bytes or false.
  bool write(const void* data, std::size_t size);
  bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
  bool seek(std::uint64_t offset);
  std::uint64_t tell() const;
  // Size in bytes, -1 on failure.
  std::int64_t size();
  bool sync();
  void startWriteback();
  // Cuts the file to `size` bytes (a failed append takes back what it wrote).
  bool truncate(std::uint64_t size);
  // Closes; false when closing reported an error. The file is closed regardless.
  bool close();

  const std::error_code& error() const { return error_; }
  // The operating system's text for error(); empty when there is none.
  Text errorText() const;

 private:
  File(std::unique_ptr<FileBackend> backend, std::filesystem::path path)
      : backend_(std::move(backend)), path_(std::move(path)) {}
  bool fail(const std::error_code& ec);

  std::unique_ptr<FileBackend> backend_;
  std::filesystem::path path_;
  std::error_code error_;
};

// The text of an error code (the operating system's wording).
Text systemErrorText(const std::error_code& ec);

// Through the current file system. `error` (optional) receives the reason.
bool fileExists(const std::filesystem::path& path);
bool directoryExists(const std::filesystem::path& path);
bool deleteFile(const std::filesystem::path& path, Text* error = nullptr);
bool renameFile(const std::filesystem::path& from, const std::filesystem::path& to,
                Text* error = nullptr);
// Size in bytes, -1 when the file cannot be examined.
std::int64_t fileSize(const std::filesystem::path& path);
// Flushes a written file to the disk (opened again for it); false with the reason.
bool syncFile(const std::filesystem::path& path, Text* error = nullptr);
// Starts the disk writes of a file's data without waiting for them (a hint:
// syncing several files goes faster when all have started first).
void startWriteback(const std::filesystem::path& path);

// What tells one file from another at the same path: a file replaced by
// another (even of the same size and time) has another identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = -1;
  std::int64_t modifiedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The identity of the file at `path` (the operating system's, not through the
// current file system); false when it cannot be examined.
bool fileIdentity(const std::filesystem::path& path, FileIdentity& out);
// Creates (or truncates to) an empty file.
bool createEmptyFile(const std::filesystem::path& path, Text* error = nullptr);
// The whole file; false when it cannot be read or is larger than `maxBytes`.
bool readWholeFile(const std::filesystem::path& path, std::string& bytes, Text* error = nullptr,
                   std::uint64_t maxBytes = UINT64_MAX);
// Writes a whole file through a temporary file in the same directory that is
// renamed over `path` only when everything was written: a failure leaves the
// former file (if any) untouched and no temporary file behind.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         Text* error = nullptr);

// Streaming form of writeFileAtomically: write() appends to the temporary file,
// commit() publishes it under the final name; dropping the writer without a
// successful commit() deletes the temporary file.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::filesystem::path path);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // False when the temporary file could not be created.
  bool isOpen() const { return file_.isOpen(); }
  bool write(std::string_view bytes);
  bool commit();
  // Deletes the temporary file without publishing.
  void abandon();
  const Text& errorText() const { return error_; }
  const std::filesystem::path& temporaryPath() const { return tempPath_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path tempPath_;
  File file_;
  Text error_;
  bool created_ = false;
  bool failed_ = false;
  bool committed_ = false;
};

}  // namespace zpdb
