// zpdb build DICT -o DBDIR [--skip-bad] [--keep-duplicates] [--reference] [--plan] [--quiet]:
// builds the database of a load dictionary (or, with --plan, prints how).
#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"
#include "zpdb/build/build.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"

namespace zpdb::cli {
namespace {

// Set by Ctrl-C; the build stops at its next check and removes its folder.
std::atomic<bool> interrupted{false};
extern "C" void onInterrupt(int /*signal*/) { interrupted.store(true); }

struct BuildArgs {
  std::string dictionary;
  std::string output;
  bool skipBad = false;
  bool keepDuplicates = false;
  bool reference = false;
  bool plan = false;
  bool quiet = false;
};

int printPlan(const BuildArgs& args) {
  CoreSession session;
  CliWorkspace ws;
  if (!readDictionaryOrReport("build", args.dictionary, ws)) return kExitError;
  Text messages;
  ws.loadCheckDefinition(messages);
  for (TZpEntity* e = ws.getRootEntity(); e != nullptr; e = e->preOrderNext())
    for (TZpBaseObject* item : e->getVariables()) {
      auto* v = static_cast<TZpVariable*>(item);
      Text warnings;
      v->setLoadParametersC12(warnings);
    }
  build::BuildPlan plan;
  std::vector<Text> problems;
  const bool ok = build::makeBuildPlan(ws, plan, problems);
  if (!plan.entities.empty()) fmt::print("{}", toUtf8(plan.describe()));
  for (const Text& p : problems) std::cerr << "zpdb build: " << toUtf8(p) << "\n";
  return ok ? kExitOk : kExitError;
}

void printSummary(const build::BuildReport& r, const std::string& out) {
  fmt::print("Built {} from {} records ({} questionnaires{}) in {:.2f} s\n", out, r.records, r.questionnaires,
             r.sorted ? "" : ", sorted first", r.seconds);
  if (r.skipped > 0) fmt::print("Left out {} bad questionnaires (--skip-bad)\n", r.skipped);
  fmt::print("{:<24} {:>12}\n", "entity", "elements");
  for (const build::EntityCount& e : r.entities) fmt::print("{:<24} {:>12}\n", toUtf8(e.name), e.elements);
  fmt::print("{:<28} {:<5} {:>3} {:>10} {:>9} {:>9}\n", "variable", "fmt", "w", "valid", "missing", "n/a");
  for (const build::VariableCount& v : r.variables)
    fmt::print("{:<28} {:<5} {:>3} {:>10} {:>9} {:>9}\n", toUtf8(v.entity) + "." + toUtf8(v.name), toUtf8(v.format),
               v.width, v.valid, v.missing, v.notApplicable);
}

int runBuild(const BuildArgs& args) {
  if (args.plan) return printPlan(args);
  CoreSession session;
  build::BuildOptions options;
  options.skipBad = args.skipBad;
  options.keepDuplicates = args.keepDuplicates;
  options.reference = args.reference;
  options.cancel = &interrupted;
  const bool bar = !args.quiet && isatty(STDERR_FILENO) != 0;
  if (bar) {
    const auto started = std::chrono::steady_clock::now();
    options.progress = [started](std::int64_t done, std::int64_t total) {
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const double part = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
      const double left = part > 0 ? s * (1 - part) / part : 0.0;
      fmt::print(stderr, "\r[{:<30}] {:3.0f}%  {:.1f} MB/s  {:.0f} s left ", std::string(static_cast<int>(part * 30), '#'),
                 part * 100, s > 0 ? static_cast<double>(done) / s / 1e6 : 0.0, left);
    };
  }
  const auto previous = std::signal(SIGINT, onInterrupt);
  const build::BuildReport report = build::buildDatabase(fromUtf8(args.dictionary), fromUtf8(args.output), options);
  std::signal(SIGINT, previous);
  if (bar) fmt::print(stderr, "\r{:<70}\r", "");
  constexpr std::size_t kListed = build::kMaxListedIssues;
  for (const build::BuildIssue& i : report.issues)
    std::cerr << "zpdb build: record " << i.record << ": " << toUtf8(i.reason) << "\n";
  if (report.issueCount > static_cast<long long>(std::min(kListed, report.issues.size())))
    std::cerr << "zpdb build: ... and " << report.issueCount - static_cast<long long>(report.issues.size())
              << " more problems\n";
  if (!report.ok) {
    std::cerr << "zpdb build: " << toUtf8(report.error) << "\n";
    return kExitError;
  }
  if (!args.quiet) printSummary(report, args.output);
  return kExitOk;
}

}  // namespace

void registerBuild(CLI::App& app, int& status) {
  auto args = std::make_shared<BuildArgs>();
  CLI::App* cmd = app.add_subcommand("build", "Build the database of a load dictionary");
  cmd->add_option("DICT", args->dictionary, "Load dictionary")->required();
  cmd->add_option("-o,--output", args->output, "Database folder to write");
  cmd->add_flag("--skip-bad", args->skipBad, "Leave bad questionnaires out instead of failing");
  cmd->add_flag("--keep-duplicates", args->keepDuplicates, "Keep both questionnaires of a repeated identification");
  cmd->add_flag("--reference", args->reference,
                "Load every value through the loader contract (slower; the same files as the fast build)");
  cmd->add_flag("--plan", args->plan, "Print the build plan and stop");
  cmd->add_flag("--quiet", args->quiet, "No progress bar and no summary");
  cmd->callback([args, cmd, &status] {
    if (!args->plan && args->output.empty()) {
      std::cerr << "zpdb build: -o DBDIR is required\n";
      status = kExitUsage;
      return;
    }
    (void)cmd;
    try {
      status = runBuild(*args);
    } catch (const std::exception& e) {
      std::cerr << "zpdb build: " << e.what() << "\n";
      status = kExitError;
    }
  });
}

}  // namespace zpdb::cli
