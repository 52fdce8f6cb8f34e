// The dictionary commands end to end: info (JSON shape), check (exit
// statuses), save, export and relocate, and their bad-input handling.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dictionary/dictionary_support.hpp"
#include "support/run_command.hpp"
#include "zpdb/core/startup.hpp"

namespace zpdb::testing {
namespace {

// Result of one runCli call. status stays -1 only if never filled; out is clean standard output
// that can be parsed as JSON, and all is the merged text used in failure messages and stderr
// checks.
struct CliRun {
  int status = -1;
  std::string out;  // standard output
  std::string all;  // standard output and standard error
};

// Runs the command twice: once for its standard output alone, once for both streams.
CliRun runCli(const std::string& arguments) {
  const CommandResult quiet = runZpdb(arguments);
  const CommandResult merged = runZpdb(arguments, ErrorOutput::Merged);
  // The status comes from the merged run. out comes from the quiet run, so nlohmann::json::parse
  // never sees diagnostics interleaved with the output.
  return {merged.status, quiet.out, merged.out};
}

// Wraps the UTF-8 path in single quotes so it stays one argument in the command string. fx("")
// therefore yields the quoted fx/ directory itself.
std::string q(const Text& path) { return "'" + toUtf8(path) + "'"; }

class DictionaryCommands : public DictionaryTest {
 protected:
  // Every test starts from a census.dic freshly saved from buildBoundCensus() into the test
  // directory. Tests are skipped when the command binary at ZPDB_CLI_PATH does not exist.
  void SetUp() override {
    DictionaryTest::SetUp();
    if (!std::filesystem::exists(ZPDB_CLI_PATH)) GTEST_SKIP() << "the zpdb command is not built";
    std::unique_ptr<DictWorkspace> census = buildBoundCensus();
    Text messages;
    // ASSERT inside SetUp aborts the test when the save fails. Every later command depends on this
    // file.
    ASSERT_TRUE(census->saveDefinition(path("census.dic"), messages));
  }
};

TEST_F(DictionaryCommands, InfoJsonHasTheDocumentedShape) {
  const CliRun run = runCli("info --json " + q(path("census.dic")));
  ASSERT_EQ(run.status, 0) << run.all;
  // j is used for lookups by key.
  const nlohmann::json j = nlohmann::json::parse(run.out);
  // Keys stand in the documented order.
  std::vector<std::string> order;
  // A plain nlohmann::json keeps its keys sorted, so only the ordered_json parse of the same text
  // preserves the order the command wrote them in.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(run.out);
  for (const auto& item : ordered.items()) order.push_back(item.key());
  EXPECT_EQ(order, (std::vector<std::string>{"name", "label", "author", "providers", "lookups", "entities"}));
  EXPECT_EQ(j.at("name"), "CENSUS");
  EXPECT_EQ(j.at("author"), "tests");
  // Three providers: CENSUS, SURVEY and SCHOOLS, as bound by buildBoundCensus.
  ASSERT_EQ(j.at("providers").size(), 3u);
  EXPECT_EQ(j.at("providers")[0].at("id"), "CENSUS");
  EXPECT_EQ(j.at("providers")[0].at("type"), "ASCIIM");
  // The layout path is reported as the full fixture path, not as a name relative to the
  // dictionary.
  EXPECT_EQ(j.at("providers")[0].at("layoutFile"), toUtf8(fixture("census.ddf")));
  const auto& entities = j.at("entities");
  ASSERT_EQ(entities.size(), 4u);
  // entities[0] is the root, which has neither parent nor alias, and both are written as JSON null
  // rather than left out.
  EXPECT_TRUE(entities[0].at("parent").is_null());
  EXPECT_TRUE(entities[0].at("alias").is_null());
  EXPECT_EQ(entities[1].at("codeVariable"), "DWELLING_ID");
  EXPECT_TRUE(entities[1].at("weightVariable").is_null());
  // Keys must exist even when their value is null, so consumers can rely on a fixed entity shape.
  for (const char* key : {"name", "label", "alias", "parent", "virtual", "selectable", "codeVariable",
                          "labelVariable", "weightVariable", "pointerFile", "variables"})
    EXPECT_TRUE(entities[1].contains(key)) << key;
  const auto& rooms = entities[1].at("variables")[1];
  EXPECT_EQ(rooms.at("name"), "ROOMS");
  // The range is reported as the same "MIN TO MAX" text the RANGE clause uses.
  EXPECT_EQ(rooms.at("range"), "1 TO 20");
  EXPECT_TRUE(rooms.at("missing").is_null());
  EXPECT_TRUE(rooms.at("dataFile").is_null());
  // Comparing the whole object also fails on any extra or missing key in source.
  const nlohmann::json source = {{"type", "ASCIIM"}, {"provider", "CENSUS"}, {"field", "ROOMS"},
                                 {"recordType", "HOUSING"}, {"start", 1}, {"size", 2}};
  EXPECT_EQ(rooms.at("source"), source);
  for (const char* key : {"label", "alias", "type", "storageFormat", "width", "decimals", "externSize",
                          "notApplicable", "valueLabels"})
    EXPECT_TRUE(rooms.contains(key)) << key;
  const auto& sex = entities[2].at("variables")[0];
  // Value labels are an array of [code, label] pairs, with the codes kept as strings.
  EXPECT_EQ(sex.at("valueLabels"), nlohmann::json::parse(R"([["1","Male"],["2","Female"]])"));
}

// Exit statuses as asserted here: 0 when nothing is found, 2 when the worst finding is a warning,
// and 1 when any error is found.
TEST_F(DictionaryCommands, CheckExitStatusFollowsTheWorstFinding) {
  // Census variables lack missing codes and ranges: warnings only.
  CliRun run = runCli("check " + q(path("census.dic")));
  EXPECT_EQ(run.status, 2) << run.all;
  EXPECT_NE(run.out.find("Undefined missing value"), std::string::npos);

  // With --storage the status stays 2, and findings name variables as ENTITY.VARIABLE.
  run = runCli("check --storage " + q(path("census.dic")));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("PERSON.SEX"), std::string::npos) << run.out;

