// A variable's clauses: the one-line OPTIONS, RANGE and AS clauses and the
// separated key=value layouts of its dictionary section, plus AsString.
#include <algorithm>
#include <climits>
#include <cmath>

#include "dictionary/cspro_type_names.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/range.hpp"
#include "zpdb/core/data_import.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/core/loader_registry.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

namespace {

// Clause texts shorter than this cannot hold "DATASET" and a type.
constexpr std::size_t kShortestAsClause = 8;
constexpr char16_t kDatasetWord[] = u"DATASET";
// File name of an AS clause meaning "no data file".
constexpr char16_t kNoFile[] = u"*";
// What the separated readers keep as the AS clause text.
constexpr char16_t kSeparatedAsClause[] = u"asclause";
// Bits of the fixed-width numeric storage formats.
constexpr int kWidthLongOrSingle = 32;
constexpr int kWidthInt = 16;
constexpr int kWidthDouble = 64;

const Text kCrLf = u"\r\n";

bool loaderIsMultiple(const Text& typeName) {
  TDataImport* loader = GetDataClassLoader(typeName);
  return loader != nullptr && loader->isMultiple();
}

// A 32-bit integer of a clause value; false when it is not one.
bool clauseInteger(TextView value, int& out) {
  long long n = 0;
  if (!TryToInteger(value, n) || n < INT_MIN || n > INT_MAX) return false;
  out = static_cast<int>(n);
  return true;
}

// A clause integer where an absent or unreadable value counts as 0.
int clauseIntegerOrZero(TextView value) {
  int n = 0;
  return clauseInteger(value, n) ? n : 0;
}

int startColumn(TextView value) {
  const int start = clauseIntegerOrZero(value);
  return start == 0 ? 1 : start;
}

int sectionInt(const TDerozevStringList& section, TextView key) {
  const long long value = section.getInteger(key, 0);
  return value < INT_MIN || value > INT_MAX ? 0 : static_cast<int>(value);
}

// A value written after a keyword: as it stands when it is one word, quoted
// otherwise, so the reader (which takes one word or one quoted text) gets it
// back whole.
Text clauseValue(const Text& value) {
  if (!value.empty() && value.find_first_of(u" \t'") == Text::npos) return value;
  return QuoteText(value);
}

// Whole-word presence of a keyword in a one-line clause.
bool hasKeyword(const Text& text, TextView keyword) {
  const Text padded = u" " + text + u" ";
  return padded.find(PutInSpaces(keyword)) != Text::npos;
}

// Truncation toward zero of a bound written as an integer, kept inside the
// 64-bit range (bounds of other types may be any double).
long long truncatedBound(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(LLONG_MAX)) return LLONG_MAX;
  if (value <= static_cast<double>(LLONG_MIN)) return LLONG_MIN;
  return static_cast<long long>(value);
}

// The data-provider type word as the separated layouts write and read it.
Text separatedTypeName(const Text& typeName) { return cspro_type_names::written(typeName); }

Text typeFromSeparated(const Text& word) {
  if (SameText(word, u"DBF")) return u"DBASE";
  return cspro_type_names::typeOf(word);
}

// The short type words written into AS clauses for two provider types.
Text typeFromAsWord(const Text& word) {
  if (SameText(word, u"DBF")) return u"DBASE";
  if (SameText(word, u"LKP")) return u"LOOKUP";
  return word;
}

// A storage-format word of the table (the table's unnamed slot is not one).
bool isKnownFormatWord(const Text& word) {
  if (word.empty()) return false;
  const int index = TypeTableIndexOf(_QorDataSetTypes, word);
  return index > dsNone && index != dsEmpty;
}

bool isTextFormat(int format) { return format == dsBin || format == dsPck || format == dsChr || format == dsUni || format == dsUtf8; }

}  // namespace

void TZpVariable::appendLastError(const Text& text) {
  if (text.empty()) return;
  Text joined = def_.lastError;
  if (!joined.empty()) joined += kCrLf;
  joined += text;
  def_.lastError = joined;
}

