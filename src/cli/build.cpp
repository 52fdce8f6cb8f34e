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
#include "cli/settings.hpp"
#include "zpdb/build/build.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/registry.hpp"

namespace zpdb::cli {
namespace {

// Set by Ctrl-C; the build stops at its next check and removes its folder.
std::atomic<bool> interrupted{false};
// Only stores into the flag that options.cancel points to. The build polls it.
extern "C" void onInterrupt(int /*signal*/) { interrupted.store(true); }

// The progress line of a build on a terminal: the pass's share done, its
// records per second and the time it still needs, both measured from the
// pass's start (an unsorted source is read twice; opening the source and
// a loader's first look at the file are not part of a pass).
class ProgressBar {
 public:
  // The first call, or a done or records count lower than the previous call's, starts a new pass.
  // The baselines reset, so rate and time left measure only that pass.
  void show(std::int64_t done, std::int64_t total, long long records) {
    const auto now = std::chrono::steady_clock::now();
    if (!started_ || done < lastDone_ || records < lastRecords_) {  // a new pass
      started_ = true;
      passStart_ = now;
      doneAtStart_ = done;
      recordsAtStart_ = records;
    }
    lastDone_ = done;
    lastRecords_ = records;
    const double seconds = std::chrono::duration<double>(now - passStart_).count();
    // The share done is clamped to 0..1, and is 0 when the total is not positive.
    const double part = total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0) : 0.0;
    // The share of what remained at the pass start that has been done since. A pass starting at
    // 200 of 1000 and now at 600 gives 400/800 = 0.5.
    const double gained = total > doneAtStart_ ? static_cast<double>(done - doneAtStart_) /
                                                     static_cast<double>(total - doneAtStart_)
                                               : 0.0;
    const std::string rate =
        seconds > 0 ? fmt::format("{:.0f} records/s", static_cast<double>(records - recordsAtStart_) / seconds) : "";
    // Time left assumes the pace so far. After 10 s with gained 0.5, 10 × 0.5 / 0.5 = 10 s remain.
    // It stays empty until some progress is made.
    const std::string left = gained > 0 ? fmt::format("{:.0f} s left", seconds * (1 - gained) / gained) : "";
    // '\r' redraws the same terminal line. The bar has 30 columns filled with '#' in proportion to
    // the share done.
    fmt::print(stderr, "\r[{:<30}] {:3.0f}%  {:<20} {:<12}", std::string(static_cast<std::size_t>(part * 30), '#'),
               part * 100, rate, left);
  }

 private:
  bool started_ = false;
  std::chrono::steady_clock::time_point passStart_;
  std::int64_t doneAtStart_ = 0;
  // lastDone_ and lastRecords_ hold the previous call's counts, against which a restart is
  // detected.
  std::int64_t lastDone_ = 0;
  long long recordsAtStart_ = 0;
  long long lastRecords_ = 0;
};

struct BuildArgs {
  std::string dictionary;
  std::string output;
  bool skipBad = false;
  bool keepDuplicates = false;
  // 0 means --threads was not given. It is passed to the build unchanged.
  int threads = 0;
  bool reference = false;
  bool plan = false;
  bool quiet = false;
};

// Reads the dictionary, runs its definition check and sets every variable's load parameters before
// planning, discarding their messages. Only makeBuildPlan's result decides the exit status.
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
  // The plan is printed only when it has entities, and problems go to stderr either way.
  if (!plan.entities.empty()) fmt::print("{}", toUtf8(plan.describe()));
  for (const Text& p : problems) std::cerr << "zpdb build: " << toUtf8(p) << "\n";
  return ok ? kExitOk : kExitError;
}

