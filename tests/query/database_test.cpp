// Opening a built database: the files it names must be present and long
// enough, a moved database finds its files, and a reader notices a file
// changed under it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "query/query_support.hpp"
#include "support/run_command.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/query/columns.hpp"
#include "zpdb/query/tabulate.hpp"

namespace zpdb::testing {
namespace {

namespace fs = std::filesystem;

// Writes entry `index` (from 0; -1 the last) of a pointer file.
void setEntry(const fs::path& file, long long index, std::int32_t value) {
  // Opens for reading and writing without truncation, so only the four bytes of the chosen entry
  // change.
  std::fstream ptr(file, std::ios::binary | std::ios::in | std::ios::out);
  // A negative index counts back from the end: -1 seeks four bytes before the end, onto the last
  // entry.
  if (index < 0) ptr.seekp(4 * index, std::ios::end);
  else ptr.seekp(4 * index);
  // Unsigned so the shifts are defined; -1 becomes four 0xFF bytes.
  const auto u = static_cast<std::uint32_t>(value);
  // Bytes go lowest first, giving a little-endian entry whatever the host's byte order.
  const char bytes[4] = {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16), static_cast<char>(u >> 24)};
  ptr.write(bytes, 4);
}

// Each test gets a freshly generated census with its export dictionary already written; folder_ is
// the folder given to open.
class OpenDatabase : public CensusDatabase {
 protected:
  void SetUp() override {
    CensusDatabase::SetUp();
    folder_ = exportDatabase();
  }
  Text folder_;
};

TEST_F(OpenDatabase, MissingOrTruncatedFilesAreNamed) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    const char* message;  // after the file's path
  };
  // Each case damages one file in dir_, the folder folder_ names; the expected text follows the
  // file's path, so it is matched as a substring.
  const std::vector<Case> cases{
      {"missing pointer file", [](const fs::path& d) { fs::remove(d / "e3.ptr"); }, "e3.ptr: pointer file of HOUSEHOLD is missing"},
      {"short pointer file", [](const fs::path& d) { fs::resize_file(d / "e4.ptr", fs::file_size(d / "e4.ptr") - 4); },
       "e4.ptr: pointer file of PERSON is truncated"},
      {"missing data file", [](const fs::path& d) { fs::remove(d / "sex.rbf"); }, "sex.rbf: data file of PERSON.SEX is missing"},
      {"short data file", [](const fs::path& d) { fs::resize_file(d / "age.rbf", 3); }, "age.rbf: data file of PERSON.AGE is truncated"},
      // A packed file cut inside its last word once read its last values as 0.
      {"packed file one byte short", [](const fs::path& d) { fs::resize_file(d / "sex.rbf", fs::file_size(d / "sex.rbf") - 1); },
       "sex.rbf: data file of PERSON.SEX is truncated"},
      {"packed file two bytes short", [](const fs::path& d) { fs::resize_file(d / "sex.rbf", fs::file_size(d / "sex.rbf") - 2); },
       "sex.rbf: data file of PERSON.SEX is truncated"},
      {"packed file a word long", [](const fs::path& d) { fs::resize_file(d / "urban.rbf", fs::file_size(d / "urban.rbf") + 4); },
       "urban.rbf: data file of HOUSEHOLD.URBAN is longer than its element count implies"},
      {"text file an element long", [](const fs::path& d) { fs::resize_file(d / "age.rbf", fs::file_size(d / "age.rbf") + 2); },
       "age.rbf: data file of PERSON.AGE is longer than its element count implies"},
      // A first entry of 1 once dropped the first element without a word.
      {"pointer file not starting at 0", [](const fs::path& d) { setEntry(d / "e4.ptr", 0, 1); },
       "e4.ptr: pointer file of PERSON is damaged (first entry 1, 0 expected)"},
      {"pointer file with a negative count", [](const fs::path& d) { setEntry(d / "e4.ptr", -1, -1); },
       "e4.ptr: pointer file of PERSON is damaged (last entry -1"},
  };
  TempDir pristine("zpdb-query-pristine");
  // Copied before any damage so each case can start again from intact files.
  fs::copy(dir_, pristine.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const Case& c : cases) {
    c.damage(dir_);
    query::Database db;
    EXPECT_FALSE(db.open(folder_)) << c.name;
    EXPECT_NE(toUtf8(db.lastError()).find(c.message), std::string::npos) << c.name << ": " << toUtf8(db.lastError());
    // Overwriting copy restores damaged files and recreates removed ones before the next case.
    fs::copy(pristine.path(), dir_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  query::Database none;
  // A folder that does not exist is refused before any file is looked at.
  EXPECT_FALSE(none.open(folder_ + u"/nowhere"));
  EXPECT_NE(toUtf8(none.lastError()).find("no such database"), std::string::npos);
  TempDir empty("zpdb-query-empty");
  // The same Database object is reused after a failed open; an existing folder without census.dic
  // gives its own message.
  EXPECT_FALSE(none.open(fromFsPath(empty.path())));
  EXPECT_NE(toUtf8(none.lastError()).find("no export dictionary"), std::string::npos);
}

// `info` opens a database as the query commands do: a damaged one is
// refused with the same message (it once printed 4294967295 elements).
TEST_F(OpenDatabase, InfoReportsDamageLikeTheQueryCommands) {
  // The folder is wrapped in single quotes, as every command line in these tests passes it.
  const std::string db = "'" + toUtf8(folder_) + "'";
  const CommandResult sound = runZpdb("info " + db, ErrorOutput::Separate);
  ASSERT_EQ(sound.status, 0) << sound.err;
  // A sound database lists PERSON padded to 20 columns with its count right-aligned in 10.
  EXPECT_NE(sound.out.find(fmt::format("{:<20} {:>10} elements", "PERSON", persons_.size())), std::string::npos)
      << sound.out;
  // The last entry of a pointer file is the element total, so this claims -1 persons.
  setEntry(dir_ / "e4.ptr", -1, -1);
  const CommandResult info = runZpdb("info " + db, ErrorOutput::Separate);
  const CommandResult freq = runZpdb("freq " + db + " SEX", ErrorOutput::Separate);
  EXPECT_EQ(info.status, 1) << info.out;
  EXPECT_EQ(freq.status, 1) << freq.out;
  EXPECT_EQ(info.out.find("4294967295"), std::string::npos) << info.out;
  ASSERT_EQ(info.err.rfind("zpdb info: ", 0), 0u) << info.err;
  ASSERT_EQ(freq.err.rfind("zpdb freq: ", 0), 0u) << freq.err;
  // Both prefixes are eleven characters, so what follows them must be the very same message.
  EXPECT_EQ(info.err.substr(11), freq.err.substr(11));
  EXPECT_NE(info.err.find("e4.ptr: pointer file of PERSON is damaged"), std::string::npos) << info.err;
}

// The build report beside the dictionary names the element counts and the
// storage the build wrote: files of another build disagree with it.
TEST_F(OpenDatabase, FilesMustAgreeWithTheBuildReport) {
  // Writes a report with the given PERSON count and SEX width; the variable GONE, absent from the
  // dictionary, is in every report, and the first case shows it does not stop opening.
  const auto report = [&](long long persons, int sexWidth) {
    nlohmann::json j;
    j["entities"] = {{{"entity", "PROVINCE"}, {"elements", provinceCodes_.size()}},
                     {{"entity", "PERSON"}, {"elements", persons}}};
    j["variables"] = {{{"entity", "PERSON"}, {"variable", "SEX"}, {"format", "PCK"}, {"width", sexWidth}},
                      {{"entity", "PERSON"}, {"variable", "GONE"}, {"format", "CHR"}, {"width", 1}}};
    std::ofstream(dir_ / "build-report.json") << j.dump();
  };
  const auto persons = static_cast<long long>(persons_.size());
  struct Case {
    long long persons;
    int sexWidth;
    const char* message;  // empty: the database opens
  };
  // The first case matches what generate wrote (PCK width 4, every person), so it must open.
  const std::vector<Case> cases{
      {persons, 4, ""},
      {persons + 1, 4, "build-report.json: PERSON has " },
      {persons, 8, "build-report.json: PERSON.SEX is PCK 8 in the report and PCK 4 in the dictionary; build the database again"},
  };
  for (const Case& c : cases) {
    report(c.persons, c.sexWidth);
    query::Database db;
    const bool opened = db.open(folder_);
    EXPECT_EQ(opened, std::string(c.message).empty()) << toUtf8(db.lastError());
    // For the case that opens, find("") returns 0, so the check passes whatever lastError holds.
    EXPECT_NE(toUtf8(db.lastError()).find(c.message), std::string::npos) << toUtf8(db.lastError());
  }
  // Valid JSON of the wrong shape is refused too.
  std::ofstream(dir_ / "build-report.json") << "{\"entities\": 3}";
  query::Database db;
  EXPECT_FALSE(db.open(folder_));
  EXPECT_NE(toUtf8(db.lastError()).find("build-report.json: not a build report"), std::string::npos) << toUtf8(db.lastError());
}

// A pointer file may claim far more elements than any data file holds (here
// every data file name is gone from the dictionary): they are refused when
// listed one by one, not allocated (a listing of the area once took all memory).
TEST_F(OpenDatabase, ElementsNoFileHoldsAreNotListed) {
  const fs::path dic = dir_ / "census.dic";
  std::ifstream in(dic);
  std::string text, line;
  // Keeps every line except FileName= lines that do not name a pointer file, so data files vanish
  // from the dictionary and no data file bounds the count.
  while (std::getline(in, line))
    if (line.rfind("FileName=", 0) != 0 || line.find(".ptr") != std::string::npos) text += line + "\n";
  in.close();
  std::ofstream(dic, std::ios::binary | std::ios::trunc) << text;
  // 2^30 = 1073741824, the count the expected message names.
  const long long claimed = 1LL << 30;
  {
    std::fstream ptr(dir_ / "e4.ptr", std::ios::binary | std::ios::in | std::ios::out);
    // The last entry, the person total, is overwritten.
    ptr.seekp(-4, std::ios::end);
    const unsigned char last[4] = {0, 0, 0, 0x40};  // little-endian 2^30
    ptr.write(reinterpret_cast<const char*>(last), 4);
  }
  query::Database db;
  ASSERT_TRUE(db.open(folder_)) << toUtf8(db.lastError());
  TZpEntity* person = db.root();
  while (person != nullptr && person->getName() != u"PERSON") person = person->preOrderNext();
  ASSERT_NE(person, nullptr);
  // The population comes from the pointer file alone, so it reports the forged total.
  ASSERT_EQ(db.population(person), claimed);
  std::vector<long long> slots;
  // Asking for elements 1 to 2^30 fails before anything is appended to slots.
  EXPECT_FALSE(db.ancestorSlots(db.root(), person, {1, claimed}, slots));
  EXPECT_EQ(toUtf8(db.lastError()), "PERSON: 1073741824 elements are more than can be listed at once (67108864)");
  EXPECT_TRUE(slots.empty());
  // The area command reaches the same refusal and exits with status 1.
  const CommandResult area = runZpdb("area '" + toUtf8(folder_) + "' PERSON", ErrorOutput::Separate);
  EXPECT_EQ(area.status, 1) << area.out;
  EXPECT_NE(area.err.find("elements are more than can be listed at once"), std::string::npos) << area.err;
}

TEST_F(OpenDatabase, MovedDatabaseOpensAndNothingIsWritten) {
  TempDir moved("zpdb-query-moved");
  // Copied to a new folder and the original removed, so only the files next to the moved
  // dictionary can be found.
  fs::copy(dir_, moved.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::remove_all(dir_);  // the names in the dictionary now point nowhere
  // Modification times of every file, to prove opening and tabulating write nothing.
  std::map<std::string, fs::file_time_type> before;
  for (const auto& f : fs::directory_iterator(moved.path())) before[f.path().filename().string()] = f.last_write_time();
  query::Database db;
  ASSERT_TRUE(db.open(fromFsPath(moved.path()))) << toUtf8(db.lastError());
  query::Tabulator t(db);
  query::TableRequest r;
  r.variables = {u"AGE"};
  query::Table table;
  ASSERT_TRUE(t.prepare(r));
  ASSERT_TRUE(t.run(table));
  // The cell read at row index rows() must count every generated person, ages 98 and 99 included.
  EXPECT_EQ(table.at(0, table.rows(), 0).cases, static_cast<long long>(persons_.size()));
  std::map<std::string, fs::file_time_type> after;
  for (const auto& f : fs::directory_iterator(moved.path())) after[f.path().filename().string()] = f.last_write_time();
  EXPECT_EQ(before, after);
  fs::create_directories(dir_);  // for the fixture's own clean-up
}

TEST_F(OpenDatabase, ReaderNoticesAFileChangedUnderIt) {
  query::Database db;
  ASSERT_TRUE(db.open(folder_));
  // Right after opening, the files match what open saw.
  EXPECT_TRUE(db.unchanged());
  {
    // The inner scope closes the stream so the four bytes are on disk before unchanged() looks.
    std::ofstream grow(dir_ / "sex.rbf", std::ios::app | std::ios::binary);
    grow << "xxxx";
  }
  // unchanged() both reports the change and sets lastError.
  EXPECT_FALSE(db.unchanged());
  EXPECT_NE(toUtf8(db.lastError()).find("sex.rbf: changed while the database was being read"), std::string::npos);
  query::Tabulator t(db);
  query::TableRequest r;
  r.variables = {u"SEX"};
  query::Table table;
  // Preparing still succeeds; only running, which reads the files, refuses.
  ASSERT_TRUE(t.prepare(r));
  EXPECT_FALSE(t.run(table));
  EXPECT_NE(toUtf8(t.lastError()).find("changed while"), std::string::npos);
}

// Files cut after opening, as when a rebuild swaps the database under a
// reader: a read that then fails names the change, not a damaged database.
TEST_F(OpenDatabase, AReadFailingAfterAChangeNamesTheChange) {
  // Each case opens an intact database, then cuts one file to four bytes; the read that follows
  // must name the change rather than call the database damaged.
  struct Case {
    const char* file;
    std::function<bool(query::Database&, Text&)> read;
  };
  const std::vector<Case> cases{
      {"age.rbf",
       [](query::Database& db, Text& error) {
         TZpVariable* age = db.findVariable(u"AGE");
         query::ColumnSource source(db, age->getEntity());
         query::Column column;
         // Loads the age of every person, elements 1 to the population.
         return source.load(age, {1, db.population(age->getEntity())}, column, error);
       }},
      {"e4.ptr",
       [this](query::Database& db, Text& error) {
         query::SlotRange persons;
         // Descends from every household to its persons, which reads e4.ptr.
         const bool read = db.descend(household_, {1, static_cast<long long>(households_.size())}, person_, persons);
         // descend reports through lastError, so it is copied into error like load's out
         // parameter.
         error = db.lastError();
         return read;
       }},
  };
  TempDir pristine("zpdb-query-pristine");
  fs::copy(dir_, pristine.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const Case& c : cases) {
    query::Database db;
    ASSERT_TRUE(db.open(folder_)) << c.file;
    fs::resize_file(dir_ / c.file, 4);
    Text error;
    EXPECT_FALSE(c.read(db, error)) << c.file;
    EXPECT_NE(toUtf8(error).find(std::string(c.file) + ": changed while the database was being read"), std::string::npos)
        << c.file << ": " << toUtf8(error);
    // Restores the intact files for the next case.
    fs::copy(pristine.path(), dir_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
}

TEST_F(OpenDatabase, BareNamesMustBeUnique) {
  // A second AGE on HOUSEHOLD, all values 1, marked referred so a new export includes it.
  TZpVariable* second = numbers(household_, u"AGE", u"INT", 16, "hage.rbf", std::vector<double>(households_.size(), 1), u"");
  second->setReferred(true);
  query::Database db;
  // Exported again because the dictionary written in SetUp lacks the new variable.
  ASSERT_TRUE(db.open(exportDatabase()));
  // A bare name matching two variables returns null and lists both qualified names.
  EXPECT_EQ(db.findVariable(u"AGE"), nullptr);
  EXPECT_EQ(db.lastError(), u"variable AGE is ambiguous: HOUSEHOLD.AGE, PERSON.AGE");
  // Qualified names are matched in any case.
  ASSERT_NE(db.findVariable(u"person.age"), nullptr);
  EXPECT_EQ(db.findVariable(u"person.age")->getEntity()->getName(), u"PERSON");
}

}  // namespace
}  // namespace zpdb::testing
