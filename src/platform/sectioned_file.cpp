/*
 * Reads and writes INI-style files of bracketed sections. TDerozev keeps its sections in file
 * order, each owning a TDerozevStringList of its lines, plus index_ mapping each upper-cased name
 * to its position, kept in step on every add and remove. TDerozevStringList adds typed key=value
 * getters and writers and numbered keys (prefix plus digits) on top of TStringList's name lookup.
 * parseText builds everything into fresh containers and replaces the current sections only on
 * success, and updateFile writes toText atomically. Failures are reported through errorMessage_,
 * except getSectionName, which throws.
 */
#include "zpdb/platform/sectioned_file.hpp"

#include "zpdb/platform/error.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {
namespace {

// getBool treats any other non-blank value as true, so '2' or 'off' both give true.
bool falseWord(TextView value) {
  return value == u"0" || SameText(value, u"false") || SameText(value, u"no");
}

// A value is written on one line: a line break inside it would start a new
// line (and could forge keys or sections), so it becomes a blank.
Text oneLine(TextView text) {
  Text out(text);
  for (char16_t& c : out)
    if (c == u'\r' || c == u'\n') c = u' ';
  return out;
}

// The number of a key named prefix + digits (no leading zero), or -1.
long long keyNumber(TextView name, TextView prefix, bool caseSensitive) {
  // At most 18 digits always fit in a long long, so number cannot overflow. With prefix 'Item':
  // 'Item12' gives 12, while 'Item012', 'Item' and 'Item1x' give -1.
  constexpr std::size_t kMaxDigits = 18;
  if (name.size() <= prefix.size() || name.size() - prefix.size() > kMaxDigits) return -1;
  const TextView head = name.substr(0, prefix.size());
  // The prefix is matched by the list's own case rule.
  if (caseSensitive ? head != prefix : !SameText(head, prefix)) return -1;
  const TextView digits = name.substr(prefix.size());
  if (digits.size() > 1 && digits.front() == u'0') return -1;
  long long number = 0;
  for (const char16_t c : digits) {
    if (c < u'0' || c > u'9') return -1;
    number = number * 10 + (c - u'0');
  }
  return number;
}

Text lineNumberText(std::size_t line) { return fromUtf8(std::to_string(line)); }

}  // namespace

// ---- TDerozevStringList ----

Text TDerozevStringList::getString(TextView key, TextView defaultValue) const {
  // Uses the first line with that key and trims its value; a missing key gives the default, but an
  // empty value gives empty text.
  const int index = IndexOfName(key);
  return index < 0 ? Text(defaultValue) : Trim(ValueFromIndex(index));
}

long long TDerozevStringList::getInteger(TextView key, long long defaultValue) const {
  const int index = IndexOfName(key);
  // An unparsable value also falls back to the default.
  if (index < 0) return defaultValue;
  long long value = 0;
  return TryToInteger(ValueFromIndex(index), value) ? value : defaultValue;
}

double TDerozevStringList::getDouble(TextView key, double defaultValue) const {
  const int index = IndexOfName(key);
  if (index < 0) return defaultValue;
  double value = 0;
  return TryToDouble(ValueFromIndex(index), value) ? value : defaultValue;
}

// A missing key or a blank value gives the default.
bool TDerozevStringList::getBool(TextView key, bool defaultValue) const {
  const int index = IndexOfName(key);
  if (index < 0) return defaultValue;
  const Text value = Trim(ValueFromIndex(index));
  if (value.empty()) return defaultValue;
  return !falseWord(value);
}

// Maps each number in [first, last] to the line holding that numbered key; emplace keeps the first
// such line and ignores later duplicates.
std::map<long long, int> TDerozevStringList::numberedLines(TextView prefix, long long first, long long last) const {
  std::map<long long, int> lines;
  const TextView wanted = TrimView(prefix);
  for (int index = 0; index < Count(); ++index) {
    const TextView line = Strings(index);
    const std::size_t eq = line.find(u'=');
    if (eq == TextView::npos) continue;  // a plain line has no name
    const long long number = keyNumber(TrimView(line.substr(0, eq)), wanted, CaseSensitive());
    if (number >= first && number <= last) lines.emplace(number, index);  // the first line of a key counts
  }
  return lines;
}

std::map<long long, Text> TDerozevStringList::getNumbered(TextView prefix, long long first, long long last) const {
  std::map<long long, Text> values;
  for (const auto& [number, index] : numberedLines(prefix, first, last))
    values.emplace_hint(values.end(), number, Trim(ValueFromIndex(index)));
  return values;
}

// Writes values[i] as key prefix+(first+i), replacing the first existing line of that key or
// appending. For example, prefix 'File', first 1 and two values give File1= and File2=. Numbered
// lines past the end are left alone.
void TDerozevStringList::writeNumbered(TextView prefix, long long first, const std::vector<Text>& values) {
  if (values.empty()) return;
  const long long last = first + static_cast<long long>(values.size()) - 1;
  const std::map<long long, int> lines = numberedLines(prefix, first, last);
  const Text name = Trim(prefix);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const long long number = first + static_cast<long long>(i);
    Text line = name + ToString(number) + u"=" + values[i];
    const auto found = lines.find(number);
    if (found != lines.end())
      setStrings(found->second, std::move(line));
    else
      Add(std::move(line));
  }
}

