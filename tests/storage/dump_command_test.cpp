// zpdb dump: files written by the library printed one value per line, and
// the one-line errors.
#include <string>

#include "storage/storage_support.hpp"
#include "support/run_command.hpp"

namespace zpdb::testing {
namespace {

class DumpCommand : public StorageTest {
 protected:
  using Result = CommandResult;
  static Result run(const std::string& arguments) { return runZpdb("dump " + arguments, ErrorOutput::Separate); }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
};

TEST_F(DumpCommand, PrintsValuesThroughTheReadPath) {
  ASSERT_TRUE(std::filesystem::exists(ZPDB_CLI_PATH)) << "build the zpdb_cli target first";
  TZpVariable* packed = makeVariable(u"INTEGER", u"PCK", 3, "p.dat");
  ASSERT_TRUE(packed->saveFileInit());
  for (int x : {5, 1, 7, 0, 6}) ASSERT_TRUE(storeAndWrite(*packed, x));
  ASSERT_TRUE(packed->saveFileCommit());
  writeFile("r.dat", bytesOf("01234 7.5"));
  writeFile("t.dat", bytesOf("ab  \xC3\xA9   "));
  writeFile("l.dat", bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0}));
  writePointers("e.ptr", {0, 2, 2, 5});

  struct Case {
    std::string arguments;
    std::string out;
  };
  for (const Case& c : {Case{file("p.dat") + " --format PCK --width 3 --count 5", "5\n1\n7\n0\n6\n"},
                        Case{file("p.dat") + " --format PCK --width 3 --from 4 --count 2", "0\n6\n"},
                        Case{file("r.dat") + " --format CHR --width 3 --type REAL --decimals 1", "1.2\n3.4\n0.75\n"},
                        Case{file("t.dat") + " --format UTF8 --width 4", "ab  \n\xC3\xA9  \n"},
                        Case{file("l.dat") + " --format LNG", "-1\n70000\n"},
                        Case{file("e.ptr") + " --format PTR --from 2", "2\n2\n5\n"}}) {
    const Result r = run(c.arguments);
    EXPECT_EQ(r.status, 0) << c.arguments << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.arguments;
  }
}

TEST_F(DumpCommand, ErrorsAreOneLineAndExitOne) {
  ASSERT_TRUE(std::filesystem::exists(ZPDB_CLI_PATH)) << "build the zpdb_cli target first";
  writeFile("l.dat", Bytes(8, 0));
  for (const std::string& arguments :
       {file("missing.dat") + " --format LNG", file("l.dat") + " --format PCK --width 0",
        file("l.dat") + " --format BIN --width 33", file("l.dat") + " --format PCK",
        file("l.dat") + " --format LNG --from 3 --count 1", file("missing.ptr") + " --format PTR",
        file("l.dat") + " --format PTR --count 9"}) {
    const Result r = run(arguments);
    EXPECT_EQ(r.status, 1) << arguments;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << arguments << ": " << r.err;
    EXPECT_EQ(r.err.rfind("zpdb dump: ", 0), 0u) << r.err;
  }
}

}  // namespace
}  // namespace zpdb::testing
