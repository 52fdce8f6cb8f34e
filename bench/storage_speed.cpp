// Speed of the variable data files: storing and writing 10 M packed values,
// and the column reader decoding whole "PCK", "LNG" and "DBL" files (file
// I/O included, one 64,000-byte window at a time into a reused output).
// Every benchmark checks its answer: a fast wrong result fails the run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "zpdb/core/startup.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/storage/column_reader.hpp"

namespace zpdb {
namespace {

constexpr long long kValues = 10'000'000;
constexpr int kPackedWidth = 7;
// Values are i mod 128: they fill the 7 bits, and their sum is known.
constexpr int kModulus = 128;

long long expectedSum() {
  const long long full = kValues / kModulus;
  const long long rest = kValues % kModulus;
  return full * (kModulus * (kModulus - 1) / 2) + rest * (rest - 1) / 2;
}

// The library's tables, a scratch directory and a workspace for the run.
class Setting {
 public:
  Setting() {
    InitializeStructures();
    dir_ = std::filesystem::temp_directory_path() / ("zpdb-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    auto root = workspace_.newEntity();
    root->setName(u"ROOT");
    root_ = workspace_.setRootEntity(std::move(root));
  }
  ~Setting() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    CloseSystemCoreRegistry();
  }

  TZpVariable* variable(const Text& type, const Text& format, int width, const std::string& file) {
    auto v = std::make_unique<TZpVariable>(root_);
    v->setName(fromUtf8(file));
    v->setVarType(type);
    v->setDataSetType(format);
    v->setStorageWidth(width);
    v->setVarDecimals(0);
    v->setDataFileName(fromUtf8((dir_ / file).string()));
    return root_->addVariable(std::move(v));
  }

 private:
  std::filesystem::path dir_;
  TZpWorkspace workspace_;
  TZpEntity* root_ = nullptr;
};

Setting& setting() {
  static Setting s;
  return s;
}

void fail(benchmark::State& state, const std::string& why) {
  state.SkipWithError(why.c_str());
  std::cerr << "wrong answer: " << why << "\n";
  std::exit(1);
}

// Writes kValues values of i mod 128 through the store and write operations.
bool writeFile(TZpVariable& v) {
  if (!v.saveFileInit()) return false;
  const int format = v.getStorageFormat();
  for (long long i = 0; i < kValues; ++i) {
    const double x = static_cast<double>(i % kModulus);
    bool ok;
    if (format == dsDbl) {
      v.storeReal(x);
      ok = v.writeZPDBL();
    } else if (format == dsLng) {
      v.storeInteger(x);
      ok = v.writeZPLNG();
    } else {
      v.storeInteger(x);
      ok = v.saveFileWriteBinBin();
    }
    if (!ok) return false;
  }
  return v.saveFileCommit() && v.closeVarFile();
}

double peakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_StoreAndWritePacked7(benchmark::State& state) {
  TZpVariable* v = setting().variable(u"INTEGER", u"PCK", kPackedWidth, "write.pck");
  for (auto _ : state) {
    if (!writeFile(*v)) fail(state, toUtf8(v->getLastError()));
  }
  // 70 M bits are 2,187,500 whole words; the commit adds one zero word.
  const auto bytes = std::filesystem::file_size(toUtf8(v->getDataFileName()));
  if (bytes != 8'750'004u) fail(state, "packed file size " + std::to_string(bytes));
  if (v->getValidCount() != kValues) fail(state, "valid count");
  // Read the file back once and compare the sum.
  if (!v->openVar()) fail(state, toUtf8(v->getLastError()));
  ColumnReader reader(*v);
  std::vector<double> values(static_cast<std::size_t>(v->getWindowSlots()));
  std::vector<ValueState> states(values.size());
  long long sum = 0;
  for (long long first = 1; first <= kValues;) {
    const auto n = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(values.size()), kValues - first + 1));
    if (!reader.read(first, n, values.data(), states.data())) fail(state, toUtf8(reader.lastError()));
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<long long>(values[i]);
    first += static_cast<long long>(n);
  }
  v->closeVarFile();
  if (sum != expectedSum()) fail(state, "written values");
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_StoreAndWritePacked7)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Sum of the values (whole numbers below 2^53, so exact in doubles) and the
// count of valid states.
long long checkSum(const double* values, const ValueState* states, std::size_t n, long long& valid) {
  double a[4] = {0, 0, 0, 0};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4)
    for (int k = 0; k < 4; ++k) a[k] += values[i + k];
  for (; i < n; ++i) a[0] += values[i];
  long long notValid = 0;
  for (std::size_t j = 0; j < n; ++j) notValid += static_cast<std::uint8_t>(states[j]) != 0;
  valid += static_cast<long long>(n) - notValid;
  return static_cast<long long>((a[0] + a[1]) + (a[2] + a[3]));
}

