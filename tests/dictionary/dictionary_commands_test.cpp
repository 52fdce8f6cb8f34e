// The dictionary commands end to end: info (JSON shape), check (exit
// statuses), save, export and relocate, and their bad-input handling.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dictionary/dictionary_support.hpp"
#include "support/run_command.hpp"
#include "zpdb/core/startup.hpp"

namespace zpdb::testing {
namespace {

struct CliRun {
  int status = -1;
  std::string out;  // standard output
  std::string all;  // standard output and standard error
};

// Runs the command twice: once for its standard output alone, once for both streams.
CliRun runCli(const std::string& arguments) {
  const CommandResult quiet = runZpdb(arguments);
  const CommandResult merged = runZpdb(arguments, ErrorOutput::Merged);
  return {merged.status, quiet.out, merged.out};
}

std::string q(const Text& path) { return "'" + toUtf8(path) + "'"; }

class DictionaryCommands : public DictionaryTest {
 protected:
  void SetUp() override {
    DictionaryTest::SetUp();
    if (!std::filesystem::exists(ZPDB_CLI_PATH)) GTEST_SKIP() << "the zpdb command is not built";
    std::unique_ptr<DictWorkspace> census = buildBoundCensus();
    Text messages;
    ASSERT_TRUE(census->saveDefinition(path("census.dic"), messages));
  }
};

TEST_F(DictionaryCommands, InfoJsonHasTheDocumentedShape) {
  const CliRun run = runCli("info --json " + q(path("census.dic")));
  ASSERT_EQ(run.status, 0) << run.all;
  const nlohmann::json j = nlohmann::json::parse(run.out);
  // Keys stand in the documented order.
  std::vector<std::string> order;
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(run.out);
  for (const auto& item : ordered.items()) order.push_back(item.key());
  EXPECT_EQ(order, (std::vector<std::string>{"name", "label", "author", "providers", "entities"}));
  EXPECT_EQ(j.at("name"), "CENSUS");
  EXPECT_EQ(j.at("author"), "tests");
  ASSERT_EQ(j.at("providers").size(), 3u);
  EXPECT_EQ(j.at("providers")[0].at("id"), "CENSUS");
  EXPECT_EQ(j.at("providers")[0].at("type"), "ASCIIM");
  EXPECT_EQ(j.at("providers")[0].at("layoutFile"), toUtf8(fixture("census.ddf")));
  const auto& entities = j.at("entities");
  ASSERT_EQ(entities.size(), 4u);
  EXPECT_TRUE(entities[0].at("parent").is_null());
  EXPECT_TRUE(entities[0].at("alias").is_null());
  EXPECT_EQ(entities[1].at("codeVariable"), "DWELLING_ID");
  EXPECT_TRUE(entities[1].at("weightVariable").is_null());
  for (const char* key : {"name", "label", "alias", "parent", "virtual", "selectable", "codeVariable",
                          "labelVariable", "weightVariable", "pointerFile", "variables"})
    EXPECT_TRUE(entities[1].contains(key)) << key;
  const auto& rooms = entities[1].at("variables")[1];
  EXPECT_EQ(rooms.at("name"), "ROOMS");
  EXPECT_EQ(rooms.at("range"), "1 TO 20");
  EXPECT_TRUE(rooms.at("missing").is_null());
  EXPECT_TRUE(rooms.at("dataFile").is_null());
  const nlohmann::json source = {{"type", "ASCIIM"}, {"provider", "CENSUS"}, {"field", "ROOMS"},
                                 {"recordType", "HOUSING"}, {"start", 1}, {"size", 2}};
  EXPECT_EQ(rooms.at("source"), source);
  for (const char* key : {"label", "alias", "type", "storageFormat", "width", "decimals", "externSize",
                          "notApplicable", "valueLabels"})
    EXPECT_TRUE(rooms.contains(key)) << key;
  const auto& sex = entities[2].at("variables")[0];
  EXPECT_EQ(sex.at("valueLabels"), nlohmann::json::parse(R"([["1","Male"],["2","Female"]])"));
}

TEST_F(DictionaryCommands, CheckExitStatusFollowsTheWorstFinding) {
  // Census variables lack missing codes and ranges: warnings only.
  CliRun run = runCli("check " + q(path("census.dic")));
  EXPECT_EQ(run.status, 2) << run.all;
  EXPECT_NE(run.out.find("Undefined missing value"), std::string::npos);

  run = runCli("check --storage " + q(path("census.dic")));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("PERSON.SEX"), std::string::npos) << run.out;

