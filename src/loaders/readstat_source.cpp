// The ReadStat layer of the SPSS and Stata loaders (see the header).
#include "loaders/readstat_source.hpp"

#include <readstat.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>
#include <system_error>

#include "loaders/buffered_file.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"

namespace zpdb {

namespace {

// SPSS system files start with one of these two four-byte signatures; statFormatProblem sets
// version 2 for the first and version 3 for the second.
constexpr std::string_view kSpssMagic2 = "$FL2";
constexpr std::string_view kSpssMagic3 = "$FL3";  // zlib-compressed system file
// Tagged Stata files open with this text, followed directly by the three release digits that
// statFormatProblem reads.
constexpr std::string_view kStataXmlPrefix = "<stata_dta><header><release>";
// Formats 114 to 116 are recognised from the binary header and 117 to 119 from the tagged prefix.
// From 118 on, text is UTF-8, so only older files get the legacy encoding.
constexpr int kStataOldestFormat = 114;
constexpr int kStataOldestTaggedFormat = 117;
constexpr int kStataNewestFormat = 119;
constexpr int kStataFirstUtf8Format = 118;
// Width of Stata's label set name fields, before format 118 and since.
constexpr std::size_t kStataOldNameField = 33;
constexpr std::size_t kStataNameField = 129;
// Binary (pre-117) Stata header: format byte, byte order (1 high-low, 2 low-high), file type 1.
constexpr unsigned char kStataHighLow = 1;
constexpr unsigned char kStataLowHigh = 2;
constexpr unsigned char kStataFileType = 1;
// Text of Stata files before format 118 is in the Windows code page of their time.
constexpr const char* kStataLegacyEncoding = "WINDOWS-1252";

// ---- file access for ReadStat through the library's file seam ----

struct IoContext {
  // Copied from StatSource so that ReadStat's handlers, which get only this context, can open the
  // file.
  FileSystem* fileSystem = nullptr;
  // Null until ioOpen succeeds and again after ioClose. Every handler but ioOpen checks it and
  // returns -1 when it is null.
  std::unique_ptr<BufferedFile> file;
  // Read once at open; ioSeek uses it as the base for READSTAT_SEEK_END.
  std::int64_t size = 0;
};

// ReadStat hands back the UTF-8 path that parse gave it. It is turned into a filesystem path and
// opened read-only through the context's file system, wrapped in a BufferedFile. Returns 0 on
// success, or -1 when the open fails or throws.
int ioOpen(const char* path, void* context) {
  auto& io = *static_cast<IoContext*>(context);
  std::error_code ec;
  // No exception may cross ReadStat's C frames.
  try {
    auto backend = io.fileSystem->open(toFsPath(fromUtf8(path)), OpenMode::Read, ec);
    if (!backend) return -1;
    io.file = std::make_unique<BufferedFile>(std::move(backend));
  } catch (const std::exception&) {
    return -1;
  }
  // A file whose size cannot be read also counts as a failed open.
  io.size = io.file->size(ec);
  return ec ? -1 : 0;
}

// Closing when no file is open succeeds. Otherwise the file is released even when its close
// reports an error, which then shows as -1.
int ioClose(void* context) {
  auto& io = *static_cast<IoContext*>(context);
  if (!io.file) return 0;
  std::error_code ec;
  const bool closed = io.file->close(ec);
  io.file.reset();
  return closed ? 0 : -1;
}

// The target is the offset added to 0 for READSTAT_SEEK_SET, to the current position, or to the
// size taken at open. For example, offset -4 from the end of a 100-byte file gives 96. A negative
// target returns -1 before any seek; otherwise the new absolute position is returned.
readstat_off_t ioSeek(readstat_off_t offset, readstat_io_flags_t whence, void* context) {
  auto& io = *static_cast<IoContext*>(context);
  if (!io.file) return -1;
  std::int64_t base = 0;
  if (whence == READSTAT_SEEK_CUR) base = static_cast<std::int64_t>(io.file->tell());
  if (whence == READSTAT_SEEK_END) base = io.size;
  const std::int64_t target = base + offset;
  if (target < 0) return -1;
  io.file->seek(static_cast<std::uint64_t>(target));
  return static_cast<readstat_off_t>(target);
}

// Returns the bytes read, which can be fewer than asked near the end of the file, or -1 when the
// read reports an error.
ssize_t ioRead(void* buffer, size_t bytes, void* context) {
  auto& io = *static_cast<IoContext*>(context);
  if (!io.file) return -1;
  std::error_code ec;
  const std::size_t done = io.file->read(buffer, bytes, ec);
  return ec ? -1 : static_cast<ssize_t>(done);
}

// Progress reports are ignored, and the parse always goes on.
readstat_error_t ioUpdate(long, readstat_progress_handler, void*, void*) { return READSTAT_OK; }

// Lets a unique_ptr free the ReadStat parser, so each parser made by makeParser is freed on every
// return path.
struct ParserDeleter {
  void operator()(readstat_parser_t* parser) const { readstat_parser_free(parser); }
};
using Parser = std::unique_ptr<readstat_parser_t, ParserDeleter>;

// A parser that reads through `io`, in the encoding the caller or the format asks for.
Parser makeParser(const StatSource& source, int version, IoContext& io) {
  // With these handlers set, the parse reads the file through the IoContext and the caller's
  // FileSystem, not by its own file access.
  Parser parser(readstat_parser_init());
  readstat_set_open_handler(parser.get(), ioOpen);
  readstat_set_close_handler(parser.get(), ioClose);
  readstat_set_seek_handler(parser.get(), ioSeek);
  readstat_set_read_handler(parser.get(), ioRead);
  readstat_set_update_handler(parser.get(), ioUpdate);
  readstat_set_io_ctx(parser.get(), &io);
  // An encoding given by the caller wins. Without one, Stata files older than format 118 are read
  // as Windows-1252, and anything else is left at ReadStat's default.
  if (!source.encoding.empty()) {
    readstat_set_file_character_encoding(parser.get(), source.encoding.c_str());
  } else if (source.format == StatFormat::Stata && version < kStataFirstUtf8Format) {
    readstat_set_file_character_encoding(parser.get(), kStataLegacyEncoding);
  }
  // Texts given to the callbacks are converted to UTF-8, the form StatVariable, StatLabel and
  // StatCell hold.
  readstat_set_handler_character_encoding(parser.get(), "UTF-8");
  return parser;
}

// The path goes to ReadStat as UTF-8 and comes back to ioOpen, which converts it to a filesystem
// path again.
readstat_error_t parse(const StatSource& source, readstat_parser_t* parser, void* context) {
  const std::string path = toUtf8(fromFsPath(source.path));
  return source.format == StatFormat::Spss ? readstat_parse_sav(parser, path.c_str(), context)
                                           : readstat_parse_dta(parser, path.c_str(), context);
}

// Adds the detail recorded by a callback or the error handler to ReadStat's message for the code,
// as "message (detail)".
std::string failureText(readstat_error_t code, const std::string& detail) {
  const char* message = readstat_error_message(code);
  std::string text = message == nullptr ? "unknown failure" : message;
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

// The number of a float as the shortest decimal that gives the float back, so
// that 29.3 stored as a float reads 29.3 and not 29.2999992370605.
double floatNumber(float value) {
  // 32 characters are ample for the shortest form of any float. If to_chars fails anyway, the
  // plain widening conversion is kept.
  std::array<char, 32> digits{};
  const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  double number = value;
  if (ec == std::errc()) std::from_chars(digits.data(), end, number);
  return number;
}

// Floats go through floatNumber; every other numeric type is read through readstat_double_value.
double numericValue(readstat_value_t value) {
  return readstat_value_type(value) == READSTAT_TYPE_FLOAT ? floatNumber(readstat_float_value(value))
                                                           : readstat_double_value(value);
}

// String values stay as they are (null becomes empty). A tagged missing value becomes a dot and
// its tag, so tag 'b' gives ".b". Numbers use statNumberText. describeVariable uses the same form
// for string user-missing values.
std::string labelCode(readstat_value_t value) {
  if (readstat_value_type_class(value) == READSTAT_TYPE_CLASS_STRING) {
    const char* text = readstat_string_value(value);
    return text == nullptr ? std::string() : std::string(text);
  }
  if (readstat_value_is_tagged_missing(value)) return std::string(".") + readstat_value_tag(value);
  return statNumberText(numericValue(value));
}

// ---- the dictionary pass ----

struct DictionaryPass {
  // The dictionary being filled; it is owned by readStatDictionary's caller.
  StatDictionary* dictionary;
  // The widest a label set name can be in the file: ReadStat hands Stata's fixed-width name fields over
  // as they stand, with no terminating zero when a name fills its field.
  std::size_t labelSetWidth;
  // The latest error text from the error handler or a callback's exception; failureText adds it to
  // the failure message.
  std::string detail;
};

// For SPSS, npos lets labelSetName read the name up to its terminating zero. For Stata, names are
// cut at 33 bytes before format 118 and at 129 from then on.
std::size_t labelSetWidth(const StatSource& source, int version) {
  if (source.format != StatFormat::Stata) return std::string::npos;
  return version < kStataFirstUtf8Format ? kStataOldNameField : kStataNameField;
}

std::string labelSetName(const char* name, std::size_t width) {
  // strnlen stops at the first zero or at `width`, whichever comes first. A name that fills its
  // 33-byte field is therefore read without running past the field.
  return name == nullptr ? std::string() : std::string(name, strnlen(name, width));
}

// Runs a dictionary callback; an exception (out of memory) aborts the parse instead of crossing ReadStat's C frames.
template <class Body>
int guarded(void* context, Body body) {
  try {
    body(*static_cast<DictionaryPass*>(context));
    return READSTAT_HANDLER_OK;
  } catch (const std::exception& e) {
    // The reason is kept for failureText; the abort makes the parse return an error code.
    static_cast<DictionaryPass*>(context)->detail = e.what();
    return READSTAT_HANDLER_ABORT;
  }
}

int onMetadata(readstat_metadata_t* metadata, void* context) {
  return guarded(context, [&](DictionaryPass& pass) {
    pass.dictionary->rowCount = readstat_get_row_count(metadata);
    pass.dictionary->formatVersion = readstat_get_file_format_version(metadata);
    const char* encoding = readstat_get_file_encoding(metadata);
    // An encoding already set from the caller or the Stata version is kept; only an empty one
    // takes the encoding the file reports.
    if (encoding != nullptr && pass.dictionary->encoding.empty()) pass.dictionary->encoding = encoding;
  });
}

// Copies name, label, format, type and storage width, and splits the missing-value ranges by kind.
// A string range keeps only its low value as text; a numeric range keeps both ends, and a discrete
// value has low equal to high.
StatVariable describeVariable(readstat_variable_t* variable, const std::string& labelSet) {
  StatVariable out;
  const auto text = [](const char* value) { return value == nullptr ? std::string() : std::string(value); };
  out.name = text(readstat_variable_get_name(variable));
  out.label = text(readstat_variable_get_label(variable));
  out.format = text(readstat_variable_get_format(variable));
  const readstat_type_t type = readstat_variable_get_type(variable);
  out.isString = readstat_variable_get_type_class(variable) == READSTAT_TYPE_CLASS_STRING;
  out.isFloat = type == READSTAT_TYPE_FLOAT;
  out.storageWidth = static_cast<int>(readstat_variable_get_storage_width(variable));
  // ReadStat shows a strL as a string of storage width 0.
  out.isLongString = type == READSTAT_TYPE_STRING_REF || (out.isString && out.storageWidth == 0);
  out.labelSet = labelSet;
  const int ranges = readstat_variable_get_missing_ranges_count(variable);
  for (int i = 0; i < ranges; ++i) {
    const readstat_value_t low = readstat_variable_get_missing_range_lo(variable, i);
    const readstat_value_t high = readstat_variable_get_missing_range_hi(variable, i);
    if (readstat_value_type_class(low) == READSTAT_TYPE_CLASS_STRING) {
      out.missingTexts.push_back(labelCode(low));
    } else {
      out.missingRanges.push_back({numericValue(low), numericValue(high)});
    }
  }
  return out;
}

// The index argument is not used; variables are appended in the order the callbacks arrive.
int onVariable(int, readstat_variable_t* variable, const char* labelSet, void* context) {
  return guarded(context, [&](DictionaryPass& pass) {
    pass.dictionary->variables.push_back(describeVariable(variable, labelSetName(labelSet, pass.labelSetWidth)));
  });
}

// Labels are grouped under the cut set name, so the names stored on variables and the keys of
// labelSets match. Within a set, labels keep callback order, and a repeated code is stored twice.
int onValueLabel(const char* labelSet, readstat_value_t value, const char* label, void* context) {
  return guarded(context, [&](DictionaryPass& pass) {
    pass.dictionary->labelSets[labelSetName(labelSet, pass.labelSetWidth)].push_back(
        {labelCode(value), label == nullptr ? std::string() : std::string(label)});
  });
}

// Keeps only the latest message; readStatDictionary adds it to the failure text.
void onDictionaryError(const char* message, void* context) {
  if (message != nullptr) static_cast<DictionaryPass*>(context)->detail = message;
}

// Reads up to `bytes` from the start of the file. A file that cannot be opened or is shorter gives
// an empty or short prefix, which the format check then rejects.
std::string readPrefix(const StatSource& source, std::size_t bytes) {
  std::error_code ec;
  auto file = source.fileSystem->open(source.path, OpenMode::Read, ec);
  if (!file) return {};
  std::string prefix(bytes, '\0');
  prefix.resize(file->read(prefix.data(), prefix.size(), ec));
  return prefix;
}

}  // namespace

std::string statNumberText(double value) { return toUtf8(ToString(value)); }

// The prefix covers the tagged Stata text plus its three release digits, more than the four bytes
// the other headers need. rfind(x, 0) == 0 is a starts-with test.
std::string statFormatProblem(const StatSource& source, int& version) {
  version = 0;
  const std::string prefix = readPrefix(source, kStataXmlPrefix.size() + 3);
  if (source.format == StatFormat::Spss) {
    if (prefix.rfind(kSpssMagic2, 0) == 0) version = 2;
    if (prefix.rfind(kSpssMagic3, 0) == 0) version = 3;
    return version == 0 ? "it does not start with an SPSS system file signature" : "";
  }
  // The release must be three digits; anything else leaves version 0 and fails the range check.
  // For example, "118" after the prefix passes, while "11x" gives an error.
  if (prefix.rfind(kStataXmlPrefix, 0) == 0) {
    const std::string release = prefix.substr(kStataXmlPrefix.size(), 3);
    if (release.size() == 3 && std::isdigit(static_cast<unsigned char>(release[0])) &&
        std::isdigit(static_cast<unsigned char>(release[1])) && std::isdigit(static_cast<unsigned char>(release[2])))
      version = std::stoi(release);
    if (version < kStataOldestTaggedFormat || version > kStataNewestFormat)
      return "its Stata format " + release + " is not one of 114 to 119";
    return {};
  }
  // In the binary header, byte 0 is the format, byte 1 the byte order and byte 2 the file type.
  // For example, bytes 115, 2, 1 give version 115. A binary header with a format from 101 to 113
  // gets its own message; anything else is not taken as a Stata file.
  if (prefix.size() >= 4) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(prefix[i]); };
    const bool binaryHeader =
        (byte(1) == kStataHighLow || byte(1) == kStataLowHigh) && byte(2) == kStataFileType;
    if (binaryHeader && byte(0) >= kStataOldestFormat && byte(0) < kStataOldestTaggedFormat) {
      version = byte(0);
      return {};
    }
    if (binaryHeader && byte(0) > 100 && byte(0) < kStataOldestFormat)
      return "its Stata format " + std::to_string(byte(0)) + " is older than 114";
  }
  return "it does not start with a Stata file header";
}

