#pragma once
// The one layer between ReadStat and the SPSS and Stata loaders: the format
// check of a file's first bytes, the dictionary pass (variables, value-label
// sets, user-missing values, row count, encoding) and a row stream that hands
// the loader one decoded row at a time.
//
// ReadStat reads a whole file in one call and pushes every value through a
// callback. The row stream runs that call on a worker thread and hands the
// decoded rows over in small blocks through a single slot: the worker fills
// the next block while the caller reads the current one, and then waits until
// the caller has taken it. A block ends after kBlockRows rows or once its text
// passes kBlockBytes, so memory is two blocks plus ReadStat's own buffers,
// whatever the file size, and the file is read once from start to end. Stopping (close,
// restart) raises a flag on which the worker's callback aborts the parse, and
// the worker is joined before the stream is reused or destroyed. The worker
// reads through the file system that the caller's thread had when the stream
// was made, and touches nothing else of the library.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zpdb {
class FileSystem;
}

namespace zpdb {

enum class StatFormat { Spss, Stata };

// One numeric user-missing range; a discrete missing value has low == high.
struct StatMissingRange {
  double low = 0;
  double high = 0;
};

struct StatVariable {
  std::string name;    // UTF-8, as are all texts here
  std::string label;
  std::string format;  // "F8.2", "A512", "%9.0g", "%td", ...
  bool isString = false;
  bool isFloat = false;       // a 4-byte float: shown with the digits a float holds
  bool isLongString = false;  // a Stata strL
  int storageWidth = 0;       // bytes
  std::string labelSet;       // name of its value-label set; empty when none
  std::vector<StatMissingRange> missingRanges;
  std::vector<std::string> missingTexts;  // user-missing values of a string variable
};

// One value label: the code as text (a number in the library's number form,
// ".a" to ".z" for Stata's extended missing values, or the string) and its label.
struct StatLabel {
  std::string code;
  std::string label;
};

struct StatDictionary {
  std::vector<StatVariable> variables;
  std::map<std::string, std::vector<StatLabel>> labelSets;
  long long rowCount = -1;  // -1: the file does not say
  int formatVersion = 0;
  std::string encoding;     // the encoding the file's text is read in
};

enum class StatCellKind : std::uint8_t { Number, Text, SystemMissing, TaggedMissing, UserMissing };

// One value of the current row. A user-missing value keeps its number or text.
struct StatCell {
  StatCellKind kind = StatCellKind::SystemMissing;
  double number = 0;
  char tag = 0;      // 'a'..'z' of a tagged missing value
  std::string text;  // value of a string variable
};

struct StatSource {
  StatFormat format = StatFormat::Spss;
  std::filesystem::path path;
  FileSystem* fileSystem = nullptr;
  // Encoding of the file's text when the caller overrides what the file says; empty otherwise.
  std::string encoding;
};

// The first bytes of the file checked against the format: empty when they fit,
// else why not. Sets `version` for Stata (114 to 119) and 2 or 3 for SPSS.
std::string statFormatProblem(const StatSource& source, int& version);

// The dictionary of the file; false with the reason in `error`.
bool readStatDictionary(const StatSource& source, StatDictionary& dictionary, std::string& error);

// The text of a number as value labels and values show it.
std::string statNumberText(double value);

class StatRowStream {
 public:
  // A block hands over at most this many rows (fewer handovers, each a thread switch)...
  static constexpr std::size_t kBlockRows = 256;
  // ...and no more text than this once a row ends.
  static constexpr std::size_t kBlockBytes = 1 << 20;

  StatRowStream(StatSource source, std::size_t columns);
  ~StatRowStream();
  StatRowStream(const StatRowStream&) = delete;
  StatRowStream& operator=(const StatRowStream&) = delete;

  // (Re)starts reading at row `offset` (from 0).
  void start(long long offset);
  // Makes the next row current; false at the end of the file or when reading
  // failed (then error() gives the reason and failedRow() the row, from 0).
  bool next();
  const std::vector<StatCell>& row() const { return current_[position_]; }
  // Row number (from 0) of the current row.
  long long rowIndex() const { return rowIndex_; }
  const std::string& error() const { return error_; }
  long long failedRow() const { return failedRow_; }
  // Ends the worker (nothing happens when none runs).
  void stop();

 private:
  struct Worker;
  void run(long long offset);
  using Block = std::vector<std::vector<StatCell>>;
  // Worker side: a row of the filling block is complete.
  bool endRow();
  // Worker side: hands the filled block over; false when the stream is stopping.
  bool handOver();

  StatSource source_;
  std::size_t columns_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Shared under mutex_: the handed-over block and the flags.
  Block handed_;
  std::size_t handedRows_ = 0;
  bool handedFull_ = false;
  bool finished_ = false;
  bool stopping_ = false;
  std::string workerError_;
  long long workerFailedRow_ = -1;
  // Worker only.
  Block filling_;
  std::size_t fillingRows_ = 0;
  std::size_t fillingBytes_ = 0;
  long long produced_ = 0;  // complete rows since the start
  // Caller only.
  Block current_;
  std::size_t currentRows_ = 0;
  std::size_t position_ = 0;
  long long rowIndex_ = -1;
  std::string error_;
  long long failedRow_ = -1;
};

}  // namespace zpdb
