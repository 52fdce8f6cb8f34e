// The freq, table, area and export commands run on a generated census.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "query/query_support.hpp"
#include "support/run_command.hpp"

namespace zpdb::testing {
namespace {

class Commands : public CensusDatabase {
 protected:
  void SetUp() override {
    CensusDatabase::SetUp();
    db_ = toUtf8(exportDatabase());
    if (const char* keep = std::getenv("ZPDB_KEEP_TEST_DB")) std::filesystem::copy(dir_, keep);
  }
  CommandResult zpdb(const std::string& arguments) {
    return runZpdb(arguments, ErrorOutput::Separate);
  }
  std::string db_;
};

TEST_F(Commands, Placeholder) { EXPECT_EQ(zpdb("freq '" + db_ + "' AGE").status, 0); }

}  // namespace
}  // namespace zpdb::testing