// The format check comes first because it also gives the version the encoding depends on. Then a
// fresh dictionary gets its encoding, and one parse fills it through the callbacks. A failed check
// leaves `dictionary` untouched; a failed parse leaves it partly filled.
bool readStatDictionary(const StatSource& source, StatDictionary& dictionary, std::string& error) {
  int version = 0;
  error = statFormatProblem(source, version);
  if (!error.empty()) return false;
  dictionary = StatDictionary();
  if (source.format == StatFormat::Stata && source.encoding.empty())
    dictionary.encoding = version < kStataFirstUtf8Format ? kStataLegacyEncoding : "UTF-8";
  if (!source.encoding.empty()) dictionary.encoding = source.encoding;
  // The parser's handlers hold io's address, so io must live until the parse returns; both stay
  // alive until this function ends.
  IoContext io{source.fileSystem, nullptr, 0};
  Parser parser = makeParser(source, version, io);
  DictionaryPass pass{&dictionary, labelSetWidth(source, version), {}};
  readstat_set_metadata_handler(parser.get(), onMetadata);
  readstat_set_variable_handler(parser.get(), onVariable);
  readstat_set_value_label_handler(parser.get(), onValueLabel);
  readstat_set_error_handler(parser.get(), onDictionaryError);
  // The pass is the context of every callback, the error handler included.
  const readstat_error_t code = parse(source, parser.get(), &pass);
  if (code != READSTAT_OK) {
    error = failureText(code, pass.detail);
    return false;
  }
  return true;
}

