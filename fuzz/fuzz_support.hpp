#pragma once
// Shared pieces of the fuzz targets (fuzz/<name>_fuzz.cpp).
//
// A target is written once as ZPDB_FUZZ_TARGET(name) { ... } over `data` and
// `size`. In a fuzz build it is libFuzzer's entry point; in the replay test
// (ZPDB_FUZZ_REPLAY defined) it registers itself under its name, and the test
// runs every file of tests/fuzz_regressions/<name>/ and fuzz/seeds/<name>/
// through it. A target returns 0; it aborts (through ZPDB_FUZZ_CHECK) when a
// result breaks a rule the library promises, so both runners see the fault.
//
// Files: each process has one temporary folder; a target writes only there,
// with fixed or sanitised names, and empties it after every input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

#include "zpdb/core/data_import.hpp"
#include "zpdb/core/loader_registry.hpp"
#include "zpdb/core/startup.hpp"
#include "zpdb/loaders/builtin_loaders.hpp"
#include "zpdb/loaders/source_loader.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb::fuzz {

using TargetFunction = int (*)(const std::uint8_t* data, std::size_t size);

#ifdef ZPDB_FUZZ_REPLAY
// Defined by the replay test.
bool registerTarget(const char* name, TargetFunction function);
#define ZPDB_FUZZ_TARGET(name)                                                                          \
  static int zpdbFuzz_##name(const std::uint8_t* data, std::size_t size);                              \
  [[maybe_unused]] static const bool zpdbFuzzRegistered_##name =                                        \
      ::zpdb::fuzz::registerTarget(#name, &zpdbFuzz_##name);                                            \
  static int zpdbFuzz_##name(const std::uint8_t* data, std::size_t size)
#else
#define ZPDB_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
#endif

// A broken promise: reported on stderr, then abort (a crash for libFuzzer and
// for the replay test alike).
#define ZPDB_FUZZ_CHECK(condition, what)                                                   \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, __FILE__, __LINE__); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The process's temporary folder, created on first use and removed at exit.
class WorkDir {
 public:
  static WorkDir& instance() {
    static WorkDir dir;
    return dir;
  }
  const std::filesystem::path& path() const { return path_; }
  // Removes everything in the folder (after each input).
  void clear() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) std::filesystem::remove_all(entry.path(), ec);
  }
  ~WorkDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

 private:
  WorkDir() : path_(std::filesystem::temp_directory_path() / ("zpdb-fuzz-" + std::to_string(::getpid()))) {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_);
  }
  std::filesystem::path path_;
};

// Empties the work folder when the input's run ends.
class InputScope {
 public:
  InputScope() = default;
  ~InputScope() { WorkDir::instance().clear(); }
  InputScope(const InputScope&) = delete;
  InputScope& operator=(const InputScope&) = delete;
};

inline std::filesystem::path workFile(std::string_view name) { return WorkDir::instance().path() / std::string(name); }

inline Text workText(std::string_view name) { return fromFsPath(workFile(name)); }

// Writes `content` under `name` (a plain name) in the work folder.
inline std::filesystem::path writeWorkFile(std::string_view name, std::string_view content) {
  const std::filesystem::path path = workFile(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return path;
}

// Several files in one input: a line "@@@ name" starts each file (the bytes
// before the first such line form a file named `firstName`); the line end
// before a mark is not part of the file before it. Names keep only
// letters, digits, ".", "_" and "-" (never "." or ".."), so every file lands in
// the work folder. Returns the names in input order.
inline std::vector<std::string> writeWorkFiles(std::string_view input, std::string_view firstName) {
  constexpr std::string_view kMark = "@@@ ";
  std::vector<std::string> names;
  auto sanitise = [](std::string_view raw) {
    std::string name;
    for (char c : raw.substr(0, 64)) {
      const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
      if (keep) name += c;
    }
    if (name.empty() || name == "." || name == "..") name = "unnamed";
    return name;
  };
  std::string name(firstName);
  std::string_view rest = input;
  while (true) {
    if (rest.substr(0, kMark.size()) == kMark) {
      const std::size_t lineEnd = rest.find('\n');
      name = sanitise(rest.substr(kMark.size(), lineEnd == std::string_view::npos ? rest.npos : lineEnd - kMark.size()));
      rest = lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 1);
    }
    const std::size_t next = rest.find("\n@@@ ");
    writeWorkFile(name, rest.substr(0, next));  // the line end before a mark belongs to the mark
    names.push_back(name);
    if (next == std::string_view::npos) break;
    rest = rest.substr(next + 1);
  }
  return names;
}

// The type tables, the loader registry and the built-in loaders, once.
inline void startCore() {
  static const bool started = [] {
    InitializeStructures();
    RegisterBuiltinLoaders();
    return true;
  }();
  (void)started;
}

// Opens `data` through the registered loader of `type` and walks every
// record, reading every field as the import does.
inline void walkLoader(TextView type, const std::filesystem::path& data) {
  startCore();
  auto* loader = dynamic_cast<TSourceLoader*>(GetDataClassLoader(type));
  ZPDB_FUZZ_CHECK(loader != nullptr, "loader registered");
  loader->closeSource();
  loader->setStopOnBadRecord(false);
  loader->OnError = nullptr;
  loader->clearSelectedFields();
  loader->setSourceName({});
  loader->setDataSourceName(fromFsPath(data));
  if (loader->loadDictionary() && loader->openSource()) {
    long long records = 0;
    for (loader->moveFirst(); !loader->isEof() && records < 100000; loader->moveNext(), ++records) {
      for (int i = 0; i < loader->getFieldCount(); ++i) {
        TGenericField* field = loader->getField(i);
        (void)field->isMissing();
        (void)field->isNotApplicable();
        (void)field->isBlank();
        (void)field->getAsString();
        (void)field->getAsFloat();
        (void)loader->getRecordTypeCurrent();
      }
    }
  }
  loader->closeSource();
}

}  // namespace zpdb::fuzz
