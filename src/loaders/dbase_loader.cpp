// The "DBASE" loader (see the header). shapelib reads the table through hooks
// that go through the library's file seam, read-only.
#include "loaders/dbase_loader.hpp"

#include <shapefil.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "builtin.hpp"
#include "loaders/buffered_file.hpp"
#include "loaders/classified_field.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"

namespace zpdb {

namespace {

// dBASE table layout: a 32-byte header, 32-byte field descriptors ended by 0x0D, then the records.
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kDescriptorBytes = 32;
constexpr unsigned char kHeaderTerminator = 0x0D;
constexpr std::size_t kDescriptorNameBytes = 11;
// A descriptor's name fills its first 11 bytes, so the type letter sits at offset 11. The width is
// the single unsigned byte at offset 16, so a field is 1 to 255 bytes wide.
constexpr std::size_t kDescriptorTypeOffset = 11;
constexpr std::size_t kDescriptorWidthOffset = 16;
// The first byte of every record is its deletion flag. loadFrom decodes records flagged blank,
// skips those flagged '*' without a message, and reports any other byte as a bad record.
constexpr char kRecordValid = ' ';
constexpr char kRecordDeleted = '*';
// Date fields hold YYYYMMDD.
constexpr int kDateWidth = 8;

// Version bytes of dBASE III/IV and the FoxPro/FoxBase tables that share their layout.
constexpr std::array<unsigned char, 11> kVersionBytes = {0x02, 0x03, 0x30, 0x31, 0x32, 0x43,
                                                         0x63, 0x83, 0x8B, 0xCB, 0xF5};
// headerProblem accepts only these native type letters. A descriptor with any other letter makes
// openTable refuse the file before shapelib is asked to open it.
constexpr std::string_view kKnownTypes = "CNFLDM";

// ---- shapelib hooks over the file seam ----

struct HookFile {
  // Each SAFile handed to shapelib is really a HookFile, which buffers the backend's reads.
  // hookOpen creates it and hookClose deletes it.
  explicit HookFile(std::unique_ptr<FileBackend> backend) : file(std::move(backend)) {}
  BufferedFile file;
};

// The only SAFile values that reach the hooks are those hookOpen made, so this cast gets back the
// HookFile it released.
HookFile* hookFile(SAFile file) { return reinterpret_cast<HookFile*>(file); }

// Any access mode containing 'w', 'a' or '+' gets null, so shapelib can open the table only for
// reading. Table::open passes "rb", which is allowed.
SAFile hookOpen(const char* name, const char* access) {
  // The loader only reads.
  if (std::strpbrk(access, "wa+") != nullptr) return nullptr;
  // No exception may cross shapelib's C frames.
  try {
    std::error_code ec;
    auto backend = currentFileSystem().open(toFsPath(fromUtf8(name)), OpenMode::Read, ec);
    if (!backend) return nullptr;
    // release() hands ownership to the shapelib handle. hookClose takes it back when DBFClose
    // runs.
    return reinterpret_cast<SAFile>(std::make_unique<HookFile>(std::move(backend)).release());
  } catch (const std::exception&) {
    return nullptr;
  }
}

SAOffset hookRead(void* buffer, SAOffset size, SAOffset count, SAFile file) {
  // A zero item size would divide by zero below, so it reports no items read.
  if (size == 0) return 0;
  std::error_code ec;
  const std::size_t bytes = hookFile(file)->file.read(buffer, size * count, ec);
  // Returns whole items, as fread does: asking for 10 items of 4 bytes when only 38 bytes remain
  // gives 9. The error code is not passed on, so shapelib sees only the short count.
  return bytes / size;
}

SAOffset hookWrite(void*, SAOffset, SAOffset, SAFile) { return 0; }

// SEEK_SET keeps base 0, SEEK_CUR starts from the buffered position, and SEEK_END starts from the
// file size.
SAOffset hookSeek(SAFile file, SAOffset offset, int whence) {
  BufferedFile& buffered = hookFile(file)->file;
  std::error_code ec;
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<std::int64_t>(buffered.tell());
  if (whence == SEEK_END) base = buffered.size(ec);
  // The offset goes through long so that a negative value stored in the unsigned SAOffset comes
  // back negative. For example, SEEK_END with -1 on a 100-byte file targets byte 99.
  const std::int64_t target = base + static_cast<std::int64_t>(static_cast<long>(offset));
  // A failed size query, or a target before the file's start, gives -1 and leaves the position
  // unchanged.
  if (ec || target < 0) return static_cast<SAOffset>(-1);
  buffered.seek(static_cast<std::uint64_t>(target));
  return 0;
}

SAOffset hookTell(SAFile file) { return static_cast<SAOffset>(hookFile(file)->file.tell()); }
// Nothing is ever written, so there is nothing to flush.
int hookFlush(SAFile) { return 0; }

int hookClose(SAFile file) {
  // Ownership is taken back first, so the HookFile is freed even when close fails. The result is 0
  // on success and -1 on failure, as with fclose.
  const std::unique_ptr<HookFile> owned(hookFile(file));
  std::error_code ec;
  return owned->file.close(ec) ? 0 : -1;
}

int hookRemove(const char*) { return -1; }
// shapelib's own messages are replaced by the loader's, which name the record.
void hookError(const char*) {}

// Hooks not replaced here keep the defaults that SASetupDefaultHooks set.
SAHooks readOnlyHooks() {
  SAHooks hooks;
  SASetupDefaultHooks(&hooks);
  hooks.FOpen = hookOpen;
  hooks.FRead = hookRead;
  hooks.FWrite = hookWrite;
  hooks.FSeek = hookSeek;
  hooks.FTell = hookTell;
  hooks.FFlush = hookFlush;
  hooks.FClose = hookClose;
  hooks.Remove = hookRemove;
  hooks.Error = hookError;
  return hooks;
}

// Code pages of the header's language-driver byte.
std::string languageDriverCodePage(int driver) {
  // Several driver bytes share a code page. A byte not listed gives an empty name, which
  // readStructure passes on so that text is guessed per value.
  switch (driver) {
    case 0x01: case 0x09: case 0x0B: case 0x0D: case 0x0F: case 0x11: case 0x15: case 0x18: case 0x19: case 0x1B:
      return "CP437";
    case 0x02: case 0x0A: case 0x0E: case 0x10: case 0x12: case 0x14: case 0x16: case 0x1A: case 0x1D: case 0x25:
    case 0x37:
      return "CP850";
    case 0x03: case 0x57: case 0x58: case 0x59:
      return "CP1252";
    case 0x04: return "MACINTOSH";
    case 0x08: case 0x17: case 0x66: return "CP865";
    case 0x13: case 0x7B: return "CP932";
    case 0x1C: case 0x6C: return "CP863";
    case 0x1F: case 0x22: case 0x23: case 0x40: case 0x64: case 0x87: return "CP852";
    case 0x24: return "CP860";
    case 0x26: case 0x65: return "CP866";
    case 0x4D: case 0x7A: return "CP936";
    case 0x4E: case 0x79: return "CP949";
    case 0x4F: case 0x78: return "CP950";
    case 0x50: case 0x7C: return "CP874";
    case 0x67: return "CP861";
    case 0x6A: case 0x86: return "CP737";
    case 0x6B: case 0x88: return "CP857";
    case 0x96: return "MAC-CYRILLIC";
    case 0x98: return "MACGREEK";
    case 0xC8: return "CP1250";
    case 0xC9: return "CP1251";
    case 0xCA: return "CP1254";
    case 0xCB: return "CP1253";
    case 0xCC: return "CP1257";
    default: return {};
  }
}

// Reads a little-endian 16-bit value: bytes 0x41, 0x01 give 0x0141, which is 321.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Why the file is not a dBASE table; empty when its header and field descriptors hold together.
std::string headerProblem(const std::filesystem::path& path, std::int64_t fileSize) {
  // The header is checked through a separate raw read, so a malformed table is refused with a
  // reason instead of only failing inside shapelib.
  std::error_code ec;
  auto backend = currentFileSystem().open(path, OpenMode::Read, ec);
  if (!backend) return ec.message();
  std::array<unsigned char, kHeaderBytes> header{};
  // The size test comes first, so a file shorter than 32 bytes is refused without reading.
  if (fileSize < static_cast<std::int64_t>(kHeaderBytes) || backend->read(header.data(), header.size(), ec) != header.size())
    return "the file is shorter than a table header";
  if (std::find(kVersionBytes.begin(), kVersionBytes.end(), header[0]) == kVersionBytes.end())
    return "the version byte does not belong to a dBASE III or IV table";
  // Header bytes 8-9 hold the full header length and bytes 10-11 the record length, the flag byte
  // included.
  const std::size_t headerLength = le16(&header[8]);
  const std::size_t recordLength = le16(&header[10]);
  // The smallest valid header is the fixed part, one descriptor and the terminator: 32 + 32 + 1 =
  // 65 bytes. It also cannot be longer than the file.
  if (headerLength < kHeaderBytes + kDescriptorBytes + 1 || static_cast<std::int64_t>(headerLength) > fileSize)
    return "the header length does not fit the file";
  // Holds everything after the fixed 32 bytes: the descriptors, the terminator and any padding up
  // to the header length.
  std::string descriptors(headerLength - kHeaderBytes, '\0');
  if (backend->read(descriptors.data(), descriptors.size(), ec) != descriptors.size()) return "the header cannot be read";
  std::size_t widths = 1;  // the deletion flag
  std::size_t at = 0;
  // Walks whole 32-byte descriptors until it meets the terminator or no full descriptor is left.
  for (; at + kDescriptorBytes <= descriptors.size(); at += kDescriptorBytes) {
    const auto* d = reinterpret_cast<const unsigned char*>(descriptors.data() + at);
    if (d[0] == kHeaderTerminator) break;
    // The first name byte must be printable ASCII, otherwise the slot is not a real descriptor.
    if (d[0] < 0x20 || d[0] > 0x7E) return "a field descriptor has no name";
    const char type = static_cast<char>(d[kDescriptorTypeOffset]);
    if (kKnownTypes.find(type) == std::string_view::npos)
      return std::string("field type '") + (type >= 0x20 && type < 0x7F ? std::string(1, type) : "?") +
             "' is not a dBASE III/IV type";
    if (d[kDescriptorWidthOffset] == 0) return "a field has width 0";
    widths += d[kDescriptorWidthOffset];
  }
  // at == 0 means the terminator came first, so the table has no fields. at past the end means no
  // terminator was met. For example, a header length of 97 leaves 65 bytes: two descriptors end at
  // 64, and byte 64 must be 0x0D.
  if (at == 0 || at >= descriptors.size() || static_cast<unsigned char>(descriptors[at]) != kHeaderTerminator)
    return "the field descriptors are not ended by the header terminator";
  // Fields of widths 10 and 5 need a record length of 1 + 10 + 5 = 16.
  if (widths != recordLength) return "the record length differs from the sum of the field widths";
  return {};
}

}  // namespace

// The open table: the shapelib handle with its hooks.
class TDbaseLoader::Table {
 public:
  explicit Table(DBFHandle handle) : handle_(handle) {}
  // DBFClose reaches hookClose through the hooks. Copying is deleted so that each handle is closed
  // exactly once.
  ~Table() { DBFClose(handle_); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  DBFHandle handle() const { return handle_; }

  static std::unique_ptr<Table> open(const Text& path) {
    SAHooks hooks = readOnlyHooks();
    const DBFHandle handle = DBFOpenLL(toUtf8(path).c_str(), "rb", &hooks);
    return handle == nullptr ? nullptr : std::make_unique<Table>(handle);
  }

 private:
  DBFHandle handle_;
};

// One field of the table as the loader decodes it.
struct TDbaseLoader::Column {
  // Points at the field the loader stored through addField in readStructure.
  ClassifiedField* field = nullptr;
  char type = 'C';
  int offset = 0;  // in the raw record, after the deletion flag
  int width = 0;
};

// The source name starts empty and is set later by the caller.
TDbaseLoader::TDbaseLoader() : TSourceLoader(Text()) {}
TDbaseLoader::~TDbaseLoader() = default;

Text TDbaseLoader::getDataSetId() { return GetFileNameNoExt(dataSourceName); }

Text TDbaseLoader::getCodePage() const { return fromUtf8(decoder_.name()); }

std::unique_ptr<TGenericField> TDbaseLoader::createField(const Text& name, const Text& label, int type) {
  return ClassifiedField::make(this, name, label, type);
}

bool TDbaseLoader::openTable() {
  // Closes any table already open before the file is checked again.
  table_.reset();
  const std::filesystem::path path = toFsPath(dataSourceName);
  std::error_code ec;
  fileSize_ = currentFileSystem().fileSize(path, ec);
  // An empty name also fails; the message then says "no file name", because no error code is set.
  if (ec || dataSourceName.empty()) {
    return fail(MLDBGetMessage("Loaders.open.couldNotOpen", u"Unable to open source file [%1]: [%2]", dataSourceName,
                               fromUtf8(ec ? ec.message() : std::string("no file name"))));
  }
  const std::string problem = headerProblem(path, fileSize_);
  if (!problem.empty()) {
    return fail(MLDBGetMessage("Loaders.Dbase.notDbase", u"File [%1] is not a dBASE table: [%2]", dataSourceName,
                               fromUtf8(problem)));
  }
  table_ = Table::open(dataSourceName);
  if (!table_) {
    return fail(MLDBGetMessage("Loaders.Dbase.notDbase", u"File [%1] is not a dBASE table: [%2]", dataSourceName,
                               u"the table cannot be opened"));
  }
  return true;
}

// Reads only the structure. The table is opened, described and closed again, and loadedSource_
// records which file the dictionary belongs to so openSource can skip a reread.
bool TDbaseLoader::loadDictionary() {
  closeSource();
  clearProblems();
  clearSelectedFields();
  openDataImport();
  columns_.clear();
  loadedSource_.clear();
  if (!openTable()) return false;
  const bool ok = readStructure();
  table_.reset();
  if (ok) loadedSource_ = dataSourceName;
  return ok;
}

bool TDbaseLoader::readStructure() {
  const DBFHandle handle = table_->handle();
  if (forcedCodePage_.empty()) {
    const char* fileCodePage = DBFGetCodePage(handle);
    std::string name = fileCodePage == nullptr ? std::string() : std::string(fileCodePage);
    // shapelib reports the header's language driver as "LDID/" followed by a decimal number. For
    // example, "LDID/87" gives driver 0x57, which maps to CP1252.
    if (name.rfind("LDID/", 0) == 0) name = languageDriverCodePage(std::atoi(name.c_str() + 5));
    // An unknown code page name leaves the per-value guess.
    decoder_.select(name);
  } else if (!decoder_.select(toUtf8(forcedCodePage_))) {
    // A forced code page that the decoder does not know fails the dictionary. A name taken from
    // the file is only tried.
    return fail(MLDBGetMessage("Loaders.codePage.unknown", u"Code page [%1] is not known", forcedCodePage_));
  }
  // The header's count, deleted records included.
  recordCount_ = DBFGetRecordCount(handle);
  const int count = DBFGetFieldCount(handle);
  // Columns are laid end to end after the flag byte. Widths 10 and 8 give offsets 1 and 11.
  int offset = 1;
  for (int i = 0; i < count; ++i) {
    std::array<char, XBASE_FLDNAME_LEN_READ + 1> name{};
    int width = 0;
    int decimals = 0;
    DBFGetFieldInfo(handle, i, name.data(), &width, &decimals);
    Column column;
    column.type = DBFGetNativeFieldType(handle, i);
    column.offset = offset;
    column.width = width;
    offset += width;
    int type = gftString;
    Text labels;
    switch (column.type) {
      case 'N':
        // An N field with decimals becomes real, without them integer. F is always real. L and D
        // become integers, and every other letter (C, M) stays text.
        type = decimals > 0 ? gftReal : gftInteger;
        break;
      case 'F':
        type = gftReal;
        break;
      case 'L':
        type = gftInteger;
        labels = u"0 False\n1 True\n";
        break;
      case 'D':
        type = gftInteger;
        break;
      default:
        break;
    }
    auto field = createField(decoder_.decode(name.data()), Text(), type);
    // A logical is loaded as a single "0" or "1", and a date as its 8 digits, so these sizes need
    // not match the stored width.
    field->size = column.type == 'D' ? kDateWidth : (column.type == 'L' ? 1 : width);
    // start is 1-based and counts the flag byte as position 1, so offset 1 becomes start 2.
    field->start = column.offset + 1;
    if (type == gftReal) field->decimals = ToString(decimals);
    field->valueLabels = labels;
    // createField made a ClassifiedField, so the pointer addField returns can be cast back to one.
    column.field = static_cast<ClassifiedField*>(addField(std::move(field)));
    columns_.push_back(column);
  }
  return true;
}

bool TDbaseLoader::openSource() {
  // Already open: the read position is kept.
  if (table_) return true;
  // Rereads the dictionary when none was read or the source name changed since.
  if (loadedSource_.empty() || loadedSource_ != dataSourceName) {
    if (!loadDictionary()) return false;
  }
  // loadDictionary closes the table it used, so it is opened again for reading records.
  if (!openTable()) return false;
  // Positioned before the first record: moveFirst must run before any values are loaded.
  recordIndex_ = -1;
  eof_ = true;
  return true;
}

bool TDbaseLoader::isSourceOpen() { return table_ != nullptr; }

void TDbaseLoader::closeSource() {
  table_.reset();
  eof_ = true;
  recordIndex_ = -1;
}

int TDbaseLoader::getRecordCount() {
  // Clamped so that a header claiming more than INT_MAX records does not overflow.
  return static_cast<int>(std::min<long long>(recordCount_, std::numeric_limits<int>::max()));
}

std::int64_t TDbaseLoader::getSourceExtent() { return fileSize_; }

void TDbaseLoader::moveFirst() {
  if (!table_) {
    eof_ = true;
    return;
  }
  loadFrom(0);
}

void TDbaseLoader::moveNext() {
  // Does nothing when closed or already at the end.
  if (!table_ || eof_) return;
  loadFrom(recordIndex_ + 1);
}

bool TDbaseLoader::isEof() { return eof_; }

void TDbaseLoader::clearValues() {
  for (Column& column : columns_) column.field->clearValue();
}

void TDbaseLoader::loadFrom(long long index) {
  const DBFHandle handle = table_->handle();
  for (; index < recordCount_; ++index) {
    recordIndex_ = index;
    // The raw record, flag byte first; null when it cannot be read in full.
    const char* record = DBFReadTuple(handle, static_cast<int>(index));
    Text reason;
    if (record == nullptr) {
      reason = MLDBGetMessage("Loaders.Dbase.shortRecord", u"the record is cut short by the end of the file");
    } else if (record[0] == kRecordDeleted) {
      continue;
    } else if (record[0] != kRecordValid) {
      reason = MLDBGetMessage("Loaders.Dbase.badFlag", u"the deletion flag is neither blank nor '*'");
    } else {
      reason = decodeRecord(record);
    }
    // The current record becomes the 1-based physical number, deleted records counted.
    if (reason.empty()) {
      eof_ = false;
      currentRecord = index + 1;
      currentPosition = index + 1;
      return;
    }
    // A bad record is reported by its 1-based number. When reportBadRecord returns false, loading
    // stops and the loader sits at the end.
    if (!reportBadRecord(MLDBGetMessage("Loaders.place.record", u"record [%1]", ToString(index + 1)), reason)) break;
    // Every record after one cut short lies past the end too; a header may claim billions of them.
    if (record == nullptr) break;
  }
  eof_ = true;
  // Clears the fields so no value of the last loaded record stays visible at the end.
  clearValues();
}

Text TDbaseLoader::decodeRecord(const char* record) {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    // Fields that are not selected are neither decoded nor checked.
    if (!wanted(static_cast<int>(i))) continue;
    const Column& column = columns_[i];
    // The column's bytes inside the record, offset past the flag byte.
    std::string_view raw(record + column.offset, static_cast<std::size_t>(column.width));
    // Text is padded with blanks (some writers use NULs); numbers are right-aligned.
    const std::size_t end = raw.find_last_not_of(std::string_view(" \0", 2));
    // A value of only blanks or NULs becomes empty.
    raw = end == std::string_view::npos ? std::string_view() : raw.substr(0, end + 1);
    ClassifiedField& field = *column.field;
    // C, M and any other letter load as decoded text, and are Blank when empty.
    if (column.type != 'N' && column.type != 'F' && column.type != 'L' && column.type != 'D') {
      field.load(decoder_.decode(raw), raw.empty() ? FieldState::Blank : FieldState::Valid);
      continue;
    }
    // Numbers, logicals and dates also lose leading blanks.
    const std::size_t begin = raw.find_first_not_of(' ');
    raw = begin == std::string_view::npos ? std::string_view() : raw.substr(begin);
    const Text text = fromUtf8(raw);
    if (raw.empty()) {
      field.load(text, FieldState::Blank);
      continue;
    }
    // Builds the reason for a bad value. Returning it stops decoding the rest of the fields, and
    // loadFrom reports the whole record.
    auto badValue = [&](std::u16string_view what) {
      return MLDBGetMessage("Loaders.Dbase.badValue", u"field [%1] holds [%2], which is not [%3]", field.name,
                            decoder_.decode(raw), Text(what));
    };
    switch (column.type) {
      case 'N':
      case 'F': {
        // A writer fills a number that does not fit its width with asterisks.
        if (raw.find_first_not_of('*') == std::string_view::npos) {
          field.load(text, FieldState::Missing);
          break;
        }
        double number = 0;
        if (!TryToDouble(raw, number)) return badValue(u"a number");
        field.loadNumber(text, number);
        break;
      }
      case 'L': {
        // Only a one-character value is a logical; anything longer becomes '\0'. strchr finds the
        // terminator for '\0', so the c != '\0' tests keep it from matching.
        const char c = raw.size() == 1 ? raw[0] : '\0';
        // '?' marks a logical with no value, loaded as Blank.
        if (c == '?') {
          field.load({}, FieldState::Blank);
        } else if (std::strchr("TtYy", c) != nullptr && c != '\0') {
          field.loadNumber(u"1", 1);
        } else if (std::strchr("FfNn", c) != nullptr && c != '\0') {
          field.loadNumber(u"0", 0);
        } else {
          return badValue(u"a logical value");
        }
        break;
      }
      default: {  // 'D'
        long long date = 0;
        // A value of only zeros (raw is not empty here) is a blank date.
        if (raw.find_first_not_of('0') == std::string_view::npos) {
          field.load({}, FieldState::Blank);
          break;
        }
        // Exactly eight digits are required, so signs and blanks are rejected before the integer
        // parse.
        const bool digits = raw.size() == kDateWidth && raw.find_first_not_of("0123456789") == std::string_view::npos;
        if (!digits || !TryToInteger(text, date)) return badValue(u"a date YYYYMMDD");
        // 12340607 gives month 6 and day 7, while 12341307 fails on month 13. Only these ranges
        // are checked: month 1-12 and day 1-31.
        const long long month = date / 100 % 100;
        const long long day = date % 100;
        if (month < 1 || month > 12 || day < 1 || day > 31) return badValue(u"a date YYYYMMDD");
        field.loadNumber(text, static_cast<double>(date));
        break;
      }
    }
  }
  return {};
}

std::unique_ptr<TSourceLoader> makeDbaseLoader() { return std::make_unique<TDbaseLoader>(); }

}  // namespace zpdb
