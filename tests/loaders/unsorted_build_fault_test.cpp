// An unsorted source read through its loader is built from its records kept
// on disk: a disk that fills while they are kept, or a failing read of them,
// fails the build with the reason, leaves no folder or open file behind, and
// the next build goes through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/faulty_file_system.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "zpdb/build/build.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb::testing {
namespace {

namespace fs = std::filesystem;

bool anyBuildingFolder(const fs::path& parent) {
  for (const auto& item : fs::directory_iterator(parent))
    if (item.path().filename().string().find(".building-") != std::string::npos) return true;
  return false;
}

TEST(UnsortedLoaderBuild, FaultsWhileRecordsAreKeptFailTheBuildCleanly) {
  TempDir temp("zpdb-unsorted-fault");
  const fs::path dir = temp.path();
  std::ofstream(dir / "people.csv") << "REGION,HH,AGE\n2,21,5\n1,12,61\n2,21,40\n1,11,34\n1,12,7\n";
  const fs::path dic = dir / "people.dic";
  ASSERT_EQ(runZpdb("new '" + (dir / "people.csv").string() + "' --type CSV --levels REGION,HH:HOUSEHOLD --leaf "
                    "PERSON -o '" + dic.string() + "'")
                .status,
            0);
  const fs::path db = dir / "db";
  auto build = [&] { return build::buildDatabase(fromUtf8(dic.string()), fromUtf8(db.string()), {}); };
  FaultyFileSystem faults;
  const ScopedFileSystem scope(faults);
  ASSERT_TRUE(build().ok);
  const std::uint64_t writes = faults.writeCalls();
  fs::remove_all(db);
  for (std::uint64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("disk full at write " + std::to_string(n) + " of " + std::to_string(writes));
    faults.clear();
    faults.setDiskFullAtWrite(n);
    const build::BuildReport r = build();
    EXPECT_FALSE(r.ok);
    EXPECT_NE(toUtf8(r.error).find("No space left on device"), std::string::npos) << toUtf8(r.error);
    EXPECT_EQ(faults.openFileCount(), 0);
    EXPECT_FALSE(anyBuildingFolder(dir));
    EXPECT_FALSE(fs::exists(db));
  }
  faults.clear();
  faults.failReads(dir / ".db.building-0" / ".records-to-sort");
  const build::BuildReport unread = build();
  EXPECT_FALSE(unread.ok);
  EXPECT_NE(toUtf8(unread.error).find(".records-to-sort: "), std::string::npos) << toUtf8(unread.error);
  EXPECT_EQ(faults.openFileCount(), 0);
  EXPECT_FALSE(anyBuildingFolder(dir));
  faults.clear();
  const build::BuildReport r = build();
  ASSERT_TRUE(r.ok) << toUtf8(r.error);
  EXPECT_FALSE(r.sorted);
  EXPECT_EQ(r.placedRecords, 5);
  EXPECT_FALSE(fs::exists(db / ".records-to-sort"));
}

}  // namespace
}  // namespace zpdb::testing
