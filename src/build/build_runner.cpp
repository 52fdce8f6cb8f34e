// The build runner: reads a fixed-column source as questionnaires and writes
// their elements in hierarchy order through the load hooks of the entities
// and the store and write operations of the variables.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "field_kernel.hpp"
#include "joined_source.hpp"
#include "key_order.hpp"
#include "line_fields.hpp"
#include "packed_field.hpp"
#include "real_field.hpp"
#include "record_spill.hpp"
#include "source_check.hpp"
#include "source_lines.hpp"
#include "text_field.hpp"
#include "zpdb/build/build.hpp"
#include "zpdb/core/data_import.hpp"
#include "zpdb/core/loader_registry.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/line_ends.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/field_cut.hpp"
#include "zpdb/source/lookup.hpp"
#include "zpdb/source/record.hpp"

namespace zpdb::build {

namespace {

constexpr long long kCheckEvery = 4096;      // lines between progress and cancel checks
constexpr std::size_t kEntriesBeforeReserve = 4096;  // questionnaires read before the table is sized
constexpr std::int64_t kLaneBytes = std::int64_t{4} << 20;  // smallest source built with two threads
constexpr double kLaneShare = 0.7;  // of the variables' cost given to the second thread

bool hasHighBytes(std::string_view s) { return leadingAsciiBytes(s) < s.size(); }

// What a variable's values lost on the way in, counted on the rare paths
// only: values stored as missing though their field held one (a text that is
// no number, a number outside the range), and characters of texts its
// storage cannot hold.
struct ValueLosses {
  long long invalid = 0;
  long long replaced = 0;
};

// Characters of a text that 8-bit (Windows-1252) text cannot hold, each
// written as '?'; a surrogate pair is one character.
long long unheldCharacters(TextView text) {
  long long n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) continue;
    if (c >= 0xDC00 && c <= 0xDFFF && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF) continue;
    if (toAnsi(TextView(&c, 1)) == "?") ++n;
  }
  return n;
}

// Whether a missing value of a numeric variable came from a value its field
// held rather than a missing one: `number` whether the text was one, `x` the
// number then stored (a number equal to the missing code is a missing one).
bool heldValue(const TZpVariable& v, bool number, double x) {
  return !number || std::isnan(x) || v.getRealValue() != v.getMissingCode();
}

bool isMissingState(const TZpVariable& v) { return !v.getIsValid() && !v.getIsNotApplicable(); }

// Whether a value just loaded may have lost something (a missing value, or an
// 8-bit text holding a '?'): only such values are looked into.
bool mayHaveLost(const TZpVariable& v) {
  if (v.getVarTypeIndex() != vtString) return isMissingState(v);
  return v.getTextKind() == tkAnsi && v.getIsValid() && v.getAnsiValue().find('?') != std::string::npos;
}

// Whether the bytes of a UTF-8 line spell `text` (ASCII compared in place).
bool spells(std::string_view bytes, const Text& text) {
  if (leadingAsciiBytes(bytes) < bytes.size()) return fromUtf8(bytes) == text;
  return bytes.size() == text.size() && std::equal(bytes.begin(), bytes.end(), text.begin(), [](char b, char16_t t) {
           return static_cast<unsigned char>(b) == t;
         });
}

// Valid UTF-8 as 8-bit text: the Latin letters directly, anything else
// through the full conversion.
std::string utf8ToAnsi(std::string_view s, ValueLosses& losses) {
  std::string out(s.size(), '\0');  // never longer than the UTF-8 bytes
  const std::size_t n = latinUtf8ToAnsi(s, out.data());
  if (n == std::string_view::npos) {
    const Text text = fromUtf8(s);
    losses.replaced += unheldCharacters(text);
    return toAnsi(text);
  }
  out.resize(n);
  return out;
}

// The lines of one questionnaire (a flat source: the lines of one key).
struct Unit : HeldLines {
  void clear() {
    HeldLines::clear();
    bad = false;
  }
  std::string key;  // key-level codes, then (multi-record) the identification
  bool bad = false;
};

enum class PassResult { Done, OutOfOrder, Failed };

// A planned variable as the fast build writes it: through its kernel when it
// has one, else loaded and flushed the general way.
struct FieldWrite {
  const PlannedVariable* planned = nullptr;
  int start = 0;  // the field's columns, at hand for every value
  int size = 0;
  PackedField* packed = nullptr;  // null: none
  TextField* text = nullptr;      // null: none
  RealField* real = nullptr;      // null: none
  ValueLosses* losses = nullptr;  // of the values that go the general way
};

bool isNumber(std::string_view s) {
  double x = 0.0;
  return parseFieldNumber(s, x);
}

void storeText(TZpVariable& v, std::string_view s, bool utf8, ValueLosses& losses) {
  const bool high = hasHighBytes(s);
  if (!high) utf8 = false;  // plain ASCII reads the same in every encoding
  if (v.getTextKind() == tkUtf16) {
    v.storeStringUnicode(utf8 ? fromUtf8(s) : fromAnsi(s));
  } else if (v.getTextKind() == tkUtf8) {
    v.storeStringChar(utf8 || !high ? std::string(s) : toUtf8(fromAnsi(s)));
  } else {
    v.storeStringChar(utf8 ? utf8ToAnsi(s, losses) : std::string(s));
  }
}

// The field's text in the line, classified and stored as the variable's
// type asks: blank is missing (or not applicable when the field says so),
// the field's missing and not-applicable texts are those classes, numbers
// that do not parse are missing; whole numbers of a REAL variable with
// decimals carry an implied decimal point.
void loadValue(const PlannedVariable& pv, const Line& line, ValueLosses& losses) {
  TZpVariable& v = *pv.variable;
  const TZpSourceField& f = *pv.field;
  std::string_view s = columns(line, f.start, f.size);
  const bool partial = v.getPartialField();
  auto blank = [&] {
    if (f.blankIsNotApplicable)
      v.invalidateNotApp();
    else
      v.invalidateMissing();
  };
  const std::string_view trimmed = trimBlanks(s);
  if (trimmed.empty()) return blank();
  if (!f.notApplicable.empty() && spells(trimmed, f.notApplicable)) return v.invalidateNotApp();
  if (!f.missing.empty() && spells(trimmed, f.missing)) return v.invalidateMissing();
  if (partial) {
    Line inner{s, line.record, line.offset, line.utf8, leadingAsciiBytes(s)};
    countChars(inner);
    s = columns(inner, std::max(1, v.getStart()), v.getExternSize() > 0 ? v.getExternSize() : f.size);
  }
  s = trimBlanks(s);
  const int type = v.getVarTypeIndex();
  if (type == vtString) {
    if (!s.empty() && static_cast<int>(s.size()) < v.getExternSize() && isNumber(s)) {
      std::string padded(static_cast<std::size_t>(v.getExternSize()) - s.size(), ' ');
      padded.append(s);
      return storeText(v, padded, line.utf8, losses);
    }
    return storeText(v, s, line.utf8, losses);
  }
  if (s.empty()) return blank();
  double x = 0.0;
  const bool number = type == vtReal ? parseRealField(s, v.impliedDecimalScale(), x) : parseFieldNumber(s, x);
  if (!number)
    v.invalidateMissing();
  else if (type == vtReal)
    v.storeReal(x);
  else if (type == vtBool)
    v.storeBool(x);
  else
    v.storeInteger(x);
  if (isMissingState(v) && heldValue(v, number, x)) ++losses.invalid;
}

// The trimmed text a variable took its value from in a loader field.
TextView takenText(const TZpVariable& v, const TGenericField& field) {
  if (!v.getPartialField()) return TrimView(field.text);
  return TrimView(cutField(TextView(field.text), v.getStart(), v.getExternSize()));
}

// What a value loaded through the loader contract (loadInputData on `field`)
// lost, found as the fast path finds it: a missing value whose field held one,
// the characters an 8-bit text could not hold. Looked into only when the
// value is missing or its text holds a '?' (called only when mayHaveLost).
void countLoaded(const TZpVariable& v, TGenericField& field, ValueLosses& losses) {
  if (v.getVarTypeIndex() == vtString) {
    losses.replaced += unheldCharacters(takenText(v, field));
    return;
  }
  if (field.isMissing() || field.isBlank()) return;
  const TextView text = takenText(v, field);
  const Text& missing = v.getSourceField()->missing;
  if (text.empty() || (!missing.empty() && text == TrimView(missing))) return;
  double x = 0.0;
  bool number = false;
  if ((field.type == gftInteger || field.type == gftReal) && !v.getPartialField()) {
    number = field.realValue != TGenericField::kAbsentValue;
    x = field.type == gftInteger ? field.intValue : field.realValue;
  } else {
    number = TryToDouble(text, x);
  }
  if (heldValue(v, number, x)) ++losses.invalid;
}

// False, with the variable's last error as `error`.
[[gnu::noinline]] bool writeFailed(const FieldWrite& write, Text& error) {
  const TZpVariable& v = *write.planned->variable;
  error = v.getEntity()->getName() + u": " + v.getName() + u": " + v.getLastError();
  return false;
}

// One value of the fast build, on either thread, the general way: loaded
// (when it has a line) and flushed; false with `error` when the write failed.
// Out of line: the kernels take nearly every value.
[[gnu::noinline]] bool writeFieldGenerally(const FieldWrite& write, const Line* line, Text& error) {
  const PlannedVariable& pv = *write.planned;
  if (line != nullptr) loadValue(pv, *line, *write.losses);
  return pv.variable->flushValue() || writeFailed(write, error);
}