// Replaces only the first line with this key; later duplicates remain (removeString removes them
// all).
void TDerozevStringList::writeString(TextView key, TextView value) {
  Text line = Trim(key) + u"=" + Text(value);
  const int index = IndexOfName(key);
  if (index >= 0)
    setStrings(index, std::move(line));
  else
    Add(std::move(line));
}

void TDerozevStringList::writeInteger(TextView key, long long value) {
  writeString(key, ToString(value));
}

void TDerozevStringList::writeDouble(TextView key, double value) { writeString(key, ToString(value)); }

void TDerozevStringList::writeBool(TextView key, bool value) { writeString(key, value ? u"1" : u"0"); }

bool TDerozevStringList::removeString(TextView key) {
  bool removed = false;
  // Searches again after each Delete because the later indexes shift.
  for (int index = IndexOfName(key); index >= 0; index = IndexOfName(key)) {
    Delete(index);
    removed = true;
  }
  return removed;
}

// Each line is followed by a tab, including the last.
Text TDerozevStringList::getTabText() const {
  Text out;
  for (const auto& item : *this) {
    out += item.text;
    out += u'\t';
  }
  return out;
}

// ---- TDerozev ----

TDerozev::~TDerozev() = default;

// Rejects blank names and brackets or line breaks, so that [name] written by toText parses back to
// the same section.
bool TDerozev::validSectionName(TextView name) {
  if (TrimView(name).empty()) return false;
  for (const char16_t c : name)
    if (c == u'[' || c == u']' || c == u'\r' || c == u'\n') return false;
  return true;
}

// Needed after an erase, because every section after the removed one moves down one place.
void TDerozev::rebuildIndex() {
  index_.clear();
  for (std::size_t i = 0; i < sections_.size(); ++i)
    index_.emplace(UpperCase(sections_[i].name), static_cast<int>(i));
}

// Lookup ignores case and surrounding blanks.
int TDerozev::findSection(TextView name) const {
  const auto found = index_.find(UpperCase(TrimView(name)));
  return found == index_.end() ? -1 : found->second;
}

void TDerozev::clear() {
  sections_.clear();
  index_.clear();
}

bool TDerozev::openFile(const Text& fileName) {
  fileName_ = fileName;
  return openFile();
}

// On failure the sections already loaded stay as they were.
bool TDerozev::openFile() {
  std::string bytes;
  Text reason;
  if (fileName_.empty()) {
    errorMessage_ = MLDBGetMessage("Derozev.openFile.NoName", u"No file name was given");
    return false;
  }
  if (!readWholeFile(toFsPath(fileName_), bytes, &reason, kMaxSectionedFileBytes)) {
    errorMessage_ = MLDBGetMessage("Derozev.openFile.CannotRead", u"Unable to read file [%1]: [%2]",
                                   fileName_, reason);
    return false;
  }
  return parseText(decodeTextFile(bytes));
}

// Line numbers count every line, blank and comment ones included. Error messages get the line as
// %1, the detail as %2 and the file as %3.
bool TDerozev::parseText(TextView text) {
  std::vector<Section> sections;
  std::unordered_map<Text, int> index;
  TDerozevStringList* current = nullptr;
  std::size_t lineNumber = 0;
  const auto fail = [&](std::string_view key, TextView defaultText, const Text& p2 = {}) {
    errorMessage_ = MLDBGetMessage(key, defaultText, lineNumberText(lineNumber), p2, fileName_);
    return false;
  };
  for (const Text& rawLine : SplitLines(text)) {
    ++lineNumber;
    const TextView line = TrimView(rawLine);
    // Comment lines are dropped, so toText does not reproduce them.
    if (line.empty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      const std::size_t close = line.find(u']');
      if (close == TextView::npos)
        return fail("Derozev.openFile.BadHeader",
                    u"Line [%1] of [%3]: section header without closing bracket");
      const TextView after = TrimView(line.substr(close + 1));
      // Anything after ']' other than a comment is rejected, e.g. '[A] x', with the same message
      // as a missing bracket.
      if (!after.empty() && after.front() != u';')
        return fail("Derozev.openFile.BadHeader",
                    u"Line [%1] of [%3]: section header without closing bracket");
      const Text name = Trim(line.substr(1, close - 1));
      if (name.empty())
        return fail("Derozev.openFile.EmptySection", u"Line [%1] of [%3]: empty section name");
      const Text key = UpperCase(name);
      // Names are compared upper-cased, so [a] and [A] clash.
      if (index.count(key) != 0)
        return fail("Derozev.openFile.DuplicateSection",
                    u"Line [%1] of [%3]: section [%2] appears twice", name);
      index.emplace(key, static_cast<int>(sections.size()));
      sections.push_back(Section{name, std::make_unique<TDerozevStringList>()});
      current = sections.back().lines.get();
      continue;
    }
    if (current == nullptr) continue;  // text before the first section is a comment
    // Lines are stored trimmed, each as one whole text.
    current->Add(Text(line));
  }
  sections_ = std::move(sections);
  index_ = std::move(index);
  errorMessage_.clear();
  return true;
}

