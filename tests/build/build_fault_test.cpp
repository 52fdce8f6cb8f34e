// Builds that go wrong part-way: a disk that fills up at each write, failing
// syncs and renames, a build process killed at random moments, bad output
// places and sources. Whatever happens, the earlier database at the place
// stays as it was (or, once a build finished, is the new one) and the next
// build needs no manual cleaning.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "census_generator.hpp"
#include "support/built_database.hpp"
#include "support/faulty_file_system.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "zpdb/build/build.hpp"
#include "zpdb/platform/registry.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb::testing {
namespace {

namespace fs = std::filesystem;

using Snapshot = std::map<std::string, std::string>;  // file name -> bytes

// Every file of a database folder; the report (which holds the build time) only with `withReport`.
Snapshot snapshot(const fs::path& dir, bool withReport = true) {
  Snapshot files;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(dir, ec)) {
    const std::string name = item.path().filename().string();
    if (withReport || name != "build-report.json") files[name] = bytesOf(item.path());
  }
  return files;
}

// Names beside the database that a build leaves only while it runs.
std::vector<std::string> leftovers(const fs::path& parent) {
  std::vector<std::string> found;
  for (const auto& item : fs::directory_iterator(parent)) {
    const std::string name = item.path().filename().string();
    if (name.find(".building-") != std::string::npos || name.find(".old-") != std::string::npos)
      found.push_back(name);
  }
  return found;
}

CensusOptions smallCensus(unsigned seed) {
  CensusOptions o;
  o.seed = seed;
  o.provinces = 1;
  o.districtsPerProvince = 2;
  o.dwellingsPerDistrict = 2;
  o.maxPersons = 3;
  return o;
}

class BuildFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "a");
    fs::create_directories(dir_ / "b");
    CensusGenerator(smallCensus(1)).write(dir_ / "a");
    CensusGenerator(smallCensus(2)).write(dir_ / "b");
  }
  build::BuildReport buildInto(const fs::path& dic, const fs::path& db) {
    return build::buildDatabase(fromUtf8(dic.string()), fromUtf8(db.string()), {});
  }
  // An earlier database at `db_`, and its files.
  Snapshot buildEarlier() {
    const build::BuildReport r = buildInto(dicA_, db_);
    EXPECT_TRUE(r.ok) << toUtf8(r.error);
    return snapshot(db_);
  }

  TempDir temp_{"zpdb-build-fault"};
  fs::path dir_ = temp_.path();
  fs::path dicA_ = dir_ / "a" / "census_m.dic";
  fs::path dicB_ = dir_ / "b" / "census_m.dic";
  fs::path db_ = dir_ / "db";
};

TEST_F(BuildFaultTest, DiskFullAtEveryWriteFailsAndKeepsTheEarlierDatabase) {
  const Snapshot earlier = buildEarlier();
  FaultyFileSystem faults;
  ScopedFileSystem scope(faults);
  // A pass that never fails counts the writes a build makes.
  ASSERT_TRUE(buildInto(dicB_, dir_ / "count").ok);
  const std::uint64_t writes = faults.writeCalls();
  ASSERT_GT(writes, 10U);
  for (std::uint64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("disk full at write " + std::to_string(n) + " of " + std::to_string(writes));
    faults.clear();
    faults.setDiskFullAtWrite(n);
    const build::BuildReport r = buildInto(dicB_, db_);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(toUtf8(r.error).find("No space left on device"), std::string::npos) << toUtf8(r.error);
    EXPECT_EQ(faults.openFileCount(), 0);
    EXPECT_EQ(leftovers(dir_), std::vector<std::string>{});
    EXPECT_TRUE(snapshot(db_) == earlier);
  }
  faults.clear();
  ASSERT_TRUE(buildInto(dicB_, db_).ok);  // the space is back: the build goes through
  EXPECT_EQ(snapshot(db_, false), snapshot(dir_ / "count", false));
}