// One value of the fast build, on either thread: through the variable's
// kernel when it takes the value, else the general way. Packed whole numbers
// are kept by their kernel and written a few hundred at a time: what is kept
// goes first when a value goes the general way, and flushKept writes the rest.
inline bool writeField(const FieldWrite& write, const Line* line, Text& error) {
  FieldOutcome fast = FieldOutcome::Declined;
  if (line != nullptr) {
    const std::string_view field = columns(*line, write.start, write.size);
    if (write.packed != nullptr)
      fast = write.packed->add(field);
    else if (write.text != nullptr)
      fast = write.text->write(trimBlanks(field), line->utf8);
    else if (write.real != nullptr)
      fast = write.real->write(trimBlanks(field));
  }
  if (fast == FieldOutcome::Written) return true;
  if (fast == FieldOutcome::Failed || (write.packed != nullptr && !write.packed->flush()))
    return writeFailed(write, error);
  return writeFieldGenerally(write, line, error);
}

// Writes what writeField kept of a variable.
bool flushKept(const FieldWrite& write, Text& error) {
  return write.packed == nullptr || write.packed->flush() || writeFailed(write, error);
}

// The values of `count` elements of one variable in a row, the line of
// element i from `lineAt(i)`.
template <class LineAt>
bool writeRun(const FieldWrite& write, std::size_t count, const LineAt& lineAt, Text& error) {
  for (std::size_t i = 0; i < count; ++i)
    if (!writeField(write, lineAt(i), error)) return false;
  return flushKept(write, error);
}

// A second thread that loads and writes a share of the variables (the lane's
// variables) of every element, while the main thread reads the source, opens
// the elements and writes the other variables. Each variable is written by
// one thread only and in the order of its elements, so the files are the
// same byte for byte as with one thread. The values are handed over in
// batches, each with the lines its values come from and the blocks that hold
// them; at most a few batches wait, so memory stays bounded. A batch holds
// little besides the lines (runs of elements of one entity, and the line of
// each element or of each value), since every byte of it moves from one
// core's cache to the other's; the thread writes a run variable by variable,
// which keeps each variable's write buffer at hand and lets packed numbers
// go together. (The main thread writes its share element by element: written
// in runs from a batch, they took longer, the line's bytes being read once
// per variable rather than once.)
class VariableLane {
 public:
  // By entity, the variables the lane writes, in the order they are added.
  using Writes = std::vector<std::vector<const FieldWrite*>>;

  // `oneLine`: by entity, whether all its variables take the element's own
  // line (one add per element then, instead of one per variable).
  VariableLane(Writes writes, std::vector<char> oneLine)
      : writes_(std::move(writes)),
        oneLine_(std::move(oneLine)),
        files_(currentFileSystem()),
        thread_([this] {
          const ScopedFileSystem scope(files_);  // the thread writes where the build writes
          loop();
        }) {}
  ~VariableLane() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
      queue_.clear();  // nothing more is written: the build has failed or is starting again
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  VariableLane(const VariableLane&) = delete;
  VariableLane& operator=(const VariableLane&) = delete;

  // The blocks of the questionnaire whose elements follow (null: none
  // until the next call); they must stay as they are meanwhile.
  void hold(const std::vector<Block>* blocks) {
    blocks_ = blocks;
    holdBlocks();
  }
  // Starts an element of `entity`: the line of each lane variable follows,
  // one add each, or one add for all when the entity takes one line.
  void startElement(std::size_t entity) {
    auto& runs = filling_.runs;
    if (runs.empty() || runs.back().first != entity) runs.emplace_back(entity, 0);
    ++runs.back().second;
    filling_.values += writes_[entity].size();
  }
  // The line of the element's next lane variable, or of all (null: none).
  void add(const Line* line) {
    std::int32_t index = -1;
    if (line != nullptr) {
      if (line != lastLine_) {
        filling_.lines.push_back(*line);
        lastLine_ = line;
      }
      index = static_cast<std::int32_t>(filling_.lines.size()) - 1;
    }
    filling_.lineOf.push_back(index);
  }
  // Ends the current element; a full batch goes to the thread.
  void endElement() {
    lastLine_ = nullptr;  // a line of the next element may sit at the same address
    if (filling_.values >= kBatchValues) handOver();
  }
  // Hands over the rest and waits until every value is written; false with
  // `error` when one failed (the values after it are not written).
  bool finish(Text& error) {
    handOver();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
    error = error_;
    return !failed_.load();
  }
  bool failed() const { return failed_.load(); }

 private:
  static constexpr std::size_t kBatchValues = 1 << 14;
  // Batches waiting for the thread: enough to ride out a while in which one
  // thread is slower (or not scheduled) without making the other wait.
  static constexpr std::size_t kMostWaiting = 16;
  static constexpr std::size_t kCacheLine = 64;

  // Runs of elements (entity, how many) and, element by element, the line of
  // each lane variable or of all (an index in `lines`, -1: none).
  struct Batch : HeldLines {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    std::vector<std::int32_t> lineOf;
    std::size_t values = 0;
    void clear() {
      HeldLines::clear();
      runs.clear();
      lineOf.clear();
      values = 0;
    }
  };

  void handOver() {
    if (filling_.runs.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kMostWaiting || failed_.load(); });
    queue_.push_back(std::move(filling_));
    filling_ = Batch{};
    if (!spare_.empty()) {
      filling_ = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
    lastLine_ = nullptr;
    holdBlocks();  // the questionnaire's next elements go in the new batch
  }

  void holdBlocks() {
    if (blocks_ != nullptr)
      for (const Block& block : *blocks_) filling_.hold(block);
  }

  void loop() {
    for (;;) {
      Batch batch;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
        if (queue_.empty()) return;
        batch = std::move(queue_.front());
        queue_.pop_front();
      }
      changed_.notify_all();
      // Only this thread sets failed_: it is read once per batch.
      if (!failed_.load()) write(batch);
      batch.clear();
      const std::lock_guard<std::mutex> lock(mutex_);
      spare_.push_back(std::move(batch));
    }
  }

  void write(const Batch& batch) {
    Text error;
    std::size_t first = 0;  // the run's first entry in lineOf
    for (const auto& [entity, elements] : batch.runs) {
      const std::vector<const FieldWrite*>& writes = writes_[entity];
      const bool one = oneLine_[entity] != 0;
      const std::size_t stride = one ? 1 : writes.size();
      for (std::size_t k = 0; k < writes.size(); ++k) {
        const std::int32_t* lineOf = batch.lineOf.data() + first + (one ? 0 : k);
        auto lineAt = [&](std::size_t i) {
          const std::int32_t line = lineOf[i * stride];
          return line >= 0 ? &batch.lines[static_cast<std::size_t>(line)] : nullptr;
        };
        if (!writeRun(*writes[k], elements, lineAt, error)) {
          const std::lock_guard<std::mutex> lock(mutex_);
          error_ = error;
          failed_.store(true);
          return;
        }
      }
      first += elements * stride;
    }
  }

  const Writes writes_;
  const std::vector<char> oneLine_;
  FileSystem& files_;  // the file system of the thread that made the lane
  // The main thread fills a batch for every value: on cache lines of their
  // own, away from what the lane reads.
  alignas(kCacheLine) Batch filling_;
  const Line* lastLine_ = nullptr;
  const std::vector<Block>* blocks_ = nullptr;
  alignas(kCacheLine) std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> queue_;
  std::vector<Batch> spare_;
  bool closing_ = false;
  std::atomic<bool> failed_{false};
  Text error_;
  std::thread thread_;  // last: it starts once the rest is there
};

class Runner {
 public:
  Runner(const BuildPlan& plan, const BuildOptions& options, BuildReport& report)
      : plan_(plan), options_(options), report_(report) {
    if (plan.multiRecord) {
      const TZpRecord* root = plan.provider->getRootRecord();
      for (const TZpRecord* r = root; r != nullptr; r = r->preOrderNext())
        if (!r->name.empty()) records_.push_back(r);
      for (const TZpRecord* r : records_) recordByValue_[toUtf8(r->value)] = r;
      if (plan.provider->getRecordTypeSize() == 1)
        for (std::size_t b = 0; b < recordByByte_.size(); ++b) {
          const char byte = static_cast<char>(b);
          const auto it = recordByValue_.find(trimBlanks(std::string_view(&byte, 1)));
          recordByByte_[b] = it == recordByValue_.end() ? nullptr : it->second;
        }
    }
    if (options.reference && !plan.loaderSource) lineFields_ = std::make_unique<LineFields>();
    findKeySpan();
    if (!plan.multiRecord && !plan.keyLevels.empty()) {
      const PlannedEntity& lowest = plan.entities[static_cast<std::size_t>(plan.keyLevels.back())];
      keyedLeaf_ = std::none_of(lowest.children.begin(), lowest.children.end(), [&](int child) {
        return plan.entities[static_cast<std::size_t>(child)].source == ElementSource::EveryLine;
      });
    }
    makeJoinedReaders();
  }

