// A variable's value labels: the list, its code index and the lazy loading of
// the stored label text from the dictionary file.
#include <utility>

#include "core/value_label_parse.hpp"
#include "zpdb/core/range.hpp"
#include "zpdb/core/value_label.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/label_stream.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

namespace {

// Dictionary kinds whose value labels arrive with the dictionary itself.
constexpr char16_t kKindDicx[] = u"DICX";
constexpr char16_t kKindWipx[] = u"WIPX";
// First dictionary-file version whose stored label texts are UTF-16.
constexpr int kFirstUnicodeLabelVersion = 2510;
// Stored label text meaning "this variable has no value labels".
constexpr char16_t kNoLabelsMark[] = u"%";

}  // namespace

const TZpVariable::ValueLabelIndex& TZpVariable::currentLabelIndex() const {
  if (labelIndex_.list != def_.valueLabels.get()) rebuildLabelIndex();
  return labelIndex_;
}

void TZpVariable::rebuildLabelIndex() const {
  labelIndex_.byCode.clear();
  labelIndex_.list = def_.valueLabels.get();
  if (labelIndex_.list == nullptr) return;
  for (TZpBaseObject* object : *labelIndex_.list) {
    auto* entry = static_cast<TZpValueLabel*>(object);
    labelIndex_.byCode.insert_or_assign(entry->code, entry);  // a later duplicate wins
  }
}

void TZpVariable::addLabelEntry(std::unique_ptr<TZpValueLabel> entry) {
  TZpValueLabel* raw = entry.get();
  def_.valueLabels->Add(std::move(entry));
  labelIndex_.byCode.insert_or_assign(raw->code, raw);
}

void TZpVariable::cleanValueLabels() {
  labelIndex_.byCode.clear();
  labelIndex_.list = nullptr;
  def_.valueLabels.reset();
}

void TZpVariable::setValueLabels(std::unique_ptr<TZpList> list) {
  cleanValueLabels();
  def_.valueLabels = std::move(list);
  rebuildLabelIndex();
  def_.valueLabelsLoaded = true;
}

void TZpVariable::setValueLabels(TZpList* list) { setValueLabels(std::unique_ptr<TZpList>(list)); }

// Labels set by the caller are current: a later getValueLabels must not
// replace them with the text stored in the dictionary file.
bool TZpVariable::setValueLabels(const Text& packed) {
  cleanValueLabels();
  def_.valueLabelsLoaded = true;
  if (TrimView(packed).empty()) return true;
  def_.valueLabels = std::make_unique<TZpList>(true);
  labelIndex_.list = def_.valueLabels.get();
  valuelabels::parsePacked(packed, [this](Text code, Text label) {
    addLabelEntry(std::make_unique<TZpValueLabel>(std::move(code), std::move(label)));
  });
  return true;
}

bool TZpVariable::setValueLabels(const TStringList* lines) {
  cleanValueLabels();
  def_.valueLabelsLoaded = true;
  if (lines == nullptr) return true;
  def_.valueLabels = std::make_unique<TZpList>(true);
  labelIndex_.list = def_.valueLabels.get();
  // Every line is kept, whatever the type and range: the labels of codes
  // outside the range (usually the missing and not-applicable codes) are the
  // user's too, and a read followed by a save must not lose them.
  for (const auto& item : *lines) {
    const Text& line = item.str();
    const std::size_t blank = line.find(u' ');
    Text code = blank == Text::npos ? Text() : line.substr(0, blank);
    Text label = blank == Text::npos ? line : line.substr(blank + 1);
    addLabelEntry(std::make_unique<TZpValueLabel>(std::move(code), std::move(label)));
  }
  return true;
}

TZpList* TZpVariable::getValueLabels() {
  if (!def_.valueLabelsLoaded && def_.valueLabelsOffset != -1) {
    const TZpWorkspace* workspace = getWorkspace();
    const Text kind = workspace != nullptr ? workspace->getDictionaryKind() : Text();
    if (kind != kKindDicx && kind != kKindWipx) loadValueLabels(nullptr);
  }
  return def_.valueLabels.get();
}

std::unique_ptr<TDerozevStringList> TZpVariable::packValueLabelsList() {
  return PackListValueLabels(getValueLabels());
}

void TZpVariable::loadValueLabels(File* dictionaryFile) {
  if (def_.valueLabelsOffset < 0) return;  // nothing stored for this variable
  const TZpWorkspace* workspace = getWorkspace();
  File opened;
  File* file = dictionaryFile;
  if (file == nullptr) {
    if (workspace == nullptr || workspace->getDictionaryFile().empty()) return;
    opened = File::open(toFsPath(workspace->getDictionaryFile()), OpenMode::Read);
    if (!opened.isOpen()) return;  // no labels result; the label text stays unread
    file = &opened;
  }
  if (!file->seek(static_cast<std::uint64_t>(def_.valueLabelsOffset))) return;
  const int version = workspace != nullptr ? workspace->getFileVersion() : TZpWorkspace::kCurrentFileVersion;
  const Text stored = version < kFirstUnicodeLabelVersion ? SerializeInLabelAnsiString(*file) : SerializeInLabel(*file);
  if (stored.empty() || stored == kNoLabelsMark) return;
  setValueLabels(stored);
}

TZpValueLabel* TZpVariable::getValueLabel(TextView code) const {
  const ValueLabelIndex& index = currentLabelIndex();
  const auto found = index.byCode.find(code);
  return found == index.byCode.end() ? nullptr : found->second;
}

Text TZpVariable::locateStrValueLabel(TextView code) const {
  const TZpValueLabel* entry = getValueLabel(code);
  return entry == nullptr ? Text() : Trim(entry->label);
}

Text TZpVariable::locateIntValueLabel(int code) const { return locateStrValueLabel(ToString(code)); }

Text TZpVariable::locateStrValueCode(TextView code) const {
  const TZpValueLabel* entry = getValueLabel(code);
  return Trim(entry == nullptr ? code : TextView(entry->code));
}

Text TZpVariable::locateIntValueCode(int code) const { return locateStrValueCode(ToString(code)); }

void TZpVariable::cacheValueLabel(const Text& code, TZpValueLabel* entry) {
  const ValueLabelIndex& index = currentLabelIndex();
  (void)index;
  if (entry == nullptr)
    labelIndex_.byCode.erase(code);
  else
    labelIndex_.byCode.insert_or_assign(code, entry);
}

}  // namespace zpdb