// With two threads the second one's writes fail too: at every write of a
// census large enough for buffers to be written during the build, the build
// fails with the reason and the earlier database stays as it was.
TEST_F(BuildFaultTest, DiskFullWithTwoThreadsFailsAndKeepsTheEarlierDatabase) {
  CensusOptions big = smallCensus(3);
  big.districtsPerProvince = 10;
  big.dwellingsPerDistrict = 1000;
  big.maxPersons = 6;
  const fs::path dir = dir_ / "big";
  fs::create_directories(dir);
  CensusGenerator(big).write(dir);
  const fs::path dic = dir / "census_m.dic";
  const Snapshot earlier = buildEarlier();
  build::BuildOptions two;
  two.threads = 2;
  FaultyFileSystem faults;
  ScopedFileSystem scope(faults);
  ASSERT_TRUE(build::buildDatabase(fromUtf8(dic.string()), fromUtf8((dir_ / "count").string()), two).ok);
  const std::uint64_t writes = faults.writeCalls();
  ASSERT_GT(writes, 14U);  // more than one write a file: buffers went out during the build
  for (std::uint64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("disk full at write " + std::to_string(n) + " of " + std::to_string(writes));
    faults.clear();
    faults.setDiskFullAtWrite(n);
    const build::BuildReport r = build::buildDatabase(fromUtf8(dic.string()), fromUtf8(db_.string()), two);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(toUtf8(r.error).find("No space left on device"), std::string::npos) << toUtf8(r.error);
    EXPECT_EQ(faults.openFileCount(), 0);
    EXPECT_EQ(leftovers(dir_), std::vector<std::string>{});
    EXPECT_TRUE(snapshot(db_) == earlier);
  }
}

struct EndFault {
  const char* name;
  void (*inject)(FaultyFileSystem& faults, const fs::path& db);
  const char* message;  // part of the error
};

class EndFaults : public BuildFaultTest, public ::testing::WithParamInterface<EndFault> {};

TEST_P(EndFaults, FailTheBuildAndKeepTheEarlierDatabase) {
  const Snapshot earlier = buildEarlier();
  FaultyFileSystem faults;
  ScopedFileSystem scope(faults);
  GetParam().inject(faults, db_);
  const build::BuildReport r = buildInto(dicB_, db_);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(toUtf8(r.error).find(GetParam().message), std::string::npos) << toUtf8(r.error);
  EXPECT_EQ(leftovers(dir_), std::vector<std::string>{});
  EXPECT_TRUE(snapshot(db_) == earlier);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndFaults,
    ::testing::Values(
        EndFault{"SyncFails", [](FaultyFileSystem& f, const fs::path&) { f.failSync(true); }, "Input/output error"},
        EndFault{"CloseFails", [](FaultyFileSystem& f, const fs::path&) { f.failCloseAfterWrite(true); },
                 "Input/output error"},
        EndFault{"ReplaceFails", [](FaultyFileSystem& f, const fs::path& db) { f.failRename(db); },
                 "Permission denied"}),
    [](const ::testing::TestParamInfo<EndFault>& info) { return std::string(info.param.name); });

// A place or a source that goes wrong: the build fails with a message naming
// the problem, and the earlier database stays as it was.
struct PlaceCase {
  const char* name;
  // Breaks something before the build; `source` is the data file the dictionary names.
  void (*prepare)(FaultyFileSystem& faults, const fs::path& source, const fs::path& db);
  const char* message;  // part of the error
};

int gHeldLock = -1;  // a lock the test holds as another build would

std::uintmax_t sizeOf(const fs::path& file) { return fs::file_size(file); }

class Places : public BuildFaultTest, public ::testing::WithParamInterface<PlaceCase> {
 protected:
  void TearDown() override {
    if (::geteuid() == 0) std::system(("chattr -i '" + dir_.string() + "'").c_str());
    fs::permissions(dir_, fs::perms::owner_all);
    if (gHeldLock >= 0) ::close(gHeldLock);
    gHeldLock = -1;
  }
};