TDerozevStringList* TDerozev::getSection(TextView name) const {
  const int i = findSection(name);
  return i < 0 ? nullptr : sections_[static_cast<std::size_t>(i)].lines.get();
}

// Takes ownership of list only on success; on failure the caller still owns it.
bool TDerozev::addSection(TDerozevStringList* list, TextView name) {
  if (list == nullptr || !validSectionName(name)) {
    errorMessage_ = MLDBGetMessage("Derozev.addSection.BadName", u"Section name [%1] is not valid",
                                   Text(name));
    return false;
  }
  if (findSection(name) >= 0) {
    errorMessage_ = MLDBGetMessage("Derozev.addSection.Exists", u"Section [%1] already exists",
                                   Trim(name));
    return false;
  }
  const Text trimmed = Trim(name);
  // sections_.size() before push_back is the new section's position.
  index_.emplace(UpperCase(trimmed), static_cast<int>(sections_.size()));
  sections_.push_back(Section{trimmed, std::unique_ptr<TDerozevStringList>(list)});
  return true;
}

bool TDerozev::addSection(std::unique_ptr<TDerozevStringList>& list, TextView name) {
  if (!addSection(list.get(), name)) return false;
  // Released only after success, so on failure the caller's unique_ptr still deletes the list.
  static_cast<void>(list.release());  // now owned by the section
  return true;
}

// Returns null only when the name is not valid.
TDerozevStringList* TDerozev::ensureSection(TextView name) {
  if (TDerozevStringList* existing = getSection(name)) return existing;
  auto list = std::make_unique<TDerozevStringList>();
  TDerozevStringList* raw = list.get();
  return addSection(list, name) ? raw : nullptr;
}

// Copies the texts of list's lines into the named section, creating it if needed.
bool TDerozev::writeSection(TextView name, const TDerozevStringList& list) {
  TDerozevStringList* section = ensureSection(name);
  if (section == nullptr) return false;
  // Copying a section onto itself would clear the source before copying it, so that case is
  // skipped.
  if (section != &list) {
    section->Clear();
    section->AddStrings(list);
  }
  return true;
}

bool TDerozev::removeSection(TextView name) {
  const int i = findSection(name);
  if (i < 0) return false;
  sections_.erase(sections_.begin() + i);
  rebuildIndex();
  return true;
}

Text TDerozev::getString(TextView section, TextView key, TextView defaultValue) const {
  const TDerozevStringList* list = getSection(section);
  return list == nullptr ? Text(defaultValue) : list->getString(key, defaultValue);
}

long long TDerozev::getInteger(TextView section, TextView key, long long defaultValue) const {
  const TDerozevStringList* list = getSection(section);
  return list == nullptr ? defaultValue : list->getInteger(key, defaultValue);
}

bool TDerozev::writeString(TextView section, TextView key, TextView value) {
  TDerozevStringList* list = ensureSection(section);
  if (list == nullptr) return false;
  list->writeString(key, value);
  return true;
}

bool TDerozev::writeInteger(TextView section, TextView key, long long value) {
  return writeString(section, key, ToString(value));
}

bool TDerozev::writeDouble(TextView section, TextView key, double value) {
  return writeString(section, key, ToString(value));
}

bool TDerozev::writeBool(TextView section, TextView key, bool value) {
  return writeString(section, key, value ? u"1" : u"0");
}

// Throws for an index out of range, unlike the other methods, which report through errorMessage_.
const Text& TDerozev::getSectionName(int index) const {
  if (index < 0 || index >= getSectionCount())
    throw ZpErrorManager("StringList", 101, static_cast<long long>(index));
  return sections_[static_cast<std::size_t>(index)].name;
}

std::vector<Text> TDerozev::getSectionNames() const {
  std::vector<Text> names;
  names.reserve(sections_.size());
  for (const Section& s : sections_) names.push_back(s.name);
  return names;
}

// Lines end with CRLF. oneLine also covers lines written through the list's own setters, which may
// hold line breaks.
Text TDerozev::toText() const {
  Text out;
  for (const Section& s : sections_) {
    out += u"[" + s.name + u"]\r\n";
    for (const auto& item : *s.lines) {
      out += oneLine(item.text);
      out += u"\r\n";
    }
  }
  return out;
}

bool TDerozev::updateFile(const Text& fileName) {
  fileName_ = fileName;
  return updateFile();
}

// Writes UTF-8 atomically; on failure errorMessage_ keeps the reason.
bool TDerozev::updateFile() {
  if (fileName_.empty()) {
    errorMessage_ = MLDBGetMessage("Derozev.openFile.NoName", u"No file name was given");
    return false;
  }
  Text reason;
  if (!writeFileAtomically(toFsPath(fileName_), toUtf8(toText()), &reason)) {
    errorMessage_ = MLDBGetMessage("Derozev.updateFile.CannotWrite",
                                   u"Unable to write file [%1]: [%2]", fileName_, reason);
    return false;
  }
  errorMessage_.clear();
  return true;
}

}  // namespace zpdb
