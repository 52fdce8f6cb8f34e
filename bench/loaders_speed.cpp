// Speed of the source loaders on generated files of 1 million records of 60
// bytes (two record types, three id fields and 17 fields per record):
// - the fixed-column record reader: record type found and 20 fields cut per
//   record, with a layout built here and with the layout of a CSPro dictionary;
// - the CSPro loader through the loader contract (every field loaded into its
//   generic field, and one selected field as in a value scan);
// - the CSV reader and the CSV loader on the same values as delimited text.
// Every benchmark checks its answer (records per type and the sum of one
// field); the peak resident memory of the process is reported as peakRssMB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "loaders/csv_reader.hpp"
#include "loaders/fixed_loader.hpp"
#include "zpdb/core/loader_registry.hpp"
#include "zpdb/core/startup.hpp"
#include "zpdb/loaders/builtin_loaders.hpp"
#include "zpdb/loaders/record_reader.hpp"

namespace zpdb {
namespace {

constexpr long long kRecords = 1'000'000;
constexpr int kIdFields = 3;
constexpr int kRecordFields = 17;
// Field columns (start, size) after the record type in column 1: ids in
// 2-5, 6-8, 9-11, then 14 fields of 3 columns and 3 of 2 up to column 59.
struct Column {
  int start;
  int size;
};

std::vector<Column> columns() {
  std::vector<Column> c{{2, 4}, {6, 3}, {9, 3}};
  int start = 12;
  for (int k = 0; k < kRecordFields; ++k) {
    const int size = k < 14 ? 3 : 2;
    c.push_back({start, size});
    start += size;
  }
  return c;
}

int valueOf(long long record, int field, int size) {
  const int modulus = size == 2 ? 100 : size == 3 ? 1000 : 10000;
  return static_cast<int>((record * 7 + field * 13) % modulus);
}

// Records of type '2' every third record, else '1'.
char typeOf(long long record) { return record % 3 == 2 ? '2' : '1'; }

struct Expected {
  long long type1 = 0;
  long long type2 = 0;
  long long sum = 0;  // of the first record field (field 3)
};

class Files {
 public:
  Files() {
    InitializeStructures();
    RegisterBuiltinLoaders();
    dir_ = std::filesystem::temp_directory_path() / ("zpdb-loader-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::vector<Column> cols = columns();
    std::ofstream dat(dat_path(), std::ios::binary);
    std::ofstream csv(csv_path(), std::ios::binary);
    csv << "T";
    for (std::size_t f = 0; f < cols.size(); ++f) csv << ",F" << f;
    csv << "\n";
    std::string line;
    std::string row;
    char cell[16];
    for (long long r = 0; r < kRecords; ++r) {
      line.assign(59, ' ');
      line[0] = typeOf(r);
      row.assign(1, typeOf(r));
      for (std::size_t f = 0; f < cols.size(); ++f) {
        const int v = valueOf(r, static_cast<int>(f), cols[f].size);
        std::snprintf(cell, sizeof cell, "%*d", cols[f].size, v);
        line.replace(static_cast<std::size_t>(cols[f].start - 1), static_cast<std::size_t>(cols[f].size), cell);
        row += ',';
        row += std::to_string(v);
      }
      dat << line << '\n';
      csv << row << '\n';
      (typeOf(r) == '1' ? expected_.type1 : expected_.type2) += 1;
      expected_.sum += valueOf(r, kIdFields, cols[kIdFields].size);
    }
    writeDictionary(cols);
    layout_.recordTypeStart = 1;
    layout_.recordTypeSize = 1;
    layout_.records = {{"1", u"A"}, {"2", u"B"}};
    for (std::size_t f = 0; f < cols.size(); ++f)
      layout_.fields.push_back({cols[f].start, cols[f].size, f < kIdFields ? FixedLayout::kAllRecords : 0});
    for (std::size_t f = kIdFields; f < cols.size(); ++f) layout_.fields.push_back({cols[f].start, cols[f].size, 1});
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    CloseSystemCoreRegistry();
  }

  std::filesystem::path dat_path() const { return dir_ / "records.dat"; }
  std::filesystem::path csv_path() const { return dir_ / "records.csv"; }
  std::filesystem::path dcf_path() const { return dir_ / "records.dcf"; }
  const Expected& expected() const { return expected_; }
  const FixedLayout& layout() const { return layout_; }

 private:
  void writeDictionary(const std::vector<Column>& cols) const {
    std::ofstream dcf(dcf_path(), std::ios::binary);
    dcf << "[Dictionary]\nVersion=CSPro 7.7\nLabel=Bench\nName=BENCH_DICT\nRecordTypeStart=1\nRecordTypeLen=1\n\n"
        << "[Level]\nLabel=Level\nName=LEVEL1\n\n[IdItems]\n\n";
    const auto item = [&](const std::string& name, const Column& c) {
      dcf << "[Item]\nLabel=" << name << "\nName=" << name << "\nStart=" << c.start << "\nLen=" << c.size
          << "\nDataType=Numeric\n\n";
    };
    for (int f = 0; f < kIdFields; ++f) item("ID" + std::to_string(f), cols[static_cast<std::size_t>(f)]);
    for (const char* record : {"A", "B"}) {
      dcf << "[Record]\nLabel=" << record << "\nName=" << record << "\nRecordTypeValue='"
          << (record[0] == 'A' ? '1' : '2') << "'\nRecordLen=59\n\n";
      for (int f = kIdFields; f < static_cast<int>(cols.size()); ++f)
        item(std::string(record) + "F" + std::to_string(f), cols[static_cast<std::size_t>(f)]);
    }
  }

  std::filesystem::path dir_;
  Expected expected_;
  FixedLayout layout_;
};

Files& files() {
  static Files f;
  return f;
}

double peakRssMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

int digits(std::string_view s) {
  int v = 0;
  for (char c : s)
    if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
  return v;
}

void finish(benchmark::State& state, bool ok, std::int64_t bytes, const char* what) {
  if (!ok) state.SkipWithError(what);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
  state.counters["peakRssMB"] = peakRssMB();
}

// Walks the file with a layout: record type found, all 20 fields cut.
void walkFixed(benchmark::State& state, const FixedLayout& layout) {
  const Files& f = files();
  bool ok = true;
  for (auto _ : state) {
    FixedColumnReader reader;
    ok = ok && reader.open(layout, f.dat_path());
    long long counts[2] = {0, 0};
    long long sum = 0;
    std::size_t cutBytes = 0;
    while (reader.next()) {
      const int type = reader.recordIndex();
      ++counts[type];
      for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        const std::string_view value = reader.field(i);
        cutBytes += value.size();
        if (i == kIdFields || i == kIdFields + kRecordFields) sum += digits(value);
      }
    }
    benchmark::DoNotOptimize(cutBytes);
    ok = ok && !reader.failed() && counts[0] == f.expected().type1 && counts[1] == f.expected().type2 &&
         sum == f.expected().sum && cutBytes == static_cast<std::size_t>(kRecords) * 58;
  }
  finish(state, ok, std::filesystem::file_size(f.dat_path()), "wrong answer");
}

void BM_FixedColumnReader(benchmark::State& state) { walkFixed(state, files().layout()); }
BENCHMARK(BM_FixedColumnReader)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same walk with the layout the CSPro loader compiles from the dictionary.
void BM_CsproRecordReader(benchmark::State& state) {
  auto* loader = dynamic_cast<FixedFieldsLoader*>(GetDataClassLoader(u"CSPRO"));
  loader->setSourceName(fromUtf8(files().dcf_path().string()));
  loader->setDataSourceName(fromUtf8(files().dat_path().string()));
  if (!loader->loadDictionary()) {
    state.SkipWithError(toUtf8(loader->lastError()).c_str());
    return;
  }
  walkFixed(state, loader->layout());
}
BENCHMARK(BM_CsproRecordReader)->Unit(benchmark::kMillisecond)->Iterations(5);

// The CSPro loader through the contract: every field (state.range(0) == 0) or
// one selected field (1) loaded per record.
void BM_CsproLoader(benchmark::State& state) {
  const Files& f = files();
  auto* loader = dynamic_cast<TSourceLoader*>(GetDataClassLoader(u"CSPRO"));
  loader->setSourceName(fromUtf8(f.dcf_path().string()));
  loader->setDataSourceName(fromUtf8(f.dat_path().string()));
  bool ok = loader->loadDictionary() && loader->openSource();
  TGenericField* a = loader->fieldByName(u"AF3");
  TGenericField* b = loader->fieldByName(u"BF3");
  if (state.range(0) == 1) {
    loader->selectField(a);
    loader->selectField(b);
  }
  for (auto _ : state) {
    long long sum = 0;
    long long records = 0;
    for (loader->moveFirst(); !loader->isEof(); loader->moveNext()) {
      ++records;
      sum += (loader->getRecordTypeCurrent() == u"A" ? a : b)->getAsInteger();
    }
    ok = ok && records == kRecords && sum == f.expected().sum;
  }
  loader->clearSelectedFields();
  loader->closeSource();
  finish(state, ok, std::filesystem::file_size(f.dat_path()), "wrong answer");
}
BENCHMARK(BM_CsproLoader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CsvReader(benchmark::State& state) {
  const Files& f = files();
  bool ok = true;
  std::vector<std::string_view> cells;
  for (auto _ : state) {
    CsvReader reader;
    ok = ok && reader.open(f.csv_path()) && reader.next(cells);  // the header
    long long records = 0;
    long long sum = 0;
    while (reader.next(cells)) {
      ++records;
      sum += digits(cells[1 + kIdFields]);
    }
    ok = ok && !reader.failed() && records == kRecords && sum == f.expected().sum;
  }
  finish(state, ok, std::filesystem::file_size(f.csv_path()), "wrong answer");
}
BENCHMARK(BM_CsvReader)->Unit(benchmark::kMillisecond)->Iterations(5);

// The CSV loader: every field (0) or one selected field (1) per record. The
// dictionary scan (types and widths) is outside the timing.
void BM_CsvLoader(benchmark::State& state) {
  const Files& f = files();
  auto* loader = dynamic_cast<TSourceLoader*>(GetDataClassLoader(u"CSV"));
  loader->setDataSourceName(fromUtf8(f.csv_path().string()));
  bool ok = loader->loadDictionary() && loader->openSource();
  TGenericField* field = loader->fieldByName(u"F" + fromUtf8(std::to_string(kIdFields)));
  if (state.range(0) == 1) loader->selectField(field);
  for (auto _ : state) {
    long long sum = 0;
    long long records = 0;
    for (loader->moveFirst(); !loader->isEof(); loader->moveNext()) {
      ++records;
      sum += field->getAsInteger();
    }
    ok = ok && records == kRecords && sum == f.expected().sum;
  }
  loader->clearSelectedFields();
  loader->closeSource();
  finish(state, ok, std::filesystem::file_size(f.csv_path()), "wrong answer");
}
BENCHMARK(BM_CsvLoader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace zpdb
