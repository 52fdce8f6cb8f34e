// Speed of the import paths:
// - loadInputData: 10 M values of a 3-column integer field cut from
//   fixed-column records, converted, stored and written into a packed
//   INTEGER variable (the build's per-value path);
// - importAVL: a 1 M-line lookup file read into the table;
// - generate: 1 M elements of a variable written from that lookup file (the
//   import of the file included).
// Every benchmark checks its answer: a fast wrong result fails the run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zpdb/core/data_import.hpp"
#include "zpdb/core/startup.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/lookup.hpp"
#include "zpdb/storage/column_reader.hpp"

namespace zpdb {
namespace {

// Values loaded in each timed iteration of BM_LoadInputDataPacked, so the 1,000 records cycle
// 10,000 times.
constexpr long long kValues = 10'000'000;
// Lines in the lookup file, which is also the number of elements BM_Generate writes and checks.
constexpr int kLines = 1'000'000;
// Records cycled through by the loader; values are 0..kDistinct-1 in order.
constexpr int kRecords = 1000;
constexpr int kDistinct = 1000;
// Storage width of the packed variable, in bits; every value up to 999 fits, since 2^10 is 1024.
constexpr int kPackedWidth = 10;

// Input field that never reports missing or not applicable. It is blank only on empty text or a
// leading space, and the digit columns that RecordLoader cuts never give either.
class BenchField : public TGenericField {
 public:
  using TGenericField::TGenericField;
  bool isMissing() override { return false; }
  bool isNotApplicable() override { return false; }
  bool isBlank() override { return text.empty() || text[0] == u' '; }
};

// A loader over fixed-column records held in memory: each step cuts the
// field's columns out of the current record.
class RecordLoader : public TDataImport {
 public:
  // Each record is 'H', then i mod 7 and i mod 1000 in three digits each, then 'X': i = 10 gives
  // "H003010X". The AGE field covers columns 5 to 7, the second group of three digits.
  RecordLoader() : TDataImport(Text()) {
    for (int i = 0; i < kRecords; ++i) {
      char line[16];
      // The eight characters and the terminator fit in the 16-byte buffer.
      std::snprintf(line, sizeof line, "H%03d%03dX", i % 7, i % kDistinct);
      records.push_back(fromUtf8(line));
    }
    auto field = std::make_unique<BenchField>(this);
    field->name = u"AGE";
    field->type = gftInteger;
    field->size = 3;
    field->start = 5;
    // addField takes ownership of the field; age keeps a pointer to the stored field so that
    // moveNext can fill it.
    age = static_cast<BenchField*>(addField(std::move(field)));
  }
  Text getDataSetId() override { return u"BENCH"; }
  Text getDataSetType() override { return u"CSPRO"; }
  bool openSource() override { return true; }
  bool isSourceOpen() override { return true; }
  void closeSource() override {}
  bool supportsValueScan() override { return true; }
  bool loadDictionary() override { return true; }
  int getRecordCount() override { return kRecords; }
  std::int64_t getSourceExtent() override { return 0; }
  // This only resets the position. The field keeps its old text until the next moveNext.
  void moveFirst() override { row = 0; }
  void moveNext() override {
    // The row advances before the cut, so the first moveNext after moveFirst loads record 1, not
    // record 0. Row 999 wraps to 0, so the stream never ends, which is why isEof always returns
    // false.
    if (++row == kRecords) row = 0;
    // Offset 4 is column 5, the field's start: record "H003010X" gives "010".
    age->setAsString(TextView(records[static_cast<std::size_t>(row)]).substr(4, 3));
  }
  bool isEof() override { return false; }
  void prepareSource() override {}
  void selectField(TGenericField*) override {}
  void clearSelectedFields() override {}
  std::unique_ptr<TGenericField> createField(const Text&, const Text&, int) override { return nullptr; }

  std::vector<Text> records;
  BenchField* age = nullptr;
  int row = 0;
};

// Sets up the core tables, a scratch directory named by process id, and a workspace whose root
// entity ROOT has one child AREA; the benchmarks add their variables to AREA.
class Setting {
 public:
  Setting() {
    InitializeStructures();
    dir = std::filesystem::temp_directory_path() / ("zpdb-import-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto root = workspace.newEntity();
    root->setName(u"ROOT");
    root_ = workspace.setRootEntity(std::move(root));
    auto child = workspace.newEntity();
    child->setName(u"AREA");
    area = root_->addChild(std::move(child));
  }
  // Removal errors are ignored through the error_code overload. The registry opened by
  // InitializeStructures is closed last.
  ~Setting() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    CloseSystemCoreRegistry();
  }
  Text path(const std::string& name) const { return fromUtf8((dir / name).string()); }

  std::filesystem::path dir;
  TZpWorkspace workspace;
  TZpEntity* area = nullptr;

 private:
  TZpEntity* root_ = nullptr;
};

// The values of the variable's file, read back through the column reader.
std::vector<double> readBack(TZpVariable& v, long long count) {
  // The result is empty when the variable's file will not open.
  std::vector<double> all;
  if (!v.openVar()) return all;
  ColumnReader reader(v);
  // Reads one window of slots at a time. A failed read stops early, so a short result is caught by
  // the callers' size checks.
  std::vector<double> values(static_cast<std::size_t>(v.getWindowSlots()));
  std::vector<ValueState> states(values.size());
  for (long long first = 1; first <= count;) {
    // The last chunk is cut to what is left, n = min(window, count - first + 1); for first ==
    // count, n is 1.
    const auto n = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(values.size()), count - first + 1));
    if (!reader.read(first, n, values.data(), states.data())) break;
    all.insert(all.end(), values.begin(), values.begin() + static_cast<long>(n));
    first += static_cast<long long>(n);
  }
  // The states are read but not returned.
  v.closeVarFile();
  return all;
}

