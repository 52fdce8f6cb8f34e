// Sources joined to the elements of the main source by their key fields.
#include "joined_source.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "key_order.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/record.hpp"

namespace zpdb::build {

namespace {

// Checked on records_, so blank lines count towards the interval too.
constexpr long long kCheckEvery = 4096;  // lines between cancel checks

// The index is not range-checked; callers pass entity indices taken from the plan.
const PlannedEntity& entityAt(const BuildPlan& plan, int index) {
  return plan.entities[static_cast<std::size_t>(index)];
}

// The source's key fields: those it names, else those named like the code
// fields of the key levels, from the top while it has them.
std::vector<TZpSourceField*> keyFieldsOf(const BuildPlan& plan, const JoinedSource& js, std::vector<Text>& problems) {
  const TZpDataProvider& p = *js.provider;
  std::vector<TZpSourceField*> keys;
  std::vector<Text> names = p.getKeyFieldNames();
  // Key fields the source names take precedence over the fallback that matches code-field names.
  if (names.empty())
    for (int level : plan.keyLevels) {
      const Text& name = entityAt(plan, level).codeField->name;
      // Stops at the first level whose code field the source lacks, so the keys are always a
      // prefix of the key levels from the top: a source with the top two levels' code fields but
      // not the third gets two keys.
      if (p.getField(name) == nullptr) break;
      names.push_back(name);
    }
  if (names.empty()) {
    problems.push_back(MLDBGetMessage(
        "Build.plan.joinedNoKeys",
        u"Source [%1] has no field named like the code field of the top level ([%2]): name its key fields "
        u"(`zpdb source add --keys`, KeyFields in the dictionary)",
        p.getDataProviderId(),
        plan.keyLevels.empty() ? Text() : entityAt(plan, plan.keyLevels.front()).codeField->name));
    return {};
  }
  // Key field i is paired with key level i, so more names than levels would leave a name without a
  // level.
  if (names.size() > plan.keyLevels.size()) {
    problems.push_back(MLDBGetMessage("Build.plan.joinedKeyCount",
                                      u"Source [%1] names [%2] key fields, but only [%3] entities have codes",
                                      p.getDataProviderId(), ToString(static_cast<long long>(names.size())),
                                      ToString(static_cast<long long>(plan.keyLevels.size()))));
    return {};
  }
  for (const Text& name : names) {
    TZpSourceField* field = p.getField(name);
    if (field == nullptr) {
      problems.push_back(MLDBGetMessage("Build.plan.joinedKeyField", u"Source [%1] has no key field [%2]",
                                        p.getDataProviderId(), name));
      return {};
    }
    keys.push_back(field);
  }
  return keys;
}

// Appends the code a joined line's key field of `size` columns gives, as
// the key level of `width` keeps it: normalised as the main source's codes
// are, then right-aligned in the width (leading zeros added, or taken off
// when the field is wider). False (with `?` in its place) when it does not fit.
bool appendJoinedCode(std::string_view raw, int size, int width, std::string& key) {
  // A negative width is treated as zero.
  const auto w = static_cast<std::size_t>(std::max(0, width));
  std::string code;
  if (appendCode(raw, size, code)) {
    std::size_t lead = 0;
    while (code.size() - lead > w && code[lead] == '0') ++lead;
    if (code.size() - lead <= w) {
      key.append(w - (code.size() - lead), '0');
      key.append(code, lead);
      return true;
    }
  }
  // The key keeps its full width even on failure, so the codes of later levels stay at their
  // offsets and every key has the same length.
  key.append(w, '?');
  return false;
}

}  // namespace

void planJoinedSources(BuildPlan& plan, std::vector<Text>& problems) {
  for (std::size_t j = 0; j < plan.joined.size(); ++j) {
    JoinedSource& js = plan.joined[j];
    const TZpDataProvider& p = *js.provider;
    const Text& id = p.getDataProviderId();
    const int type = p.getDataProviderTypeIndex();
    // Only types dpAscii1 and dpAsciiM pass, and only when questionnaireRecord finds no record.
    if ((type != dpAscii1 && type != dpAsciiM) || questionnaireRecord(p) != nullptr) {
      problems.push_back(MLDBGetMessage("Build.plan.joinedType",
                                        u"Source [%1] is of type [%2]: a source joined to another by its key fields "
                                        u"must be fixed-column text with one record type (ASCII1)",
                                        id, p.getDataProviderType()));
      continue;
    }
    if (js.dataFile.empty()) {
      problems.push_back(MLDBGetMessage("Build.plan.noDataFile", u"Source [%1] names no data file", id));
      continue;
    }
    // The distinct entities whose variables name this joined source by index j.
    std::set<int> entities;
    for (std::size_t e = 0; e < plan.entities.size(); ++e)
      for (const PlannedVariable& pv : plan.entities[e].variables)
        if (pv.joined == static_cast<int>(j)) entities.insert(static_cast<int>(e));
    if (entities.size() != 1) {
      problems.push_back(MLDBGetMessage("Build.plan.joinedEntities",
                                        u"Variables of source [%1] belong to [%2] entities; a joined source gives "
                                        u"the variables of one",
                                        id, ToString(static_cast<long long>(entities.size()))));
      continue;
    }
    js.entity = *entities.begin();
    js.keys = keyFieldsOf(plan, js, problems);
    // keyFieldsOf has already recorded the reason in problems.
    if (js.keys.empty()) continue;
    // With n key fields, the source is matched at the nth key level from the top.
    const int level = plan.keyLevels[js.keys.size() - 1];
    const PlannedEntity& pe = entityAt(plan, js.entity);
    js.elements = pe.source == ElementSource::JoinedLine;
    // Accepted when the variables belong to that level itself, or belong to a childless entity fed
    // by joined lines directly under it. Anything else falls through to the problem below.
    if (js.entity == level || (js.elements && pe.parent == level && pe.children.empty())) continue;
    problems.push_back(MLDBGetMessage(
        "Build.plan.joinedLevel",
        u"Source [%1] is matched by the codes of [%2], but its variables belong to [%3]: they must belong to [%2] "
        u"(one record per element) or to an entity without code directly under it (one element per record)",
        id, entityAt(plan, level).entity->getName(), pe.entity->getName()));
  }
}

Text describeJoined(const BuildPlan& plan) {
  Text out;
  for (const JoinedSource& js : plan.joined) {
    out += u"Joined source " + js.provider->getDataProviderId() + u" (" + js.provider->getDataProviderType() +
           u"): " + js.dataFile + u"\n  matched by";
    for (const TZpSourceField* f : js.keys) out += u" " + f->name;
    // js.entity stays negative for a source that failed planning before its entity was found.
    if (js.entity >= 0)
      out += (js.elements ? Text(u"; each record an element of ") : Text(u"; one record per element of ")) +
             entityAt(plan, js.entity).entity->getName();
    out += u"\n";
  }
  return out;
}

// For example, key "0107" with widths {2, 2} gives "01 07"; the loop stops when the key runs out.
Text codesText(std::string_view key, const std::vector<int>& widths) {
  std::string out;
  std::size_t at = 0;
  for (int width : widths) {
    if (at >= key.size()) break;
    if (!out.empty()) out += ' ';
    out.append(key.substr(at, static_cast<std::size_t>(width)));
    at += static_cast<std::size_t>(width);
  }
  // Each byte becomes one character, which is correct only because the codes are ASCII.
  return Text(out.begin(), out.end());  // codes are ASCII ('?' where not valid)
}

JoinedReader::JoinedReader(const JoinedSource& source, std::vector<int> widths, Events events)
    : source_(source), widths_(std::move(widths)), events_(std::move(events)) {}

bool JoinedReader::keyOf(const Line& line, std::string& key, Text& reason) const {
  key.clear();
  bool good = true;
  // Every key field is appended even after a failure so the key keeps its full width; reason
  // describes only the first bad field.
  for (std::size_t i = 0; i < source_.keys.size(); ++i) {
    const TZpSourceField* f = source_.keys[i];
    const std::string_view raw = columns(line, f->start, f->size);
    // widths_ must hold one width per key field.
    if (!appendJoinedCode(raw, f->size, widths_[i], key) && good) {
      reason = MLDBGetMessage("Build.run.badCode", u"Code [%1] of [%2] is not valid", fromUtf8(raw), f->name);
      good = false;
    }
  }
  return good;
}

// The first pass: counts the lines, and finds whether their keys ascend;
// when they do not, a second pass indexes the runs, which are then sorted.
bool JoinedReader::scan(const std::atomic<bool>* cancel, Text& error) {
  // Pass 0 counts lines and checks the order. Pass 1 runs only when the order is broken, and it
  // builds the index. The counters are reset per pass so the second does not double them.
  for (int pass = 0; pass < 2; ++pass) {
    LineFile file;
    if (!file.open(source_.dataFile, error)) return false;
    Line line;
    std::string key, previous;
    Text reason;
    bool first = true;
    records_ = blank_ = 0;
    while (file.next(line, error)) {
      ++records_;
      if (records_ % kCheckEvery == 0 && cancel != nullptr && cancel->load()) {
        error = MLDBGetMessage("Build.run.cancelled", u"The build was interrupted");
        return false;
      }
      // Blank lines are counted but get no key and take no part in the order or the runs.
      if (trimBlanks(line.bytes).empty()) {
        ++blank_;
        continue;
      }
      keyOf(line, key, reason);
      const std::uint64_t end = file.position();
      if (pass == 0) {
        // Keys have a fixed width per level, so string comparison follows code order; once false,
        // sorted_ stays false.
        if (!first && key < previous) sorted_ = false;
      } else if (!first && key == previous) {
        // A line with the same key as the line before extends the last entry to the end of this
        // line: lines at bytes 0..20 and 20..40 with one key give offset 0, 40 bytes.
        entries_.back().bytes = static_cast<std::uint32_t>(end - entries_.back().offset);
      } else {
        // A new entry per stretch of one key; keys_ gets its key at the same index, so keys_ is
        // entries_.size() keys of equal width.
        entries_.push_back({line.offset, static_cast<std::uint32_t>(end - line.offset),
                            static_cast<std::uint32_t>(line.record)});
        keys_ += key;
      }
      previous.swap(key);
      first = false;
    }
    // next returns false both at the end and on failure; only a non-empty error means failure.
    if (!error.empty()) return false;
    // An ordered file needs no second pass and no index.
    if (sorted_) break;
  }
  if (!sorted_) {
    // All keys have the same width, so the total divided by the entry count recovers it.
    const std::size_t width = entries_.empty() ? 0 : keys_.size() / entries_.size();
    order_ = keyOrder(keys_, width, entries_.size());
  }
  scanned_ = true;
  return true;
}

bool JoinedReader::start(const std::atomic<bool>* cancel, Text& error) {
  // The scan and its index are kept, so later passes skip it.
  if (!scanned_ && !scan(cancel, error)) return false;
  // Resets every piece of pass state so a new pass starts from the first run and the top of the
  // file.
  file_ = LineFile();
  havePending_ = haveCurrent_ = ended_ = false;
  current_.clear();
  pendingBlock_.reset();
  nextEntry_ = 0;
  return file_.open(source_.dataFile, error);
}

bool JoinedReader::nextLine(Line& line, Block& block, Text& error) {
  while (file_.next(line, error)) {
    if (trimBlanks(line.bytes).empty()) continue;
    block = file_.block();
    return true;
  }
  return false;
}

// The next run in key order; false at the end (or on a read error, with `error`).
bool JoinedReader::nextRun(Run& run, Text& error) {
  run.clear();
  // The Run object (current_) is reused between calls, so its flags must be cleared here.
  run.bad = run.placed = run.passed = false;
  Text reason;
  std::string key;
  auto take = [&](const Line& line, const Block& block) {
    // A bad line is reported once per line, and run.bad is set only when a badLine handler exists.
    if (!keyOf(line, key, reason) && events_.badLine) {
      events_.badLine(line, reason);
      run.bad = true;
    }
    run.add(line, block);
  };
  if (!sorted_) {
    // The entries of one key (its lines apart in the file) make one run.
    const std::size_t width = keys_.size() / std::max<std::size_t>(1, entries_.size());
    const auto keyAt = [&](std::size_t k) { return std::string_view(keys_).substr(order_[k] * width, width); };
    if (nextEntry_ >= order_.size()) return false;
    const std::size_t first = nextEntry_;
    // Entries of one key lie next to each other in order_, so they join one run even when their
    // lines sit apart in the file: a key found in three places gives three entries read one after
    // another.
    while (nextEntry_ < order_.size() && keyAt(nextEntry_) == keyAt(first)) {
      const Entry& entry = entries_[order_[nextEntry_++]];
      Block block;
      if (!file_.readAt(entry.offset, entry.bytes, block, error)) return false;
      std::vector<Line> lines;
      // Passing the entry's offset and first record keeps each line's file position and record
      // number.
      splitLines(std::string_view(block.get(), entry.bytes), entry.offset, entry.firstRecord, lines);
      for (const Line& line : lines) take(line, block);
    }
    // key holds the key of the last line taken, which every line of the run shares.
    run.key = key;
    return !run.lines.empty();
  }
  // A line read ahead by the previous call, with a different key, starts this run.
  if (!havePending_ && !nextLine(pending_, pendingBlock_, error)) return false;
  havePending_ = false;
  take(pending_, pendingBlock_);
  run.key = key;
  Line line;
  Block block;
  std::string next;
  while (nextLine(line, block, error)) {
    Text ignored;
    // The reason is dropped here because take recomputes the key and reports a bad line itself.
    keyOf(line, next, ignored);
    if (next != run.key) {
      pending_ = line;
      pendingBlock_ = block;
      havePending_ = true;
      break;
    }
    take(line, block);
  }
  // A run ends at a key change or at the end of the file; after the end, the next call gets false
  // from nextLine.
  return error.empty();
}

JoinedReader::Run* JoinedReader::match(std::string_view key, bool& ok, Text& error) {
  ok = true;
  for (;;) {
    if (!haveCurrent_) {
      // ended_ keeps later calls from reading again past the end.
      if (ended_) return nullptr;
      if (!nextRun(current_, error)) {
        ended_ = true;
        ok = error.empty();
        return nullptr;
      }
      haveCurrent_ = true;
    }
    // A later run is kept for a later, larger key, and this key has no lines.
    if (current_.key > key) return nullptr;
    if (current_.key == key) return &current_;
    // With runs 01, 02 and 05, match("03") leaves 01 and 02, returns null, and keeps 05 current.
    if (events_.leave) events_.leave(current_);
    haveCurrent_ = false;
  }
}

bool JoinedReader::finish(Text& error) {
  bool ok = true;
  // Because 0x7F sorts above every code character, match leaves each remaining run and then
  // reaches the end.
  const std::string beyond(1, '\x7f');  // above every code (A-Z, a-z, 0-9, _ and ?)
  match(beyond, ok, error);
  return ok;
}

}  // namespace zpdb::build
