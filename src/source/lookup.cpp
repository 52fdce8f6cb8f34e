// TZpLookup: description, XML form, line reading, splitting, checks and the
// import of the table (see the header). Writing a variable is in the import
// module (src/import/lookup_generate.cpp).
#include "zpdb/source/lookup.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>

#include <pugixml.hpp>

#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/line_reader.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

namespace {

// Joins the sentences of the multi-line messages built in readDescription.
const Text kCrLf = u"\r\n";
// Lines read before the table is reserved from their mean length.
constexpr long long kLinesBeforeReserve = 1024;
// Error code of a file that stopped being readable part-way.
constexpr int kErrorReadFailed = 1;

// An empty path never counts as existing.
bool exists(const Text& path) { return !path.empty() && fileExists(toFsPath(path)); }

// A missing child element yields empty text.
Text childText(const pugi::xml_node& element, const char* name) {
  const pugi::xml_node child = element.child(name);
  return child ? fromUtf8(child.text().get()) : Text();
}

}  // namespace

TZpLookup::TZpLookup() = default;
TZpLookup::~TZpLookup() = default;

// lsBlank and any value outside the listed cases map to a blank.
char16_t TZpLookup::separatorChar() const {
  switch (separator_) {
    case lsTab: return u'\t';
    case lsComma: return u',';
    case lsSemicolon: return u';';
    case lsColon: return u':';
    default: return u' ';
  }
}

void TZpLookup::setError(int code, const Text& text) {
  errorCode_ = code;
  errorText_ = text;
}

// ------------------------------------------------------------ description

bool TZpLookup::readDescription(const Text& ident, const Text& label, const Text& dataFile, int separator) {
  // Relative data file names are resolved against directory_. An empty name stays empty, which
  // fails the check below.
  ident_ = ident;
  label_ = label;
  dataFile_ = dataFile.empty() ? Text() : MakeFullPath(dataFile, directory_);
  separator_ = separator;
  // True only when the data file exists; every other path returns false with an error code.
  if (exists(dataFile_)) return true;

  Text text = dataFile_.empty()
                  ? MLDBGetMessage("Workspace.LoadDefinition.LookupDataFile1", u"Lookup [%1] data file not informed",
                                   ident_)
                  : MLDBGetMessage("Workspace.LoadDefinition.LookupDataFile", u"Lookup [%1] data file [%2] was not found",
                                   ident_, dataFile_);
  text += u"." + kCrLf;
  // The fallback is the data file's name joined to the lookup's own directory. It applies only
  // when both the file name and directory_ are set.
  const Text candidate = dataFile_.empty() || directory_.empty() ? Text() : VerificaBarra(directory_) + GetFileName(dataFile_);
  if (!exists(candidate)) {
    setError(kErrorNoFile, text);
    return false;
  }
  text += MLDBGetMessage("Workspace.LoadDefinition.Msg23", u"File [%1] found", candidate) + u"." + kCrLf +
          MLDBGetMessage("Workspace.LoadDefinition.Msg24", u"Do you want to use it?");
  // dataFile_ is already switched to the candidate while false is returned. The caller tells this
  // case from kErrorNoFile by the error code, and the message ends with a question for the user.
  setError(kErrorReplacementFound, text);
  dataFile_ = candidate;
  return false;
}

// Stored relative to directory_, the reverse of the resolution in readDescription.
Text TZpLookup::storedDataFile() const { return MakeRelativePath(dataFile_, directory_); }

bool TZpLookup::serializeInXML(const pugi::xml_node& element) {
  long long separator = 0;
  const Text separatorText = childText(element, "separator");
  // Anything that is not an integer in 0..lsColon falls back to lsBlank.
  if (!TryToInteger(Trim(separatorText), separator) || separator < 0 || separator > lsColon) separator = lsBlank;
  return readDescription(childText(element, "ident"), childText(element, "label"), childText(element, "dataFile"),
                         static_cast<int>(separator));
}

// Empty texts are left out and the separator is always written. Writing clears dirty_.
bool TZpLookup::serializeOutXML(pugi::xml_node element) {
  const auto put = [&](const char* name, const Text& value) {
    element.append_child(name).text().set(toUtf8(value).c_str());
  };
  if (!ident_.empty()) put("ident", ident_);
  if (!label_.empty()) put("label", label_);
  if (!dataFile_.empty()) put("dataFile", storedDataFile());
  element.append_child("separator").text().set(separator_);
  dirty_ = false;
  return true;
}

// An empty name moves the data file into the lookup's directory, keeping its file name. A name of
// a file that does not exist is ignored, leaving dataFile_ and dirty_ as they were.
void TZpLookup::updateFileName(const Text& name) {
  if (name.empty() && !dataFile_.empty()) {
    dataFile_ = VerificaBarra(directory_) + GetFileName(dataFile_);
    dirty_ = true;
  } else if (exists(name)) {
    dataFile_ = name;
    dirty_ = true;
  }
}