// ---------------------------------------------------------------- OPTIONS

Text TZpVariable::packOPTIONSClause() const {
  Text out;
  if (def_.sensitive) out += u"SENSITIVE " + ToString(def_.sensitiveCases);
  if (!getMissingText().empty()) out += u" MISSING " + clauseValue(getMissingText());
  if (!getNotApplicableText().empty()) out += u" NOTAPPLICABLE " + clauseValue(getNotApplicableText());
  if (!clauses_.group.empty()) out += u" GROUP " + clauseValue(clauses_.group);
  if (!def_.alias.empty()) out += u" ALIAS " + clauseValue(def_.alias);
  if (def_.varType == vtReal) out += u" DECIMALS " + ToString(def_.decimals);
  return out;
}

bool TZpVariable::unpackOPTIONSClause(const Text& text) {
  // A code that is not a number fails the clause (false, the conversion error
  // in lastError), as in the separated layout; the other options are still read.
  bool codesRead = true;
  const auto readCode = [&](const Text& code, void (TZpVariable::*set)(double)) {
    if (code.empty() || isStringVariable()) return;  // a text's code is its text
    try {
      (this->*set)(ToDouble(code));
    } catch (const ZpErrorManager& e) {
      appendLastError(e.getMessage());
      codesRead = false;
    }
  };
  const Text missing = GetParamValue(text, u"MISSING");
  setMissingText(missing);
  readCode(missing, &TZpVariable::setMissingCode);

  const Text notApplicable = GetParamValue(text, u"NOTAPPLICABLE");
  setNotApplicableText(notApplicable);
  readCode(notApplicable, &TZpVariable::setNotApplicableCode);
  setHasNotApplicableCode(!notApplicable.empty());

  clauses_.group = GetParamValue(text, u"GROUP");
  def_.alias = GetParamValue(text, u"ALIAS");

  def_.sensitive = hasKeyword(text, u"SENSITIVE");
  int number = 0;
  if (def_.sensitive && clauseInteger(GetParamValue(text, u"SENSITIVE"), number)) def_.sensitiveCases = number;

  int decimals = 0;
  if (def_.varType == vtReal && clauseInteger(GetParamValue(text, u"DECIMALS"), number)) decimals = number;
  setVarDecimals(decimals);
  return codesRead;
}

// ------------------------------------------------------------------ RANGE

bool TZpVariable::unpackRANGEClause(const Text& text) {
  if (text.empty()) return false;
  if (!def_.range) {
    auto range = std::make_unique<TRange>();
    range->itemType = isStringVariable() ? kRangeString : kRangeNumeric;
    def_.range = std::move(range);
  }
  bool ok = false;
  Text problem;
  try {
    ok = def_.range->UnPack(text);
    if (!ok) problem = def_.range->errorText;
  } catch (const ZpErrorManager& e) {
    // A bound that is not a number: reading a dictionary goes on without the
    // range; the text names the refused line and the bound.
    problem = def_.range->errorText.empty() ? e.getMessage() : def_.range->errorText + u": " + e.getMessage();
  }
  if (!ok) {
    appendLastError(problem);
    def_.range.reset();
    setCheckRange(false);
    return false;
  }
  setCheckRange(def_.range->getNRangeItems() > 0);
  return true;
}

// ------------------------------------------------------------- AS clauses

void TZpVariable::readAsClauseFile(const Text& text, const Text& typeWord) {
  const Text file = GetQuotedParamValue(text, typeWord);
  if (file == kNoFile) {
    def_.dataFileName.clear();
    clauses_.dataFileDir.clear();
    return;
  }
  const TZpWorkspace* workspace = getWorkspace();
  def_.dataFileName = MakeFullPath(file, workspace != nullptr ? workspace->getWorkspaceDir() : Text());
  clauses_.dataFileDir = GetFileDir(def_.dataFileName);
}

