// The demo command end to end: the census tree in pre-order, JSON form and
// exit statuses.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/wait.h>

namespace {

struct CliRun {
  int status = -1;
  std::string out;
};

CliRun runCli(const std::string& arguments) {
  CliRun run;
  const std::string command = std::string(ZPDB_CLI_PATH) + " " + arguments + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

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
  for (const char* type : {"INTEGER", "REAL", "STRING", "UNICODE", "BOOL"})
    EXPECT_NE(run.out.find(type), std::string::npos) << type;
  EXPECT_NE(run.out.find("PERSON.AGE"), std::string::npos);
}

TEST(DemoCommand, JsonListsEntitiesWithTheirVariables) {
  const CliRun run = runCli("demo --json");
  ASSERT_EQ(run.status, 0);
  const nlohmann::json doc = nlohmann::json::parse(run.out);
  const auto& entities = doc.at("entities");
  ASSERT_EQ(entities.size(), 6U);
  EXPECT_EQ(entities[5].at("name"), "PERSON");
  EXPECT_EQ(entities[5].at("parent"), "HOUSEHOLD");
  EXPECT_EQ(entities[1].at("selectable"), true);
  int number = 0;  // variables are numbered across entities in pre-order
  for (const auto& entity : entities)
    for (const auto& variable : entity.at("variables")) EXPECT_EQ(variable.at("number"), number++);
}

TEST(DemoCommand, ExitStatuses) {
  EXPECT_EQ(runCli("--version").status, 0);
  EXPECT_EQ(runCli("--help").status, 0);
  EXPECT_EQ(runCli("").status, 64);
  EXPECT_EQ(runCli("demo --no-such-option").status, 64);
}

}  // namespace