// ---- the row stream ----

struct StatRowStream::Worker {
  StatRowStream* stream;
  std::string detail;

  // No exception may cross ReadStat's C frames: a failure to store a value aborts the parse with its reason.
  static int onValue(int, readstat_variable_t* variable, readstat_value_t value, void* context) {
    auto& worker = *static_cast<Worker*>(context);
    try {
      return worker.store(variable, value);
    } catch (const std::exception& e) {
      worker.detail = e.what();
      return READSTAT_HANDLER_ABORT;
    }
  }

  // Each value goes into row fillingRows_ of the filling block. A new row of columns_ cells is
  // added only when the block has no spare row. Rows swapped back from the caller are reused, so
  // every field a value sets is rewritten here and the tag is cleared first.
  int store(readstat_variable_t* variable, readstat_value_t value) {
    StatRowStream& stream = *this->stream;
    const auto column = static_cast<std::size_t>(readstat_variable_get_index(variable));
    // Variables at or beyond columns_ are dropped, so rows hold only the columns the stream was
    // made with.
    if (column >= stream.columns_) return READSTAT_HANDLER_OK;
    if (stream.fillingRows_ == stream.filling_.size()) stream.filling_.emplace_back(stream.columns_);
    StatCell& cell = stream.filling_[stream.fillingRows_][column];
    cell.tag = 0;
    if (readstat_value_type_class(value) == READSTAT_TYPE_CLASS_STRING) {
      const char* text = readstat_string_value(value);
      cell.text.assign(text == nullptr ? "" : text);
      // Only string bytes count toward kBlockBytes; numeric cells add nothing.
      stream.fillingBytes_ += cell.text.size();
      cell.kind = readstat_value_is_defined_missing(value, variable) ? StatCellKind::UserMissing : StatCellKind::Text;
    } else if (readstat_value_is_tagged_missing(value)) {
      cell.kind = StatCellKind::TaggedMissing;
      cell.tag = readstat_value_tag(value);
    } else if (readstat_value_is_system_missing(value)) {
      cell.kind = StatCellKind::SystemMissing;
    } else {
      cell.number = numericValue(value);
      cell.kind = readstat_value_is_defined_missing(value, variable) ? StatCellKind::UserMissing : StatCellKind::Number;
    }
    // The last column's value completes the row; with 5 columns, the value of index 4 calls
    // endRow. When the stream is stopping, endRow returns false, which aborts the parse.
    if (column + 1 < stream.columns_) return READSTAT_HANDLER_OK;
    return stream.endRow() ? READSTAT_HANDLER_OK : READSTAT_HANDLER_ABORT;
  }

