// TZpLookup: writing a variable's data file from the table, one value per
// element of the variable's entity, through the variable's write path.
#include <cfloat>
#include <cmath>

#include "import/value_store.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/source/lookup.hpp"

namespace zpdb {

namespace {

// The key of the root entity's only element.
const Text kRootKey = u"0";
// Largest value an integer element holds (2^32 - 1).
constexpr double kMaxLookupInteger = 4294967295.0;
// Packed width of a boolean element: false, true, not applicable, missing.
constexpr int kBoolBits = 2;

// Error numbers passed to setError for a value that cannot be stored.
enum ValueError : int {
  veNotNumeric = 102,
  veMaxInt = 103,
  veMinInt = 104,
  veIntRange = 105,
  veMaxDouble = 113,
  veMinDouble = 114,
  veRealRange = 115,
  veBool = 122,
};

// Appends the stored value in the variable's storage format.
bool writeCurrentValue(TZpVariable& variable) {
  // Binary and packed reals with decimals take the decimal-scaled writer. Character formats write
  // strings as text and numbers through the decimal writer.
  const bool decimalsScaled = variable.getVarTypeIndex() == vtReal && variable.getVarDecimals() > 0;
  switch (variable.getStorageFormat()) {
    case dsBin:
    case dsPck:
      return decimalsScaled ? variable.saveFileWriteDecBin() : variable.saveFileWriteBinBin();
    case dsChr:
    case dsUtf8:
      return variable.isStringVariable() ? variable.saveFileWriteChrChr() : variable.saveFileWriteDecChr();
    case dsUni: return variable.saveFileWriteUniChr();
    case dsInt: return variable.writeZPINT();
    case dsLng: return variable.writeZPLNG();
    case dsSng: return variable.writeZPSNG();
    case dsDbl: return variable.writeZPDBL();
    // An unknown format fails the write, which writeLookupValueAVL reports as not writable, and
    // generate stops.
    default: return false;
  }
}

}  // namespace

// A value that fails a check is stored as missing and still written, so the file keeps one entry
// per element. Returns true only when the value was valid and written.
bool TZpLookup::writeLookupValueAVL(TZpVariable* variable, const Text& key, const Text& value) {
  TZpVariable& v = *variable;
  const TextView trimmed = TrimView(value);
  int failure = 0;
  std::string_view messageKey;
  TextView messageText;
  const auto fail = [&](int code, std::string_view k, TextView text) {
    failure = code;
    messageKey = k;
    messageText = text;
  };
  const int type = v.getVarTypeIndex();
  // An empty value is missing for every type but vtString; vtString stores it as text.
  if (trimmed.empty() && type != vtString) {
    v.invalidateMissing();  // no entry for the element
  } else if (type == vtInteger || type == vtReal) {
    double x = 0;
    if (!TryToDouble(trimmed, x)) {
      fail(veNotNumeric, "ZpLookup.generate.notNumeric",
           u"Variable [%1] has a not numeric value [%2] for entity element [%3]");
    } else if (type == vtInteger) {
      // Integers must fall in 0..4294967295 and in the variable's range: "-1" fails as veMinInt,
      // "5000000000" as veMaxInt.
      if (x > kMaxLookupInteger)
        fail(veMaxInt, "ZpLookup.generate.maxInt",
             u"Variable [%1] has a value [%2] greater than the maximum acceptable integer for entity element [%3]");
      else if (x < 0)
        fail(veMinInt, "ZpLookup.generate.minInt",
             u"Variable [%1] has a value [%2] lower than the minimum acceptable integer for entity element [%3]");
      else if (!v.checkCodeInRange(x))
        fail(veIntRange, "ZpLookup.generate.outOfRange",
             u"Variable [%1] has a value [%2] outside the variable range for entity elemment [%3]");
    } else {
      if (x > DBL_MAX)
        fail(veMaxDouble, "ZpLookup.generate.maxDouble",
             u"Variable [%1] has a value [%2] greater than the maximum acceptable double for entity element [%3]");
      else if (x < -DBL_MAX)
        fail(veMinDouble, "ZpLookup.generate.minDouble",
             u"Variable [%1] has a value [%2] lower than the minimum acceptable double for entity element [%3]");
      else if (!v.checkCodeInRange(x))
        fail(veRealRange, "ZpLookup.generate.outOfRange",
             u"Variable [%1] has a value [%2] outside the variable range for entity element [%3]");
    }
    if (failure != 0)
      v.invalidateMissing();
    else if (type == vtInteger)
      v.storeInteger(x);
    else
      v.storeReal(x);
  } else if (type == vtBool) {
    // Only the exact texts TRUE, 1, FALSE and 0 are accepted after trimming.
    if (trimmed == u"TRUE" || trimmed == u"1") {
      v.storeInteger(1);
    } else if (trimmed == u"FALSE" || trimmed == u"0") {
      v.storeInteger(0);
    } else {
      fail(veBool, "ZpLookup.generate.outOfRange",
           u"Variable [%1] has a value [%2] outside the variable range for entity element [%3]");
      v.invalidateMissing();
    }
  } else {
    // Text is stored untrimmed.
    import_values::storeText(v, value);
  }
  // A value error is recorded but does not stop the write.
  if (failure != 0) setError(failure, MLDBGetMessage(messageKey, messageText, v.getName(), value, key));
  // Failing here sets kErrorNotWritable, which generate watches for to abort.
  if (!writeCurrentValue(v)) {
    setError(kErrorNotWritable, v.getLastError());
    return false;
  }
  return failure == 0;
}

bool TZpLookup::generate(TZpVariable* variable) {
  if (variable == nullptr) return false;
  const TZpEntity* entity = variable->getEntity();
  // A variable without an entity, or one on the root entity, gets the single element key "0".
  if (entity == nullptr || entity->getParent() == nullptr) return generate(variable, std::vector<Text>{kRootKey});
  return generate(variable, entity->getEntityCodes());
}

bool TZpLookup::generate(TZpVariable* variable, const std::vector<Text>& elementCodes) {
  if (variable == nullptr) return false;
  std::map<Text, int> counts;
  if (!importAVL(counts, nullptr)) return false;
  // -1 means no error, so errorCode_ < 1 at the end means every value was stored.
  errorCode_ = -1;
  errorText_.clear();
  // The table is written in the default format of the variable's type.
  variable->saveDefaultFileType();
  // A packed boolean needs two bits for false, true, not applicable and missing.
  if (variable->getStorageFormat() == dsPck && variable->getStorageWidth() < kBoolBits)
    variable->setStorageWidth(kBoolBits);
  if (variable->isStringVariable() && variable->getStorageWidth() < 1)
    variable->setStorageWidth(variable->getExternSize());
  if (!variable->saveFileInit()) {
    setError(kErrorNotWritable, MLDBGetMessage("ZpLookup.generate.notOpen",
                                               u"Could not open file [%1] of variable [%2] for output",
                                               variable->getDataFileName(), variable->getName()));
    return false;
  }
  const Text empty;
  // Codes usually come in key order: the entry after the last one found is tried first.
  std::size_t next = 0;
  for (const Text& code : elementCodes) {
    // The entry after the last match is tried first. With codes A,B,C and pairs in the same order,
    // each is found without a search. A code with no pair gets an empty value and leaves next as
    // it was.
    const std::size_t found = next < pairs_.size() && pairs_[next].first == code ? next : findPair(code);
    const Text& value = found < pairs_.size() ? pairs_[found].second : empty;
    if (found < pairs_.size()) next = found + 1;
    // Only a write failure stops the loop; bad values go on to the next element.
    if (!writeLookupValueAVL(variable, code, value) && errorCode_ == kErrorNotWritable) {
      variable->closeVarFile();
      return false;
    }
  }
  // The file is closed whether or not the commit worked.
  const bool committed = variable->saveFileCommit();
  if (!committed) setError(kErrorNotWritable, variable->getLastError());
  variable->closeVarFile();
  return committed && errorCode_ < 1;
}

}  // namespace zpdb