  // A variable without a source is an error.
  writeFile(path("err.dic"),
            "[General]\r\nDatasets=1\r\n[DataSet1]\r\nDataSetId=X\r\n[Entity1]\r\nName=ROOT\r\n"
            "[Entity2]\r\nName=KID\r\nParent=ROOT\r\n[Variable1]\r\nEntName=KID\r\nName=V\r\nType=STRING\r\n");
  EXPECT_EQ(runCli("check " + q(path("err.dic"))).status, 1);

  // Only root variables (never checked) and a provider: nothing found.
  writeFile(path("ok.dic"),
            "[General]\r\nDatasets=1\r\n[DataSet1]\r\nDataSetId=X\r\n[Entity1]\r\nName=ROOT\r\n"
            "[Variable1]\r\nEntName=ROOT\r\nName=V\r\nType=STRING\r\n");
  run = runCli("check " + q(path("ok.dic")));
  EXPECT_EQ(run.status, 0) << run.all;
}

TEST_F(DictionaryCommands, SaveNormalisesAndNeverOverwritesTheInput) {
  const std::string original = readFile(path("census.dic"));
  CliRun run = runCli("save " + q(path("census.dic")) + " " + q(path("again.dic")));
  ASSERT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(withoutUpdated(readFile(path("again.dic"))), withoutUpdated(original));

  run = runCli("save " + q(path("census.dic")) + " " + q(path("census.dic")));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(readFile(path("census.dic")), original);

  run = runCli("save " + q(path("census.dic")) + " " + q(path("no_dir/out.dic")));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.all.find("no_dir/out.dic"), std::string::npos) << run.all;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no_dir"));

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
    EXPECT_NE(run.all.find("[Entity2] Parent:"), std::string::npos) << run.all;
  }
  const CliRun run = runCli("save " + q(path("bad.dic")) + " " + q(path("out.dic")));
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.dic")) << "nothing half-written";
}

TEST_F(DictionaryCommands, ExportThenRelocateAMovedDatabase) {
  // A database in db/: the export names its files; then db/ is moved to moved/.
  std::filesystem::create_directories(dir_ / "db");
  DictWorkspace ws;
  TZpEntity* root = addEntity(ws, nullptr, u"ROOT");
  TZpEntity* area = addEntity(ws, root, u"AREA");
  TZpVariable* code = addVariable(*area, u"CODE", u"STRING", u"CHR", 3);
  addVariable(*area, u"POP", u"INTEGER", u"LNG", 32)->setReferred(true);
  area->setCodeVariable(code);
  area->setSelectable(true);
  ws.reNumber();
  ws.setProposedFileNames(path("db"), u"r", 9);
  for (const char* name : {"r0.ptr", "r1.ptr", "r0.rbf", "r1.rbf"}) writeFile(path(std::string("db/") + name), "");
  Text messages;
  ASSERT_TRUE(ws.saveDefinition(path("load.dic"), messages));
  // The load dictionary carries no pointer files: its export gets the root's
  // one-element file only.
  CliRun run = runCli("export " + q(path("load.dic")) + " " + q(path("from_load.dic")));
  ASSERT_EQ(run.status, 0) << run.all;
  EXPECT_EQ(readFile(path("from_load.dic")).find("Datasets="), std::string::npos);
  EXPECT_NE(readFile(path("from_load.dic")).find("Name=POP"), std::string::npos);

  ASSERT_TRUE(ws.buildNewExportFile(path("db/export.dic"))) << toUtf8(ws.getLastError());
  std::filesystem::rename(dir_ / "db", dir_ / "moved");

  run = runCli("relocate " + q(path("moved/export.dic")) + " " + q(path("moved")));
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_NE(run.out.find("before: 2 pointer files missing, 2 data files missing"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("after:  all files present"), std::string::npos) << run.out;
  EXPECT_NE(readFile(path("moved/export.dic")).find("/db/r1.ptr"), std::string::npos) << "no -o: nothing written";

  run = runCli("relocate " + q(path("moved/export.dic")) + " " + q(path("moved")) + " -o " +
               q(path("moved/export.dic")));
  EXPECT_EQ(run.status, 0) << run.all;
  EXPECT_NE(readFile(path("moved/export.dic")).find("/moved/r1.ptr"), std::string::npos);
}

}  // namespace
}  // namespace zpdb::testing