bool TZpVariable::unpackASClauseDataProvider(const Text& text) {
  const Text trimmed = Trim(text);
  clauses_.asClause = text;
  clauses_.fieldName.clear();
  if (trimmed.size() <= kShortestAsClause || !StartsWith(trimmed, kDatasetWord)) return true;

  const Text typeWord = GetParamValue(trimmed, kDatasetWord);
  // The word itself decides: a type set earlier must not stand in for an
  // unknown one.
  const Text wordType = typeFromAsWord(typeWord);
  if (wordType.empty() || TypeTableIndexOf(_DataProviderTypes, wordType) <= dpNone) return false;
  setDataProviderType(wordType);
  readAsClauseFile(trimmed, typeWord);

  const Text& typeName = def_.dataProviderTypeName;
  if (IsLoaderTypeRegistered(typeName) || def_.dataProviderType == dpDbase || def_.dataProviderType == dpAscii1) {
    clauses_.fieldName = GetParamValue(trimmed, u"FIELD");
    clauses_.start = startColumn(GetParamValue(trimmed, u"START"));
    def_.externSize = clauseIntegerOrZero(GetParamValue(trimmed, u"SIZE"));
    // The writer names the record of a multi-record loader; read it back.
    if (IsLoaderTypeRegistered(typeName) && loaderIsMultiple(typeName))
      clauses_.recordType = GetParamValue(trimmed, u"RECTYPE");
  } else if (def_.dataProviderType == dpLookup) {
    clauses_.fieldName = GetParamValue(trimmed, u"FIELD");  // the lookup's name
    int size = 0;
    if (!clauseInteger(GetParamValue(trimmed, u"SIZE"), size)) return false;
    def_.externSize = size;
  } else if (def_.dataProviderType == dpAsciiM) {
    clauses_.fieldName = GetParamValue(trimmed, u"FIELD");
    clauses_.recordType = GetParamValue(trimmed, u"RECTYPE");
    def_.externSize = clauseIntegerOrZero(GetParamValue(trimmed, u"SIZE"));
    clauses_.start = startColumn(GetParamValue(trimmed, u"START"));
  }
  return true;
}

Text TZpVariable::packASClauseDataProvider() const {
  const Text& typeName = def_.dataProviderTypeName;
  const int type = def_.dataProviderType;
  if (type == dpNone && typeName.empty()) return {};
  const TZpWorkspace* workspace = getWorkspace();
  const Text baseDir = workspace != nullptr ? workspace->getWorkspaceDir() : Text();
  const Text relativeFile = def_.dataFileName.empty() ? Text(kNoFile) : MakeRelativePath(def_.dataFileName, baseDir);
  const TZpDataProvider* provider = def_.dataProvider;
  const Text providerId = provider != nullptr ? QuoteText(provider->getDataProviderId()) : Text();
  const Text field = u" FIELD " + clauseValue(clauses_.fieldName);
  const Text sizeAndStart = clauses_.start != 0
                                ? u" SIZE " + ToString(def_.externSize) + u" START " + ToString(clauses_.start)
                                : Text();

  Text out = u"DATASET ";
  if (IsLoaderTypeRegistered(typeName)) {
    out += typeName + u" ";
    if (provider != nullptr) {
      out += providerId;
      if (loaderIsMultiple(typeName)) out += u" RECTYPE " + clauseValue(clauses_.recordType);
      out += field + sizeAndStart;
    } else {
      out += QuoteText(def_.dataFileName.empty() ? Text(kNoFile) : def_.dataFileName) + field;
    }
  } else if (type == dpLookup) {
    // The lookup's name (kept as the field name) goes with the file, so the clause reads back.
    out += u"LKP " + QuoteText(relativeFile);
    if (!clauses_.fieldName.empty()) out += field;
    out += u" SIZE " + ToString(def_.externSize);
  } else if (type == dpDbase) {
    out += u"DBF ";
    out += provider != nullptr ? providerId + field + sizeAndStart : QuoteText(relativeFile) + field;
  } else if (type == dpAsciiM || type == dpAscii1) {
    // Without a provider the file stands in its place, so the clause reads back.
    out += (type == dpAsciiM ? Text(u"ASCIIM ") : Text(u"ASCII1 ")) +
           (provider != nullptr ? providerId : QuoteText(relativeFile)) + field;
    if (type == dpAsciiM) out += u" RECTYPE " + clauseValue(clauses_.recordType);
    out += sizeAndStart;
  } else {
    out += typeName + u" " + QuoteText(relativeFile);
  }
  return out;
}