  // ReadStat builds its per-variable state only while a variable handler is set
  // (without one it crashes on the first value), so the stream sets this one.
  static int onVariable(int, readstat_variable_t*, const char*, void*) { return READSTAT_HANDLER_OK; }

  static void onError(const char* message, void* context) {
    if (message != nullptr) static_cast<Worker*>(context)->detail = message;
  }
};

StatRowStream::StatRowStream(StatSource source, std::size_t columns) : source_(std::move(source)), columns_(columns) {}

// Joins the worker, so it never touches a destroyed stream.
StatRowStream::~StatRowStream() { stop(); }

void StatRowStream::start(long long offset) {
  // The previous worker is joined before the shared state below is reset without the lock.
  stop();
  handedFull_ = false;
  finished_ = false;
  stopping_ = false;
  workerError_.clear();
  workerFailedRow_ = -1;
  produced_ = 0;
  error_.clear();
  failedRow_ = -1;
  // Starts one before `offset` because next() adds one for the first row; start(10) makes the
  // first row report index 10.
  rowIndex_ = offset - 1;
  fillingRows_ = 0;
  fillingBytes_ = 0;
  handedRows_ = 0;
  currentRows_ = 0;
  position_ = 0;
  // The worker reads source_, columns_ and its own members, and reaches the shared ones only under
  // mutex_.
  thread_ = std::thread(&StatRowStream::run, this, offset);
}

