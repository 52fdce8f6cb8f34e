// Checking and completing a variable definition before a load: source, name,
// range and codes by type (loadCheckDefinition), and the choice of storage
// format and width (setLoadParametersC12) with the small defaults both use.
#include <algorithm>
#include <cmath>
#include <memory>

#include "zpdb/core/bool_codes.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/range.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/dictionary/definition_bounds.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

namespace {

// Line end used in every finding line and message block.
const Text kCrLf = u"\r\n";
// Digits of the default range's upper bound (0 to 999,999,999).
constexpr int kDefaultRangeDigits = 9;
// Text variables of this size and more cannot be stored.
constexpr int kMaxStringSize = 511;
// Largest code a packed (unsigned 32-bit) format holds.
constexpr double kMaxPackedCode = 4294967295.0;
// Smallest negative and largest code of the 16-bit INT format.
constexpr double kMinIntCode = -32767.0;
constexpr double kMaxIntCode = 32767.0;
// Packed widths in bits.
constexpr int kMaxPackedWidth = 32;
constexpr char16_t kNoName[] = u"???";

// Error findings stop a load; warnings only report a default or an ignored setting.
enum class Severity { Error, Warning };

// The finding lines of one variable and the severity they add up to.
class Findings {
 public:
  // Source errors get a one-space indent, while type findings use a tab, so the two kinds line up
  // differently in the report.
  void sourceError(std::string_view key, TextView text) {
    lines_ += u" " + prefix(Severity::Error) + MLDBGetMessage(key, text) + kCrLf;
    raise(Severity::Error);
  }
  // A note is wrapped in parentheses and does not change the severity code.
  void note(std::string_view key, TextView text) { lines_ += u"    (" + MLDBGetMessage(key, text) + u")-" + kCrLf; }
  void type(Severity severity, std::string_view key, TextView text, const Text& p1 = {}) {
    lines_ += u"\t" + prefix(severity) + MLDBGetMessage(key, text, p1) + kCrLf;
    raise(severity);
  }
  const Text& lines() const { return lines_; }
  // 0 means no findings, 1 means at least one error, and 2 means warnings only.
  std::int16_t code() const { return code_; }

 private:
  static Text prefix(Severity severity) {
    return severity == Severity::Error ? MLDBGetMessage("System.Common.Error", u"Error") + u": "
                                       : MLDBGetMessage("System.Common.Warning", u"Warning") + u": ";
  }
  // An error always sets 1, and a warning sets 2 only when nothing was recorded yet. So a warning
  // after an error keeps 1, and an error after a warning raises 2 to 1.
  void raise(Severity severity) {
    if (severity == Severity::Error)
      code_ = 1;
    else if (code_ == 0)
      code_ = 2;
  }
  Text lines_;
  std::int16_t code_ = 0;
};

// A code text the checks accept: a number or a text holding HIGHEST.
bool acceptableCode(const Text& text) { return InStrL(text, u"HIGHEST") > 0 || IsNumeric3(text); }

// Smallest n in 1..32 with 2^n - 1 >= value (32 when none is).
int packedWidthFor(double value) {
  // Example: for a value of 100, widths 1 to 6 give at most 63, and 2^7 - 1 = 127, so the result
  // is 7. A value of 0 or less gives 1.
  for (int n = 1; n <= kMaxPackedWidth; ++n)
    if (std::ldexp(1.0, n) - 1.0 >= value) return n;
  // Only values above 4294967295 reach this line.
  return kMaxPackedWidth;
}

// Decimals count of the definition; -1 is the "not set" of a new variable.
bool hasDecimals(const TZpVariable& variable) {
  // Both 0 and the unset -1 count as having no decimals.
  return variable.getVarDecimals() != 0 && variable.getVarDecimals() != -1;
}

}  // namespace

// ------------------------------------------------------------- defaults

Text TZpVariable::applyRangeDefault() {
  // Example: a text source 4 characters wide gives 4 digits and the range 0-9999. A numeric
  // source, or an unknown width, gives 0-999999999.
  int digits = kDefaultRangeDigits;
  // A text source holds at most as many digits as it is wide (a width of 0
  // tells nothing, so the default stays).
  if (getSourceField() != nullptr && getSourceField()->isString() && getExternSize() > 0)
    digits = std::min(getExternSize(), kDefaultRangeDigits);
  const double bound = std::pow(10.0, digits) - 1.0;
  // A range object is created only when there is none, so an existing range keeps its items and
  // gains the default one.
  if (!getRange()) {
    auto range = std::make_unique<TRange>();
    range->itemType = kRangeNumeric;
    setRange(std::move(range));
  }
  // The returned bound is the text that loadCheckDefinition shows after "0-" in its warning.
  getRange()->addRangeItem(std::make_unique<TRangeItem>(kSetClosed, 0.0, bound));
  setCheckRange(true);
  return ToString(bound);
}