bool TZpVariable::unpackASClauseQorDataSet(const Text& text) {
  const Text trimmed = Trim(text);
  clauses_.asClause = text;
  if (trimmed.size() <= kShortestAsClause || !StartsWith(trimmed, kDatasetWord)) return true;

  const Text formatWord = GetParamValue(trimmed, kDatasetWord);
  // An unknown format word leaves the variable as it is (a format set earlier
  // must not take the clause's file and size).
  if (!isKnownFormatWord(formatWord)) return true;
  setDataSetType(formatWord);
  const int format = def_.storageFormat;
  if (format == dsUni) setVarType(u"STRING");
  readAsClauseFile(trimmed, formatWord);

  if (SameText(formatWord, u"BOOL")) return true;  // an alias of PCK that carries no size
  switch (format) {
    case dsBin:
    case dsPck:
    case dsChr:
    case dsUni:
    case dsUtf8:
      def_.storageWidth = clauseIntegerOrZero(GetParamValue(trimmed, u"SIZE"));
      break;
    case dsDbase:
      clauses_.fieldName = GetParamValue(trimmed, u"FIELD");
      clauses_.start = startColumn(GetParamValue(trimmed, u"START"));
      def_.externSize = clauseIntegerOrZero(GetParamValue(trimmed, u"SIZE"));
      break;
    case dsLng:
    case dsSng:
      def_.storageWidth = kWidthLongOrSingle;
      break;
    case dsInt:
      def_.storageWidth = kWidthInt;
      break;
    case dsDbl:
      def_.storageWidth = kWidthDouble;
      break;
    case dsLookup: {
      int size = 0;
      if (!clauseInteger(GetParamValue(trimmed, u"SIZE"), size)) return false;
      def_.storageWidth = size;
      break;
    }
    default:
      break;
  }
  return true;
}

// ------------------------------------------------------ separated, writing

void TZpVariable::packClauses(TDerozevStringList* section, Text& messages) {
  if (section == nullptr) return;
  section->writeString(u"Name", def_.name);
  section->writeString(u"Label", def_.label);
  if (!def_.alias.empty()) section->writeString(u"Alias", def_.alias);
  if (!clauses_.group.empty()) section->writeString(u"Group", clauses_.group);

  Text typeText = def_.varTypeName;
  if (def_.varType == vtBool) {
    typeText = u"INTEGER";
    messages += kCrLf + MLDBGetMessage("Variable.packClauses.Bool", u"Variable [%1] of BOOL type converted to INTEGER",
                                       def_.name);
    section->writeInteger(u"ValueLabels", 2);
    section->writeString(u"VL1", u"0 " + MLDBGetMessage("System.Common.False", u"False"));
    section->writeString(u"VL2", u"1 " + MLDBGetMessage("System.Common.True", u"True"));
    section->writeInteger(u"RangeMin", 0);
    section->writeInteger(u"RangeMax", 1);
  } else if (def_.textKind == tkUtf16) {
    typeText = u"STRING";
    messages += kCrLf + MLDBGetMessage("Variable.packClauses.Unicode",
                                       u"Variable [%1] of UNICODE type converted to STRING", def_.name);
  }
  section->writeString(u"Type", typeText);
  // Text read from a source and stored as UTF-8: the stored width in bytes
  // (a stored variable says it with its DataSetType).
  if (def_.varType == vtString && def_.textKind == tkUtf8 && def_.storageFormat != dsUtf8)
    section->writeInteger(u"Utf8Width", def_.storageWidth);

  if (def_.varType == vtReal) section->writeInteger(u"Decimals", def_.decimals);
  if (def_.sensitive) section->writeInteger(u"Sensitive", def_.sensitiveCases);
  section->writeString(u"Security", clauses_.security);

  packAsClause_Separada(section);

  if (!isStringVariable()) packRangeClause_Separada(section, messages);
  // A text keeps its codes too: a build writes its missing and not-applicable
  // values as these texts, and a reader tells the states apart by them.
  if (!getNotApplicableText().empty()) section->writeString(u"NotApplicable", getNotApplicableText());
  if (!getMissingText().empty()) section->writeString(u"Missing", getMissingText());
  if (!isStringVariable() && clauses_.blankMissing) section->writeString(u"Blank", u"Missing");
}