  ~Runner() {
    // The variables outlive the runner: they must not keep its line fields.
    if (lineFields_)
      for (const PlannedEntity& pe : plan_.entities)
        for (const PlannedVariable& pv : pe.variables) pv.variable->setSourceLoader(nullptr);
    if (loader_ != nullptr) {
      loader_->OnError = nullptr;
      loader_->closeSource();
    }
  }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  void run() {
    if (plan_.loaderSource && !openLoader()) return;
    if (!plan_.loaderSource && !checkTextSource()) return;
    if (!startFiles()) return;
    PassResult result = plan_.loaderSource ? loaderPass() : streamPass();
    if (result == PassResult::OutOfOrder) {
      report_.sorted = false;
      if (!startFiles()) return;
      result = plan_.loaderSource ? loaderSortedPass() : sortedPass();
    }
    if (result == PassResult::Failed) return;
    if (!finishJoined()) return;
    if (!finishFiles()) return;
    if (report_.issueCount > 0 && !options_.skipBad) {
      report_.error = MLDBGetMessage("Build.run.badInput", u"[%1] problems in the source; nothing was built",
                                     ToString(report_.issueCount));
      return;
    }
    const long long accounted = report_.placedRecords + report_.blankRecords + report_.skippedRecords;
    if (accounted != report_.records) {
      report_.error = MLDBGetMessage(
          "Build.run.lostRecords",
          u"[%1] records were read but [%2] placed, [%3] blank and [%4] left out; nothing was built",
          ToString(report_.records), ToString(report_.placedRecords), ToString(report_.blankRecords),
          ToString(report_.skippedRecords));
      return;
    }
    if (!writeLookups()) return;
    report_.ok = true;
  }

 private:
  // ---- files ----

  bool fail(const Text& error) {
    if (report_.error.empty()) report_.error = error;
    return false;
  }

  bool startFiles() {
    lane_.reset();  // a pass given up (out of order) writes nothing more
    report_.records = report_.questionnaires = report_.skipped = report_.issueCount = 0;
    report_.placedRecords = report_.blankRecords = report_.skippedRecords = 0;
    report_.issues.clear();
    haveLeafKey_ = false;
    losses_.assign(plan_.entities.size(), {});
    loaderFields_.assign(plan_.entities.size(), {});
    for (std::size_t e = 0; e < plan_.entities.size(); ++e) {
      losses_[e].assign(plan_.entities[e].variables.size(), {});
      if (loader_ != nullptr)
        for (const PlannedVariable& pv : plan_.entities[e].variables)
          loaderFields_[e].push_back(loader_->fieldByName(pv.field->name));
    }
    open_.assign(plan_.entities.size(), false);
    lookupCodes_.assign(plan_.entities.size(), {});
    currentCodes_.assign(plan_.keyLevels.size(), std::string());
    for (const PlannedEntity& pe : plan_.entities) {
      TZpEntity* e = pe.entity;
      e->initializeEntity();
      if (pe.parent >= 0) {
        if (!e->genInitEntity()) return fail(e->getName() + u": " + e->getLastError());
        e->genWritePtr();
      }
      auto start = [&](TZpVariable* v) {
        if (lineFields_) lineFields_->bind(*v);
        if (!v->saveFileInit()) return fail(v->getName() + u": " + v->getLastError());
        v->setFlushedCount(0);
        v->invalidateNotApp();
        return true;
      };
      if (pe.codeField != nullptr && !start(e->getCodeVariable())) return false;
      for (const PlannedVariable& pv : pe.variables)
        if (!start(pv.variable)) return false;
    }
    writing_ = true;
    if (!startJoined()) return false;
    planWrites();
    startLane();
    return openElement(0, nullptr, nullptr);
  }

  // The fast build of a fixed-column source writes each variable itself,
  // packed whole numbers, doubles and 8-bit texts through their kernels; the
  // reference build and loader sources load every variable and flush the element.
  void planWrites() {
    writes_.clear();
    packedKernels_.clear();
    textKernels_.clear();
    realKernels_.clear();
    if (loader_ != nullptr || lineFields_) return;
    writes_.resize(plan_.entities.size());
    oneLine_.resize(plan_.entities.size());
    for (std::size_t e = 0; e < plan_.entities.size(); ++e) oneLine_[e] = takesOneLine(plan_.entities[e]) ? 1 : 0;
    for (std::size_t e = 0; e < plan_.entities.size(); ++e)
      for (const PlannedVariable& pv : plan_.entities[e].variables) {
        FieldWrite write{&pv, pv.field->start, pv.field->size};
        write.losses = &losses_[e][writes_[e].size()];
        if (auto kernel = PackedField::make(*pv.variable, *pv.field)) {
          write.packed = kernel.get();
          packedKernels_.push_back(std::move(kernel));
        } else if (auto text = TextField::make(*pv.variable, *pv.field)) {
          write.text = text.get();
          textKernels_.push_back(std::move(text));
        } else if (auto real = RealField::make(*pv.variable, *pv.field)) {
          write.real = real.get();
          realKernels_.push_back(std::move(real));
        }
        writes_[e].push_back(write);
      }
  }

  // Two threads when the build may use them and the source is large enough
  // to gain from them. The lane takes about two thirds of each entity's
  // variables by cost (a text costs about three numbers): the main thread
  // also reads the source and opens the elements.
  void startLane() {
    const int threads = options_.threads > 0 ? options_.threads
                                             : (std::thread::hardware_concurrency() >= 2 && sourceBytes() >= kLaneBytes ? 2 : 1);
    if (threads < 2 || writes_.empty()) return;
    onLane_.assign(plan_.entities.size(), {});
    mainWrites_.assign(plan_.entities.size(), {});
    VariableLane::Writes laneWrites(plan_.entities.size());
    bool any = false;
    for (std::size_t e = 0; e < plan_.entities.size(); ++e) {
      const std::vector<PlannedVariable>& variables = plan_.entities[e].variables;
      onLane_[e].assign(variables.size(), 0);
      double all = 0, lane = 0;
      for (std::size_t k = 0; k < variables.size(); ++k) {
        const double cost = variables[k].variable->isStringVariable() ? 3 : 1;
        all += cost;
        if (lane + cost <= kLaneShare * all + 0.5) {
          lane += cost;
          onLane_[e][k] = any = true;
          laneWrites[e].push_back(&writes_[e][k]);
        } else {
          mainWrites_[e].push_back(&writes_[e][k]);
        }
      }
    }
    if (any) lane_ = std::make_unique<VariableLane>(std::move(laneWrites), oneLine_);
  }

  // Whether every variable of the entity takes the element's own line
  // (sourceLine): in a flat source, and for the elements of a record type
  // whose variables are all on that record (or on every record).
  bool takesOneLine(const PlannedEntity& pe) const {
    if (pe.source == ElementSource::JoinedLine) return true;
    if (std::any_of(pe.variables.begin(), pe.variables.end(), [](const PlannedVariable& pv) { return pv.joined >= 0; }))
      return false;  // some take a record of a joined source
    if (!plan_.multiRecord) return true;
    if (pe.source != ElementSource::RecordLine) return false;
    return std::all_of(pe.variables.begin(), pe.variables.end(),
                       [&](const PlannedVariable& pv) { return pv.record == nullptr || pv.record == pe.record; });
  }

  std::int64_t sourceBytes() const { return std::max<std::int64_t>(0, fileSize(toFsPath(plan_.dataFile))); }

  // Waits for the lane's values; false (the build failed) when one failed.
  bool stopLane() {
    if (!lane_) return true;
    Text error;
    const bool ok = lane_->finish(error);
    lane_.reset();
    return ok || fail(error);
  }

  bool finishFiles() {
    if (!stopLane()) return false;
    if (!closeElement(0)) return false;
    Text error;
    for (const std::vector<FieldWrite>& writes : writes_)
      for (const FieldWrite& write : writes)
        if (!flushKept(write, error)) return fail(error);
    for (const PlannedEntity& pe : plan_.entities) {
      TZpEntity* e = pe.entity;
      if (pe.parent >= 0 && !e->genCloseEntity()) return fail(e->getName() + u": " + e->getLastError());
      auto commit = [&](TZpVariable* v) {
        const bool ok = v->saveFileCommit();
        v->closeVarFile();
        return ok || fail(v->getName() + u": " + v->getLastError());
      };
      if (pe.codeField != nullptr && !commit(e->getCodeVariable())) return false;
      for (const PlannedVariable& pv : pe.variables)
        if (!commit(pv.variable)) return false;
    }
    for (const PlannedEntity& pe : plan_.entities)
      report_.entities.push_back({pe.entity->getName(), pe.parent < 0 ? 1 : pe.entity->getElementCount()});
    for (std::size_t e = 0; e < plan_.entities.size(); ++e) {
      const PlannedEntity& pe = plan_.entities[e];
      auto count = [&](TZpVariable* v, const ValueLosses& lost) {
        report_.variables.push_back({v->getEntity()->getName(), v->getName(), v->getDataSetType(), v->getStorageWidth(),
                                     v->getValidCount(), v->getMissingCount(), v->getNotApplicableCount(),
                                     lost.invalid, lost.replaced});
      };
      if (pe.codeField != nullptr) count(pe.entity->getCodeVariable(), {});
      for (std::size_t k = 0; k < pe.variables.size(); ++k) {
        ValueLosses lost = losses_[e][k];
        if (!writes_.empty()) {
          const FieldWrite& write = writes_[e][k];
          lost.invalid += write.packed != nullptr ? write.packed->invalid() : 0;
          lost.invalid += write.real != nullptr ? write.real->invalid() : 0;
        }
        count(pe.variables[k].variable, lost);
      }
    }
    return true;
  }

  // ---- lookups ----