// The default code lies above the largest range bound, 1 above for not applicable and 2 above for
// missing. Example: range 0-9999 gives not applicable 10000 and missing 10001. Without a checked
// range, both defaults are 0.
Text TZpVariable::applyNSAMissingDefault(bool notApplicable) {
  double code = 0.0;
  const TRange* range = getRange();
  if (getCheckRange() && range != nullptr && range->getNRangeItems() > 0) {
    // Starting from 0 means that a range lying wholly below 0 still places the codes at 1 and 2.
    for (int i = 0; i < range->getNRangeItems(); ++i) code = std::max(code, range->getRangeItem(i)->max);
    code += notApplicable ? 1.0 : 2.0;
  }
  const Text text = ToString(code);
  // Only the not-applicable code has a has-flag; the missing code is always in use.
  if (notApplicable) {
    setHasNotApplicableCode(true);
    setNotApplicableText(text);
    setNotApplicableCode(code);
  } else {
    setMissingText(text);
    setMissingCode(code);
  }
  return text;
}

// The lower bound includes the not-applicable and missing codes, which the storage-format choice
// in setLoadParametersC12 needs. It starts from 0 when the range has no items.
double TZpVariable::getVarMinTotal() const {
  double m = hasRangeItems() ? getRange()->getVarMin() : 0.0;
  m = std::min(m, getNotApplicableCode());
  return std::min(m, getMissingCode());
}

// Same as getVarMinTotal for the upper bound. Example: range 0-9999 with missing 10001 gives
// 10001.
double TZpVariable::getVarMaxTotal() const {
  double m = hasRangeItems() ? getRange()->getVarMax() : 0.0;
  m = std::max(m, getNotApplicableCode());
  return std::max(m, getMissingCode());
}

bool TZpVariable::checkCodeInRange(double value) const {
  // Without range checking, every value counts as in range.
  if (!getCheckRange() || getRange() == nullptr) return true;
  return getRange()->isInRangeNumeric(value);
}

// Adds items marked temporary so that they can be told apart from the defined range. With codes,
// the missing and not-applicable codes become valid values. With all, a whole-type span is added.
void TZpVariable::createTemporaryRanges(bool codes, bool all) {
  if (!isNumericVariable() || !getCheckRange() || getRange() == nullptr) return;
  TRange& range = *getRange();
  const auto addTemporary = [&range](TRangeItemSet set, double min, double max) {
    auto item = std::make_unique<TRangeItem>(set, min, max);
    item->temporary = true;
    range.addRangeItem(std::move(item));
  };
  if (codes) {
    addTemporary(kSetEqual, getMissingCode(), getMissingCode());
    if (getHasNotApplicableCode()) addTemporary(kSetEqual, getNotApplicableCode(), getNotApplicableCode());
  }
  if (all) {
    bool hasAll = false;
    // The whole-type item is added only when the range has no kSetAll item yet, so repeated calls
    // do not stack it.
    for (int i = 0; i < range.getNRangeItems(); ++i) hasAll = hasAll || range.getRangeItem(i)->set == kSetAll;
    const auto type = static_cast<eQorVarType>(getVarTypeIndex());
    if (!hasAll) addTemporary(kSetAll, RangeLowest(type), RangeHighest(type));
  }
}

// ------------------------------------------------------------------ check

namespace {

// Sizes, decimals and range bounds no load can use.
void checkBounds(const TZpVariable& v, Findings& findings) {
  // The message shows the source field size when it is negative; otherwise it shows the extern
  // size.
  if (v.getSourceField() != nullptr && (v.getSourceField()->size < 0 || v.getExternSize() < 0))
    findings.type(Severity::Error, "Variable.LoadCheckDefinition.badFieldSize", u"Field size [%1] is not valid",
                  ToString(v.getSourceField()->size < 0 ? v.getSourceField()->size : v.getExternSize()));
  // -1 is allowed because it marks decimals that are not set.
  if (v.getVarDecimals() < -1 || v.getVarDecimals() > TZpVariable::kMaxVariableDecimals)
    findings.type(Severity::Error, "Variable.LoadCheckDefinition.badDecimals",
                  u"Decimals [%1] is not valid (0 to " + ToString(TZpVariable::kMaxVariableDecimals) + u")",
                  ToString(v.getVarDecimals()));
  if (!v.isNumericVariable() || v.getRange() == nullptr) return;
  for (int i = 0; i < v.getRange()->getNRangeItems(); ++i) {
    const TRangeItem* item = v.getRange()->getRangeItem(i);
    // Only set kinds ordered from kSetOpen to kSetClosed carry a lower and upper bound that can be
    // compared.
    const bool bounded = item->set >= kSetOpen && item->set <= kSetClosed;
    if (bounded && item->min > item->max)
      findings.type(Severity::Error, "Variable.LoadCheckDefinition.rangeReversed",
                    u"Range [%1] has its lower bound above its upper bound",
                    item->packNumeric());
  }
}

}  // namespace

