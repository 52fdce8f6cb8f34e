#pragma once
// Sources joined to the elements of the main source by their key fields: the
// plan's checks of them, and the reader that hands their lines out in the
// order of their codes, run by run (the lines that share their codes), so
// that the runner can match them to the elements it opens in that order.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "source_lines.hpp"
#include "zpdb/build/build.hpp"

namespace zpdb::build {

// Finds each joined source's key fields and the entity its lines go to, and
// refuses what cannot be matched (one problem per line in `problems`).
void planJoinedSources(BuildPlan& plan, std::vector<Text>& problems);

// The joined sources as `zpdb build --plan` shows them.
Text describeJoined(const BuildPlan& plan);

// The codes of a key as a user reads them: each level's code, blank between.
Text codesText(std::string_view key, const std::vector<int>& widths);

// Reads a joined source's lines in the order of their codes. A source in
// that order is read once as it goes; any other is indexed first (position,
// length, first record and codes of each run, as the main source's sort
// pass keeps them) and read back run by run in key order.
class JoinedReader {
 public:
  // The lines of one key.
  struct Run : HeldLines {
    std::string key;
    bool bad = false;     // its code is not valid
    bool placed = false;  // its lines went into the database
    bool passed = false;  // the element it belongs to was left out (a bad questionnaire)
  };
  struct Events {
    // A line whose code is not valid.
    std::function<void(const Line&, const Text& reason)> badLine;
    // A run the reader moves past: placed, passed over, or without an element.
    std::function<void(const Run&)> leave;
  };

  // `widths`: the widths of the codes of the key levels its key fields hold.
  JoinedReader(const JoinedSource& source, std::vector<int> widths, Events events);

  // Starts a pass over the source (the first one finds out whether it is in
  // key order, and indexes it when not). False with `error` when it cannot
  // be read or `cancel` is set.
  bool start(const std::atomic<bool>* cancel, Text& error);
  // The run whose key is `key`, after leaving every run before it; null
  // when there is none. Keys must come in ascending order (the same key again
  // gives the same run). False in `ok`, with `error`, when the file fails.
  Run* match(std::string_view key, bool& ok, Text& error);
  // Leaves every run not yet left; false with `error` when the file fails.
  bool finish(Text& error);

  // Lines of the file, and of them the blank ones (nothing but blanks).
  long long records() const { return records_; }
  long long blankRecords() const { return blank_; }
  const std::vector<int>& widths() const { return widths_; }

 private:
  struct Entry {
    std::uint64_t offset;
    std::uint32_t bytes;
    std::uint32_t firstRecord;
  };

  bool keyOf(const Line& line, std::string& key, Text& reason) const;
  bool scan(const std::atomic<bool>* cancel, Text& error);
  bool nextRun(Run& run, Text& error);
  bool nextLine(Line& line, Block& block, Text& error);

  const JoinedSource& source_;
  std::vector<int> widths_;
  Events events_;
  bool scanned_ = false;
  bool sorted_ = true;
  long long records_ = 0;
  long long blank_ = 0;
  // Unsorted sources: the runs, their keys (fixed width) and their order.
  std::vector<Entry> entries_;
  std::string keys_;
  std::vector<std::uint32_t> order_;
  std::size_t nextEntry_ = 0;
  // The pass.
  LineFile file_;
  Line pending_;
  Block pendingBlock_;
  bool havePending_ = false;
  Run current_;
  bool haveCurrent_ = false;
  bool ended_ = false;
};

}  // namespace zpdb::build