  // The compound code of the open element of key level `index`: the codes of
  // the key levels from the top down to it.
  Text compoundCode(int index) const {
    std::string code;
    for (std::size_t k = 0; k < plan_.keyLevels.size(); ++k) {
      code += currentCodes_[k];
      if (plan_.keyLevels[k] == index) break;
    }
    return Text(code.begin(), code.end());  // codes are ASCII (appendCode)
  }

  // Every lookup variable from its table, by the codes of its entity's
  // elements in slot order. Codes without an entry are stored as missing and
  // counted; unless skipBad says so, they fail the build.
  bool writeLookups() {
    long long unmatched = 0;
    Text where;
    for (std::size_t e = 0; e < plan_.entities.size(); ++e) {
      const PlannedEntity& pe = plan_.entities[e];
      for (const PlannedLookup& pl : pe.lookups) {
        TZpVariable* v = pl.variable;
        const Text name = pe.entity->getName() + u"." + v->getName();
        if (!pl.lookup->generate(v, lookupCodes_[e]))
          return fail(MLDBGetMessage("Build.lookup.failed", u"[%1] from lookup [%2]: [%3]", name,
                                     pl.lookup->getIdent(), pl.lookup->getErrorText()));
        LookupCount count{pe.entity->getName(), v->getName(), pl.lookup->getIdent(),
                          static_cast<long long>(lookupCodes_[e].size()), 0, {}};
        for (const Text& code : lookupCodes_[e]) {
          if (pl.lookup->findValue(code) != nullptr) continue;
          if (count.unmatchedCodes.size() < kMaxListedCodes) count.unmatchedCodes.push_back(code);
          ++count.unmatched;
        }
        if (count.unmatched > 0 && where.empty()) where = name + u" (" + pl.lookup->getIdent() + u")";
        unmatched += count.unmatched;
        report_.variables.push_back({pe.entity->getName(), v->getName(), v->getDataSetType(), v->getStorageWidth(),
                                     v->getValidCount(), v->getMissingCount(), v->getNotApplicableCount(), 0, 0});
        report_.lookups.push_back(std::move(count));
      }
    }
    if (unmatched == 0 || options_.skipBad) return true;
    return fail(MLDBGetMessage("Build.lookup.unmatched",
                               u"[%1] element codes have no entry in their lookup table, first in [%2]; nothing was "
                               u"built. Add the codes to the table, or build with --skip-bad to store them as missing",
                               ToString(unmatched), where));
  }

  // ---- joined sources ----

  void makeJoinedReaders() {
    for (std::size_t j = 0; j < plan_.joined.size(); ++j) {
      std::vector<int> widths;
      for (std::size_t k = 0; k < plan_.joined[j].keys.size(); ++k)
        widths.push_back(plan_.entities[static_cast<std::size_t>(plan_.keyLevels[k])].codeField->size);
      JoinedReader::Events events;
      events.badLine = [this, j](const Line& line, const Text& reason) {
        issue(line.record, reason, 0, joinedName(j));
      };
      events.leave = [this, j](const JoinedReader::Run& run) { leaveRun(j, run); };
      joinedReaders_.push_back(std::make_unique<JoinedReader>(plan_.joined[j], std::move(widths), std::move(events)));
    }
  }

  Text joinedName(std::size_t j) const { return GetFileName(plan_.joined[j].dataFile); }

  bool startJoined() {
    joinedRow_.assign(plan_.joined.size(), nullptr);
    joinedCodes_.assign(plan_.joined.size(), std::string());
    for (std::size_t j = 0; j < joinedReaders_.size(); ++j) {
      Text error;
      if (!joinedReaders_[j]->start(options_.cancel, error)) {
        if (options_.cancel != nullptr && options_.cancel->load()) report_.cancelled = true;
        return fail(plan_.joined[j].dataFile + u": " + error);
      }
    }
    return true;
  }

  // The run of joined source j with the codes `codes` (null: none); false
  // (the build failed) when its file cannot be read.
  bool matchJoined(std::size_t j, std::string_view codes, JoinedReader::Run*& run) {
    bool ok = true;
    Text error;
    run = joinedReaders_[j]->match(codes, ok, error);
    return ok || fail(plan_.joined[j].dataFile + u": " + error);
  }

  // Before an element of key level k opens: the record of each source with
  // one record per element of that level, or a problem when it has none.
  bool joinRecords(std::size_t k, std::string_view codes, const Line& first) {
    for (std::size_t j = 0; j < plan_.joined.size(); ++j) {
      const JoinedSource& js = plan_.joined[j];
      if (js.elements || js.keys.size() != k + 1) continue;
      JoinedReader::Run* run = nullptr;
      if (!matchJoined(j, codes, run)) return false;
      joinedRow_[j] = run != nullptr && !run->bad ? &run->lines.front() : nullptr;
      joinedCodes_[j].assign(codes);
      if (run != nullptr) {
        run->placed = true;
        if (lane_) lane_->hold(&run->blocks);  // the lane may read the record after the next one is read
        continue;
      }
      noJoinedRecord(j, codes, first);
    }
    return true;
  }

  // After an element of key level k opened: the records of each source whose
  // records are elements under it, each an element.
  bool writeJoinedElements(std::size_t k, std::string_view codes) {
    for (std::size_t j = 0; j < plan_.joined.size(); ++j) {
      const JoinedSource& js = plan_.joined[j];
      if (!js.elements || js.keys.size() != k + 1) continue;
      JoinedReader::Run* run = nullptr;
      if (!matchJoined(j, codes, run)) return false;
      if (run == nullptr || run->placed || run->bad) continue;
      run->placed = true;
      if (lane_) lane_->hold(&run->blocks);
      for (const Line& line : run->lines)
        if (!openElement(js.entity, &line, nullptr)) return false;
    }
    if (lane_) lane_->hold(unit_ != nullptr ? &unit_->blocks : nullptr);
    return true;
  }

  // The records of every joined source that belong to a questionnaire left
  // out, or not written because the build fails, are passed over with it. A
  // `good` one (not written only because the build fails) still owes each
  // element of its codes its record.
  void passOverJoined(const Unit& unit, bool good) {
    for (std::size_t j = 0; j < plan_.joined.size(); ++j) {
      std::size_t width = 0;
      for (int w : joinedReaders_[j]->widths()) width += static_cast<std::size_t>(w);
      if (unit.key.size() < width) continue;
      const std::string_view codes = std::string_view(unit.key).substr(0, width);
      JoinedReader::Run* run = nullptr;
      if (!matchJoined(j, codes, run)) return;
      if (run != nullptr) run->passed = true;
      if (run == nullptr && good && !plan_.joined[j].elements && codes != joinedCodes_[j])
        noJoinedRecord(j, codes, unit.lines.front());
      if (good) joinedCodes_[j].assign(codes);
    }
  }

  void noJoinedRecord(std::size_t j, std::string_view codes, const Line& first) {
    const JoinedSource& js = plan_.joined[j];
    const PlannedEntity& pe = plan_.entities[static_cast<std::size_t>(plan_.keyLevels[js.keys.size() - 1])];
    issue(first.record, MLDBGetMessage("Build.join.noRecord", u"[%1] with codes [%2] has no record in source [%3] ([%4])",
                                       pe.entity->getName(), codesText(codes, joinedReaders_[j]->widths()),
                                       js.provider->getDataProviderId(), joinedName(j)));
  }

  // A run of joined source j the reader moves past: its records placed, left
  // out with their element, or (none of these) without an element to go to.
  void leaveRun(std::size_t j, const JoinedReader::Run& run) {
    const JoinedSource& js = plan_.joined[j];
    const auto lines = static_cast<long long>(run.lines.size());
    long long left = lines;
    if (run.bad) {
      // reported as each line was read
    } else if (run.placed && js.elements) {
      left = 0;
    } else if (run.placed) {
      left = lines - 1;
      for (std::size_t i = 1; i < run.lines.size(); ++i)
        issue(run.lines[i].record,
              MLDBGetMessage("Build.join.twice",
                             u"Codes [%1] are given twice in source [%2]: at record [%3] and at record [%4]",
                             codesText(run.key, joinedReaders_[j]->widths()), js.provider->getDataProviderId(),
                             ToString(run.lines.front().record), ToString(run.lines[i].record)),
              run.lines.front().record, joinedName(j));
    } else if (!run.passed) {
      const int level = plan_.keyLevels[js.keys.size() - 1];
      for (const Line& line : run.lines)
        issue(line.record, MLDBGetMessage("Build.join.orphan",
                                          u"Record of source [%1] with codes [%2] has no [%3] with those codes to go to",
                                          js.provider->getDataProviderId(),
                                          codesText(run.key, joinedReaders_[j]->widths()),
                                          plan_.entities[static_cast<std::size_t>(level)].entity->getName()),
              0, joinedName(j));
    }
    report_.placedRecords += lines - left;
    if (options_.skipBad) report_.skippedRecords += left;
  }

  // At the end of a pass: every joined record not yet met is left (and
  // reported when it has no element), and the records read are counted.
  bool finishJoined() {
    for (std::size_t j = 0; j < joinedReaders_.size(); ++j) {
      Text error;
      if (!joinedReaders_[j]->finish(error)) return fail(plan_.joined[j].dataFile + u": " + error);
      report_.records += joinedReaders_[j]->records();
      report_.blankRecords += joinedReaders_[j]->blankRecords();
    }
    return true;
  }