  // A variable without a source is an error.
  writeFile(path("err.dic"),
            "[General]\r\nDatasets=1\r\n[DataSet1]\r\nDataSetId=X\r\n[Entity1]\r\nName=ROOT\r\n"
            "[Entity2]\r\nName=KID\r\nParent=ROOT\r\n[Variable1]\r\nEntName=KID\r\nName=V\r\nType=STRING\r\n");
  // KID is a non-root entity whose variable V has no data set binding.
  EXPECT_EQ(runCli("check " + q(path("err.dic"))).status, 1);

  // Only root variables (never checked) and a provider: nothing found.
  writeFile(path("ok.dic"),
            "[General]\r\nDatasets=1\r\n[DataSet1]\r\nDataSetId=X\r\n[Entity1]\r\nName=ROOT\r\n"
            "[Variable1]\r\nEntName=ROOT\r\nName=V\r\nType=STRING\r\n");
  // The root's variable is skipped by the check, and one data set is declared, so nothing is
  // reported.
  run = runCli("check " + q(path("ok.dic")));
  EXPECT_EQ(run.status, 0) << run.all;
}

TEST_F(DictionaryCommands, SaveNormalisesAndNeverOverwritesTheInput) {
  // Kept byte for byte so the self-overwrite attempt below can be shown to leave it untouched.
  const std::string original = readFile(path("census.dic"));
  CliRun run = runCli("save " + q(path("census.dic")) + " " + q(path("again.dic")));
  ASSERT_EQ(run.status, 0) << run.all;
  // The command has the DBASE loader registered, so it also records that
  // provider's format; everything else is written back as it was.
  std::string expected = withoutUpdated(original);
  // The expected text adds DataSetFormat=DBASE on the line right after the one ending in
  // schools.dbf. For example, "...schools.dbf\r\n" becomes
  // "...schools.dbf\r\nDataSetFormat=DBASE\r\n".
  const std::string schoolsData = "schools.dbf\r\n";
  expected.insert(expected.find(schoolsData) + schoolsData.size(), "DataSetFormat=DBASE\r\n");
  // withoutUpdated drops the timestamp line that a save changes.
  EXPECT_EQ(withoutUpdated(readFile(path("again.dic"))), expected);

  // An output equal to the input is refused with status 1, and the file keeps its bytes.
  run = runCli("save " + q(path("census.dic")) + " " + q(path("census.dic")));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(readFile(path("census.dic")), original);

  // A missing output directory is not created. The error text names the path the user gave.
  run = runCli("save " + q(path("census.dic")) + " " + q(path("no_dir/out.dic")));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.all.find("no_dir/out.dic"), std::string::npos) << run.all;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no_dir"));

  // An unreadable input fails before any output file is made.
  run = runCli("save " + q(path("absent.dic")) + " " + q(path("x.dic")));
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.dic"));
}

