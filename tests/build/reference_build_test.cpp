// The reference build (every value loaded through the loader contract and
// stored by the variable's store operation) against the fast build (values
// cut and converted in place): every data and pointer file the same, byte for
// byte, on generated censuses of both shapes and on a census file written by
// other people.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "census_generator.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "zpdb/build/build.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb::testing {
namespace {

namespace fs = std::filesystem;

std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The elements of a data file of 8-byte doubles (little-endian, as this machine).
std::vector<double> doublesOf(const fs::path& file) {
  const std::string bytes = fileBytes(file);
  std::vector<double> values(bytes.size() / sizeof(double));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
  return values;
}

// Every pointer and data file of `a` is in `b` with the same bytes; returns how many were compared.
int compareDatabases(const fs::path& a, const fs::path& b) {
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(a)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".ptr" && ext != ".rbf") continue;
    const fs::path other = b / entry.path().filename();
    EXPECT_TRUE(fs::exists(other)) << other;
    const std::string x = fileBytes(entry.path()), y = fileBytes(other);
    const auto differ = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
    EXPECT_TRUE(differ.first == x.end() && differ.second == y.end())
        << entry.path().filename() << ": " << x.size() << " and " << y.size() << " bytes, the first difference at byte "
        << (differ.first - x.begin());
    ++compared;
  }
  return compared;
}

TEST(ReferenceBuild, GeneratedCensusGivesTheSameFilesBothWays) {
  TempDir temp("zpdb-reference");
  for (const bool shuffle : {false, true}) {
    CensusOptions options;
    options.seed = 11;
    options.shuffle = shuffle;
    options.weights = true;
    const fs::path dir = temp.path() / (shuffle ? "shuffled" : "sorted");
    fs::create_directories(dir);
    const CensusCounts counts = CensusGenerator(options).write(dir);
    for (const char* shape : {"census_m", "census_f"}) {
      SCOPED_TRACE(std::string(shape) + (shuffle ? " shuffled" : " sorted"));
      const Text dic = fromUtf8((dir / (std::string(shape) + ".dic")).string());
      const fs::path fast = dir / (std::string(shape) + ".fast");
      const fs::path reference = dir / (std::string(shape) + ".ref");
      build::BuildOptions ref;
      ref.reference = true;
      const build::BuildReport a = build::buildDatabase(dic, fromUtf8(fast.string()), {});
      const build::BuildReport b = build::buildDatabase(dic, fromUtf8(reference.string()), ref);
      ASSERT_TRUE(a.ok) << toUtf8(a.error);
      ASSERT_TRUE(b.ok) << toUtf8(b.error);
      EXPECT_EQ(compareDatabases(fast, reference), 5 + 8);  // five entities, eight variables
      // Both classify alike, as the generator knows the values.
      for (const build::BuildReport* r : {&a, &b})
        for (const build::VariableCount& v : r->variables) {
          if (v.name == u"AGE") {
            EXPECT_EQ(v.missing, counts.ageMissing);
          }
          if (v.name == u"WEIGHT") {
            EXPECT_EQ(v.missing, counts.weightsAbove);
          }
        }
      // The weights are doubles with their implied decimals: the valid ones add up to the generator's sum.
      const std::vector<double> weights = doublesOf(fast / "v8.rbf");
      ASSERT_EQ(static_cast<long long>(weights.size()), counts.persons);
      double sum = 0.0;
      for (const double w : weights)
        if (w != 9999.99) sum += w;
      EXPECT_EQ(std::llround(sum * 100.0), counts.weightHundredths);
    }
  }
}