// Runs only the bound checks on every variable of every entity in pre-order, with no defaults
// applied and nothing changed. Returns an empty text when no variable has a finding.
Text unusableDefinitions(const TZpWorkspace& workspace) {
  Text messages;
  for (const TZpEntity* e = workspace.getRootEntity(); e != nullptr; e = e->preOrderNext())
    for (const TZpBaseObject* item : e->getVariables()) {
      const auto* variable = static_cast<const TZpVariable*>(item);
      Findings findings;
      checkBounds(*variable, findings);
      if (!findings.lines().empty())
        messages += MLDBGetMessage("System.Common.Variable", u"Variable") + u": " + variable->getName() + kCrLf +
                    findings.lines();
    }
  return messages;
}

std::int16_t TZpVariable::loadCheckDefinition(Text& messages) {
  Findings findings;
  // A lookup variable is checked against the workspace's lookup tables instead of a data provider,
  // and also needs a data file name.
  if (getDataProviderTypeIndex() == dpLookup) {
    // A lookup table is named by the variable's field name.
    const TZpWorkspace* workspace = getWorkspace();
    const TZpLookup* lookup = workspace != nullptr ? workspace->getLookup(getFieldName()) : nullptr;
    if (lookup == nullptr)
      findings.sourceError("Variable.LoadCheckDefinition.Msg144", u"Source Lookup not Defined");
    else if (getDataFileName().empty())
      findings.sourceError("Variable.LoadCheckDefinition.Msg122", u"Filename is not informed in Table Lookup");
  } else if (getDataProvider() == nullptr) {
    findings.sourceError("Variable.LoadCheckDefinition.Msg14", u"Source Dataset not Defined");
  } else if (getSourceField() == nullptr) {
    findings.sourceError("Variable.LoadCheckDefinition.Msg12", u"Source Field is not found in DataSet");
  }

  checkBounds(*this, findings);

  // A variable with no name, or with the placeholder name, gets no type checks, so no defaults are
  // applied to it.
  if (getName().empty() || getName() == kNoName) {
    findings.sourceError("Variable.LoadCheckDefinition.Msg1", u"Variable without name");
    findings.note("Variable.LoadCheckDefinition.Msg2", u"Definition check stops");
  } else {
    switch (getVarTypeIndex()) {
      case vtInteger:
      case vtReal:
        // applyRangeDefault changes the variable by adding the default range, so this check also
        // completes the definition.
        if (!getCheckRange())
          findings.type(Severity::Warning, "Variable.LoadCheckDefinition.Msg4",
                        u"Undefined range. Default [%1] will be applied", u"0-" + applyRangeDefault());
        if (getNotApplicableText().empty()) {
          // A default not-applicable code is applied only when the source treats blanks as not
          // applicable; otherwise an empty not-applicable text is accepted silently.
          if (getSourceField() != nullptr && getSourceField()->blankIsNotApplicable)
            findings.type(Severity::Warning, "Variable.LoadCheckDefinition.Msg5",
                          u"Not Applicable Value is not defined. Default [%1] will be applied",
                          applyNSAMissingDefault(true));
        } else if (!acceptableCode(getNotApplicableText())) {
          findings.type(Severity::Error, "Variable.LoadCheckDefinition.Msg6", u"Illegal not app value");
        }
        // Every numeric variable without a missing text gets a default, placed above the range
        // that may have just been added.
        if (getMissingText().empty())
          findings.type(Severity::Warning, "Variable.LoadCheckDefinition.Msg7",
                        u"Undefined missing value. Default [%1] will be applied", applyNSAMissingDefault(false));
        else if (!acceptableCode(getMissingText()))
          findings.type(Severity::Error, "Variable.LoadCheckDefinition.Msg8", u"Illegal missing value");
        if (getVarTypeIndex() == vtInteger && hasDecimals(*this))
          findings.type(Severity::Warning, "Variable.LoadCheckDefinition.Msg9",
                        u"Decimals of an Integer variable will be ignored");
        break;
      case vtString:
        if (getCheckRange())
          findings.type(Severity::Warning, "Variable.LoadCheckDefinition.Msg10",
                        u"String variable range will be ignored");
        // Size 511 itself passes this test, so the largest accepted size is 511.
        if (getVariableSize() > kMaxStringSize)
          findings.type(Severity::Error, "Variable.LoadCheckDefinition.sizeBig",
                        u"STRING variable has a size bigger than the maximum acceptable value [%1].",
                        ToString(kMaxStringSize));
        break;
      case vtBool:
        break;
      default:
        findings.type(Severity::Error, "Variable.LoadCheckDefinition.Msg11", u"Illegal variable type");
        break;
    }
  }
  // The finding lines go under one "Variable: name" header and are appended to messages, so
  // several variables can share one report.
  if (!findings.lines().empty())
    messages += MLDBGetMessage("System.Common.Variable", u"Variable") + u": " + getName() + kCrLf + findings.lines();
  return findings.code();
}