TEST_F(DictionaryCommands, MalformedDictionaryNamesSectionAndKey) {
  writeFile(path("bad.dic"), "[General]\r\nDatasets=0\r\n[Entity1]\r\nName=ROOT\r\n[Entity2]\r\nName=K\r\n"
                             "Parent=NOBODY\r\n");
  for (const char* command : {"info", "check"}) {
    const CliRun run = runCli(std::string(command) + " " + q(path("bad.dic")));
    EXPECT_EQ(run.status, 1) << command;
    // Both commands report the failing section and key in the "[Entity2] Parent:" form.
    EXPECT_NE(run.all.find("[Entity2] Parent:"), std::string::npos) << run.all;
  }
  // save reads the same broken file and must stop before writing anything.
  const CliRun run = runCli("save " + q(path("bad.dic")) + " " + q(path("out.dic")));
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.dic")) << "nothing half-written";
}

TEST_F(DictionaryCommands, ExportThenRelocateAMovedDatabase) {
  // A database in db/: the export names its files; then db/ is moved to moved/.
  std::filesystem::create_directories(dir_ / "db");
  DictWorkspace ws;
  // ROOT > AREA, with AREA selectable and coded by CODE. POP is marked referred.
  TZpEntity* root = addEntity(ws, nullptr, u"ROOT");
  TZpEntity* area = addEntity(ws, root, u"AREA");
  TZpVariable* code = addVariable(*area, u"CODE", u"STRING", u"CHR", 3);
  addVariable(*area, u"POP", u"INTEGER", u"LNG", 32)->setReferred(true);
  area->setCodeVariable(code);
  area->setSelectable(true);
  // Numbering is done before file names are proposed.
  ws.reNumber();
  ws.setProposedFileNames(path("db"), u"r", 9);
  for (const char* name : {"r0.ptr", "r1.ptr", "r0.rbf", "r1.rbf"}) writeFile(path(std::string("db/") + name), "");
  Text messages;
  ASSERT_TRUE(ws.saveDefinition(path("load.dic"), messages));
  // The load dictionary carries no pointer files: its export gets the root's
  // one-element file only.
  CliRun run = runCli("export " + q(path("load.dic")) + " " + q(path("from_load.dic")));
  ASSERT_EQ(run.status, 0) << run.all;
  // The export carries no Datasets= key but still lists the variables, for example POP.
  EXPECT_EQ(readFile(path("from_load.dic")).find("Datasets="), std::string::npos);
  EXPECT_NE(readFile(path("from_load.dic")).find("Name=POP"), std::string::npos);

  // Written inside db/ so it moves with the files it names. Its paths still point under db/ after
  // the rename below.
  ASSERT_TRUE(ws.buildNewExportFile(path("db/export.dic"))) << toUtf8(ws.getLastError());
  std::filesystem::rename(dir_ / "db", dir_ / "moved");

  // Without -o, relocate only reports before and after counts; it writes nothing.
  run = runCli("relocate " + q(path("moved/export.dic")) + " " + q(path("moved")));
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_NE(run.out.find("before: 2 pointer files missing, 2 data files missing"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("after:  all files present"), std::string::npos) << run.out;
  // The file still names the old db/ directory, showing the report-only run left it alone.
  EXPECT_NE(readFile(path("moved/export.dic")).find("/db/r1.ptr"), std::string::npos) << "no -o: nothing written";

  // With -o set to the same file, the paths are rewritten to point under moved/.
  run = runCli("relocate " + q(path("moved/export.dic")) + " " + q(path("moved")) + " -o " +
               q(path("moved/export.dic")));
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_NE(readFile(path("moved/export.dic")).find("/moved/r1.ptr"), std::string::npos);
}

// The census fixture copied into fx/, with a data file it names, and
// variants of it that lost a key or hold definitions no load can use.
class BadInput : public DictionaryCommands {
 protected:
  // IsSkipped() is true when the parent skipped for a missing binary. Returning stops any fixtures
  // from being copied for a test that will not run.
  void SetUp() override {
    DictionaryCommands::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directories(dir_ / "fx" / "outdir");
    for (const char* name : {"census.dic", "census.ddf", "survey.ddf", "schools.ddf", "schools.dbf"})
      std::filesystem::copy_file(fixtureDir() / name, dir_ / "fx" / name);
    // The data file that census.dic names next to its layouts. Several cases test that outputs may
    // not overwrite it.
    writeFile(path("fx/census.dat"), "1000001 2\r\n");
    const std::string census = readFile(path("fx/census.dic"));
    // Each variant changes exactly one spot of the copied census text.
    variant("nodatasets.dic", census, "Datasets=3\r\n", "");
    // A field size of -1 for DWELLING_ID.
    variant("fieldsize.dic", census, "FieldSize=6\r\n", "FieldSize=-1\r\n");
    // The range bounds are swapped so the minimum (110) is above the maximum (0).
    variant("range.dic", census, "RangeMin=1\r\nRangeMax=20\r\n", "RangeMin=110\r\nRangeMax=0\r\n");
    // 2147483647 is the largest 32-bit int, far outside the 0 to 15 decimals the check accepts.
    variant("decimals.dic", census, "Type=REAL\r\n", "Type=REAL\r\nDecimals=2147483647\r\n");
    // COUNTRY names itself as its own brother.
    variant("brother.dic", census, "Name=COUNTRY\r\n", "Name=COUNTRY\r\nBrother=COUNTRY\r\n");
    // 65535 labels are stated, but only two VL lines follow.
    variant("labels.dic", census, "ValueLabels=2\r\n", "ValueLabels=65535\r\n");
    // VL1 gone, VL2 kept, and lines beyond the stated count are not labels.
    variant("gaplabels.dic", census, "ValueLabels=2\r\nVL1=1 Male\r\n", "ValueLabels=2\r\nVL3=3 Other\r\n");
  }
  // Only the first occurrence of from is replaced. text is taken by value, so each variant starts
  // from the unmodified census. The ASSERT stops the setup if the fixture no longer holds the
  // expected line.
  void variant(const std::string& name, std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    writeFile(path("fx/" + name), text);
  }
  // Every file under fx/ with its bytes.
  std::map<std::string, std::string> files() const {
    // Keyed by full path, so comparing two snapshots shows any file created, removed or changed
    // anywhere under fx/, including outdir/.
    std::map<std::string, std::string> all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ / "fx"))
      if (entry.is_regular_file()) all[entry.path().string()] = readFile(fromUtf8(entry.path().string()));
    return all;
  }
  // Quoted path under fx/, ready for a command line.
  std::string fx(const std::string& name) const { return q(path("fx/" + name)); }
};

