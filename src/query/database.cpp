// Opening a built database: export dictionary, file checks, pointer entries
// and slot ranges across levels.
#include "zpdb/query/database.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "zpdb/build/build.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/dictionary/dictionary_reader.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/names.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/registry.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/storage/bit_codec.hpp"
#include "zpdb/storage/pointer_index.hpp"

namespace zpdb::query {
namespace {
namespace fs = std::filesystem;

// Decimal text of a count, used by the messages below that quote element counts, entry numbers and
// byte sizes.
Text num(long long n) { return fromUtf8(std::to_string(n)); }

// 2^26 is 67,108,864 slots. Held as 8-byte long long values, that is the 512 MB that ancestorSlots
// reserves at most before it refuses a range.
constexpr long long kMostListedSlots = 1LL << 26;  // elements ancestorSlots lists at once (512 MB)

// Bytes the data file of `count` elements has, as the writer closes it;
// nothing for a format without a fixed size.
std::optional<std::uintmax_t> dataBytes(const TZpVariable& v, long long count) {
  const auto n = static_cast<std::uintmax_t>(count);
  const int width = v.getStorageWidth();
  // A negative width is taken as 0, so a text format then expects an empty file rather than a
  // wrapped unsigned size.
  const auto w = static_cast<std::uintmax_t>(std::max(0, width));
  switch (v.getStorageFormat()) {
    case dsBin:
    case dsPck:
      // Packed widths go through the codec's own size rule. A width it rejects gets no expected
      // size instead of failing the open.
      if (!packed::isValidWidth(width)) return std::nullopt;  // the reader refuses the width
      return packed::closedBytes(width, n);
    case dsChr:
    // Text formats take width bytes per element, and dsUni twice that: width 10 with 1,000
    // elements gives 10,000 bytes, or 20,000 for dsUni.
    case dsUtf8: return n * w;
    case dsUni: return 2 * n * w;
    case dsLng:
    case dsSng: return 4 * n;
    case dsInt: return 2 * n;
    case dsDbl: return 8 * n;
    // Any other format gets no expected size, so checkFile only confirms that the file exists and
    // records its identity.
    default: return std::nullopt;
  }
}

// The export dictionary of a folder: the one a build writes, else the
// folder's only "*.dic" (a database exported by hand).
bool findDictionary(const fs::path& folder, Text& file, Text& error) {
  std::error_code ec;
  const fs::path built = folder / toFsPath(build::kExportDictionaryName);
  // The build's own dictionary name wins even when other *.dic files sit beside it.
  if (fs::is_regular_file(built, ec)) {
    file = fromFsPath(built);
    return true;
  }
  std::vector<fs::path> found;
  // An iterator that cannot open the folder yields no items and leaves ec set, which is reported
  // below. The extension match is exact, so only a lower-case ".dic" counts.
  for (const auto& item : fs::directory_iterator(folder, ec))
    if (item.is_regular_file(ec) && item.path().extension() == ".dic") found.push_back(item.path());
  if (ec) {
    error = fromFsPath(folder) + u": " + fromUtf8(ec.message());
    return false;
  }
  // Exactly one candidate is accepted; finding none and finding several fail with different
  // messages.
  if (found.size() == 1) {
    file = fromFsPath(found.front());
    return true;
  }
  error = fromFsPath(folder) + (found.empty() ? u": no export dictionary in the database folder (" +
                                                    Text(build::kExportDictionaryName) + u" or *.dic)"
                                              : Text(u": several dictionaries (*.dic) and no ") +
                                                    Text(build::kExportDictionaryName));
  return false;
}

// What a build report says that the opened files do not; empty when they agree.
Text reportDisagreement(const nlohmann::json& report, const Database& db) {
  // Each at() and get() below throws a json exception on a missing key or on a value of another
  // type; checkBuildReport catches it.
  if (!report.is_object()) return u"not a build report";
  // A report without "entities" or "variables" yields an empty array, so that part checks nothing.
  for (const nlohmann::json& item : report.value("entities", nlohmann::json::array())) {
    const Text name = fromUtf8(item.at("entity").get<std::string>());
    TZpEntity* e = db.root()->retrieveEntity(name);
    if (e == nullptr) return u"entity " + name + u" is not in the dictionary";
    // The report's count must equal the last entry of the entity's pointer file, which checkFiles
    // stored as its population.
    const auto elements = item.at("elements").get<long long>();
    if (elements != db.population(e))
      return name + u" has " + num(elements) + u" elements in the report and " + num(db.population(e)) +
             u" in its pointer file";
  }
  for (const nlohmann::json& item : report.value("variables", nlohmann::json::array())) {
    const Text entity = fromUtf8(item.at("entity").get<std::string>());
    const Text variable = fromUtf8(item.at("variable").get<std::string>());
    TZpEntity* e = db.root()->retrieveEntity(entity);
    TZpVariable* v = e != nullptr ? e->retrieveVariable(variable) : nullptr;
    if (v == nullptr) continue;  // a variable of the build that the export dictionary leaves out
    const Text format = fromUtf8(item.at("format").get<std::string>());
    const int width = item.at("width").get<int>();
    // The width counts for the formats whose element size it sets.
    const int f = v->getStorageFormat();
    // Only these formats have an element size set by the width. For dsLng, dsInt, dsSng or dsDbl,
    // a different width in the report is not a disagreement.
    const bool sized = f == dsBin || f == dsPck || f == dsChr || f == dsUtf8 || f == dsUni;
    if (!SameText(format, v->getDataSetType()) || (sized && width != v->getStorageWidth()))
      return entity + u"." + variable + u" is " + format + u" " + num(width) + u" in the report and " +
             v->getDataSetType() + u" " + num(v->getStorageWidth()) + u" in the dictionary";
  }
  return {};
}

}  // namespace

// The database owns its workspace; the dictionary read by open() fills it, and root() reads from
// it.
Database::Database() : workspace_(std::make_unique<TZpWorkspace>()) {}
Database::~Database() = default;

// Null until a dictionary has been read; findEntity checks for that.
TZpEntity* Database::root() const { return workspace_->getRootEntity(); }

// Returns false so that callers can write return fail(...). When any stamped file has changed
// since it was checked, that change replaces the message.
bool Database::fail(const Text& message) {
  error_ = failureText(message);
  unknownName_ = false;
  return false;
}

// Suggestions are joined as a list: with near = {A, B, C} the message is "unknown entity X; did
// you mean A, B or C?", and with no suggestions it ends at the name.
void Database::failUnknown(const Text& what, const Text& name, const std::vector<Text>& near) {
  Text message = u"unknown " + what + u" " + name;
  for (std::size_t i = 0; i < near.size(); ++i)
    message += (i == 0 ? u"; did you mean " : i + 1 == near.size() ? u" or " : u", ") + near[i];
  if (!near.empty()) message += u"?";
  fail(message);
  // failureText may have swapped in a changed-file reason; only a message that stayed as built
  // counts as an unknown name.
  unknownName_ = error_ == message;  // not when the failure is a changed file
}

// Virtual entities share their parent's slots, so the walk climbs to the first non-virtual
// ancestor. The root stops it even when virtual, because it has no parent.
TZpEntity* Database::slotsOwner(TZpEntity* entity) {
  while (entity != nullptr && entity->getIsVirtual() && entity->getParent() != nullptr) entity = entity->getParent();
  return entity;
}

// Lists the slot-owning levels from the top down to the entity's owner, with the root left out:
// for root→A→B→C with B virtual, pathTo(C) is [A, C] and pathTo(B) is [A].
std::vector<TZpEntity*> Database::pathTo(TZpEntity* entity) {
  std::vector<TZpEntity*> path;
  for (TZpEntity* e = slotsOwner(entity); e != nullptr && e->getParent() != nullptr; e = slotsOwner(e->getParent()))
    path.push_back(e);
  std::reverse(path.begin(), path.end());
  return path;
}

bool Database::open(const Text& path) {
  // Settings from a previously opened database must not survive a new open, including one that
  // fails.
  stored_.reset();
  const fs::path where = toFsPath(path);
  std::error_code ec;
  if (fs::is_directory(where, ec)) {
    if (!findDictionary(where, dictionary_, error_)) return false;
  } else if (fs::is_regular_file(where, ec)) {
    dictionary_ = path;
  } else {
    return fail(path + u": no such database");
  }
  // Noted before it is read: a dictionary replaced after this is found by unchanged().
  if (!checkFile(dictionary_, std::nullopt, u"dictionary")) return false;
  DictionaryReadOptions options;
  options.bindSources = false;
  const DictionaryReadResult read = readDictionaryFile(dictionary_, *workspace_, options);
  if (!read.opened) return fail(dictionary_ + u": cannot be read as a dictionary");
  if (!read.problems.empty()) return fail(dictionary_ + u": " + describeProblem(read.problems.front()));
  // Also fails when the reader produced no root entity, since every later step starts from root().
  if (!read.exportFile || root() == nullptr)
    return fail(dictionary_ + u": not the export dictionary of a built database");
  // A database moved as a whole finds its files beside its dictionary.
  workspace_->relocateFile(GetFileDir(dictionary_));
  // Pointer files and data files are checked first, then the build report and the stored settings;
  // the first failure stops the open.
  return checkFiles();
}

// A stamp is recorded for each file that passes, so that unchanged() and failureText() can later
// detect a replaced file. A file that fails gets no stamp.
bool Database::checkFile(const Text& path, std::optional<std::uintmax_t> exact, const Text& what) {
  const fs::path p = toFsPath(path);
  FileIdentity identity;
  if (!fileIdentity(p, identity)) return fail(path + u": " + what + u" is missing");
  const auto size = static_cast<std::uintmax_t>(identity.size);
  // With exact = 4,000, a 3,996-byte file is truncated and a 4,004-byte file is longer; nullopt
  // skips the size test.
  if (exact && size != *exact)
    return fail(path + u": " + what + (size < *exact ? u" is truncated" : u" is longer than its element count implies") +
                u" (" + num(static_cast<long long>(size)) + u" bytes, " + num(static_cast<long long>(*exact)) +
                u" expected)");
  stamps_.push_back({p, identity});
  return true;
}

bool Database::checkFiles() {
  // The root is one element. Pre-order visits each parent before its children, so a parent's
  // population is set before a child reads it.
  populations_[root()] = 1;
  for (TZpEntity* e = root(); e != nullptr; e = e->preOrderNext()) {
    if (e != root() && !e->getIsVirtual()) {
      const long long parents = population(slotsOwner(e->getParent()));
      const Text& file = e->getPointerFileName();
      if (file.empty()) return fail(u"entity " + e->getName() + u" has no pointer file");
      // One entry per parent element plus a leading 0, so 3 parent elements give 4 entries;
      // entries are numbered from 1 when read.
      const auto bytes = static_cast<std::uintmax_t>(parents + 1) * pointers::kEntryBytes;
      if (!checkFile(file, bytes, u"pointer file of " + e->getName())) return false;
      // The first entry is 0 and the last the element count: both read here,
      // the entries between when they are used.
      std::int32_t first = 0, last = 0;
      Text error;
      if (pointers::readEntriesAt(file, 1, 1, &first, error) != 1 ||
          pointers::readEntriesAt(file, parents + 1, 1, &last, error) != 1)
        return fail(file + u": " + error);
      // Only the two ends are checked here. entries() checks that the whole run starts at 0 and
      // never goes down when it loads them.
      if (first != 0 || last < 0)
        return fail(file + u": pointer file of " + e->getName() + u" is damaged (" +
                    (first != 0 ? u"first entry " + num(first) + u", 0 expected"
                                : u"last entry " + num(last) + u", an element count expected") +
                    u"); build the database again");
      // The last entry is the child count, since the final parent's run ends there.
      populations_[e] = last;
    }
    // Virtual entities get no pointer-file check, and their variables' data files are not checked
    // here.
    if (e->getIsVirtual()) continue;
    const long long count = population(e);
    const TZpList& vars = e->getVariables();
    for (int i = 0; i < vars.Count(); ++i) {
      auto* v = static_cast<TZpVariable*>(vars.Items(i));
      if (v->getDataFileName().empty()) continue;
      // Each data file must have the size its format implies for the entity's element count.
      if (!checkFile(v->getDataFileName(), dataBytes(*v, count), u"data file of " + e->getName() + u"." + v->getName()))
        return false;
    }
  }
  return checkBuildReport();
}

bool Database::checkBuildReport() {
  // The report a build leaves beside its dictionary names the element count
  // of every entity and the storage of every variable it wrote: files of
  // another build put in this folder disagree with it.
  const fs::path file = toFsPath(GetFileDir(dictionary_)) / toFsPath(build::kReportName);
  // A folder without a report is accepted with no cross-check and no stored settings.
  if (!fileExists(file)) return true;
  constexpr std::uint64_t kLargestReport = 64ULL << 20;
  std::string bytes;
  Text error;
  if (!readWholeFile(file, bytes, &error, kLargestReport)) return fail(fromFsPath(file) + u": " + error);
  Text problem;
  // Parsing without exceptions turns malformed JSON into a discarded value. That value is not an
  // object, so it is reported as "not a build report".
  const nlohmann::json report = nlohmann::json::parse(bytes, nullptr, false);
  try {
    problem = reportDisagreement(report, *this);
  } catch (const nlohmann::json::exception&) {  // a value of another type than a report's
    problem = u"not a build report";
  }
  if (!problem.empty()) return fail(fromFsPath(file) + u": " + problem + u"; build the database again");
  // Reached only with an object report. A report without "settings" leaves stored_ empty.
  const auto named = report.find("settings");
  if (named == report.end()) return true;
  // A name that is not a string becomes "?", which the name check then refuses.
  return readStoredSettings(named->is_string() ? fromUtf8(named->get<std::string>()) : Text(u"?"));
}

bool Database::readStoredSettings(const Text& name) {
  // Settings the build stored hold for every query of the database: one the
  // report names and that is missing or damaged leaves it unusable, never
  // unprotected.
  const Text file = VerificaBarra(GetFileDir(dictionary_)) + Text(build::kStoredSettingsName);
  // Only the fixed file name a build writes is accepted; any other name fails the open without the
  // file being read.
  if (name != build::kStoredSettingsName)
    return fail(file + u": the build report names the settings file '" + name +
                u"', which a build does not write; build the database again");
  if (!checkFile(file, std::nullopt, u"settings file the database was built with")) return false;
  SettingsLayer stored{SettingOrigin::Database, file, {}};
  std::vector<Text> problems;
  if (!ReadSettingsFile(file, stored.values, problems))
    return fail(problems.front() + u"; build the database again");
  // stored_ is set only after the file has been read without problems, so a failure leaves the
  // database with no stored layer.
  stored_ = std::make_unique<SettingsLayer>(std::move(stored));
  return true;
}

const SettingsLayer* Database::storedSettings() const { return stored_.get(); }

bool Database::safety() const {
  // A safety value stored by the build overrides the global setting; without one, the global
  // setting applies.
  if (stored_ != nullptr && stored_->values.safety) return *stored_->values.safety;
  return _RcfGlobals.getSafety();
}

// Compares each stamped file's current identity with the one taken when it was checked. The first
// file found gone or different gives the reason.
bool Database::changedFile(Text& why) const {
  for (const Stamp& s : stamps_) {
    FileIdentity now;
    if (!fileIdentity(s.path, now)) {
      why = fromFsPath(s.path) + u": vanished while the database was being read";
      return true;
    }
    if (now != s.identity) {
      why = fromFsPath(s.path) + u": changed while the database was being read";
      return true;
    }
  }
  return false;
}

// Sets error_ directly, so unknownName_ keeps its value. exportData calls this after writing and
// before committing the output.
bool Database::unchanged() {
  Text why;
  if (!changedFile(why)) return true;
  error_ = why;
  return false;
}

// A change to any stamped file is reported instead of the given failure.
Text Database::failureText(const Text& failure) const {
  Text why;
  return changedFile(why) ? why : failure;
}

// Asked about a virtual entity, it answers for the owner whose slots it shares; an entity never
// counted gives 0.
long long Database::population(TZpEntity* entity) const {
  const auto it = populations_.find(slotsOwner(entity));
  return it == populations_.end() ? 0 : it->second;
}

// Cached per entity after the first full load. A failed load is not cached, so the next call reads
// the file again.
const std::vector<std::int32_t>* Database::entries(TZpEntity* entity) {
  auto it = entries_.find(entity);
  if (it != entries_.end()) return &it->second;
  const long long parents = population(slotsOwner(entity->getParent()));
  // Holds parents + 1 entries: all[0] is the leading 0 and all[p] is the last child slot of parent
  // p.
  std::vector<std::int32_t> all(static_cast<std::size_t>(parents + 1));
  Text error;
  for (long long at = 0; at < parents + 1;) {
    // At most kEntriesPerRead entries are read per call. File entries are numbered from 1, hence
    // at + 1.
    const int want = static_cast<int>(std::min<long long>(pointers::kEntriesPerRead, parents + 1 - at));
    const long long got = pointers::readEntriesAt(entity->getPointerFileName(), at + 1, want, all.data() + at, error);
    // A read of zero entries before the end means the file is shorter than the parent count
    // implies.
    if (got <= 0) {
      fail(entity->getPointerFileName() + u": " + (got < 0 ? error : Text(u"ends early")));
      return nullptr;
    }
    at += got;
  }
  if (all.front() != 0) {
    fail(entity->getPointerFileName() + u": pointer file does not start at 0");
    return nullptr;
  }
  // With entries [0, 2, 2, 5], parent 1 owns children 1–2, parent 2 owns none and parent 3 owns
  // children 3–5. A decrease would give a parent a negative run.
  for (std::size_t i = 1; i < all.size(); ++i)
    if (all[i] < all[i - 1]) {
      fail(entity->getPointerFileName() + u": pointer entries go down at entry " + num(static_cast<long long>(i)));
      return nullptr;
    }
  return &entries_.emplace(entity, std::move(all)).first->second;
}

bool Database::entryAt(TZpEntity* child, long long index, std::int32_t& out) {
  // A few entries are read one by one; an entity asked for more loads them all.
  constexpr int kSingleReads = 64;
  auto loaded = entries_.find(child);
  // Counts single reads per child. The 65th read triggers a load of the whole file, after which
  // reads come from the cache.
  if (loaded == entries_.end() && ++singleReads_[child] > kSingleReads) {
    if (entries(child) == nullptr) return false;
    loaded = entries_.find(child);
  }
  if (loaded != entries_.end()) {
    // index is 0-based in the cache, while the file's entries are numbered from 1, hence index + 1
    // below.
    out = loaded->second[static_cast<std::size_t>(index)];
    return true;
  }
  Text error;
  const long long got = pointers::readEntriesAt(child->getPointerFileName(), index + 1, 1, &out, error);
  if (got != 1) return fail(child->getPointerFileName() + u": " + (got < 0 ? error : Text(u"ends early")));
  return true;
}

// Parent slots first..last own the children after entry first−1, up to entry last: with entries
// [0, 2, 2, 5], parents {2, 3} give children {3, 5}.
bool Database::childRange(TZpEntity* child, SlotRange parent, SlotRange& out) {
  // An empty parent range gives the empty range {1, 0} without reading any entry.
  if (parent.size() == 0) {
    out = {1, 0};
    return true;
  }
  std::int32_t before = 0, last = 0;
  if (!entryAt(child, parent.first - 1, before) || !entryAt(child, parent.last, last)) return false;
  out.first = before + 1LL;
  out.last = last;
  // The entries are checked only after reading, against each other and against the child's
  // population.
  if (before < 0 || last < before || last > population(child))
    return fail(child->getPointerFileName() + u": pointer file of " + child->getName() + u" is damaged");
  return true;
}

// Applies childRange one level at a time, from below `from` down to `to`. From the root, the walk
// starts at the top of the path: for root→A→C it reads A's pointer file and then C's.
bool Database::descend(TZpEntity* from, SlotRange range, TZpEntity* to, SlotRange& out) {
  from = slotsOwner(from);
  const std::vector<TZpEntity*> path = pathTo(to);
  auto at = std::find(path.begin(), path.end(), from);
  // `from` must be a slot-owning ancestor of `to` or the root. When to and from share an owner,
  // the range comes back unchanged.
  if (from != root() && at == path.end()) return fail(to->getName() + u" is not below " + from->getName());
  SlotRange r = range;
  for (auto it = from == root() ? path.begin() : at + 1; it != path.end(); ++it)
    if (!childRange(*it, r, r)) return false;
  out = r;
  return true;
}

bool Database::ancestorSlots(TZpEntity* ancestor, TZpEntity* entity, SlotRange range, std::vector<long long>& out) {
  ancestor = slotsOwner(ancestor);
  entity = slotsOwner(entity);
  out.clear();
  // A slot each: a damaged pointer file can claim billions of elements that
  // no data file holds, which are refused rather than allocated.
  if (range.size() > kMostListedSlots)
    return fail(entity->getName() + u": " + num(range.size()) + u" elements are more than can be listed at once (" +
                num(kMostListedSlots) + u")");
  out.reserve(static_cast<std::size_t>(range.size()));
  // On the same level, each slot is its own ancestor slot.
  if (ancestor == entity) {
    for (long long s = range.first; s <= range.last; ++s) out.push_back(s);
    return true;
  }
  // Every element's root slot is 1, since the root is a single element.
  if (ancestor == root()) {
    out.assign(static_cast<std::size_t>(range.size()), 1);
    return true;
  }
  // Climb one level at a time: the parent slot of child slot c is the parent
  // element whose run holds c (found by binary search over the entries).
  std::vector<long long> slots;
  for (long long s = range.first; s <= range.last; ++s) slots.push_back(s);
  // Each pass maps the slots to their parent slots; the loop stops once the owner level equals the
  // ancestor.
  for (TZpEntity* e = entity; e != ancestor;) {
    const std::vector<std::int32_t>* ent = entries(e);
    if (ent == nullptr) return false;
    // Slots only grow, so one forward walk finds every parent.
    std::size_t p = slots.empty() ? 0
                                  : static_cast<std::size_t>(std::lower_bound(ent->begin(), ent->end(),
                                                                              static_cast<std::int32_t>(slots.front())) -
                                                             ent->begin());
    for (long long& s : slots) {
      while (p + 1 < ent->size() && (*ent)[p] < s) ++p;
      s = static_cast<long long>(p);
    }
    e = slotsOwner(e->getParent());
    // Reaching the root, or a null parent, without meeting the ancestor means the entity does not
    // lie below it.
    if (e == nullptr || e == root()) return fail(entity->getName() + u" is not below " + ancestor->getName());
  }
  out = std::move(slots);
  return true;
}

namespace {

// Names a failure suggests at most.
constexpr std::size_t kMostSuggested = 3;

// Names and aliases of every entity, from the top down.
std::vector<Text> entityNames(TZpEntity* root) {
  std::vector<Text> names;
  for (TZpEntity* e = root; e != nullptr; e = e->preOrderNext()) {
    names.push_back(e->getName());
    if (!e->getAlias().empty()) names.push_back(e->getAlias());
  }
  return names;
}

// Names and aliases of the variables of `entity`, or of every entity when it is null.
std::vector<Text> variableNames(TZpEntity* root, TZpEntity* entity) {
  std::vector<Text> names;
  // With an entity given, the loop body runs once; with null, it walks every entity in pre-order.
  for (TZpEntity* e = entity != nullptr ? entity : root; e != nullptr; e = entity != nullptr ? nullptr : e->preOrderNext()) {
    const TZpList& vars = e->getVariables();
    for (int i = 0; i < vars.Count(); ++i) {
      const auto* v = static_cast<const TZpVariable*>(vars.Items(i));
      names.push_back(v->getName());
      if (!v->getAlias().empty()) names.push_back(v->getAlias());
    }
  }
  return names;
}

}  // namespace

TZpEntity* Database::findEntity(const Text& name) {
  TZpEntity* e = root() != nullptr ? root()->retrieveEntity(Trim(name)) : nullptr;
  if (e == nullptr) failUnknown(u"entity", Trim(name), NearestNames(Trim(name), entityNames(root())));
  return e;
}

TZpVariable* Database::findVariable(const Text& name) {
  const Text trimmed = Trim(name);
  // A dotted name is resolved as entity.variable; only undotted names search every entity.
  if (trimmed.find(u'.') != Text::npos) {
    const auto record = GetVarName(workspace_.get(), trimmed, nullptr);
    // The record has no entity when the part before the dot names none, so the suggestions are
    // entity names.
    if (record == nullptr || record->entity == nullptr) {
      const Text entity = ExtractEntName(trimmed);
      failUnknown(u"entity", entity + u" in " + trimmed, NearestNames(entity, entityNames(root())));
      return nullptr;
    }
    // Same-named variables of other entities come first, then near names in the given entity; at
    // most three are kept.
    if (record->variable == nullptr) {
      // The variable of that name in another entity first, then the
      // nearest names of the entity given.
      std::vector<Text> near;
      for (TZpEntity* e = root(); e != nullptr; e = e->preOrderNext())
        if (const TZpVariable* v = e->retrieveVariable(record->varName); v != nullptr)
          near.push_back(e->getName() + u"." + v->getName());
      for (const Text& n : NearestNames(record->varName, variableNames(root(), record->entity)))
        near.push_back(record->entity->getName() + u"." + n);
      if (near.size() > kMostSuggested) near.resize(kMostSuggested);
      failUnknown(u"variable", trimmed, near);
    }
    return record->variable;
  }
  // An undotted name may match a variable's name or alias in any entity. More than one match is
  // refused as ambiguous, and the message lists each entity.variable.
  std::vector<TZpVariable*> found;
  for (TZpEntity* e = root(); e != nullptr; e = e->preOrderNext()) {
    const TZpList& vars = e->getVariables();
    for (int i = 0; i < vars.Count(); ++i) {
      auto* v = static_cast<TZpVariable*>(vars.Items(i));
      if (SameText(v->getName(), trimmed) || (!v->getAlias().empty() && SameText(v->getAlias(), trimmed)))
        found.push_back(v);
    }
  }
  if (found.size() == 1) return found.front();
  if (found.empty()) {
    failUnknown(u"variable", trimmed, NearestNames(trimmed, variableNames(root(), nullptr)));
    return nullptr;
  }
  Text names;
  for (TZpVariable* v : found) names += (names.empty() ? u"" : u", ") + v->getEntity()->getName() + u"." + v->getName();
  fail(u"variable " + trimmed + u" is ambiguous: " + names);
  return nullptr;
}

bool Database::openVariable(TZpVariable* variable) {
  // Each variable is opened once; later calls find it in opened_ and return at once.
  if (std::find(opened_.begin(), opened_.end(), variable) != opened_.end()) return true;
  // When the variable gives no error text of its own, the message names the storage format it
  // could not be read as.
  if (!variable->openVar())
    return fail(variable->getName() + u": " +
                (variable->getLastError().empty() ? Text(u"cannot be read (storage format ") +
                                                        variable->getDataSetType() + u")"
                                                  : variable->getLastError()));
  opened_.push_back(variable);
  return true;
}

}  // namespace zpdb::query