// ------------------------------------------------------------ reading

bool TZpLookup::openLookup() {
  // Any earlier reader is dropped first.
  closeLookup();
  // A missing file returns false without setting an error; importAVL supplies the message.
  if (!exists(dataFile_)) return false;
  auto reader = std::make_unique<TUnicodeLineReader>();
  if (!reader->open(toFsPath(dataFile_))) {
    setError(kErrorReadFailed, reader->errorText());
    return false;
  }
  std::error_code ec;
  // An unreadable size becomes 0, which turns off the table reserve in importAVL.
  const auto size = std::filesystem::file_size(toFsPath(dataFile_), ec);
  fileSize_ = ec ? 0 : static_cast<std::int64_t>(size);
  lastLineLength_ = 0;
  atEnd_ = false;
  reader_ = std::move(reader);
  return true;
}

// Fails when there is no reader or at end of input, and leaves currentLine_ empty. lineNumber_ is
// reset by importAVL, not here.
bool TZpLookup::readLookup() {
  if (!reader_ || !reader_->readLine(currentLine_)) {
    atEnd_ = true;
    currentLine_.clear();
    return false;
  }
  lastLineLength_ = static_cast<std::int64_t>(currentLine_.size());
  ++lineNumber_;
  return true;
}

void TZpLookup::closeLookup() { reader_.reset(); }

// ------------------------------------------------------------ splitting and checks

void TZpLookup::reportKey(TStringList* messages, std::string_view key, TextView text, const Text& p1,
                          const Text& p2, const Text& p3) {
  issueErrorMessage(messages, MLDBGetMessage(key, text, p1, p2, p3));
}

void TZpLookup::issueErrorMessage(TStringList* messages, const Text& text) {
  // The state before this call decides whether anything is added. So the message that trips the
  // limit is replaced by the notice and still added, and later ones are dropped. With maxMessages_
  // 100: messages 1–100 appear, the 101st becomes the notice, and the 102nd onward are not added.
  // Each entry is prefixed with its line number and "_".
  const bool cutBefore = messagesCut_;
  ++messageCount_;
  Text entry = text;
  if (messageCount_ > maxMessages_ && !messagesCut_) {
    messagesCut_ = true;
    entry = MLDBGetMessage("System.Common.MaxMessages", u"Too many error messages [%1], only the first [%2] will be shown",
                           ToString(messageCount_), ToString(maxMessages_));
  }
  if (!cutBefore && messages != nullptr) messages->Add(ToString(lineNumber_) + u"_" + entry);
}

// Splits at the first separator. A missing separator, or one at position 0 (empty key), rejects
// the line. Only with a blank separator are the following blanks skipped: "01   Yes" gives key
// "01" and value "Yes", while "01,,x" with a comma separator gives value ",x".
bool TZpLookup::splitKeyValueAVL(TStringList* messages) {
  const char16_t separator = separatorChar();
  const std::size_t p = currentLine_.find(separator);
  const bool checking = checkMode_ == ccCheckKeys || checkMode_ == ccCountAndCheck;
  const Text separatorText(1, separator);
  if (p == Text::npos || p == 0) {
    if (checking) {
      if (p == 0)
        reportKey(messages, "ZpLookup.splitKeyValueAVL.noKey",
                  u"Separator [%1] is at the first position, no key seems to exist", separatorText);
      else
        reportKey(messages, "ZpLookup.splitKeyValueAVL.noSeparator", u"Separator [%1] does not exist", separatorText);
    }
    return false;
  }
  key_.assign(currentLine_, 0, p);
  std::size_t valueStart = p + 1;
  if (separator == u' ')
    while (valueStart < currentLine_.size() && currentLine_[valueStart] == u' ') ++valueStart;
  value_.assign(currentLine_, valueStart, Text::npos);
  return true;
}