// Ages, names and weights in unusual forms: the fast build writes the common
// ones straight from the text and hands the others to the store operation;
// both threads alike.
TEST(ReferenceBuild, UnusualTextsGiveTheSameFilesEveryWay) {
  TempDir temp("zpdb-reference-odd");
  CensusOptions options;
  options.seed = 5;
  options.oddValues = true;
  options.weights = true;
  options.dwellingsPerDistrict = 40;
  CensusGenerator(options).write(temp.path());
  for (const char* shape : {"census_m", "census_f"}) {
    SCOPED_TRACE(shape);
    const Text dic = fromUtf8((temp.path() / (std::string(shape) + ".dic")).string());
    build::BuildOptions reference, one, two;
    reference.reference = true;
    one.threads = 1;
    two.threads = 2;
    std::vector<build::BuildReport> reports;
    for (const auto& [name, options] : {std::pair{"ref", &reference}, {"one", &one}, {"two", &two}}) {
      reports.push_back(build::buildDatabase(dic, fromUtf8((temp.path() / (std::string(shape) + name)).string()), *options));
      ASSERT_TRUE(reports.back().ok) << name << ": " << toUtf8(reports.back().error);
    }
    const fs::path ref = temp.path() / (std::string(shape) + "ref");
    EXPECT_EQ(compareDatabases(temp.path() / (std::string(shape) + "one"), ref), 5 + 8);
    EXPECT_EQ(compareDatabases(temp.path() / (std::string(shape) + "two"), ref), 5 + 8);
    for (std::size_t v = 0; v < reports[0].variables.size(); ++v)
      for (const build::BuildReport& r : reports) {
        EXPECT_EQ(r.variables[v].valid, reports[0].variables[v].valid) << toUtf8(r.variables[v].name);
        EXPECT_EQ(r.variables[v].missing, reports[0].variables[v].missing) << toUtf8(r.variables[v].name);
        EXPECT_EQ(r.variables[v].notApplicable, reports[0].variables[v].notApplicable) << toUtf8(r.variables[v].name);
      }
  }
}

// A UTF-8 name before the sex and age: the columns after it count characters,
// not bytes, on every path; the files are those of the census with the name last.
TEST(ReferenceBuild, FieldsAfterUtf8TextsGiveTheSameFilesAsBefore) {
  TempDir temp("zpdb-reference-order");
  CensusOptions options;
  options.seed = 5;
  options.oddValues = true;
  for (const bool nameFirst : {false, true}) {
    options.nameFirst = nameFirst;
    fs::create_directories(temp.path() / (nameFirst ? "first" : "last"));
    CensusGenerator(options).write(temp.path() / (nameFirst ? "first" : "last"));
  }
  for (const char* shape : {"census_m", "census_f"}) {
    SCOPED_TRACE(shape);
    const auto build = [&](const char* order, const char* name, const build::BuildOptions& how) {
      const fs::path db = temp.path() / order / (std::string(shape) + name);
      const Text dic = fromUtf8((temp.path() / order / (std::string(shape) + ".dic")).string());
      const build::BuildReport report = build::buildDatabase(dic, fromUtf8(db.string()), how);
      EXPECT_TRUE(report.ok) << order << " " << name << ": " << toUtf8(report.error);
      return db;
    };
    build::BuildOptions reference, one, two;
    reference.reference = true;
    one.threads = 1;
    two.threads = 2;
    const fs::path expected = build("last", "one", one);
    for (const auto& [name, how] : {std::pair{"ref", &reference}, {"one", &one}, {"two", &two}}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(compareDatabases(build("first", name, *how), expected), 5 + 7);
    }
  }
}

TEST(ReferenceBuild, CorpusCensusGivesTheSameFilesBothWays) {
  const fs::path corpus = fs::path(ZPDB_CORPUS_DIR) / "cspro";
  if (!fs::exists(corpus / "popstan_census.dat")) GTEST_SKIP() << "corpus not present";
  TempDir temp("zpdb-reference-corpus");
  const fs::path dic = temp.path() / "pop.dic";
  const CommandResult made = runZpdb("new '" + (corpus / "popstan_census.dat").string() + "' --dictionary '" +
                                         (corpus / "popstan_census_7.7.dcf").string() +
                                         "' --levels PROVINCE,DISTRICT -o '" + dic.string() + "'",
                                     ErrorOutput::Merged);
  ASSERT_EQ(made.status, 0) << made.out;
  for (const char* flag : {"", "--reference"}) {
    const CommandResult built = runZpdb(std::string("build --quiet ") + flag + " '" + dic.string() + "' -o '" +
                                            (temp.path() / (*flag != '\0' ? "ref" : "fast")).string() + "'",
                                        ErrorOutput::Merged);
    ASSERT_EQ(built.status, 0) << flag << built.out;
  }
  EXPECT_GT(compareDatabases(temp.path() / "fast", temp.path() / "ref"), 20);
}

}  // namespace
}  // namespace zpdb::testing