TEST_F(BadInput, FailuresNameTheProblemAndLeaveEveryFileAsItWas) {
  // A 300-character name is longer than the single-name limit of common file systems.
  const std::string tooLong(300, 'a');
  struct Case {
    std::string arguments;
    std::string message;  // part of the first line on stderr
  };
  // Each case must exit with 1, put its message on stderr, never surface a raw std::filesystem
  // exception text, and leave fx/ exactly as it was.
  for (const Case& c : {
           // Each output collides with a directory, a data file or a layout. Then come bad
           // relocate targets, and then definitions no load can use. Label count: 65535 stated
           // minus VL1 and VL2 present leaves VL3 named plus 65532 more. The gap case reports VL1
           // alone, and the trailing newline shows no "more" suffix follows.
           Case{"export " + fx("census.dic") + " " + fx("outdir"), "outdir: is a directory"},
           Case{"export " + fx("census.dic") + " " + fx("census.dat"), "would overwrite a data set file"},
           Case{"export " + fx("census.dic") + " " + fx("survey.ddf"), "would overwrite a layout file"},
           Case{"save " + fx("census.dic") + " " + fx("census.ddf"), "would overwrite a layout file"},
           Case{"save " + fx("census.dic") + " " + fx("census.dat"), "would overwrite a data set file"},
           Case{"relocate " + fx("census.dic") + " " + fx("") + " -o " + fx("schools.ddf"),
                "would overwrite a layout file"},
           Case{"relocate " + fx("census.dic") + " " + fx("census.dat"), "census.dat: not a directory"},
           Case{"relocate " + fx("census.dic") + " " + fx(tooLong), "File name too long"},
           Case{"relocate " + fx("census.dic") + " " + fx("nowhere"), "nowhere: no such directory"},
           Case{"save " + fx("fieldsize.dic") + " " + fx("out.dic"), "DWELLING_ID: Error: Field size -1 is not valid"},
           Case{"export " + fx("range.dic") + " " + fx("out.dic"), "Range 110 TO 0 has its lower bound above"},
           Case{"save " + fx("decimals.dic") + " " + fx("out.dic"), "Decimals 2147483647 is not valid"},
           Case{"info " + fx("brother.dic"), "[Entity1] Brother: States COUNTRY but the tree gives none"},
           // One line for all missing value labels, however many are stated.
           Case{"info " + fx("labels.dic"), "VL3: Value label line is missing, and 65532 more of the 65535 stated"},
           Case{"info " + fx("gaplabels.dic"), "[Variable4] VL1: Value label line is missing\n"},
       }) {
    // Taken fresh for each case so a single faulty case is pinned to its own arguments.
    const std::map<std::string, std::string> before = files();
    const CommandResult r = runZpdb(c.arguments, ErrorOutput::Separate);
    EXPECT_EQ(r.status, 1) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << ": " << r.err;
    EXPECT_EQ(r.err.find("filesystem error"), std::string::npos) << r.err;
    EXPECT_TRUE(files() == before) << c.arguments << ": a file was made or changed";
  }
  // An empty output name is bad usage, and nothing is made for it.
  const std::map<std::string, std::string> before = files();
  // An empty output name gives usage status 64.
  EXPECT_EQ(runZpdb("export " + fx("census.dic") + " ''").status, 64);
  EXPECT_TRUE(files() == before);
  // A relative check in the current working directory: no pointer file derived from the empty name
  // may appear there.
  EXPECT_FALSE(std::filesystem::exists(".ptr.ptr"));
}