void TZpVariable::packAsClause_Separada(TDerozevStringList* section) const {
  if (section == nullptr) return;
  const TZpDataProvider* provider = def_.dataProvider;
  const Text& typeName = def_.dataProviderTypeName;
  if (IsLoaderTypeRegistered(typeName)) {
    section->writeString(u"DataSetType", separatedTypeName(typeName));
    section->writeString(u"Field", clauses_.fieldName);
    if (provider != nullptr) {
      section->writeString(u"FileName", provider->getDataProviderId());
      if (loaderIsMultiple(typeName)) section->writeString(u"RecType", clauses_.recordType);
      if (clauses_.start > 0) {
        section->writeInteger(u"Start", clauses_.start);
        section->writeInteger(u"FieldSize", def_.externSize);
      }
    } else {
      section->writeString(u"FileName", def_.dataFileName);
    }
    return;
  }

  const int format = def_.storageFormat;
  section->writeString(u"DataSetType", format == dsUni ? Text(u"CHR") : def_.storageFormatName);
  if (isTextFormat(format) || format == dsLookup) {
    section->writeString(u"FileName", def_.dataFileName);
    section->writeInteger(u"FieldSize", def_.storageWidth);
  } else if (format == dsDbase) {
    section->writeString(u"Field", clauses_.fieldName);
    if (provider != nullptr) {
      section->writeString(u"FileName", provider->getDataProviderId());
      if (clauses_.start != 0) {
        section->writeInteger(u"Start", clauses_.start);
        section->writeInteger(u"FieldSize", def_.externSize);
      }
    } else {
      section->writeString(u"FileName", def_.dataFileName);
      if (def_.externSize > 0) section->writeInteger(u"FieldSize", def_.externSize);
    }
  } else if (format == dsLng || format == dsSng || format == dsInt || format == dsDbl) {
    section->writeString(u"FileName", def_.dataFileName);
  }
}

void TZpVariable::packRangeClause_Separada(TDerozevStringList* section, Text& messages) const {
  if (section == nullptr || !getCheckRange() || !def_.range || def_.range->itemType != kRangeNumeric) return;
  const TRange& range = *def_.range;
  if (!range.items || range.items->empty()) return;
  const int count = range.getNRangeItems();
  if (count > 1)
    messages += kCrLf + MLDBGetMessage("Variable.packClauses.Range",
                                       u"Variable [%1] with [%2] ranges, they will be combined into a single range",
                                       def_.name, ToString(count));
  const std::unique_ptr<TRangeItem> combined = range.combineRanges(static_cast<eQorVarType>(def_.varType));
  if (combined->set == kSetAll) return;
  if (def_.varType == vtReal) {
    section->writeDouble(u"RangeMin", combined->min);
    section->writeDouble(u"RangeMax", combined->max);
  } else {
    section->writeInteger(u"RangeMin", truncatedBound(combined->min));
    section->writeInteger(u"RangeMax", truncatedBound(combined->max));
  }
}

