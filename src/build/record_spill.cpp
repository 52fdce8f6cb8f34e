// Records of a loader source kept on disk (see the header).
#include "record_spill.hpp"

#include <cstring>

#include "zpdb/platform/paths.hpp"

namespace zpdb::build {

namespace {

// The buffer goes to the file once it holds 1 MiB.
constexpr std::size_t kFlushBytes = std::size_t{1} << 20;
// A run longer than this is cut into runs of the same key (their order kept).
constexpr std::size_t kLongestRun = std::size_t{1} << 30;

// One flag byte per field and record: the loader field's three answers and whether valueSet held.
enum : unsigned char { kMissing = 1, kNotApplicable = 2, kBlank = 4, kValueSet = 8 };

// A loader field as it was when its record was kept: the tests answer what
// the loader's field answered then.
class KeptField final : public TGenericField {
 public:
  // Its flags, numbers and text are filled by nextRecord before the record is loaded.
  explicit KeptField(TDataImport* owner) : TGenericField(owner) {}
  bool isMissing() override { return (flags & kMissing) != 0; }
  bool isNotApplicable() override { return (flags & kNotApplicable) != 0; }
  bool isBlank() override { return (flags & kBlank) != 0; }
  Text getGroup() override { return group; }
  unsigned char flags = 0;
  Text group;
};

// The bytes are written in the host's layout; only this spill reads them back.
template <class T>
void put(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// False, with `at` unchanged, when fewer than sizeof value bytes remain.
template <class T>
bool take(std::string_view in, std::size_t& at, T& value) {
  if (in.size() - at < sizeof value) return false;
  std::memcpy(&value, in.data() + at, sizeof value);
  at += sizeof value;
  return true;
}

}  // namespace

// The remove's error code is ignored: the file is only left behind when removing it fails.
RecordSpill::~RecordSpill() {
  if (!file_) return;
  file_.close();
  std::error_code ec;
  currentFileSystem().remove(path_, ec);
}

bool RecordSpill::open(const std::filesystem::path& file, const std::vector<TGenericField*>& fields, Text& error) {
  path_ = file;
  std::error_code ec;
  if (currentFileSystem().exists(file)) currentFileSystem().remove(file, ec);  // left by a build that was killed
  file_ = File::open(file, OpenMode::CreateNew);
  if (!file_) {
    error = fromFsPath(file) + u": " + file_.errorText();
    return false;
  }
  for (TGenericField* source : fields) {
    if (source == nullptr || keptField(source) != nullptr) continue;
    auto field = std::make_unique<KeptField>(&kept_);
    field->name = source->name;
    field->label = source->label;
    field->type = source->type;
    field->size = source->size;
    field->start = source->start;
    field->decimals = source->decimals;
    field->hasDecimalPoint = source->hasDecimalPoint;
    field->missing = source->missing;
    field->notApplicable = source->notApplicable;
    field->valueLabels = source->valueLabels;
    field->group = source->getGroup();
    sources_.push_back(source);
    standIns_.push_back(kept_.addField(std::move(field)));
  }
  return true;
}

// A linear search over the fields given to open.
TGenericField* RecordSpill::keptField(const TGenericField* loaderField) const {
  for (std::size_t i = 0; i < sources_.size(); ++i)
    if (sources_[i] == loaderField) return standIns_[i];
  return nullptr;
}

// A record is its int64 number, then per field its flags, realValue, intValue, a uint32 length in
// char16_t units and the text's bytes.
bool RecordSpill::append(long long record, bool startRun, Text& error) {
  const std::size_t before = buffer_.size();
  put(buffer_, static_cast<std::int64_t>(record));
  for (TGenericField* f : sources_) {
    unsigned char flags = 0;
    if (f->isMissing()) flags |= kMissing;
    if (f->isNotApplicable()) flags |= kNotApplicable;
    if (f->isBlank()) flags |= kBlank;
    if (f->valueSet) flags |= kValueSet;
    put(buffer_, flags);
    put(buffer_, f->realValue);
    put(buffer_, f->intValue);
    put(buffer_, static_cast<std::uint32_t>(f->text.size()));
    buffer_.append(reinterpret_cast<const char*>(f->text.data()), f->text.size() * sizeof(char16_t));
  }
  const std::size_t bytes = buffer_.size() - before;
  // A run starts on request, with the first record, or when this record would take it past 1 GiB,
  // which keeps Run::bytes within uint32. Its offset is the bytes already in the file plus the
  // record's place in the buffer.
  if (startRun || runs_.empty() || runs_.back().bytes + bytes > kLongestRun)
    runs_.push_back({written_ + before, 0});
  runs_.back().bytes += static_cast<std::uint32_t>(bytes);
  return buffer_.size() < kFlushBytes || flush(error);
}

bool RecordSpill::flush(Text& error) {
  if (buffer_.empty()) return true;
  if (!file_.write(buffer_)) {
    error = fromFsPath(path_) + u": " + file_.errorText();
    return false;
  }
  written_ += buffer_.size();
  buffer_.clear();
  return true;
}

bool RecordSpill::finish(Text& error) {
  if (!flush(error)) return false;
  // Swapping with an empty string gives the buffer's memory back, which clear() would keep.
  std::string().swap(buffer_);
  return true;
}

// The whole run is read into run_; a short read with no file error means the file shrank after it
// was written.
bool RecordSpill::readRun(std::size_t index, Text& error) {
  const Run& run = runs_[index];
  run_.resize(run.bytes);
  at_ = 0;
  if (file_.readAt(run.offset, run_.data(), run.bytes) == run.bytes) return true;
  error = fromFsPath(path_) + u": " +
          (file_.error() ? file_.errorText() : Text(u"the file of the records kept for sorting became shorter"));
  return false;
}

// Fields are read in the order of open, the order append wrote them. False once fewer than 8 bytes
// remain, or when a record is cut short.
bool RecordSpill::nextRecord(long long& record) {
  const std::string_view in = run_;
  std::int64_t number = 0;
  if (!take(in, at_, number)) return false;
  record = number;
  for (TGenericField* f : standIns_) {
    auto& kept = static_cast<KeptField&>(*f);
    std::uint32_t length = 0;
    if (!take(in, at_, kept.flags) || !take(in, at_, kept.realValue) || !take(in, at_, kept.intValue) ||
        !take(in, at_, length) || (in.size() - at_) / sizeof(char16_t) < length)
      return false;
    // valueSet is restored from its flag, as the loader field had it when kept.
    kept.valueSet = (kept.flags & kValueSet) != 0;
    kept.text.resize(length);
    std::memcpy(kept.text.data(), in.data() + at_, length * sizeof(char16_t));
    at_ += length * sizeof(char16_t);
  }
  return true;
}

}  // namespace zpdb::build