// check reports these definitions on stdout, each with an "Error: " prefix, and exits with 1.
TEST_F(BadInput, ChecksReportDefinitionsNoLoadCanUse) {
  for (const auto& [file, finding] : {std::pair{"fieldsize.dic", "Field size -1 is not valid"},
                                      std::pair{"range.dic", "Range 110 TO 0 has its lower bound above"},
                                      std::pair{"decimals.dic", "Decimals 2147483647 is not valid (0 to 15)"}}) {
    const CliRun run = runCli("check " + fx(file));
    EXPECT_EQ(run.status, 1) << file << "\n" << run.all;
    EXPECT_NE(run.out.find(std::string("Error: ") + finding), std::string::npos) << file << "\n" << run.out;
  }
}

TEST_F(BadInput, OutputsThatAreNoInputsFileAreWritten) {
  // The fixture as it stands reads and saves cleanly.
  EXPECT_EQ(runCli("info " + q(fixture("census.dic"))).status, 0);
  EXPECT_EQ(runCli("save " + q(fixture("census.dic")) + " " + fx("saved.dic")).status, 0);

  // An export named like a pointer file gets a root pointer file of its own.
  CliRun run = runCli("export " + fx("census.dic") + " " + fx("x.ptr"));
  ASSERT_EQ(run.status, 0) << run.all;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "fx" / "x_root.ptr"));
  EXPECT_EQ(runCli("info " + fx("x.ptr")).status, 0);

  // A name near the file-name limit: the temporary name does not lengthen it.
  const std::string longName = std::string(250, 'n') + ".dic";
  run = runCli("save " + fx("census.dic") + " " + fx(longName));
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "fx" / longName));

  // Without the data-set count the data-set sections are still read and kept.
  run = runCli("info --json " + fx("nodatasets.dic"));
  ASSERT_EQ(run.status, 0) << run.all;
  const nlohmann::json j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j.at("providers").size(), 3u);
  EXPECT_EQ(j.at("entities")[1].at("variables")[1].at("source").at("field"), "ROOMS");
  ASSERT_EQ(runCli("save " + fx("nodatasets.dic") + " " + fx("nods_saved.dic")).status, 0);
  ASSERT_EQ(runCli("save " + fx("census.dic") + " " + fx("census_saved.dic")).status, 0);
  // Saving the variant and the intact census gives the same text apart from Updated, so the
  // missing count is written back.
  EXPECT_EQ(withoutUpdated(readFile(path("fx/nods_saved.dic"))), withoutUpdated(readFile(path("fx/census_saved.dic"))));
  // relocate also keeps the data-set sections of the variant.
  ASSERT_EQ(runCli("relocate " + fx("nodatasets.dic") + " " + fx("") + " -o " + fx("nods_moved.dic")).status, 0);
  EXPECT_NE(readFile(path("fx/nods_moved.dic")).find("[DataSet1]"), std::string::npos);
}

TEST_F(BadInput, ALayoutThatIsNoRegularFileIsRefusedAtOnce) {
  std::filesystem::create_directories(dir_ / "fifo");
  for (const char* name : {"census.dic", "census.ddf", "schools.ddf", "schools.dbf"})
    std::filesystem::copy_file(fixtureDir() / name, dir_ / "fifo" / name);
  // A FIFO stands in for survey.ddf. Opening it for reading would wait for a writer, so the layout
  // must be refused before it is opened.
  ASSERT_EQ(::mkfifo((dir_ / "fifo" / "survey.ddf").c_str(), 0600), 0);
  // The run is bounded, so a command stuck on the FIFO ends with 124 instead of hanging the suite.
  const CommandResult r = runZpdb("info " + q(path("fifo/census.dic")), ErrorOutput::Separate, 20);
  EXPECT_EQ(r.status, 1) << "124 means it waited on the FIFO: " << r.err;
  EXPECT_NE(r.err.find("survey.ddf: Not a regular file"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zpdb::testing