TEST_P(Places, FailWithAMessageAndKeepTheEarlierDatabase) {
  const Snapshot earlier = buildEarlier();
  fs::path source = dir_ / "b" / "census_m.txt";
  FaultyFileSystem faults;
  GetParam().prepare(faults, source, db_);
  ScopedFileSystem scope(faults);
  const build::BuildReport r = buildInto(dicB_, db_);
  EXPECT_FALSE(r.ok);
  std::string error = toUtf8(r.error);
  for (const build::BuildIssue& i : r.issues) error += "\n" + toUtf8(i.reason);
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
  EXPECT_EQ(leftovers(dir_), std::vector<std::string>{});
  EXPECT_TRUE(snapshot(db_) == earlier);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Places,
    ::testing::Values(
        // Root may write anywhere: an immutable folder stops it too.
        PlaceCase{"ReadOnlyPlace",
                  [](FaultyFileSystem&, const fs::path&, const fs::path& db) {
                    fs::permissions(db.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
                    if (::geteuid() == 0) std::system(("chattr +i '" + db.parent_path().string() + "'").c_str());
                  },
                  "Cannot create a folder beside"},
        PlaceCase{"BusyPlace",
                  [](FaultyFileSystem&, const fs::path&, const fs::path& db) {
                    // Another build's lock: a second open file description of the lock file.
                    const fs::path lock = db.parent_path() / ".db.lock";
                    gHeldLock = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
                    ::flock(gHeldLock, LOCK_EX);
                  },
                  "is being built by another process"},
        PlaceCase{"SourceMissing", [](FaultyFileSystem&, const fs::path& source, const fs::path&) { fs::remove(source); },
                  "No such file or directory"},
        PlaceCase{"SourceUnreadable",
                  [](FaultyFileSystem& f, const fs::path& source, const fs::path&) { f.failReads(source); },
                  "Input/output error"},
        PlaceCase{"SourceShrinksWhileRead",
                  [](FaultyFileSystem& f, const fs::path& source, const fs::path&) {
                    f.truncateReads(source, sizeOf(source) / 2 + 5);
                  },
                  "became shorter while it was being read"},
        PlaceCase{"LastRecordCutInItsKey",
                  [](FaultyFileSystem&, const fs::path& source, const fs::path&) {
                    fs::resize_file(source, sizeOf(source) - 20);  // the last line keeps its type and 4 digits of its key
                  },
                  "is not valid"}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// Every file and folder under `dir` with its bytes (folders end in '/').
Snapshot tree(const fs::path& dir) {
  Snapshot files;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(item.path(), dir).string();
    if (item.is_symlink())
      files[name + " -> " + fs::read_symlink(item.path()).string()] = "";
    else
      files[item.is_directory() ? name + "/" : name] = item.is_directory() ? "" : bytesOf(item.path());
  }
  return files;
}

// Lock files a build left beside the places it built.
std::vector<std::string> lockFiles(const fs::path& parent) {
  std::vector<std::string> found;
  for (const auto& item : fs::directory_iterator(parent))
    if (item.path().extension() == ".lock") found.push_back(item.path().filename().string());
  return found;
}

// What a build may replace is nothing, an empty folder or a database an
// earlier build wrote: anything else at the place is refused with a message
// naming what is there, and every file under the test's folder stays as it
// was, byte for byte.
struct Refusal {
  const char* name;
  // Makes the place (under `dir`, where a/ and b/ hold two censuses and their
  // dictionaries and db/ an earlier database) and gives it as the build names it.
  fs::path (*prepare)(const fs::path& dir);
  const char* message;  // part of the error
};

class Refusals : public BuildFaultTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, LeaveEveryFileAsItWas) {
  buildEarlier();
  const fs::path place = GetParam().prepare(dir_);
  const Snapshot before = tree(dir_);
  const build::BuildReport r = buildInto(dicB_, place);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(toUtf8(r.error).find(GetParam().message), std::string::npos) << toUtf8(r.error);
  EXPECT_TRUE(tree(dir_) == before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        Refusal{"FolderWithAUsersFile",
                [](const fs::path& dir) {
                  fs::create_directories(dir / "mine" / "sub");
                  std::ofstream(dir / "mine" / "v1.rbf") << "mine";
                  std::ofstream(dir / "mine" / "notes.txt") << "keep me";
                  return dir / "mine";
                },
                "holds notes.txt, which is not a file of a database"},
        Refusal{"EarlierDatabaseWithAUsersFile",
                [](const fs::path& dir) {
                  std::ofstream(dir / "db" / "analysis.R") << "keep me";
                  return dir / "db";
                },
                "holds analysis.R"},
        Refusal{"EarlierDatabaseWithADataFileNameNotNumbered",
                [](const fs::path& dir) {
                  std::ofstream(dir / "db" / "v12a.rbf") << "keep me";
                  return dir / "db";
                },
                "holds v12a.rbf"},
        Refusal{"EarlierDatabaseWithAPointerFileNameWithoutNumber",
                [](const fs::path& dir) {
                  std::ofstream(dir / "db" / "e.ptr") << "keep me";
                  return dir / "db";
                },
                "holds e.ptr"},
        Refusal{"EarlierDatabaseWithAUsersSettingsFile",  // its report names no settings: not the build's
                [](const fs::path& dir) {
                  std::ofstream(dir / "db" / "settings.xml") << "<settings><safety>0</safety></settings>";
                  return dir / "db";
                },
                "holds settings.xml"},
        Refusal{"FolderOfFilesLikeADatabasesWithoutItsReport",
                [](const fs::path& dir) {
                  fs::create_directories(dir / "mine");
                  std::ofstream(dir / "mine" / "e1.ptr") << "mine";
                  return dir / "mine";
                },
                "holds e1.ptr"},
        Refusal{"FolderOfTheSourceAndDictionary", [](const fs::path& dir) { return dir / "b"; }, "the dictionary"},
        Refusal{"CurrentFolderHoldingThem", [](const fs::path& dir) { return dir / "b" / "."; }, "the dictionary"},
        Refusal{"FolderAboveThem", [](const fs::path& dir) { return dir / "a" / ".."; }, "the dictionary"},
        Refusal{"TheSourceItself", [](const fs::path& dir) { return dir / "b" / "census_m.txt"; }, "the source"},
        Refusal{"AFile",
                [](const fs::path& dir) {
                  std::ofstream(dir / "table.csv") << "keep me";
                  return dir / "table.csv";
                },
                "is a file, not a folder"},
        Refusal{"ALinkToAFolder",
                [](const fs::path& dir) {
                  fs::create_directories(dir / "mine");
                  fs::create_directory_symlink(dir / "mine", dir / "link");
                  return dir / "link";
                },
                "is a symbolic link"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Settings stored with a database are a file of the database: the report
// names them, a rebuild (with other settings or none) replaces them, and the
// command stores the settings in force when given --settings.
TEST_F(BuildFaultTest, StoredSettingsAreAFileOfTheDatabase) {
  build::BuildOptions withSettings;
  withSettings.settings = "<?xml version=\"1.0\"?>\n<settings><safety>0</safety></settings>\n";
  build::BuildReport r = build::buildDatabase(fromUtf8(dicA_.string()), fromUtf8(db_.string()), withSettings);
  ASSERT_TRUE(r.ok) << toUtf8(r.error);
  EXPECT_EQ(bytesOf(db_ / "settings.xml"), withSettings.settings);
  EXPECT_EQ(nlohmann::json::parse(bytesOf(db_ / "build-report.json"))["settings"], "settings.xml");

  withSettings.settings = "<settings><safety>1</safety></settings>";
  r = build::buildDatabase(fromUtf8(dicB_.string()), fromUtf8(db_.string()), withSettings);
  ASSERT_TRUE(r.ok) << toUtf8(r.error);
  EXPECT_EQ(bytesOf(db_ / "settings.xml"), withSettings.settings);
  ASSERT_TRUE(buildInto(dicA_, db_).ok);
  EXPECT_FALSE(fs::exists(db_ / "settings.xml"));
  EXPECT_FALSE(nlohmann::json::parse(bytesOf(db_ / "build-report.json")).contains("settings"));

  // Settings that are no settings file stop the build before it starts.
  const Snapshot earlier = snapshot(db_);
  withSettings.settings = "<settings><safety>maybe</safety></settings>";
  r = build::buildDatabase(fromUtf8(dicB_.string()), fromUtf8(db_.string()), withSettings);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(toUtf8(r.error).find("safety has the invalid value 'maybe'"), std::string::npos) << toUtf8(r.error);
  EXPECT_TRUE(snapshot(db_) == earlier);

  // The command: the settings in force (built-in defaults under the office's
  // file) go with the database, and `zpdb settings` says so.
  std::ofstream(dir_ / "office.xml") << "<settings><safety>0</safety><autoWeight>1</autoWeight></settings>";
  const CommandResult built = runZpdb("build '" + dicB_.string() + "' -o '" + db_.string() + "' --settings '" +
                                      (dir_ / "office.xml").string() + "'", ErrorOutput::Merged);
  ASSERT_EQ(built.status, 0) << built.out;
  EXPECT_NE(built.out.find("Stored the settings in force with the database"), std::string::npos) << built.out;
  SettingsValues stored;
  std::vector<Text> problems;
  ASSERT_TRUE(ReadSettingsFile(fromUtf8((db_ / "settings.xml").string()), stored, problems));
  EXPECT_EQ(stored.safety, false);
  EXPECT_EQ(stored.autoWeight, true);
  EXPECT_EQ(stored.defaultStringSize, TRegisterRCF::kDefaultStringSize);
  const CommandResult shown = runZpdb("settings '" + db_.string() + "' --json");
  ASSERT_EQ(shown.status, 0);
  const auto safety = nlohmann::json::parse(shown.out)["settings"]["safety"];
  EXPECT_EQ(safety["origin"], "database");
  EXPECT_EQ(safety["value"], false);
}

// An empty folder takes the database; no lock file stays beside it after a
// build that went through or one that failed; a file put into the place while
// the build runs is found before the database takes the place, and kept.
TEST_F(BuildFaultTest, EmptyFolderIsBuiltInNoLockStaysAndALateFileIsKept) {
  fs::create_directories(db_);
  ASSERT_TRUE(buildInto(dicA_, db_).ok);
  EXPECT_TRUE(fs::exists(db_ / "database.zpx"));
  EXPECT_EQ(lockFiles(dir_), std::vector<std::string>{});
  fs::remove(dir_ / "b" / "census_m.txt");
  EXPECT_FALSE(buildInto(dicB_, db_).ok);
  EXPECT_EQ(lockFiles(dir_), std::vector<std::string>{});

  const fs::path place = dir_ / "late";
  fs::create_directories(place);
  build::BuildOptions options;
  options.progress = [&place](std::int64_t, std::int64_t, long long) {
    std::ofstream(place / "notes.txt") << "written meanwhile";
  };
  const build::BuildReport r = build::buildDatabase(fromUtf8(dicA_.string()), fromUtf8(place.string()), options);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(toUtf8(r.error).find("holds notes.txt"), std::string::npos) << toUtf8(r.error);
  EXPECT_EQ(snapshot(place), (Snapshot{{"notes.txt", "written meanwhile"}}));
  EXPECT_EQ(leftovers(dir_), std::vector<std::string>{});
  EXPECT_EQ(lockFiles(dir_), std::vector<std::string>{});
}

// The same census built by the command, killed at seeded random moments over
// a build's duration: the place holds the earlier database or the finished
// new one, never anything else, and the next build cleans up by itself.
TEST_F(BuildFaultTest, KilledBuildLeavesAWholeDatabaseAndTheNextBuildSucceeds) {
  // Large enough for the build itself (not only the start of the command) to take a while.
  CensusOptions bigger = smallCensus(3);
  bigger.provinces = 1;
  bigger.districtsPerProvince = 10;
  bigger.dwellingsPerDistrict = 20;
  CensusGenerator(bigger).write(dir_ / "b");
  const std::vector<fs::path> sources{dicA_, dicB_};
  std::vector<Snapshot> finished;  // of each source, without the report
  for (const fs::path& dic : sources) {
    const fs::path ref = dir_ / ("ref" + std::to_string(finished.size()));
    ASSERT_EQ(runZpdb("build '" + dic.string() + "' -o '" + ref.string() + "' --quiet").status, 0);
    finished.push_back(snapshot(ref, false));
  }
  const auto build = [&](std::size_t source) {
    return std::vector<std::string>{"build", sources[source].string(), "-o", db_.string(), "--quiet"};
  };
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunningCommand(build(1)).wait(), 0);
  const auto duration = std::chrono::steady_clock::now() - started;

  std::mt19937 rng(20261213);
  std::uniform_int_distribution<long long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
  std::size_t current = 1;  // the source of the database at the place
  int killed = 0, replaced = 0;  // builds killed before their end; kills after the swap
  for (int round = 0; round < 20; ++round) {
    const std::size_t next = 1 - current;
    const Snapshot earlier = snapshot(db_);
    RunningCommand running(build(next));
    ASSERT_TRUE(running.started());
    std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
    running.kill(SIGKILL);
    const int status = running.wait();
    killed += status == -SIGKILL ? 1 : 0;
    SCOPED_TRACE("round " + std::to_string(round) + ", build ended with " + std::to_string(status));
    if (snapshot(db_) != earlier) {
      ++replaced;
      EXPECT_TRUE(snapshot(db_, false) == finished[next]) << "neither the earlier nor the new database";
    }
    // The next build to the same place needs no cleaning.
    ASSERT_EQ(RunningCommand(build(next)).wait(), 0);
    EXPECT_TRUE(snapshot(db_, false) == finished[next]);
    EXPECT_EQ(leftovers(dir_), std::vector<std::string>{});
    current = next;
  }
  const std::string summary = "20 kills: " + std::to_string(killed) + " while running, " +
                              std::to_string(replaced) + " found the new database in place";
  RecordProperty("kills", summary);
  std::printf("%s\n", summary.c_str());
  EXPECT_GT(killed, 10);  // most kills land while the build runs
}

// While builds replace the database again and again, eight readers ask the
// same question in a loop: each answer is the old database's or the new one's,
// or a refusal (exit 1 saying the database changed or a file went), never a
// mix of both and never a crash.
TEST_F(BuildFaultTest, ReadersDuringRebuildsGetTheOldOrTheNewAnswer) {
  CensusOptions a = smallCensus(11), b = smallCensus(12);
  for (CensusOptions* o : {&a, &b}) {
    o->provinces = 3;
    o->districtsPerProvince = 10;
    o->dwellingsPerDistrict = 30;
  }
  CensusGenerator(a).write(dir_ / "a");
  CensusGenerator(b).write(dir_ / "b");
  const std::vector<fs::path> sources{dicA_, dicB_};
  const std::string question = "freq '" + db_.string() + "' AGE SEX --unweighted";
  std::vector<std::string> answers;
  for (const fs::path& dic : sources) {
    ASSERT_EQ(runZpdb("build '" + dic.string() + "' -o '" + db_.string() + "' --quiet").status, 0);
    const CommandResult r = runZpdb(question);
    ASSERT_EQ(r.status, 0);
    answers.push_back(r.out);
  }
  ASSERT_NE(answers[0], answers[1]);

  constexpr int kReaders = 8;
  constexpr int kRebuilds = 6;
  std::atomic<bool> building{true};
  std::vector<std::vector<CommandResult>> seen(kReaders);
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i)
    readers.emplace_back([&, i] {
      while (building.load()) seen[static_cast<std::size_t>(i)].push_back(runZpdb(question, ErrorOutput::Separate));
    });
  int builds = 0;
  for (int round = 0; round < kRebuilds; ++round)
    builds += runZpdb("build '" + sources[static_cast<std::size_t>(round % 2)].string() + "' -o '" + db_.string() +
                      "' --quiet")
                          .status == 0
                  ? 1
                  : 0;
  building.store(false);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(builds, kRebuilds);

  int total = 0, first = 0, second = 0, refused = 0;
  std::map<std::string, int> reasons;  // the refusals, by their wording after the file name
  for (const std::vector<CommandResult>& results : seen)
    for (const CommandResult& r : results) {
      ++total;
      if (r.status == 0 && r.out == answers[0]) {
        ++first;
      } else if (r.status == 0 && r.out == answers[1]) {
        ++second;
      } else if (r.status == 1 && !r.err.empty() && r.out.empty()) {
        ++refused;
        // A refusal names the change, never a damaged database.
        EXPECT_NE(r.err.find("while the database was being read"), std::string::npos) << r.err;
        const std::size_t colon = r.err.rfind(": ");
        ++reasons[colon == std::string::npos ? r.err : r.err.substr(colon + 2)];
      } else {
        ADD_FAILURE() << "status " << r.status << "\n" << r.out << r.err;
      }
    }
  std::string summary = std::to_string(total) + " answers: " + std::to_string(first) + " old, " +
                        std::to_string(second) + " new, " + std::to_string(refused) + " refused";
  for (const auto& [reason, count] : reasons) summary += "; " + std::to_string(count) + " x " + reason;
  RecordProperty("readers", summary);
  std::printf("%s\n", summary.c_str());
  EXPECT_GT(first + second, total / 2);
}

}  // namespace
}  // namespace zpdb::testing