void TZpVariable::writeClausesSeparadasVersion7(TDerozevStringList* section) const {
  if (section == nullptr) return;
  const TZpDataProvider* provider = def_.dataProvider;
  if (!def_.alias.empty()) section->writeString(u"Alias", def_.alias);
  if (!clauses_.group.empty()) section->writeString(u"Group", clauses_.group);
  const int format = def_.storageFormat;
  section->writeString(u"DataSetType", format == dsUni ? Text(u"CHR") : def_.storageFormatName);
  // File names are written as they are: lower-casing a path would name a
  // different file on a case-sensitive file system (generated names are
  // lower case already).
  if (isTextFormat(format) || format == dsLookup) {
    section->writeString(u"FileName", def_.dataFileName);
    section->writeInteger(u"Size", def_.storageWidth);
  } else if (format == dsDbase) {
    section->writeString(u"Field", clauses_.fieldName);
    if (provider != nullptr) {
      section->writeString(u"FileName", provider->getDataProviderId());
      if (clauses_.start != 0) {
        section->writeInteger(u"Start", clauses_.start);
        section->writeInteger(u"Size", def_.externSize);
      }
    }
  } else if (format == dsLng || format == dsSng || format == dsInt || format == dsDbl) {
    section->writeString(u"FileName", def_.dataFileName);
  }
  if (def_.varType == vtReal) section->writeInteger(u"Decimals", def_.decimals);
  if (def_.sensitive) section->writeInteger(u"Sensitive", def_.sensitiveCases);
  section->writeString(u"Security", clauses_.security);
  section->writeInteger(u"FieldSize", def_.storageWidth);
  if (!getNotApplicableText().empty()) section->writeString(u"NotApplicable", getNotApplicableText());
  if (!getMissingText().empty()) section->writeString(u"Missing", getMissingText());
}

// ------------------------------------------------------ separated, reading

int TZpVariable::unpackOPTIONSClause_Separada(const TDerozevStringList* section) {
  if (section == nullptr) return 2;
  bool found = false;
  try {
    const Text missing = section->getString(u"Missing");
    setMissingText(missing);
    if (!missing.empty()) {
      found = true;
      if (!isStringVariable()) setMissingCode(ToDouble(missing));  // a text's code is its text
    }
    const Text notApplicable = section->getString(u"NotApplicable");
    setNotApplicableText(notApplicable);
    setHasNotApplicableCode(!notApplicable.empty());
    if (!notApplicable.empty()) {
      found = true;
      if (!isStringVariable()) setNotApplicableCode(ToDouble(notApplicable));
    }
  } catch (const ZpErrorManager& e) {
    def_.lastError = e.getMessage();
    return 1;
  }
  const Text blank = section->getString(u"Blank");
  if (!blank.empty() && UpperChar(blank.front()) == u'M') clauses_.blankMissing = true;

  const Text group = section->getString(u"Group");
  const Text alias = section->getString(u"Alias");
  if (!group.empty()) {
    clauses_.group = group;
    found = true;
  }
  if (!alias.empty()) {
    def_.alias = alias;
    found = true;
  }
  const int sensitiveCases = sectionInt(*section, u"Sensitive");
  if (sensitiveCases > 0) {
    def_.sensitive = true;
    def_.sensitiveCases = sensitiveCases;
    found = true;
  }
  setVarDecimals(def_.varType == vtReal ? sectionInt(*section, u"Decimals") : 0);
  const int utf8Width = sectionInt(*section, u"Utf8Width");
  if (def_.varType == vtString && utf8Width > 0) {
    def_.textKind = tkUtf8;
    def_.storageWidth = utf8Width;
    found = true;
  }
  return found || def_.varType == vtReal ? 0 : 2;
}

int TZpVariable::unpackRANGEClause_Separada(const TDerozevStringList* section) {
  if (section == nullptr || !section->hasKey(u"RangeMin") || !section->hasKey(u"RangeMax")) return 2;
  const Text text = section->getString(u"RangeMin") + u" TO " + section->getString(u"RangeMax");
  // A bound that does not read leaves no range and the reason in the last error.
  return unpackRANGEClause(text) ? 0 : 1;
}

