// zpdb dump: prints the values of one database file, one per line, through
// the library's read path (column reader for data files, pointer reads for
// pointer files).
#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "zpdb/core/startup.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/storage/bit_codec.hpp"
#include "zpdb/storage/column_reader.hpp"

namespace zpdb::cli {
namespace {

// Values decoded and printed per pass: bounds the command's memory.
constexpr long long kChunkValues = 65536;
// Bytes of one pointer-file entry.
constexpr long long kPointerEntryBytes = 4;
// Widest element of the packed and text formats.
constexpr int kMaxPackedWidth = 32;
constexpr int kMaxTextWidth = 1023;
// Most decimals a scaled REAL can have and still keep its digits in a double.
constexpr int kMaxDecimals = TZpVariable::kMaxVariableDecimals;

struct DumpArgs {
  std::string file;
  std::string format;
  std::optional<int> width;  // empty: the format's own width
  std::string type;
  int decimals = 0;
  long long from = 1;
  std::optional<long long> count;  // empty: to the end of the file
};

// Fixed widths of the formats that have one.
int naturalWidth(int format) {
  switch (format) {
    case dsLng:
    case dsSng: return 32;
    case dsInt: return 16;
    case dsDbl: return 64;
    default: return -1;
  }
}

// Whole elements the file holds (packed files: including the commit's zero padding).
long long elementsHeld(long long bytes, int format, int width) {
  if (width < 1) return 0;
  switch (format) {
    case dsBin:
    case dsPck: return bytes * 8 / width;
    case dsUni: return bytes / (2LL * width);
    case dsChr:
    case dsUtf8: return bytes / width;
    default: return bytes / (naturalWidth(format) / 8);
  }
}

const char* stateSuffix(ValueState state) {
  switch (state) {
    case ValueState::Missing: return "\t(missing)";
    case ValueState::NotApplicable: return "\t(not applicable)";
    default: return "";
  }
}

class Output {
 public:
  ~Output() { flush(); }
  void line(const std::string& text, const char* suffix = "") {
    buffer_ += text;
    buffer_ += suffix;
    buffer_ += '\n';
    if (buffer_.size() >= kFlushBytes) flush();
  }
  void flush() {
    std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kFlushBytes = 1 << 16;
  std::string buffer_;
};

int fail(const Text& message) {
  std::fflush(stdout);
  std::cerr << "zpdb dump: " << toUtf8(message) << "\n";
  return kExitError;
}

// The run of slots to print, checked against the `held` elements of the
// file without overflow: it must lie inside the file, except that an empty
// file dumped from its start prints nothing.
bool slotRun(const DumpArgs& args, long long held, const char* element, long long& count, std::string& error) {
  if (args.from < 1) {
    error = "--from must be 1 or more";
    return false;
  }
  if (args.count && *args.count < 0) {
    error = "--count must be 0 or more";
    return false;
  }
  const long long left = held >= args.from ? held - args.from + 1 : 0;  // elements from --from on
  count = args.count ? *args.count : left;
  const bool emptyFromStart = held == 0 && args.from == 1 && !args.count;
  const bool startsPast = args.from > held && !(args.count && *args.count == 0 && args.from - 1 == held);
  if ((startsPast && !emptyFromStart) || count > left) {
    const long long past = startsPast ? args.from : held + 1;
    error = fmt::format("{} {} is past the last {} of {} ({} in the file)", element, past, element, args.file, held);
    return false;
  }
  return true;
}

int dumpPointers(const DumpArgs& args, TZpWorkspace& workspace) {
  const Text path = fromUtf8(args.file);
  const std::int64_t bytes = fileSize(toFsPath(path));
  if (bytes < 0) return fail(fromUtf8(fmt::format("cannot open pointer file {}", args.file)));
  if (bytes % kPointerEntryBytes != 0)
    return fail(fromUtf8(fmt::format("{} ends inside an entry: {} bytes is not a whole number of {}-byte entries",
                                     args.file, bytes, kPointerEntryBytes)));
  long long count = 0;
  std::string error;
  if (!slotRun(args, bytes / kPointerEntryBytes, "entry", count, error)) return fail(fromUtf8(error));
  TZpEntity* entity = workspace.getRootEntity();
  entity->setPointerFileName(path);
  Output out;
  for (long long done = 0; done < count; ++done) {
    const int entry = entity->getOneSlot(args.from + done);
    if (entry < 0 && !entity->getLastError().empty()) return fail(entity->getLastError());
    out.line(std::to_string(entry));
  }
  return kExitOk;
}

// The element width: the format's own for the fixed formats (a --width there
// must name it), else --width inside the format's bounds.
bool elementWidth(const DumpArgs& args, int format, int& width, std::string& error) {
  const int natural = naturalWidth(format);
  if (natural > 0) {
    width = natural;
    if (!args.width || *args.width == natural) return true;
    error = fmt::format("--width does not apply to {} files (their elements are {} bits)", args.format, natural);
    return false;
  }
  const int most = format == dsBin || format == dsPck ? kMaxPackedWidth : kMaxTextWidth;
  if (!args.width) {
    error = fmt::format("--width is needed for {} files", args.format);
    return false;
  }
  if (*args.width < 1 || *args.width > most) {
    error = fmt::format("--width must be 1 to {} for {} files, not {}", most, args.format, *args.width);
    return false;
  }
  width = *args.width;
  return true;
}

int dumpData(const DumpArgs& args, int format, TZpWorkspace& workspace) {
  auto owned = std::make_unique<TZpVariable>(workspace.getRootEntity());
  TZpVariable* v = workspace.getRootEntity()->addVariable(std::move(owned));
  v->setName(fromUtf8(std::filesystem::path(args.file).filename().string()));
  const bool textFormat = format == dsChr || format == dsUtf8 || format == dsUni;
  std::string type = args.type;
  if (type.empty()) type = textFormat ? "STRING" : "INTEGER";
  if (type != "INTEGER" && type != "REAL" && type != "STRING")
    return fail(fromUtf8(fmt::format("--type must be INTEGER, REAL or STRING, not {}", type)));
  if (type == "STRING" && !textFormat) return fail(fromUtf8(fmt::format("{} files hold numbers", args.format)));
  const bool text = type == "STRING";
  // Numbers are read from digit text ("CHR") only: a numeric type over UTF-8
  // or UTF-16 text is refused before the file or the run is looked at.
  if ((format == dsUni || format == dsUtf8) && type != "STRING")
    return fail(fromUtf8(fmt::format("{} files hold texts", args.format)));
  int width = 0;
  std::string error;
  if (!elementWidth(args, format, width, error)) return fail(fromUtf8(error));
  v->setVarType(fromUtf8(type));
  v->setDataSetType(fromUtf8(args.format));
  v->setVarDecimals(type == "REAL" ? args.decimals : 0);
  v->setStorageWidth(width);
  v->setExternSize(width);
  v->setDataFileName(fromUtf8(args.file));
  if (!v->openVar()) return fail(v->getLastError());

  const std::int64_t bytes = fileSize(toFsPath(v->getDataFileName()));
  long long count = 0;
  if (!slotRun(args, elementsHeld(bytes, format, width), "slot", count, error)) return fail(fromUtf8(error));
  ColumnReader reader(*v);
  const auto chunk = static_cast<std::size_t>(std::min(kChunkValues, std::max(count, 1LL)));
  std::vector<ValueState> states(chunk);
  std::vector<double> numbers(text ? 0 : chunk);
  std::vector<Text> texts(text ? chunk : 0);
  Output out;
  for (long long done = 0; done < count;) {  // slots from + done ..: inside the file, so no overflow
    const long long first = args.from + done;
    const auto n = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(chunk), count - done));
    const bool ok = text ? reader.readText(first, n, texts.data(), states.data())
                         : reader.read(first, n, numbers.data(), states.data());
    if (!ok) return fail(reader.lastError());
    for (std::size_t i = 0; i < n; ++i)
      out.line(text ? toUtf8(texts[i]) : toUtf8(ToString(numbers[i])), stateSuffix(states[i]));
    done += static_cast<long long>(n);
  }
  return kExitOk;
}

int runDump(const DumpArgs& args) {
  InitializeStructures();
  struct Shutdown {
    ~Shutdown() { CloseSystemCoreRegistry(); }
  } shutdown;
  TZpWorkspace workspace;
  auto root = workspace.newEntity();
  root->setName(u"DUMP");
  workspace.setRootEntity(std::move(root));
  // Only a regular file is read: a directory or a FIFO is named in the error.
  std::error_code ec;
  const auto status = std::filesystem::status(args.file, ec);
  if (ec || !std::filesystem::exists(status))
    return fail(fromUtf8(fmt::format("{}: no such file", args.file)));
  if (!std::filesystem::is_regular_file(status))
    return fail(fromUtf8(fmt::format("{}: not a regular file", args.file)));
  // Arguments out of bounds are refused whatever the format uses.
  if (args.decimals < 0 || args.decimals > kMaxDecimals)
    return fail(fromUtf8(fmt::format("--decimals must be 0 to {}, not {}", kMaxDecimals, args.decimals)));
  if (args.format == "PTR") return dumpPointers(args, workspace);
  const int format = TypeTableIndexOf(_QorDataSetTypes, fromUtf8(args.format));
  return dumpData(args, format, workspace);
}

}  // namespace