// One pass over the file window by window into one window's worth of output.
// `full`: sum every value and count the valid states; else check the first
// and last value and state of every run (slot s holds (s - 1) mod 128).
bool readPass(ColumnReader& reader, std::vector<double>& values, std::vector<ValueState>& states, bool full) {
  long long sum = 0;
  long long valid = 0;
  for (long long first = 1; first <= kValues;) {
    const auto n = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(values.size()), kValues - first + 1));
    if (!reader.read(first, n, values.data(), states.data())) return false;
    if (full) {
      sum += checkSum(values.data(), states.data(), n, valid);
    } else {
      const long long last = first + static_cast<long long>(n) - 1;
      if (values[0] != static_cast<double>((first - 1) % kModulus) ||
          values[n - 1] != static_cast<double>((last - 1) % kModulus) || states[0] != ValueState::Valid ||
          states[n - 1] != ValueState::Valid)
        return false;
    }
    first += static_cast<long long>(n);
  }
  return !full || (sum == expectedSum() && valid == kValues);
}

// Decodes the whole file window by window into one window's worth of output:
// one fully checked pass first, then timed passes with sampled checks.
void readWhole(benchmark::State& state, const Text& type, const Text& format, int width, const std::string& file) {
  TZpVariable* v = setting().variable(type, format, width, file);
  if (!writeFile(*v)) fail(state, toUtf8(v->getLastError()));
  const auto bytes = std::filesystem::file_size(toUtf8(v->getDataFileName()));
  if (!v->openVar()) fail(state, toUtf8(v->getLastError()));
  ColumnReader reader(*v);
  std::vector<double> values(static_cast<std::size_t>(v->getWindowSlots()));
  std::vector<ValueState> states(values.size());
  if (!readPass(reader, values, states, true)) fail(state, "decoded values: " + toUtf8(reader.lastError()));
  for (auto _ : state) {
    // Start cold: the window no longer holds slot 1.
    v->setWindowFirst(-1);
    v->setWindowLast(-1);
    if (!readPass(reader, values, states, false)) fail(state, "decoded values: " + toUtf8(reader.lastError()));
  }
  v->closeVarFile();
  state.SetItemsProcessed(state.iterations() * kValues);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["peak_rss_MB"] = peakResidentMegabytes();
}

void BM_ColumnReaderPacked7(benchmark::State& state) {
  readWhole(state, u"INTEGER", u"PCK", kPackedWidth, "read.pck");
}
BENCHMARK(BM_ColumnReaderPacked7)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_ColumnReaderLng(benchmark::State& state) { readWhole(state, u"INTEGER", u"LNG", 32, "read.lng"); }
BENCHMARK(BM_ColumnReaderLng)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_ColumnReaderDbl(benchmark::State& state) { readWhole(state, u"REAL", u"DBL", 64, "read.dbl"); }
BENCHMARK(BM_ColumnReaderDbl)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
}  // namespace zpdb