// ---------------------------------------------------------- load settings

Text TZpVariable::checkRangeIsDefined() {
  // Returns an empty text when the variable is not numeric or already has a checked range;
  // setLoadParametersC12 uses that empty text to go on with the code settings.
  if (!isNumericVariable() || getCheckRange()) return {};
  // Without a range the codes may be anything: both numeric types are stored
  // as doubles. (A REAL stored as a 32-bit integer would lose its decimals.)
  const Text message = MLDBGetMessage("Variable.SetLoadVersion2Parameters.Msg6",
                                      u"Variable [%1] does not have range. Assumed to be Double", getName());
  setDataSetType(TypeTableText(_QorDataSetTypes, dsDbl));
  // Without a range there is no bound to place default codes above, so the missing code is reset
  // to 0 and the not-applicable code is dropped.
  setMissingCode(0.0);
  setMissingText({});
  setNotApplicableText({});
  setHasNotApplicableCode(false);
  return message;
}

// Turns the missing and not-applicable texts into codes, applying defaults to empty texts. Returns
// messages only for texts that are not numbers, and sets those codes to 0.
Text TZpVariable::setNotAppMissing() {
  Text messages;
  const auto add = [&messages](const Text& message) { messages += u" " + message + u" " + kCrLf; };
  if (getNotApplicableText().empty()) {
    applyNSAMissingDefault(true);
  } else {
    double code = 0.0;
    // A non-empty not-applicable text always turns the flag on, even when its number fails to
    // parse.
    setHasNotApplicableCode(true);
    if (TryToDouble(getNotApplicableText(), code)) {
      setNotApplicableCode(code);
    } else {
      add(MLDBGetMessage("Variable.SetLoadVersion2Parameters.IllegalNotApp",
                         u"Variable [%1] has an illegal not applicable value [%2]", getName(), getNotApplicableText()));
      setNotApplicableCode(0.0);
    }
  }
  if (getMissingText().empty()) {
    applyNSAMissingDefault(false);
  } else {
    double code = 0.0;
    if (TryToDouble(getMissingText(), code)) {
      setMissingCode(code);
    } else {
      add(MLDBGetMessage("Variable.SetLoadVersion2Parameters.IllegalMissing",
                         u"Variable [%1] has an illegal missing value [%2]", getName(), getMissingText()));
      setMissingCode(0.0);
    }
  }
  return messages;
}