  // ---- issues ----

  // A flat source whose lowest entity has a code holds one line per element
  // of it: a line with the codes of the line placed before it (in writing
  // order) would add nothing, its values lost. It is a problem (left out
  // with --skip-bad). True for such a line.
  bool repeatsLeafCodes(const std::string& key, long long record) {
    if (!keyedLeaf_) return false;
    if (haveLeafKey_ && key == leafKey_) {
      const PlannedEntity& lowest = plan_.entities[static_cast<std::size_t>(plan_.keyLevels.back())];
      issue(record,
            MLDBGetMessage("Build.run.sameCodes",
                           u"Codes already given at record [%1]; each [%2] is one record of the source",
                           ToString(leafRecord_), lowest.entity->getName()),
            leafRecord_);
      if (options_.skipBad) ++report_.skippedRecords;
      return true;
    }
    leafKey_ = key;
    leafRecord_ = record;
    haveLeafKey_ = true;
    return false;
  }

  void issue(long long record, const Text& reason, long long other = 0, const Text& source = {}) {
    ++report_.issueCount;
    if (report_.issues.size() < kMaxListedIssues) report_.issues.push_back({record, other, reason, source});
    if (!options_.skipBad) writing_ = false;  // the build fails: stop writing, keep listing
  }

  // ---- passes ----

  bool checkpoint(const LineFile& file) { return checkpoint(static_cast<std::int64_t>(file.position()), file.size()); }

  bool checkpoint(std::int64_t done, std::int64_t total) {
    if (options_.progress) options_.progress(done, total, passRecords_);
    if (options_.cancel != nullptr && options_.cancel->load()) {
      report_.cancelled = true;
      return fail(MLDBGetMessage("Build.run.cancelled", u"The build was interrupted"));
    }
    return true;
  }

  // A questionnaire's key as a message shows it: its identification (the
  // key-level codes are part of it), else the key-level codes.
  Text shownKey(const std::string& key) const {
    std::size_t levels = 0;
    for (int level : plan_.keyLevels)
      levels += static_cast<std::size_t>(plan_.entities[static_cast<std::size_t>(level)].codeField->size);
    const std::string_view all(key);
    return fromUtf8(trimBlanks(plan_.identification.empty() || levels >= all.size() ? all : all.substr(levels)));
  }

  // The key a line gives: key-level codes and the identification.
  bool lineKey(const Line& line, std::string& key, Text& reason) {
    key.clear();
    for (int level : plan_.keyLevels) {
      const TZpSourceField* f = plan_.entities[static_cast<std::size_t>(level)].codeField;
      const std::string_view raw = columns(line, f->start, f->size);
      if (!appendCode(raw, f->size, key)) {
        reason = MLDBGetMessage("Build.run.badCode", u"Code [%1] of [%2] is not valid", fromUtf8(raw), f->name);
        key.append(static_cast<std::size_t>(f->size), '?');
      }
    }
    for (const TZpSourceField* f : plan_.identification) {
      std::string_view raw = columns(line, f->start, f->size);
      key.append(raw);
      key.append(static_cast<std::size_t>(std::max(0, f->size - static_cast<int>(raw.size()))), ' ');
    }
    return reason.empty();
  }

  // lineKey of the lines of a pass, in order. A line whose key columns hold
  // the same ASCII bytes as the line before has that line's key, which `key`
  // still holds, and its problem (`same` says so): most lines skip building it.
  bool nextLineKey(const Line& line, std::string& key, Text& reason, bool& same) {
    const std::size_t end = keySpanFrom_ + keySpanSize_;
    const std::string_view span =
        keySpanSize_ > 0 && end <= line.asciiBytes ? line.bytes.substr(keySpanFrom_, keySpanSize_) : std::string_view();
    same = !span.empty() && sameText(lastKeySpan_, span);
    if (same) {
      reason = lastKeyReason_;
      return reason.empty();
    }
    const bool good = lineKey(line, key, reason);
    lastKeySpan_.assign(span);  // empty (never equal to a span) when the line has none
    lastKeyReason_ = reason;
    return good;
  }

  // The columns of the key fields (key-level codes and the identification)
  // as one span, counted from 0.
  void findKeySpan() {
    int from = 0, to = 0;
    auto cover = [&](const TZpSourceField* f) {
      if (f == nullptr || f->start < 1 || f->size < 1) return;
      from = from == 0 ? f->start : std::min(from, f->start);
      to = std::max(to, f->start + f->size);
    };
    for (int level : plan_.keyLevels) cover(plan_.entities[static_cast<std::size_t>(level)].codeField);
    for (const TZpSourceField* f : plan_.identification) cover(f);
    keySpanFrom_ = from > 0 ? static_cast<std::size_t>(from - 1) : 0;
    keySpanSize_ = from > 0 ? static_cast<std::size_t>(to - from) : 0;
  }

  // Opens the source for a pass; false (the build failed) when it cannot be read.
  bool openSource(LineFile& file) {
    passRecords_ = 0;
    lastKeySpan_.clear();
    Text error;
    if (!file.open(plan_.dataFile, error)) {
      fail(plan_.dataFile + u": " + error);
      return false;
    }
    return checkpoint(file);
  }

  PassResult streamPass() {
    Text error;
    LineFile file;
    if (!openSource(file)) return PassResult::Failed;
    Unit unit;
    std::string previous;
    bool havePrevious = false;
    Line line;
    std::string key;
    auto flush = [&]() -> PassResult {
      if (unit.lines.empty()) return PassResult::Done;
      if (havePrevious && unit.key < previous) return PassResult::OutOfOrder;
      previous = unit.key;
      havePrevious = true;
      processUnit(unit);
      unit.clear();
      return PassResult::Done;
    };
    while (file.next(line, error)) {
      ++report_.records;
      ++passRecords_;
      if (trimBlanks(line.bytes).empty()) {
        ++report_.blankRecords;
        continue;
      }
      if (report_.records % kCheckEvery == 0 && !checkpoint(file)) return PassResult::Failed;
      Text reason;
      bool same = false;
      const bool good = nextLineKey(line, key, reason, same);
      if (unit.lines.empty() || (!same && key != unit.key)) {
        if (const PassResult r = flush(); r != PassResult::Done) return r;
        unit.key = key;
      }
      if (!good) {
        issue(line.record, reason);
        unit.bad = true;
      }
      unit.add(line, file.block());
    }
    if (!error.empty()) {
      fail(plan_.dataFile + u": " + error);
      return PassResult::Failed;
    }
    return flush();
  }

  struct Entry {
    std::uint64_t offset;
    std::uint32_t bytes;
    std::uint32_t firstRecord;
  };

  // Reserves the questionnaire table for the whole file, estimated from the
  // bytes its first entries took (a tenth more): growing by doubling would
  // hold the old and the new table at once, half as much again at the peak.
  static void reserveEntries(const LineFile& file, std::vector<Entry>& entries, std::string& keys,
                             std::size_t keyWidth) {
    const auto done = static_cast<double>(file.position());
    if (done <= 0 || file.size() <= 0) return;
    const auto estimate =
        static_cast<std::size_t>(static_cast<double>(entries.size()) * static_cast<double>(file.size()) / done * 1.1);
    entries.reserve(estimate);
    keys.reserve(estimate * keyWidth);
  }

  // First pass: per questionnaire its key, position and first record; then
  // the questionnaires in key order.
  PassResult sortedPass() {
    std::vector<Entry> entries;
    std::string keys;  // fixed-width keys, one per entry
    std::size_t keyWidth = 0;
    Text error;
    LineFile file;
    if (!openSource(file)) return PassResult::Failed;
    Line line;
    std::string key;
    std::string current;
    bool inUnit = false;
    while (file.next(line, error)) {
      ++report_.records;
      ++passRecords_;
      if (trimBlanks(line.bytes).empty()) {
        ++report_.blankRecords;
        continue;
      }
      if (line.record % kCheckEvery == 0 && !checkpoint(file)) return PassResult::Failed;
      Text reason;
      bool same = false;
      nextLineKey(line, key, reason, same);  // bad codes are reported when the questionnaire is written
      const std::uint64_t end = file.position();
      if (inUnit && (same || key == current)) {
        entries.back().bytes = static_cast<std::uint32_t>(end - entries.back().offset);
        continue;
      }
      keyWidth = key.size();
      if (entries.size() == kEntriesBeforeReserve) reserveEntries(file, entries, keys, keyWidth);
      entries.push_back({line.offset, static_cast<std::uint32_t>(end - line.offset),
                         static_cast<std::uint32_t>(line.record)});
      keys += key;
      current = key;
      inUnit = true;
    }
    if (!error.empty()) {
      fail(plan_.dataFile + u": " + error);
      return PassResult::Failed;
    }
    const std::vector<std::uint32_t> order = keyOrder(keys, keyWidth, entries.size());
    auto keyOf = [&](std::uint32_t i) { return std::string_view(keys).substr(i * keyWidth, keyWidth); };

    long long previousRecord = 0;
    passRecords_ = 0;
    const auto questionnaires = static_cast<std::int64_t>(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
      const Entry& entry = entries[order[k]];
      if (k % kCheckEvery == 0 && !checkpoint(static_cast<std::int64_t>(k), questionnaires)) return PassResult::Failed;
      Block block;
      if (!file.readAt(entry.offset, entry.bytes, block, error)) {
        fail(plan_.dataFile + u": " + error);
        return PassResult::Failed;
      }
      Unit unit;
      splitLines(std::string_view(block.get(), entry.bytes), entry.offset, entry.firstRecord, unit.lines);
      unit.hold(block);
      passRecords_ += static_cast<long long>(unit.lines.size());
      Text reason;
      for (const Line& l : unit.lines) {
        if (!lineKey(l, unit.key, reason)) {
          issue(l.record, reason);
          unit.bad = true;
          reason.clear();
        }
      }
      unit.key = std::string(keyOf(order[k]));
      const bool duplicate = k > 0 && plan_.multiRecord && keyOf(order[k]) == keyOf(order[k - 1]);
      if (duplicate && !options_.keepDuplicates) {
        issue(entry.firstRecord,
              MLDBGetMessage("Build.run.duplicate",
                             u"Questionnaire [%1] is given twice: at record [%2] and at record [%3]",
                             fromUtf8(trimBlanks(unit.key)), ToString(previousRecord), ToString(entry.firstRecord)),
              previousRecord);
        unit.bad = true;
      }
      if (!duplicate) previousRecord = entry.firstRecord;
      processUnit(unit, duplicate);
    }
    return PassResult::Done;
  }