void printSummary(const build::BuildReport& r, const std::string& out) {
  fmt::print("Built {} from {} records ({} questionnaires{}) in {:.2f} s\n", out, r.placedRecords, r.questionnaires,
             r.sorted ? "" : ", sorted first", r.seconds);
  // The skip line appears only when something was left out.
  if (r.skipped > 0 || r.skippedRecords > 0)
    fmt::print("Left out as bad (--skip-bad): {} of {} records read, in {} questionnaires\n", r.skippedRecords, r.records,
               r.skipped);
  if (r.blankRecords > 0) fmt::print("Passed over {} blank lines\n", r.blankRecords);
  for (const build::VariableCount& v : r.variables) {
    const std::string name = toUtf8(v.entity) + "." + toUtf8(v.name);
    if (v.invalid > 0)
      fmt::print("{}: {} values out of range or not numbers, stored as missing\n", name, v.invalid);
    if (v.replacedCharacters > 0)
      fmt::print("{}: {} characters its 8-bit text cannot hold, stored as '?'\n", name, v.replacedCharacters);
  }
  for (const build::LookupCount& l : r.lookups) {
    if (l.unmatched == 0) continue;
    std::string codes;
    for (const Text& code : l.unmatchedCodes) {
      if (!codes.empty()) codes += ", ";
      codes += toUtf8(code);
    }
    // "..." marks that more codes went unmatched than are listed.
    if (l.unmatched > static_cast<long long>(l.unmatchedCodes.size())) codes += ", ...";
    fmt::print("{}.{}: {} codes without an entry in lookup {} ({}), stored as missing\n", toUtf8(l.entity),
               toUtf8(l.variable), l.unmatched, toUtf8(l.lookup), codes);
  }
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
  // The office's settings go with the database: its queries take their protection from there.
  if (settingsFileChosen()) options.settings = SettingsFileText(SettingsToStore());
  options.skipBad = args.skipBad;
  options.keepDuplicates = args.keepDuplicates;
  options.threads = args.threads;
  options.reference = args.reference;
  options.cancel = &interrupted;
  // The bar appears only when not quiet and stderr is a terminal.
  const bool bar = !args.quiet && isatty(STDERR_FILENO) != 0;
  ProgressBar progressBar;
  if (bar)
    options.progress = [&progressBar](std::int64_t done, std::int64_t total, long long records) {
      progressBar.show(done, total, records);
    };
  // The interrupt handler is installed only around buildDatabase, and the previous handler is
  // restored afterwards.
  const auto previous = std::signal(SIGINT, onInterrupt);
  const build::BuildReport report = build::buildDatabase(fromUtf8(args.dictionary), fromUtf8(args.output), options);
  std::signal(SIGINT, previous);
  // Blanks the bar's line so the messages that follow start clean.
  if (bar) fmt::print(stderr, "\r{:<80}\r", "");
  constexpr std::size_t kListed = build::kMaxListedIssues;
  for (const build::BuildIssue& i : report.issues)
    std::cerr << "zpdb build: record " << i.record << (i.source.empty() ? "" : " of " + toUtf8(i.source)) << ": "
              << toUtf8(i.reason) << "\n";
  // The count of unlisted problems is issueCount minus the issues listed above it.
  if (report.issueCount > static_cast<long long>(std::min(kListed, report.issues.size())))
    std::cerr << "zpdb build: ... and " << report.issueCount - static_cast<long long>(report.issues.size())
              << " more problems\n";
  // The listed issues are printed even when the build failed.
  if (!report.ok) {
    std::cerr << "zpdb build: " << toUtf8(report.error) << "\n";
    return kExitError;
  }
  // --quiet hides the summary only. Issues and errors still reach stderr.
  if (!args.quiet) printSummary(report, args.output);
  if (!args.quiet && !report.settingsFile.empty())
    fmt::print("Stored the settings in force with the database ({}): its queries take their protection from there\n",
               toUtf8(report.settingsFile));
  return kExitOk;
}

}  // namespace

void registerBuild(CLI::App& app, int& status) {
  auto args = std::make_shared<BuildArgs>();
  CLI::App* cmd = app.add_subcommand("build", "Build the database of a load dictionary");
  cmd->add_option("DICT", args->dictionary, "Load dictionary")->required();
  cmd->add_option("-o,--output", args->output, "Database folder to write (REQUIRED, except with --plan)");
  cmd->add_flag("--skip-bad", args->skipBad, "Leave bad questionnaires out, and store codes a lookup table lacks as missing, instead of failing");
  cmd->add_flag("--keep-duplicates", args->keepDuplicates, "Keep both questionnaires of a repeated identification");
  cmd->add_flag("--reference", args->reference,
                "Load every value through the loader contract (slower; the same files as the fast build)");
  cmd->add_option("--threads", args->threads,
                  "1: one thread; 2: a second thread loads and writes part of the variables (the same files); "
                  "default: 2 for sources of 4 MB or more on a machine with two cores")
      ->check(CLI::Range(1, 2));
  cmd->add_flag("--plan", args->plan, "Print the build plan and stop");
  cmd->add_flag("--quiet", args->quiet, "No progress bar and no summary");
  cmd->footer("With --settings FILE (a global option), the settings in force are stored with the database, and its "
              "queries take their protection (safety) from there.");
  cmd->callback([args, cmd, &status] {
    // -o is checked here and not marked required, because --plan needs no output. Its absence is a
    // usage error with status 64.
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