void registerDump(CLI::App& app, int& status) {
  auto args = std::make_shared<DumpArgs>();
  CLI::App* dump = app.add_subcommand(
      "dump", "Print the values of a variable data file or the entries of a pointer file, one per line");
  dump->add_option("file", args->file, "data file or pointer file")->required();
  dump->add_option("--format", args->format, "storage format of the file")
      ->required()
      ->check(CLI::IsMember({"BIN", "PCK", "CHR", "UTF8", "UNI", "LNG", "SNG", "INT", "DBL", "PTR"}));
  dump->add_option("--width", args->width,
                   "bits per packed element (1-32), characters per text element (1-1023); "
                   "LNG, SNG, INT, DBL have their own width and refuse another");
  dump->add_option("--type", args->type, "INTEGER, REAL or STRING (default: STRING for text formats, else INTEGER)");
  dump->add_option("--decimals", args->decimals, "decimals of a REAL stored as packed digits or digit text (0-15)");
  dump->add_option("--from", args->from, "first slot (or pointer entry), counted from 1");
  dump->add_option("--count", args->count,
                   "number of values (default: to the end of the file; packed files end with zero padding)");
  dump->footer(
      "Values that are not valid are followed by a tab and (missing) or (not applicable). "
      "Errors are one line on stderr and exit status 1.");
  dump->callback([args, &status] { status = runDump(*args); });
}

}  // namespace zpdb::cli