// stopping_ is set under the lock so that a worker waiting in handOver wakes and sees it. The flag
// stays set until the next start. With no worker running, only the flag changes.
void StatRowStream::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// A block is handed over after 256 rows, or as soon as its string bytes reach 1 MiB. With 20000
// bytes of text per row, 52 rows make 1040000 bytes and 53 rows make 1060000, so the handover
// comes after row 53.
bool StatRowStream::endRow() {
  ++fillingRows_;
  ++produced_;
  if (fillingRows_ < kBlockRows && fillingBytes_ < kBlockBytes) return true;
  return handOver();
}

// Waits until the caller has taken the previous block or the stream stops. The swap gives the
// worker the block the caller gave back in next(), whose row buffers are then reused.
bool StatRowStream::handOver() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !handedFull_ || stopping_; });
  if (stopping_) return false;
  filling_.swap(handed_);
  handedRows_ = fillingRows_;
  handedFull_ = true;
  fillingRows_ = 0;
  fillingBytes_ = 0;
  lock.unlock();
  changed_.notify_all();
  return true;
}

// Everything, the format check included, runs on the worker thread. A failure is recorded with the
// row it happened at: offset plus complete rows, so start(100) and a failure after 40 rows gives
// row 140.
void StatRowStream::run(long long offset) {
  std::string failure;
  readstat_error_t code = READSTAT_OK;
  Worker worker{this, {}};
  try {
    int version = 0;
    failure = statFormatProblem(source_, version);
    if (failure.empty()) {
      IoContext io{source_.fileSystem, nullptr, 0};
      Parser parser = makeParser(source_, version, io);
      readstat_set_variable_handler(parser.get(), &Worker::onVariable);
      readstat_set_value_handler(parser.get(), &Worker::onValue);
      readstat_set_error_handler(parser.get(), &Worker::onError);
      if (offset > 0) readstat_set_row_offset(parser.get(), static_cast<long>(offset));
      code = parse(source_, parser.get(), &worker);
      if (code != READSTAT_OK) failure = failureText(code, worker.detail);
      // The rows of the last, partly filled block (also those before a failure).
      if (fillingRows_ > 0) handOver();
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // finished_ is set only after the last handOver has returned, so no block is still to come
    // once next() sees it.
    finished_ = true;
    // An abort asked for by stop() is no failure.
    if (!failure.empty() && !(stopping_ && code == READSTAT_ERROR_USER_ABORT)) {
      workerError_ = failure;
      workerFailedRow_ = offset + produced_;
    }
  }
  changed_.notify_all();
}

// Moves within the current block without locking, and waits only at its end.
bool StatRowStream::next() {
  if (position_ + 1 < currentRows_) {
    ++position_;
    ++rowIndex_;
    return true;
  }
  // With no worker started, or once stop() has joined it, nothing more can come, so no wait.
  if (!thread_.joinable()) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return handedFull_ || finished_; });
  // A waiting block is taken before finished_ is looked at, so the last block is delivered even
  // after the worker has ended.
  if (handedFull_) {
    // current_ goes back through handed_ to the worker's next handOver; the lock guards this
    // exchange.
    handed_.swap(current_);
    currentRows_ = handedRows_;
    position_ = 0;
    handedFull_ = false;
    ++rowIndex_;
    lock.unlock();
    changed_.notify_all();
    return true;
  }
  currentRows_ = 0;
  position_ = 0;
  // At the end, the worker's error and failed row move to the caller side; an empty error means
  // the file ended normally.
  error_ = workerError_;
  failedRow_ = workerFailedRow_;
  return false;
}

}  // namespace zpdb
