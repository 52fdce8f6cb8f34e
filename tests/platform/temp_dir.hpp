/*
 * Gives each TempDir object its own new directory under the system temporary path. Its helpers
 * build paths inside it, write and read whole files as raw bytes, and count its direct entries.
 * Copying is deleted, so only one object ever removes a given directory.
 */
#pragma once
// A fresh directory for one test, removed with everything in it afterwards.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "zpdb/platform/text.hpp"

namespace zpdb::testing {

class TempDir {
 public:
  TempDir() {
    // The process id keeps concurrent test processes apart, and the shared counter keeps the
    // objects of one process apart. For example, the second TempDir in process 1234 uses
    // zpdb-platform-1234-1.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("zpdb-platform-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Anything left under the same name by an earlier run is cleared first, so the directory
    // starts empty.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The error_code form reports failure instead of throwing, so the destructor never throws.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }
  // An empty name gives the directory itself.
  Text text(const std::string& name = {}) const {
    return fromUtf8((name.empty() ? path_ : path_ / name).string());
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // directory_iterator does not descend, so only the directory's direct entries are counted.
  int fileCount() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path_)) ++n;
    return n;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace zpdb::testing