  // ---- sources read through their loader ----

  // False (the build failed) when the fixed-column source is no text at all.
  bool checkTextSource() {
    const Text problem = textSourceProblem(plan_.dataFile);
    return problem.empty() || fail(problem);
  }

  // The registered loader of the source, its structure read and its file
  // open; false (the build failed) otherwise. Bad records it meets become
  // issues of the build.
  bool openLoader() {
    const Text& type = plan_.provider->getDataProviderType();
    TDataImport* loader = IsTypeRegister(type) ? GetDataClassLoader(type) : nullptr;
    if (loader == nullptr)
      return fail(MLDBGetMessage("Build.run.noLoader", u"No loader reads sources of type [%1]", type));
    const auto why = [&](const char16_t* fallback) {
      auto* source = dynamic_cast<TSourceLoader*>(loader);
      return plan_.dataFile + u": " +
             (source != nullptr && !source->lastError().empty() ? source->lastError() : Text(fallback));
    };
    loader->closeSource();
    loader->setDataSourceName(plan_.dataFile);
    if (!loader->loadDictionary()) return fail(why(u"the loader cannot read the file's structure"));
    if (loader->isMultiple()) return fail(multiRecordLoaderProblem(plan_.dataFile));
    if (!loader->openSource()) return fail(why(u"the loader cannot open the file"));
    loader_ = loader;
    // A bad record is a record read and, with skipBad, one left out. Some
    // loaders still give it as the next record (with the number it had here):
    // that one is passed over.
    loader_->OnError = [this](const Text& reason) {
      issue(++report_.records, reason);
      if (options_.skipBad) {
        ++report_.skipped;
        ++report_.skippedRecords;
      }
      badRecord_ = loader_->currentRecord;
      badPending_ = true;
    };
    if (auto* source = dynamic_cast<TSourceLoader*>(loader_)) source->setStopOnBadRecord(false);
    return true;
  }

  // The key-level codes of the loader's current record. A code is its text
  // right-aligned in the field's width, leading blanks made zeros.
  bool loaderKey(std::string& key, Text& reason) {
    key.clear();
    for (int level : plan_.keyLevels) {
      const TZpSourceField* f = plan_.entities[static_cast<std::size_t>(level)].codeField;
      const TGenericField* field = loader_->fieldByName(f->name);
      const Text text = field != nullptr ? field->text : Text();
      if (!appendKeyCode(text, f->size, key) && reason.empty())
        reason = MLDBGetMessage("Build.run.badCode", u"Code [%1] of [%2] is not valid", Trim(text), f->name);
    }
    return reason.empty();
  }

  // Walks the loader's records from the first. Bad records it reports and
  // records with a bad code are issues; every other record goes to
  // `take(record, key)` with its key-level codes, which may end the walk.
  template <class Take>
  PassResult walkLoader(const Take& take) {
    std::string key;
    const std::int64_t extent = loader_->getSourceExtent();
    passRecords_ = 0;
    badPending_ = false;
    if (!checkpoint(0, extent)) return PassResult::Failed;
    for (loader_->moveFirst(); !loader_->isEof(); loader_->moveNext()) {
      const bool reported = badPending_ && loader_->currentRecord == badRecord_;
      badPending_ = false;
      if (reported) continue;  // counted and listed when the loader reported it
      const long long record = ++report_.records;
      ++passRecords_;
      if (record % kCheckEvery == 0 && !checkpoint(loader_->currentPosition, extent)) return PassResult::Failed;
      Text reason;
      if (!loaderKey(key, reason)) {
        issue(record, reason);
        if (options_.skipBad) {
          ++report_.skipped;
          ++report_.skippedRecords;
        }
        continue;
      }
      if (const PassResult r = take(record, key); r != PassResult::Done) return r;
    }
    if (!report_.error.empty()) return PassResult::Failed;
    return PassResult::Done;
  }

  // Places a record with key-level codes `key`: the elements of its codes
  // where they differ from the previous record's (`previous`), then its
  // element of the lowest entity; false when the build failed.
  bool placeLoaderRecord(const std::string& key, long long record, std::string& previous, bool& havePrevious) {
    if (repeatsLeafCodes(key, record)) return true;
    Line line;
    line.record = record;
    if (!havePrevious || key != previous) {
      ++report_.questionnaires;
      previous = key;
      havePrevious = true;
      if (writing_ && !openKeyLevels(key, line)) return false;
    }
    if (!writing_) return true;
    const int parent = plan_.keyLevels.empty() ? 0 : plan_.keyLevels.back();
    for (int child : plan_.entities[static_cast<std::size_t>(parent)].children)
      if (plan_.entities[static_cast<std::size_t>(child)].source == ElementSource::EveryLine &&
          !openElement(child, &line, nullptr))
        return false;
    ++report_.placedRecords;
    return true;
  }

  // One pass over the loader's records in the order they come: every record
  // is an element of the lowest entity under the elements of its codes. A
  // record that comes before the previous one in the order of its codes ends
  // the pass (loaderSortedPass then writes them in order).
  PassResult loaderPass() {
    std::string previous;
    bool havePrevious = false;
    return walkLoader([&](long long record, const std::string& key) {
      if (havePrevious && key < previous) return PassResult::OutOfOrder;
      return placeLoaderRecord(key, record, previous, havePrevious) ? PassResult::Done : PassResult::Failed;
    });
  }

  PassResult failPass(const Text& error) {
    fail(error);
    return PassResult::Failed;
  }

  // Where the records of an unsorted loader source are kept while they are
  // put in order: beside the database's files (removed with the pass, or with
  // the folder of a build that fails).
  std::filesystem::path spillFile() const {
    return toFsPath(plan_.entities.front().entity->getPointerFileName()).parent_path() / ".records-to-sort";
  }

  // An unsorted loader source (a loader reads its records once): a first
  // walk keeps each record's fields on disk (RecordSpill) and the key-level
  // codes of each run of records that share them; the runs are then written
  // in key order, as the questionnaires of an unsorted text source are,
  // each record's values loaded from its kept fields.
  PassResult loaderSortedPass() {
    RecordSpill spill;
    Text error;
    std::vector<TGenericField*> fields;
    for (const std::vector<TGenericField*>& byEntity : loaderFields_)
      fields.insert(fields.end(), byEntity.begin(), byEntity.end());
    if (!spill.open(spillFile(), fields, error)) return failPass(error);
    std::string keys;  // fixed-width keys, one per run
    std::size_t keyWidth = 0;
    std::string current;
    const PassResult walked = walkLoader([&](long long record, const std::string& key) {
      keyWidth = key.size();
      const bool startRun = spill.runs().empty() || key != current;
      current = key;
      if (!spill.append(record, startRun, error)) return failPass(error);
      while (keys.size() < spill.runs().size() * keyWidth) keys += key;
      return PassResult::Done;
    });
    if (walked != PassResult::Done) return walked;
    if (!spill.finish(error)) return failPass(error);
    const std::vector<std::uint32_t> order = keyOrder(keys, keyWidth, spill.runs().size());

    // The variables read the kept fields while the runs are written.
    for (std::size_t e = 0; e < plan_.entities.size(); ++e)
      for (std::size_t k = 0; k < plan_.entities[e].variables.size(); ++k) {
        plan_.entities[e].variables[k].variable->setSourceLoader(&spill.keptFields());
        loaderFields_[e][k] = spill.keptField(loaderFields_[e][k]);
      }
    struct Unbind {
      const BuildPlan& plan;
      ~Unbind() {
        for (const PlannedEntity& pe : plan.entities)
          for (const PlannedVariable& pv : pe.variables) pv.variable->setSourceLoader(nullptr);
      }
    } unbind{plan_};
    std::string previous;
    bool havePrevious = false;
    passRecords_ = 0;
    const auto runs = static_cast<std::int64_t>(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
      if (k % kCheckEvery == 0 && !checkpoint(static_cast<std::int64_t>(k), runs)) return PassResult::Failed;
      if (!spill.readRun(order[k], error)) return failPass(error);
      const std::string key = keys.substr(order[k] * keyWidth, keyWidth);
      long long record = 0;
      while (spill.nextRecord(record)) {
        ++passRecords_;
        if (!placeLoaderRecord(key, record, previous, havePrevious)) return PassResult::Failed;
      }
    }
    return PassResult::Done;
  }