// A read failure reported by openLookup keeps its own message; every other open failure is
// reported as a missing file.
bool TZpLookup::importAVL(std::map<Text, int>& counts, TStringList* messages) {
  if (!openLookup()) {
    if (errorCode_ != kErrorReadFailed || errorText_.empty())
      setError(kErrorNoFile, MLDBGetMessage("Workspace.LoadDefinition.InputDataFile",
                                            u"Input data file [%1] was not found", dataFile_));
    return false;
  }
  // Every import starts from an empty table and fresh line and message counters.
  pairs_.clear();
  keyIndex_.clear();
  pairsSorted_ = true;
  lineNumber_ = 0;
  messageCount_ = 0;
  messagesCut_ = false;
  const bool checking = checkMode_ == ccCheckKeys || checkMode_ == ccCountAndCheck;
  const bool counting = checkMode_ == ccCountValues || checkMode_ == ccCountAndCheck;
  std::size_t firstKeyWidth = 0;
  bool haveFirstKey = false;
  std::int64_t bytesRead = 0;
  while (readLookup()) {
    // After the first lines the table is reserved for the file's size: a
    // million pairs would otherwise be moved some twenty times over.
    bytesRead += lastLineLength_ + 1;
    if (lineNumber_ == kLinesBeforeReserve && fileSize_ > 0) {
      const std::int64_t unit = reader_->encoding() == TUnicodeLineReader::Encoding::Utf8 ? 1 : 2;
      // A pair's line has at least a key, a separator and a line end.
      const std::int64_t estimate = fileSize_ * lineNumber_ / (bytesRead * unit) * 11 / 10 + 1;
      // The cap is the most lines a file can hold at three units per line.
      pairs_.reserve(static_cast<std::size_t>(std::min(estimate, fileSize_ / 3 + 1)));
    }
    // A line without a key adds nothing (and is reported when checking).
    if (!splitKeyValueAVL(messages)) continue;
    // The first key's width is the reference for the key-size check.
    if (!haveFirstKey) {
      firstKeyWidth = key_.size();
      haveFirstKey = true;
    } else if (checking && key_.size() != firstKeyWidth) {
      reportKey(messages, "ZpLookup.importAVL.wrongKeySize",
                u"Key [%1] has a different key size [%2] from the first record [%3]", key_, ToString(key_.size()),
                ToString(firstKeyWidth));
    }
    // On a duplicate the first pair stays. The later one is dropped and not counted.
    if (!addPair()) {
      if (checking) reportKey(messages, "ZpLookup.importAVL.duplicateKey", u"Key [%1] already exists", key_);
      continue;
    }
    // Only values of pairs actually added are counted.
    if (counting) ++counts[value_];
  }
  // Pairs are sorted by key, so findPair's binary search holds for every import.
  if (!pairsSorted_)
    std::stable_sort(pairs_.begin(), pairs_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The hash index holds positions that sorting has changed, so it is emptied.
  keyIndex_.clear();
  pairsSorted_ = true;
  // Tells a read failure apart from a normal end of file. It is checked before closeLookup drops
  // the reader.
  const bool failed = reader_ && reader_->failed();
  if (failed) setError(kErrorReadFailed, reader_->errorText());
  closeLookup();
  return !failed;
}

// The set stores indices only and hashes the key they point at, so pairs must point to pairs_.
std::size_t TZpLookup::KeyHash::operator()(std::size_t i) const {
  return std::hash<Text>()((*pairs)[i].first);
}

// While keys strictly ascend, comparing with the last key is enough, because every earlier key is
// smaller. An equal key is a duplicate.
bool TZpLookup::addPair() {
  // Keys in order (the usual file) append without a search.
  if (pairsSorted_ && (pairs_.empty() || pairs_.back().first < key_)) {
    pairs_.emplace_back(key_, value_);
    return true;
  }
  if (pairsSorted_ && pairs_.back().first == key_) return false;
  if (pairsSorted_) {
    // The first key out of order: from here on keys are found by hash, and
    // the table is sorted once at the end (the first of equal keys stays).
    pairsSorted_ = false;
    // All pairs so far are distinct, so every index inserts.
    keyIndex_.reserve(pairs_.size() * 2);
    for (std::size_t i = 0; i < pairs_.size(); ++i) keyIndex_.insert(i);
  }
  pairs_.emplace_back(key_, value_);
  // The insert fails when an equal key is already indexed; the appended pair is then removed.
  if (keyIndex_.insert(pairs_.size() - 1).second) return true;
  pairs_.pop_back();
  return false;
}

// Binary search, valid because importAVL leaves pairs_ sorted. A key that is not found gives
// pairs_.size().
std::size_t TZpLookup::findPair(const Text& key) const {
  const auto at = std::lower_bound(pairs_.begin(), pairs_.end(), key,
                                   [](const auto& pair, const Text& k) { return pair.first < k; });
  return at != pairs_.end() && at->first == key ? static_cast<std::size_t>(at - pairs_.begin()) : pairs_.size();
}

// The pointer refers into pairs_ and is only good until the next import.
const Text* TZpLookup::findValue(const Text& key) const {
  const std::size_t at = findPair(key);
  return at < pairs_.size() ? &pairs_[at].second : nullptr;
}

// The mode stays set for later imports.
bool TZpLookup::consistencyCheck(int mode, std::map<Text, int>& counts, TStringList* messages) {
  checkMode_ = mode;
  return importAVL(counts, messages);
}

}  // namespace zpdb
