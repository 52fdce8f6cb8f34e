// Peak resident memory of the DBASE, SPSS and STATA loaders while they walk a
// file far larger than the 32 MB bound. Each benchmark writes its file once
// (ZPDB_BENCH_ROWS rows, default 2,000,000), resets the process's peak
// resident size, walks every record reading every field, and reports the
// peak in MB ("peak_rss_MB"). The answer is checked: the record count and the
// sum of the id column.
#include <benchmark/benchmark.h>
#include <shapefil.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/loaders/stat_file_writer.hpp"
#include "loaders/dbase_loader.hpp"
#include "loaders/spss_loader.hpp"
#include "loaders/stata_loader.hpp"
#include "zpdb/core/startup.hpp"

namespace {

using namespace zpdb;

// Number of rows for every file. When the variable is unset the count is 2,000,000; text that
// atoll cannot parse gives 0.
long long rowsWanted() {
  const char* text = std::getenv("ZPDB_BENCH_ROWS");
  return text == nullptr ? 2000000 : std::atoll(text);
}

// Each benchmark uses one fixed name in the system temporary directory and removes the file when
// it is done.
std::filesystem::path benchFile(const char* name) { return std::filesystem::temp_directory_path() / name; }

// Forgets the peak resident size so far (Linux: "5" to clear_refs resets VmHWM).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Reads the VmHWM line, which is given in kB, and converts it to MB: "VmHWM:  204800 kB" gives
// 200. Returns -1 when there is no such line.
double peakMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

// Row i gets name i mod 5.
const char* kNames[] = {"alpha", "bravo", "charlie", "delta", "echo"};

// Writes ID, NAME, VALUE, logical OK and date WHEN. The ID of row r is r + 1, so the ids sum to
// rows (rows + 1) / 2.
void writeDbase(const std::filesystem::path& path, long long rows) {
  DBFHandle dbf = DBFCreate(path.c_str());
  DBFAddField(dbf, "ID", FTInteger, 10, 0);
  DBFAddField(dbf, "NAME", FTString, 20, 0);
  DBFAddField(dbf, "VALUE", FTDouble, 12, 3);
  DBFAddNativeFieldType(dbf, "OK", 'L', 1, 0);
  DBFAddNativeFieldType(dbf, "WHEN", 'D', 8, 0);
  for (long long i = 0; i < rows; ++i) {
    const int r = static_cast<int>(i);
    DBFWriteIntegerAttribute(dbf, r, 0, r + 1);
    DBFWriteStringAttribute(dbf, r, 1, kNames[i % 5]);
    // Multiples of 1/8 need only three decimals, so the 12.3 field holds them exactly: i = 1003
    // gives 0.375.
    DBFWriteDoubleAttribute(dbf, r, 2, static_cast<double>(i % 1000) / 8);
    DBFWriteLogicalAttribute(dbf, r, 3, i % 2 == 0 ? 'T' : 'F');
    DBFWriteStringAttribute(dbf, r, 4, "20240131");
  }
  DBFClose(dbf);
}

// Writes the same four columns for SPSS or STATA: id as i + 1, name, value as in writeDbase, and
// code alternating 1 and 2 under the value labels "codes".
void writeStat(const std::filesystem::path& path, long long rows, bool spss) {
  testing::StatFileWriter writer(path.string());
  readstat_label_set_t* labels = readstat_add_label_set(writer.get(), READSTAT_TYPE_DOUBLE, "codes");
  readstat_label_double_value(labels, 1, "one");
  readstat_label_double_value(labels, 2, "two");
  readstat_variable_t* id = readstat_add_variable(writer.get(), "id", READSTAT_TYPE_DOUBLE, 0);
  readstat_variable_t* name = readstat_add_variable(writer.get(), "name", READSTAT_TYPE_STRING, 20);
  readstat_variable_t* value = readstat_add_variable(writer.get(), "value", READSTAT_TYPE_DOUBLE, 0);
  readstat_variable_t* code = readstat_add_variable(writer.get(), "code", READSTAT_TYPE_DOUBLE, 0);
  readstat_variable_set_format(id, spss ? "F10.0" : "%10.0g");
  readstat_variable_set_label_set(code, labels);
  const bool begun = spss ? writer.beginSpss(static_cast<long>(rows), true) : writer.beginStata(118, static_cast<long>(rows));
  if (!begun) return;
  for (long long i = 0; i < rows; ++i) {
    readstat_begin_row(writer.get());
    readstat_insert_double_value(writer.get(), id, static_cast<double>(i + 1));
    readstat_insert_string_value(writer.get(), name, kNames[i % 5]);
    readstat_insert_double_value(writer.get(), value, static_cast<double>(i % 1000) / 8);
    readstat_insert_double_value(writer.get(), code, static_cast<double>(i % 2 + 1));
    readstat_end_row(writer.get());
  }
  writer.end();
}

// Walks every record reading every field; checks the count and the sum of ids.
template <class Loader>
void walkAndMeasure(benchmark::State& state, const std::filesystem::path& path, const char16_t* idField) {
  const long long rows = rowsWanted();
  // Paired with CloseSystemCoreRegistry after the loop.
  InitializeStructures();
  for (auto _ : state) {
    // Each iteration builds a fresh loader. The peak is reset after the loader is built and before
    // it opens the file, so opening and the walk are both measured.
    Loader loader;
    loader.setDataSourceName(fromUtf8(path.string()));
    resetPeak();
    if (!loader.openSource()) {
      state.SkipWithError(toUtf8(loader.lastError()).c_str());
      break;
    }
    // The id field is looked up once and then read on every record.
    TGenericField* id = loader.fieldByName(idField);
    long long count = 0;
    double sum = 0;
    for (loader.moveFirst(); !loader.isEof(); loader.moveNext()) {
      ++count;
      // A double sums the ids exactly while the total stays below 2^53; 2,000,000 rows give
      // 2,000,001,000,000.
      sum += id->getAsFloat();
      // DoNotOptimize keeps each getAsString result, so no field read is dropped.
      for (int f = 0; f < loader.getFieldCount(); ++f) benchmark::DoNotOptimize(loader.getField(f)->getAsString());
    }
    loader.closeSource();
    state.counters["peak_rss_MB"] = peakMegabytes();
    state.counters["records"] = static_cast<double>(count);
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    // The sum of 1 through rows, compared against the walked total.
    const double expected = static_cast<double>(rows) * static_cast<double>(rows + 1) / 2;
    if (count != rows || sum != expected) state.SkipWithError("wrong answer: record count or id sum differs");
  }
  CloseSystemCoreRegistry();
}

void BM_DbaseLoaderMemory(benchmark::State& state) {
  const auto path = benchFile("zpdb_bench_loader.dbf");
  // The file is written before walkAndMeasure, outside its timed loop, and removed after it.
  writeDbase(path, rowsWanted());
  // The dBASE id field is named "ID"; the SPSS and STATA writers name it "id".
  walkAndMeasure<TDbaseLoader>(state, path, u"ID");
  std::filesystem::remove(path);
}

void BM_SpssLoaderMemory(benchmark::State& state) {
  const auto path = benchFile("zpdb_bench_loader.sav");
  writeStat(path, rowsWanted(), true);
  walkAndMeasure<TSpssLoader>(state, path, u"id");
  std::filesystem::remove(path);
}

void BM_StataLoaderMemory(benchmark::State& state) {
  const auto path = benchFile("zpdb_bench_loader.dta");
  writeStat(path, rowsWanted(), false);
  walkAndMeasure<TStataLoader>(state, path, u"id");
  std::filesystem::remove(path);
}

// One iteration each, so the file is walked once and the peak reflects a single walk.
BENCHMARK(BM_DbaseLoaderMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpssLoaderMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StataLoaderMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