  // ---- questionnaires ----

  const TZpRecord* recordOf(const Line& line) const {
    const int start = plan_.provider->getRecordTypeStart();
    const int size = plan_.provider->getRecordTypeSize();
    const std::string_view type = columns(line, start, size);
    if (size == 1 && type.size() == 1) return recordByByte_[static_cast<unsigned char>(type.front())];
    const auto it = recordByValue_.find(trimBlanks(type));
    return it == recordByValue_.end() ? nullptr : it->second;
  }

  // The record type of a line of the current questionnaire (found once, in
  // checkQuestionnaire); of another line, looked up.
  const TZpRecord* typeOf(const Line& line) const {
    const std::vector<Line>& lines = unit_->lines;
    const std::less<const Line*> before;
    if (!lines.empty() && !before(&line, lines.data()) && before(&line, lines.data() + lines.size()))
      return (*types_)[static_cast<std::size_t>(&line - lines.data())];
    return recordOf(line);
  }

  // Record types, and the questionnaire checks: a known type per line, no
  // single record twice, every mandatory record present.
  bool checkQuestionnaire(Unit& unit, std::vector<const TZpRecord*>& types) {
    types.clear();
    bool good = !unit.bad;
    seen_.clear();
    // How often a record type occurs (a questionnaire has few types: a list).
    auto seen = [this](const TZpRecord* r) -> int& {
      for (auto& [record, count] : seen_)
        if (record == r) return count;
      return seen_.emplace_back(r, 0).second;
    };
    auto present = [this](const TZpRecord* r) {
      return std::any_of(seen_.begin(), seen_.end(), [r](const auto& entry) { return entry.first == r; });
    };
    for (const Line& line : unit.lines) {
      const TZpRecord* r = recordOf(line);
      types.push_back(r);
      if (r == nullptr) {
        issue(line.record, MLDBGetMessage("Build.run.unknownRecord", u"Unknown record type [%1]",
                                          fromUtf8(columns(line, plan_.provider->getRecordTypeStart(),
                                                           plan_.provider->getRecordTypeSize()))));
        good = false;
        continue;
      }
      if (++seen(r) == 2 && r->maxNumber == 1) {
        issue(line.record, MLDBGetMessage("Build.run.duplicateRecord",
                                          u"Record [%1] is given twice in questionnaire [%2]; it may occur once",
                                          r->name, shownKey(unit.key)));
        good = false;
      }
    }
    if (good) good = placeRecordLines(unit, types);
    for (const TZpRecord* r : records_) {
      // A mandatory record is owed only where its parent record is present.
      const TZpRecord* parent = r->getParent();
      const bool owed = parent == nullptr || parent->name.empty() || present(parent);
      if (owed && r->minNumber >= 1 && !present(r)) {
        issue(unit.lines.front().record,
              MLDBGetMessage("Build.run.missingRecord",
                             u"Missing record [%1] in questionnaire [%2]; the layout requires one",
                             r->name, shownKey(unit.key)));
        good = false;
      }
    }
    return good;
  }

  // The elements a questionnaire's lines open, found before anything is
  // written (placed_): the questionnaire's own element from its head line,
  // then the lines of each record type that has an entity, each under the
  // element of its parent entity whose key fields it shares, in the order
  // they are written. A line of such a type that no parent element takes (its
  // parent record is missing) is a problem: false.
  bool placeRecordLines(const Unit& unit, const std::vector<const TZpRecord*>& types) {
    placed_.clear();
    taken_.assign(unit.lines.size(), 0);
    head_ = 0;
    const TZpRecord* headType = plan_.entities[static_cast<std::size_t>(plan_.questionnaire)].record;
    for (std::size_t i = 0; i < unit.lines.size(); ++i)
      if (types[i] == headType) {
        head_ = i;
        break;
      }
    if (types[head_] == headType) taken_[head_] = 1;
    placeChildren(plan_.questionnaire, head_, unit, types);
    bool good = true;
    for (std::size_t i = 0; i < unit.lines.size(); ++i) {
      if (taken_[i] != 0 || types[i] == nullptr) continue;
      const int entity = entityOfRecord(types[i]);
      if (entity < 0) continue;  // a record whose fields go to another entity's elements
      const PlannedEntity& parent = plan_.entities[static_cast<std::size_t>(plan_.entities[static_cast<std::size_t>(entity)].parent)];
      const Text parentName = parent.record != nullptr ? parent.record->name : parent.entity->getName();
      issue(unit.lines[i].record,
            MLDBGetMessage("Build.run.orphanRecord",
                           u"Record [%1] has no parent [%2] record with the same keys in its questionnaire",
                           types[i]->name, parentName));
      good = false;
    }
    return good;
  }

  void placeChildren(int parent, std::size_t parentLine, const Unit& unit, const std::vector<const TZpRecord*>& types) {
    const PlannedEntity& pe = plan_.entities[static_cast<std::size_t>(parent)];
    for (int child : pe.children) {
      const PlannedEntity& ce = plan_.entities[static_cast<std::size_t>(child)];
      if (ce.source != ElementSource::RecordLine) continue;
      for (std::size_t i = 0; i < unit.lines.size(); ++i) {
        if (types[i] != ce.record || !sameParent(pe.record, ce.record, unit.lines[parentLine], unit.lines[i])) continue;
        placed_.emplace_back(child, i);
        taken_[i] = 1;
        placeChildren(child, i, unit, types);
      }
    }
  }

  // The entity with one element per line of a record type; -1 for none.
  int entityOfRecord(const TZpRecord* record) const {
    for (std::size_t e = 0; e < plan_.entities.size(); ++e)
      if (plan_.entities[e].source == ElementSource::RecordLine && plan_.entities[e].record == record)
        return static_cast<int>(e);
    return -1;
  }

  // `repeated`: a kept duplicate of the questionnaire before it, which becomes
  // an element of its own even where its code names the questionnaire.
  void processUnit(Unit& unit, bool repeated = false) {
    ++report_.questionnaires;
    std::vector<const TZpRecord*>& types = unitTypes_;  // kept, with its room, from one questionnaire to the next
    const bool good = plan_.multiRecord ? checkQuestionnaire(unit, types) : !unit.bad;
    if (!good || !writing_) passOverJoined(unit, good);
    if (!good) {
      if (options_.skipBad) {
        ++report_.skipped;
        report_.skippedRecords += static_cast<long long>(unit.lines.size());
      }
      return;
    }
    long long sameCodes = 0;  // lines of a flat source that repeat the codes of the lowest entity
    if (keyedLeaf_)
      for (const Line& line : unit.lines) sameCodes += repeatsLeafCodes(unit.key, line.record) ? 1 : 0;
    if (!writing_ || sameCodes == static_cast<long long>(unit.lines.size())) return;
    unit_ = &unit;
    types_ = &types;
    if (lane_) lane_->hold(&unit.blocks);
    writeUnit(unit, repeated);
    if (lane_) lane_->hold(nullptr);
    report_.placedRecords += static_cast<long long>(unit.lines.size()) - sameCodes;
  }

  // The elements of a questionnaire, opened and written.
  void writeUnit(const Unit& unit, bool repeated) {
    const Line& first = unit.lines.front();
    if (!openKeyLevels(unit.key, first, repeated)) return;
    if (plan_.multiRecord) {
      const bool coded = !plan_.keyLevels.empty() && plan_.keyLevels.back() == plan_.questionnaire;
      if (!coded && !openElement(plan_.questionnaire, &unit.lines[head_], nullptr)) return;
      for (const auto& [entity, line] : placed_)
        if (!openElement(entity, &unit.lines[line], nullptr)) return;
      return;
    }
    const int parent = plan_.keyLevels.empty() ? 0 : plan_.keyLevels.back();
    for (const Line& line : unit.lines)
      for (int child : plan_.entities[static_cast<std::size_t>(parent)].children)
        if (plan_.entities[static_cast<std::size_t>(child)].source == ElementSource::EveryLine &&
            !openElement(child, &line, nullptr))
          return;
  }

  // Key levels: a new element from the first level whose code changed down.
  bool openKeyLevels(const std::string& key, const Line& first, bool repeated = false) {
    std::size_t offset = 0;
    bool changed = false;
    for (std::size_t k = 0; k < plan_.keyLevels.size(); ++k) {
      const int level = plan_.keyLevels[k];
      const auto width = static_cast<std::size_t>(plan_.entities[static_cast<std::size_t>(level)].codeField->size);
      const std::string_view code = std::string_view(key).substr(offset, width);
      offset += width;
      if (!changed && open_[static_cast<std::size_t>(level)] && sameText(currentCodes_[k], code) &&
          !(repeated && level == plan_.questionnaire))
        continue;
      changed = true;
      currentCodes_[k].assign(code);
      const std::string_view codes = std::string_view(key).substr(0, offset);
      if (!joinRecords(k, codes, first)) return false;
      if (!openElement(level, &first, &currentCodes_[k])) return false;
      if (!writeJoinedElements(k, codes)) return false;
    }
    return true;
  }

  // Whether `line` belongs under the element of `parent` opened from `parentLine`:
  // the parent record's key fields hold the same values in both lines.
  static bool sameParent(const TZpRecord* parent, const TZpRecord* child, const Line& parentLine, const Line& line) {
    if (parent == nullptr || child->keyFields.size() <= parent->keyFields.size()) return true;
    for (const TZpSourceField* f : parent->keyFields)
      if (!sameText(columns(parentLine, f->start, f->size), columns(line, f->start, f->size))) return false;
    return true;
  }