void BM_LoadInputDataPacked(benchmark::State& state) {
  Setting s;
  RecordLoader loader;
  TZpSourceField source;
  source.name = u"AGE";
  source.setFieldType(u"INTEGER");
  source.size = 3;
  TZpVariable& v = *s.area->addVariable(std::make_unique<TZpVariable>(s.area));
  v.setName(u"AGE");
  v.setVarType(u"INTEGER");
  v.setDataSetType(u"PCK");
  v.setStorageWidth(kPackedWidth);
  v.setExternSize(3);
  v.setStart(1);
  v.setSourceField(&source);
  v.setSourceLoader(&loader);
  v.setDataFileName(s.path("age.rbf"));
  long long sum = 0;
  // Each iteration writes the whole file again from saveFileInit. moveFirst restarts the cycle, so
  // every pass loads the same values.
  for (auto _ : state) {
    if (!v.saveFileInit()) state.SkipWithError("saveFileInit failed");
    loader.moveFirst();
    for (long long i = 0; i < kValues; ++i) {
      loader.moveNext();
      // For each value, moveNext cuts the next record's columns, loadInputData takes them into the
      // variable, and saveFileWriteBinBin writes the value.
      if (!v.loadInputData() || !v.saveFileWriteBinBin()) state.SkipWithError("load failed");
    }
    if (!v.saveFileCommit()) state.SkipWithError("commit failed");
    v.closeVarFile();
    // The read-back and the check run outside the timing.
    state.PauseTiming();
    // Check: the file decodes to the values of the records.
    const std::vector<double> values = readBack(v, kValues);
    sum = 0;
    long long expected = 0;
    for (std::size_t i = 0; i < values.size(); ++i) sum += static_cast<long long>(values[i]);
    // Value i comes from record (i + 1) mod 1000, which holds that number: i = 999 reads record 0,
    // value 0. Each 1,000 values sum to 499,500, so the total is 4,995,000,000, beyond 32 bits.
    for (long long i = 0; i < kValues; ++i) expected += ((i + 1) % kRecords) % kDistinct;
    // The variable's valid count must also cover every value written.
    if (values.size() != static_cast<std::size_t>(kValues) || sum != expected || v.getValidCount() != kValues)
      state.SkipWithError("wrong values");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

// A lookup file of kLines keys "0000000".."0999999", values key mod 100.
Text writeLookupFile(const Setting& s) {
  const Text file = s.path("table.txt");
  std::ofstream out(toUtf8(file), std::ios::binary);
  char line[32];
  for (int i = 0; i < kLines; ++i) {
    // The length written is snprintf's return value: i = 1234 writes "0001234 34\n", 11 bytes.
    // Binary mode keeps the newline a single byte.
    const int n = std::snprintf(line, sizeof line, "%07d %d\n", i, i % 100);
    out.write(line, n);
  }
  return file;
}

void BM_ImportAVL(benchmark::State& state) {
  Setting s;
  TZpLookup lookup;
  lookup.setDataFile(writeLookupFile(s));
  std::map<Text, int> counts;
  for (auto _ : state) {
    // Each iteration imports the whole file again.
    if (!lookup.importAVL(counts, nullptr)) state.SkipWithError("import failed");
    // Keys are zero-padded to seven digits. The first pair must be "0000000" with value "0", and
    // the last must be "0999999" with 999999 mod 100 = 99.
    if (lookup.getPairs().size() != static_cast<std::size_t>(kLines) || lookup.getPairs().begin()->second != u"0" ||
        lookup.getPairs().rbegin()->second != u"99")
      state.SkipWithError("wrong table");
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_Generate(benchmark::State& state) {
  Setting s;
  TZpLookup lookup;
  lookup.setDataFile(writeLookupFile(s));
  std::vector<Text> codes;
  codes.reserve(kLines);
  char key[16];
  // The codes use the same seven-digit form as the file's keys, so code i matches key i.
  for (int i = 0; i < kLines; ++i) {
    std::snprintf(key, sizeof key, "%07d", i);
    codes.push_back(fromUtf8(key));
  }
  TZpVariable& v = *s.area->addVariable(std::make_unique<TZpVariable>(s.area));
  v.setName(u"SHARE");
  v.setVarType(u"INTEGER");
  v.setDataFileName(s.path("share.rbf"));
  for (auto _ : state) {
    if (!lookup.generate(&v, codes)) state.SkipWithError("generate failed");
    state.PauseTiming();
    const std::vector<double> values = readBack(v, kLines);
    bool right = values.size() == static_cast<std::size_t>(kLines);
    // Element i must read back i mod 100, so code "0000123" gives 23. The loop stops at the first
    // mismatch.
    for (int i = 0; right && i < kLines; ++i) right = values[static_cast<std::size_t>(i)] == i % 100;
    if (!right) state.SkipWithError("wrong values");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK(BM_LoadInputDataPacked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportAVL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generate)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zpdb
