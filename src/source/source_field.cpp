// TZpSourceField: values in a record line, type rules and the dictionary-file form.
#include <algorithm>

#include "label_io.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/range.hpp"
#include "zpdb/core/value_label.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/field_cut.hpp"

namespace zpdb {

namespace {

// The mark prefixes either the not-applicable text or the missing text in the file. It tells the
// reader which of the two a blank field stands for.
constexpr char16_t kBlankMark = u'/';

Text withoutBlankMark(const Text& text) { return (!text.empty() && text.front() == kBlankMark) ? text.substr(1) : text; }

}  // namespace

TZpSourceField::TZpSourceField() = default;

TZpSourceField::~TZpSourceField() = default;

Text TZpSourceField::getStringValue(TextView line) {
  // A line that ends inside the field gives its tail, one that ends before it blanks.
  const TextView cut = cutField(line, start, size);
  // An empty cut gives `size` spaces, for example "   " for size 3, and a negative size gives
  // empty text. lastWasBlank compares against blankValue, which serializeIn sets to `size` spaces.
  Text value = cut.empty() ? Text(static_cast<std::size_t>(std::max(size, 0)), u' ') : Text(cut);
  lastWasBlank = value == blankValue;
  return value;
}

void TZpSourceField::setFieldType(const Text& type) {
  const int index = TypeTableIndexOf(_QorVariableTypes, type);
  // Text not in the table, or index 0, leaves the type unchanged. String and Unicode both map to
  // index 3.
  if (index < 1) return;
  switch (index) {
    case vtInteger:
    case vtReal:
      fieldTypeIndex_ = index;
      fieldType_ = type;
      break;
    case vtString:
    case vtUnicode:
      fieldTypeIndex_ = 3;
      fieldType_ = type;
      break;
    default:  // BOOL and later types are read as integers; the type text stays.
      fieldTypeIndex_ = 1;
      break;
  }
}

void TZpSourceField::setDataProviderType(const Text& type) {
  const int index = TypeTableIndexOf(_DataProviderTypes, type);
  // Only the types from dpCspro through dpAscii1, plus Stata and Csdb, are accepted. Any other
  // text keeps the previous provider type.
  const bool accepted = (index >= dpCspro && index <= dpAscii1) || index == dpStata || index == dpCsdb;
  if (!accepted) return;
  dataProviderTypeIndex_ = index;
  dataProviderType_ = type;
}

void TZpSourceField::setFieldValueLabels() {
  // Each call replaces the list with a new one, rebuilt from the valueLabels text.
  valueLabelList_ = std::make_unique<TZpList>(true);
  SetValueLabels(valueLabelList_.get(), valueLabels);
}

bool TZpSourceField::serializeOut(File& handle) const {
  using namespace label_io;
  // Example: with blankIsNotApplicable true, NA "9" is written as "/9" and missing "8" stays "8".
  // With it false, NA stays "9" and missing becomes "/8". serializeIn reverses this.
  const Text na = blankIsNotApplicable ? kBlankMark + notApplicable : notApplicable;
  const Text mv = blankIsNotApplicable ? missing : kBlankMark + missing;
  return writeText(handle, name) && writeText(handle, fieldType_) && writeInt(handle, start) &&
         writeInt(handle, size) && writeInt(handle, decimals) && writeInt(handle, storedNumber) &&
         writeText(handle, record) && writeText(handle, label) && writeText(handle, valueLabels) &&
         writeText(handle, rangeMin) && writeText(handle, rangeMax) && writeText(handle, na) &&
         writeText(handle, mv) && writeText(handle, dataSetId) && writeText(handle, dataProviderType_);
}

bool TZpSourceField::serializeIn(File& handle) {
  using namespace label_io;
  Text text;
  if (!readText(handle, name)) return false;
  if (!readText(handle, text)) return false;
  // An unknown type text leaves the type that was set before.
  setFieldType(text);
  if (!readInt(handle, start)) return false;
  int width = 0;
  // A width above kMaxFieldWidth fails the read. blankValue is rebuilt from the width so
  // getStringValue can detect blanks.
  if (!readInt(handle, width) || width > kMaxFieldWidth) return false;
  size = width;
  blankValue.assign(static_cast<std::size_t>(size), u' ');
  if (!readInt(handle, decimals) || !readInt(handle, storedNumber)) return false;
  if (!readText(handle, record) || !readText(handle, label) || !readText(handle, valueLabels)) return false;
  setFieldValueLabels();
  if (!readText(handle, rangeMin) || !readText(handle, rangeMax)) return false;
  if (!readText(handle, text)) return false;
  // A mark on the NA text sets the flag, and a mark on the missing text clears it, read in that
  // order. If both are marked, the missing mark wins. If neither is, the flag keeps its earlier
  // value.
  if (!text.empty() && text.front() == kBlankMark) blankIsNotApplicable = true;
  notApplicable = withoutBlankMark(text);
  if (!readText(handle, text)) return false;
  if (!text.empty() && text.front() == kBlankMark) blankIsNotApplicable = false;
  missing = withoutBlankMark(text);
  if (!readText(handle, dataSetId)) return false;
  if (!readText(handle, text)) return false;
  setDataProviderType(text);
  return true;
}

}  // namespace zpdb
