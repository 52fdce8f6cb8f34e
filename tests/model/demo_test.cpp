// The demo command end to end: the census tree in pre-order, JSON form and
// exit statuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "support/run_command.hpp"

namespace {

using CliRun = zpdb::testing::CommandResult;

// Standard output only.
CliRun runCli(const std::string& arguments) { return zpdb::testing::runZpdb(arguments); }

// Each entity is searched for from where the previous one was found, so one printed ahead of its
// predecessor fails; the trailing " (" keeps "PERSON.AGE" from counting as the PERSON heading.
TEST(DemoCommand, PrintsTheCensusTreeInPreOrder) {
  const CliRun run = runCli("demo");
  ASSERT_EQ(run.status, 0) << run.out;
  const char* order[] = {"COUNTRY (", "PROVINCE (", "DISTRICT (", "DWELLING (", "HOUSEHOLD (", "PERSON ("};
  std::size_t at = 0;
  for (const char* entity : order) {
    const std::size_t found = run.out.find(entity, at);
    ASSERT_NE(found, std::string::npos) << entity << " missing or out of order in:\n" << run.out;
    at = found;
  }
  // Only the presence of each type name is checked, not where or how often it appears.
  for (const char* type : {"INTEGER", "REAL", "STRING", "UNICODE", "BOOL"})
    EXPECT_NE(run.out.find(type), std::string::npos) << type;
  EXPECT_NE(run.out.find("PERSON.AGE"), std::string::npos);
}

TEST(DemoCommand, JsonListsEntitiesWithTheirVariables) {
  const CliRun run = runCli("demo --json");
  ASSERT_EQ(run.status, 0);
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  const auto& entities = doc.at("entities");
  // With six entities in pre-order, PERSON comes last at index 5, with HOUSEHOLD as its parent.
  ASSERT_EQ(entities.size(), 6U);
  EXPECT_EQ(entities[5].at("name"), "PERSON");
  EXPECT_EQ(entities[5].at("parent"), "HOUSEHOLD");
  EXPECT_EQ(entities[1].at("selectable"), true);
  int number = 0;  // variables are numbered across entities in pre-order
  // The expected number runs on across entities, so a list that restarts at zero for a later
  // entity fails at its first variable.
  for (const auto& entity : entities)
    for (const auto& variable : entity.at("variables")) EXPECT_EQ(variable.at("number"), number++);
}

TEST(DemoCommand, ExitStatuses) {
  EXPECT_EQ(runCli("--version").status, 0);
  EXPECT_EQ(runCli("--help").status, 0);
  // No command at all exits with 64, the same status as an unknown option or command.
  EXPECT_EQ(runCli("").status, 64);
  EXPECT_EQ(runCli("demo --no-such-option").status, 64);
  // Separate keeps standard error apart from standard output, so the message is matched in err
  // alone.
  const CliRun unknown = zpdb::testing::runZpdb("bogus", zpdb::testing::ErrorOutput::Separate);
  EXPECT_EQ(unknown.status, 64);
  EXPECT_NE(unknown.err.find("unknown command 'bogus'"), std::string::npos) << unknown.err;
}

}  // namespace