  // ---- elements ----

  bool openElement(int index, const Line* line, const std::string* code) {
    const PlannedEntity& pe = plan_.entities[static_cast<std::size_t>(index)];
    TZpEntity* e = pe.entity;
    if (open_[static_cast<std::size_t>(index)] && !closeElement(index)) return false;
    e->setElementCount(e->getElementCount() + 1);
    open_[static_cast<std::size_t>(index)] = true;
    if (!pe.lookups.empty())
      lookupCodes_[static_cast<std::size_t>(index)].push_back(pe.parent < 0 ? Text(u"0") : compoundCode(index));
    if (pe.parent < 0) return true;
    if (code != nullptr) {
      TZpVariable* cv = e->getCodeVariable();
      cv->storeStringChar(*code);
      e->setPreviousCode(e->getCurrentCode());
      e->setCurrentCode(Text(code->begin(), code->end()));  // codes are ASCII (appendCode)
      e->setCodeChanged(true);
      if (!e->genWriteCode()) return fail(cv->getName() + u": " + cv->getLastError());
    } else {
      e->genLoadEntityCodeCompute();
    }
    if (!writes_.empty()) return writeValues(static_cast<std::size_t>(index), line);
    for (std::size_t k = 0; k < pe.variables.size(); ++k) {
      const PlannedVariable& pv = pe.variables[k];
      ValueLosses& losses = losses_[static_cast<std::size_t>(index)][k];
      if (loader_ != nullptr && pv.joined < 0) {
        if (line == nullptr) continue;
        if (!pv.variable->loadInputData())
          pv.variable->invalidateMissing();
        else if (mayHaveLost(*pv.variable) && loaderFields_[static_cast<std::size_t>(index)][k] != nullptr)
          countLoaded(*pv.variable, *loaderFields_[static_cast<std::size_t>(index)][k], losses);
        continue;
      }
      const Line* from = sourceLine(pv, line);
      if (from == nullptr) continue;
      if (lineFields_) {
        TGenericField* field = lineFields_->load(*pv.variable, columns(*from, pv.field->start, pv.field->size), from->utf8);
        if (mayHaveLost(*pv.variable)) countLoaded(*pv.variable, *field, losses);
      } else {
        loadValue(pv, *from, losses);
      }
    }
    if (!e->genFlushVariable()) return fail(e->getName() + u": " + flushError(pe));
    // Variables of the virtual entities it owns are not in its own list.
    for (const PlannedVariable& pv : pe.variables)
      if (pv.variable->getEntity() != e && !pv.variable->flushValue())
        return fail(pv.variable->getEntity()->getName() + u": " + flushError(pe));
    return true;
  }

  // An element's values in the fast build: with two threads the lane's
  // variables go to the lane, the others are loaded and written here.
  bool writeValues(std::size_t index, const Line* line) {
    const PlannedEntity& pe = plan_.entities[index];
    const std::vector<FieldWrite>& writes = writes_[index];
    const char* onLane = lane_ ? onLane_[index].data() : nullptr;
    Text error;
    const bool oneLine = oneLine_[index] != 0;
    if (onLane != nullptr) lane_->startElement(index);
    if (onLane != nullptr && oneLine) {
      // The common case (every element of a flat source): one add, then this thread's share.
      lane_->add(line);
      for (const FieldWrite* write : mainWrites_[index])
        if (!writeField(*write, line, error)) return fail(error);
    } else {
      for (std::size_t k = 0; k < writes.size(); ++k) {
        const Line* from = oneLine ? line : sourceLine(pe.variables[k], line);
        if (onLane != nullptr && onLane[k] != 0)
          lane_->add(from);
        else if (!writeField(writes[k], from, error))
          return fail(error);
      }
    }
    if (!lane_) return true;
    lane_->endElement();
    return !lane_->failed() || stopLane();
  }

  static Text flushError(const PlannedEntity& pe) {
    for (const PlannedVariable& pv : pe.variables)
      if (!pv.variable->getLastError().empty()) return pv.variable->getName() + u": " + pv.variable->getLastError();
    return {};
  }

  bool closeElement(int index) {
    const PlannedEntity& pe = plan_.entities[static_cast<std::size_t>(index)];
    for (int child : pe.children)
      if (open_[static_cast<std::size_t>(child)] && !closeElement(child)) return false;
    for (int child : pe.children) {
      TZpEntity* c = plan_.entities[static_cast<std::size_t>(child)].entity;
      if (!c->genWritePtr()) return fail(c->getName() + u": " + c->getLastError());
    }
    open_[static_cast<std::size_t>(index)] = false;
    return true;
  }

  // The line a variable takes its value from: the element's own line when the
  // field is on it, else the first line of the field's record type in the
  // questionnaire; null (the value stays not applicable) when there is none.
  const Line* sourceLine(const PlannedVariable& pv, const Line* line) const {
    if (line == nullptr) return nullptr;
    if (pv.joined >= 0)
      return plan_.joined[static_cast<std::size_t>(pv.joined)].elements ? line
                                                                          : joinedRow_[static_cast<std::size_t>(pv.joined)];
    if (pv.record == nullptr || !plan_.multiRecord) return line;
    if (typeOf(*line) == pv.record) return line;
    for (std::size_t i = 0; i < unit_->lines.size(); ++i)
      if ((*types_)[i] == pv.record) return &unit_->lines[i];
    return nullptr;
  }

  const BuildPlan& plan_;
  const BuildOptions& options_;
  BuildReport& report_;
  std::vector<const TZpRecord*> records_;
  std::map<std::string, const TZpRecord*, std::less<>> recordByValue_;
  std::array<const TZpRecord*, 256> recordByByte_{};  // a type of one column: by its byte
  std::vector<bool> open_;
  std::vector<std::string> currentCodes_;
  // By entity: the compound codes of its elements, for its lookup variables.
  std::vector<std::vector<Text>> lookupCodes_;
  bool writing_ = true;
  long long passRecords_ = 0;  // records read by the current pass over the source
  const Unit* unit_ = nullptr;
  // The key fields' columns, and the previous line's bytes there and problem (nextLineKey).
  std::size_t keySpanFrom_ = 0;
  std::size_t keySpanSize_ = 0;
  std::string lastKeySpan_;
  Text lastKeyReason_;
  const std::vector<const TZpRecord*>* types_ = nullptr;
  std::vector<const TZpRecord*> unitTypes_;
  // The lowest entity of a flat source has a code (repeatsLeafCodes), and the
  // codes and record of the line last placed there.
  bool keyedLeaf_ = false;
  bool haveLeafKey_ = false;
  std::string leafKey_;
  long long leafRecord_ = 0;
  std::vector<std::pair<const TZpRecord*, int>> seen_;  // checkQuestionnaire's count by record type
  // The current questionnaire's head line, the elements its lines open
  // (entity, line) in writing order, and by line whether one takes it (placeRecordLines).
  std::size_t head_ = 0;
  std::vector<std::pair<int, std::size_t>> placed_;
  std::vector<char> taken_;
  // Reference build of a fixed-column source: values go through loader fields.
  std::unique_ptr<LineFields> lineFields_;
  // Source read through its registered loader (not owned).
  TDataImport* loader_ = nullptr;
  // The loader's record number when it last reported a bad record, until the next record.
  std::int64_t badRecord_ = 0;
  bool badPending_ = false;
  // The second thread and, by entity and planned variable, whether it writes
  // it; by entity, the writes this thread keeps.
  std::vector<std::vector<char>> onLane_;
  std::vector<std::vector<const FieldWrite*>> mainWrites_;
  // The fast build's writes by entity and planned variable (empty: the
  // reference build or a loader source), and the kernels they use.
  std::vector<std::vector<FieldWrite>> writes_;
  // By entity: whether every variable takes the element's own line (takesOneLine).
  std::vector<char> oneLine_;
  std::vector<std::unique_ptr<PackedField>> packedKernels_;
  std::vector<std::unique_ptr<TextField>> textKernels_;
  std::vector<std::unique_ptr<RealField>> realKernels_;
  // By entity and planned variable: what values going the general way lost
  // (the kernels count their own).
  std::vector<std::vector<ValueLosses>> losses_;
  // By entity and planned variable: its field in the loader (loader sources).
  std::vector<std::vector<TGenericField*>> loaderFields_;
  // By joined source: its reader, and (one record per element) the record of
  // the element of its level now open, null when it has none.
  std::vector<std::unique_ptr<JoinedReader>> joinedReaders_;
  std::vector<const Line*> joinedRow_;
  std::vector<std::string> joinedCodes_;  // by joined source: the codes last owed a record
  std::unique_ptr<VariableLane> lane_;  // last: stopped before the rest goes
};

}  // namespace

BuildReport runBuild(const BuildPlan& plan, const BuildOptions& options) {
  BuildReport report;
  const auto started = std::chrono::steady_clock::now();
  Runner(plan, options, report).run();
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return report;
}

bool appendKeyCode(const Text& text, int width, std::string& key) {
  const std::string code = toUtf8(Trim(text));
  const auto size = static_cast<std::size_t>(std::max(0, width));
  if (!code.empty() && code.size() <= size && appendCode(std::string(size - code.size(), ' ') + code, width, key))
    return true;
  key.append(size, '?');
  return false;
}

}  // namespace zpdb::build
