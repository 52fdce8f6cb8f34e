// zpdb dump: files written by the library printed one value per line, and
// the one-line errors.
#include <string>

#include "storage/storage_support.hpp"
#include "support/run_command.hpp"

namespace zpdb::testing {
namespace {

// Runs the built zpdb executable's dump subcommand as a separate process on files written into the
// fixture directory dir_, and checks its exit status, stdout and stderr.
class DumpCommand : public StorageTest {
 protected:
  using Result = CommandResult;
  // Separate keeps stderr apart from stdout, so the tests can require an empty stdout on errors
  // and a single stderr line.
  static Result run(const std::string& arguments) { return runZpdb("dump " + arguments, ErrorOutput::Separate); }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }
};

TEST_F(DumpCommand, PrintsValuesThroughTheReadPath) {
  // Without the CLI binary every case would fail with unrelated output, so the test stops at once
  // with a hint.
  ASSERT_TRUE(std::filesystem::exists(ZPDB_CLI_PATH)) << "build the zpdb_cli target first";
  // The PCK file is written through the library's own save path, so the dump has to decode exactly
  // the bits the library packed.
  TZpVariable* packed = makeVariable(u"INTEGER", u"PCK", 3, "p.dat");
  ASSERT_TRUE(packed->saveFileInit());
  for (int x : {5, 1, 7, 0, 6}) ASSERT_TRUE(storeAndWrite(*packed, x));
  ASSERT_TRUE(packed->saveFileCommit());
  // Read as width-3 CHR slots, the file gives 012, 34 and 7.5. One decimal divides each by ten,
  // the one with a written point included, which gives 1.2, 3.4 and 0.75.
  writeFile("r.dat", bytesOf("01234 7.5"));
  // The width counts bytes: the 9 bytes give two 4-byte elements, é takes two of its element's
  // bytes, and the ninth byte is not printed.
  writeFile("t.dat", bytesOf("ab  \xC3\xA9   "));
  // LNG slots are 4-byte little-endian signed values: FF FF FF FF is -1 and 70 11 01 00 is
  // 0x11170, which is 70000.
  writeFile("l.dat", bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0}));
  // --from counts from 1, so --from 2 prints the second to the fourth entries: 2, 2, 5. In the
  // same way, --from 4 on the PCK file gives its fourth and fifth values.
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
  // Eight zero bytes are two LNG slots or two pointer entries, so slot 3 and entry 3 are the first
  // past the end.
  writeFile("l.dat", Bytes(8, 0));
  writeFile("empty.dat", Bytes());
  // One byte and seven bytes are not whole 4-byte entries, so the PTR reader reports the byte
  // count instead of dropping the tail.
  writeFile("one.ptr", Bytes(1, 0));
  writeFile("three.ptr", bytesOf({1, 0, 0, 0, 2, 0, 0}));
  writePointers("e.ptr", {0, 2});
  // This is the largest signed 64-bit value, so --from plus --count overflows unless the tool
  // checks the range before adding.
  const std::string max = "9223372036854775807";
  struct Case {
    std::string arguments;
    std::string message;  // part of the one line on stderr
  };
  for (const Case& c : {
           Case{file("missing.dat") + " --format LNG", "missing.dat: no such file"},
           Case{file("l.dat") + " --format PCK --width 0", "--width must be 1 to 32 for PCK files, not 0"},
           Case{file("l.dat") + " --format BIN --width 33", "--width must be 1 to 32"},
           Case{file("l.dat") + " --format BIN --width -2", "--width must be 1 to 32 for BIN files, not -2"},
           Case{file("l.dat") + " --format CHR --width 1024", "--width must be 1 to 1023"},
           Case{file("l.dat") + " --format PCK", "--width is needed for PCK files"},
           Case{file("l.dat") + " --format LNG --from 3 --count 1", "slot 3 is past the last slot"},
           Case{file("missing.ptr") + " --format PTR", "no such file"},
           Case{file("l.dat") + " --format PTR --count 9", "entry 3 is past the last entry"},
           // Extreme runs: past the end, never a partial or empty success.
           Case{file("l.dat") + " --format LNG --from " + max, "slot " + max + " is past the last slot"},
           Case{file("l.dat") + " --format LNG --from " + max + " --count 1", "slot " + max + " is past"},
           Case{file("l.dat") + " --format LNG --count " + max, "slot 3 is past the last slot"},
           Case{file("l.dat") + " --format PCK --width 3 --from 4611686018427387904 --count 2", "is past the last"},
           Case{file("l.dat") + " --format CHR --width 1 --from " + max + " --count " + max, "is past the last"},
           Case{file("e.ptr") + " --format PTR --from " + max + " --count " + max, "entry " + max + " is past"},
           Case{file("e.ptr") + " --format PTR --from 3", "entry 3 is past the last entry"},
           Case{file("l.dat") + " --format LNG --count -5", "--count must be 0 or more"},
           Case{file("l.dat") + " --format LNG --from 0", "--from must be 1 or more"},
           // Fixed formats have their own width: another is refused, not used.
           Case{file("empty.dat") + " --format INT --width 2147483647", "--width does not apply to INT files"},
           Case{file("empty.dat") + " --format DBL --width 0", "--width does not apply to DBL files"},
           Case{file("l.dat") + " --format CHR --width 2 --type REAL --decimals -2147483648",
                "--decimals must be 0 to 15, not -2147483648"},
           Case{file("l.dat") + " --format CHR --width 2 --type REAL --decimals 400", "--decimals must be 0 to 15"},
           // A number in a UTF-8 or UTF-16 file is refused whatever the file holds and the run asks.
           Case{file("l.dat") + " --format UTF8 --width 2 --type INTEGER", "UTF8 files hold texts"},
           Case{file("empty.dat") + " --format UTF8 --width 7 --type REAL", "UTF8 files hold texts"},
           Case{file("l.dat") + " --format UTF8 --width 2 --count 0 --type REAL", "UTF8 files hold texts"},
           Case{file("empty.dat") + " --format UNI --width 2 --type INTEGER", "UNI files hold texts"},
           Case{"'" + dir_.string() + "' --format LNG", dir_.string() + ": not a regular file"},
           Case{file("one.ptr") + " --format PTR", "one.ptr ends inside an entry: 1 bytes"},
           Case{file("three.ptr") + " --format PTR", "three.ptr ends inside an entry: 7 bytes"},
       }) {
    const Result r = run(c.arguments);
    // Every refused run must exit with status 1 and write nothing to stdout, not even a partial
    // listing.
    EXPECT_EQ(r.status, 1) << c.arguments;
    EXPECT_EQ(r.out, "") << c.arguments;
    // Exactly one newline on stderr: the error is a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.arguments << ": " << r.err;
    // rfind with position 0 only matches at the start, so this requires the prefix "zpdb dump: ".
    EXPECT_EQ(r.err.rfind("zpdb dump: ", 0), 0u) << r.err;
    // The expected text only has to appear somewhere in that line, so the rest of the wording can
    // change.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << ": " << r.err;
  }
}

// Unlike the error cases, these runs are empty or in range and must succeed. An empty file prints
// nothing. --from 3 with --count 0 on a two-slot file is not past the end. A --width of 32 equal
// to LNG's own width is accepted, where INT with another width is refused.
TEST_F(DumpCommand, EmptyRunsAndTheFormatsOwnWidth) {
  ASSERT_TRUE(std::filesystem::exists(ZPDB_CLI_PATH)) << "build the zpdb_cli target first";
  writeFile("empty.dat", Bytes());
  // Two LNG slots holding 7 and 9, so --from 2 prints only 9.
  writeFile("l.dat", bytesOf({7, 0, 0, 0, 9, 0, 0, 0}));
  struct Case {
    std::string arguments;
    std::string out;
  };
  for (const Case& c : {Case{file("empty.dat") + " --format INT", ""},
                        Case{file("empty.dat") + " --format PTR", ""},
                        Case{file("l.dat") + " --format LNG --from 3 --count 0", ""},
                        Case{file("l.dat") + " --format LNG --width 32 --from 2", "9\n"}}) {
    const Result r = run(c.arguments);
    EXPECT_EQ(r.status, 0) << c.arguments << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.arguments;
  }
}

}  // namespace
}  // namespace zpdb::testing