namespace {

enum class SeparatedLayout { Current, Version7 };

bool readSeparatedAs(TZpVariable& variable, const TDerozevStringList& section, SeparatedLayout layout,
                            const Text& workspaceDir) {
  const Text word = typeFromSeparated(section.getString(u"DataSetType"));
  if (!word.empty()) {
    variable.setDataProviderType(word);
    variable.setDataSetType(word);
    variable.setAsClause(kSeparatedAsClause);
  }
  const int format = variable.getStorageFormat();
  if (variable.getDataProviderTypeIndex() == dpNone && format == dsNone) return true;

  const Text file = section.getString(u"FileName");
  if (file.empty() || file == kNoFile) {
    variable.setDataFileName({});
    variable.setDataFileDir({});
  } else {
    variable.setDataFileName(MakeFullPath(file, workspaceDir));
    variable.setDataFileDir(GetFileDir(variable.getDataFileName()));
  }

  const int fieldSize = sectionInt(section, u"FieldSize");
  const Text& typeName = variable.getDataProviderType();
  if (IsLoaderTypeRegistered(typeName)) {
    variable.setFieldName(section.getString(u"Field"));
    variable.setExternSize(fieldSize);
    variable.setStart(startColumn(section.getString(u"Start")));
    if (loaderIsMultiple(typeName)) variable.setRecordType(section.getString(u"RecType"));
    return true;
  }
  switch (format) {
    case dsBin:
    case dsPck:
    case dsChr:
    case dsUni:
    case dsUtf8:
      if (fieldSize == 0) return false;
      variable.setStorageWidth(fieldSize);
      break;
    case dsDbase:
      // The version 7 writer keeps a dBase field's width in "Size" ("FieldSize"
      // there is the storage width); older files without "Size" have only FieldSize.
      variable.setExternSize(layout == SeparatedLayout::Version7 && section.hasKey(u"Size")
                                 ? sectionInt(section, u"Size")
                                 : fieldSize);
      variable.setFieldName(section.getString(u"Field"));
      variable.setStart(startColumn(section.getString(u"Start")));
      break;
    case dsLng:
    case dsSng:
      variable.setStorageWidth(kWidthLongOrSingle);
      break;
    case dsInt:
      variable.setStorageWidth(kWidthInt);
      break;
    case dsDbl:
      variable.setStorageWidth(kWidthDouble);
      break;
    case dsLookup:
      if (fieldSize == 0) return false;
      if (layout == SeparatedLayout::Current)
        variable.setStorageWidth(fieldSize);
      else
        variable.setExternSize(fieldSize);
      break;
    case dsAsciiM:
      variable.setExternSize(fieldSize);
      if (layout == SeparatedLayout::Current) {
        variable.setFieldName(section.getString(u"Field"));
        variable.setRecordType(section.getString(u"RecType"));
        variable.setStart(clauseIntegerOrZero(section.getString(u"Start")));
      }
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

bool TZpVariable::unpackASClause_Separada(const TDerozevStringList* section) {
  if (section == nullptr) return false;
  const TZpWorkspace* workspace = getWorkspace();
  return readSeparatedAs(*this, *section, SeparatedLayout::Current,
                         workspace != nullptr ? workspace->getWorkspaceDir() : Text());
}

bool TZpVariable::unpackASClauseSeparada(const TDerozevStringList* section) {
  if (section == nullptr) return false;
  const TZpWorkspace* workspace = getWorkspace();
  return readSeparatedAs(*this, *section, SeparatedLayout::Version7,
                         workspace != nullptr ? workspace->getWorkspaceDir() : Text());
}

// ------------------------------------------------------------ value text

Text TZpVariable::AsString() const {
  switch (def_.varType) {
    case vtInteger:
      if (def_.storageFormat == dsDbl) return ToString(getRealValue());
      return ToString(getIntValue());
    case vtReal: {
      // A negative (unset) or absurd decimal count must not make a bad pattern.
      const int decimals = std::clamp(def_.decimals, 0, kMaxFormatWidth);
      return ToString(u"%." + ToString(decimals) + u"f", getRealValue());
    }
    case vtString:
      return getStringValue();
    case vtBool:
      return getIntValue() == 0 ? MLDBGetMessage("System.Common.False", u"False")
                                : MLDBGetMessage("System.Common.True", u"True");
    default:
      return {};
  }
}

}  // namespace zpdb