// Chooses the storage format and width from the type and the full code span. Messages are appended
// to the caller's text and nothing is returned.
void TZpVariable::setLoadParametersC12(Text& messages) {
  const auto warn = [&](std::string_view key, TextView text) {
    messages += u" " + MLDBGetMessage(key, text, getName()) + u" " + kCrLf;
  };
  const auto changeToReal = [&] {
    setVarType(u"REAL");
    setDataSetType(TypeTableText(_QorDataSetTypes, dsDbl));
    warn("Variable.SetLoadVersion2Parameters.ChangeToReal",
         u"Variable [%1] cannot be INTEGER because the ranges or missing or not applicable values exceed the "
         u"INTEGER limits. Changed to REAL");
  };
  const auto setPacked = [&](int width) {
    setDataSetType(TypeTableText(_QorDataSetTypes, dsPck));
    setStorageWidth(width);
  };

  if (isNumericVariable()) {
    const Text noRange = checkRangeIsDefined();
    messages += noRange.empty() ? Text() : u" " + noRange + u" " + kCrLf;
    // The codes are set only when a range exists. A variable without a range was already switched
    // to DBL with its codes cleared.
    if (noRange.empty()) {
      const Text problems = setNotAppMissing();
      if (!problems.empty()) {
        messages += problems;
        // An illegal code stops here, before any storage format is chosen, so the format, width
        // and counts stay as they were.
        return;
      }
    }
  }
  const double lo = getVarMinTotal();
  const double hi = getVarMaxTotal();
  switch (getVarTypeIndex()) {
    case vtInteger:
      if (getCheckRange()) {
        // Examples: 0-9999 stores as PCK; -5 to 100 as INT; 0 to 5e9, or -40000 to 10, changes to
        // REAL.
        if (lo >= 0 && hi <= kMaxPackedCode)
          setDataSetType(TypeTableText(_QorDataSetTypes, dsPck));
        else if (lo >= 0)
          changeToReal();
        else if (lo >= kMinIntCode && hi <= kMaxIntCode)
          setDataSetType(TypeTableText(_QorDataSetTypes, dsInt));
        else
          changeToReal();
      }
      if (hasDecimals(*this))
        warn("Variable.SetLoadVersion2Parameters.Msg5", u"Decimals of Integer variable [%1] will be ignored");
      // This depends on the format chosen above, or set earlier when the range is not checked.
      if (getStorageFormat() == dsPck) {
        if (getMissingText().empty())
          warn("Variable.SetLoadVersion2Parameters.Msg4", u"Variable [%1] has an undefined missing value. "
                                                          u"Default has been applied");
        // The packed width comes from getSizePCK, not from packedWidthFor.
        setPacked(getSizePCK());
      }
      break;
    case vtReal:
      if (getCheckRange()) {
        // Decimals above 0 store as DBL anyway, so only the whole-number scale matters.
        const double scaled = getMaxValue();
        // Negative values, values above the 32-bit limit and any decimals all store as DBL.
        if (lo < 0 || scaled > kMaxPackedCode || getVarDecimals() > 0)
          setDataSetType(TypeTableText(_QorDataSetTypes, dsDbl));
        else
          setPacked(packedWidthFor(scaled));
      }
      break;
    case vtString: {
      const int format = getTextKind() == tkUtf16 ? dsUni : getTextKind() == tkUtf8 ? dsUtf8 : dsChr;
      // The text kind is read before the format changes and written back afterwards, so it keeps
      // the value that chose the format.
      const int kind = getTextKind();
      setDataSetType(TypeTableText(_QorDataSetTypes, format));
      setTextKind(kind);
      // A text variable read from a built dictionary has no source size: it
      // keeps its stored width rather than becoming 0 characters wide. UTF-8
      // text keeps the width in bytes its definition gives (Utf8Width).
      if (getExternSize() > 0 && !(kind == tkUtf8 && getStorageWidth() > 0)) setStorageWidth(getExternSize());
      if (getVariableSize() > kMaxStringSize)
        messages += u" " +
                    MLDBGetMessage("Variable.LoadCheckDefinition.sizeBig",
                                   u"STRING variable has a size bigger than the maximum acceptable value [%1].",
                                   ToString(kMaxStringSize)) +
                    u" " + kCrLf;
      break;
    }
    // A boolean always stores as packed with fixed codes and a temporary 0-1 range, replacing any
    // range it had.
    case vtBool: {
      setDataSetType(TypeTableText(_QorDataSetTypes, dsPck));
      setStorageWidth(bool_codes::kWidth);
      setNotApplicableText(ToString(static_cast<double>(bool_codes::kNotApplicable)));
      setMissingText(ToString(static_cast<double>(bool_codes::kMissing)));
      setNotApplicableCode(bool_codes::kNotApplicable);
      setMissingCode(bool_codes::kMissing);
      setHasNotApplicableCode(true);
      auto range = std::make_unique<TRange>();
      range->itemType = kRangeNumeric;
      auto item = std::make_unique<TRangeItem>(kSetClosed, 0.0, 1.0);
      item->temporary = true;
      range->addRangeItem(std::move(item));
      setRange(std::move(range));
      setCheckRange(true);
      break;
    }
    // Any other type keeps its settings unchanged.
    default:
      break;
  }
  // Buffers are sized from the chosen width when the data file is opened for writing.
  cleanCounts();
  const TZpSourceField* field = getSourceField();
  // The field is partial when the source field has a size and the variable does not cover it whole
  // from position 1. Example: size 10, start 1, extern size 10 is not partial; start 3 is partial.
  setPartialField(field != nullptr && field->size != 0 && !(getStart() == 1 && field->size == getExternSize()));
}

}  // namespace zpdb
