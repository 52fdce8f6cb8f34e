// TDataImport: the loader's fields turned into a provider's source fields.
#include "zpdb/core/data_import.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"

namespace zpdb {

namespace {

constexpr int kErrorCouldNotOpen = 14;

// Maps the loader's generic type codes to type names. Any other code gives an empty text, which is
// passed unchanged to setFieldType.
Text fieldTypeName(int genericType) {
  switch (genericType) {
    case gftInteger:
      return u"INTEGER";
    case gftReal:
      return u"REAL";
    case gftString:
      return u"STRING";
    default:
      return {};
  }
}

// Anything that is not an integer from 0 to kMaxFieldWidth reads as 0. For example, "2" gives 2,
// while "-1" and "abc" give 0.
int decimalsOf(const Text& text) {
  long long value = 0;
  return TryToInteger(text, value) && value >= 0 && value <= kMaxFieldWidth ? static_cast<int>(value) : 0;
}

}  // namespace

void TDataImport::getDictionary(TZpList* sourceFields) {
  // The source is opened here only if it is not already open. A failed open is closed before the
  // throw.
  if (!isSourceOpen() && !openSource()) {
    const Text message = MLDBGetMessage("DataImport.getDictionary.couldNotOpen",
                                        u"Unable to open source file [%1]. File might have a different format",
                                        getSourceName());
    closeSource();
    throw ZpErrorManager("DataImport", kErrorCouldNotOpen, message, u"[%1]");
  }
  // Each item in fields is cast to TGenericField, so the list must hold only generic fields. With
  // a null sourceFields, each field is still built and then dropped, and the source is still
  // closed.
  for (const TZpBaseObject* item : fields) {
    auto* generic = static_cast<TGenericField*>(const_cast<TZpBaseObject*>(item));
    auto field = std::make_unique<TZpSourceField>();
    field->name = generic->name;
    field->label = generic->label;
    field->decimals = decimalsOf(generic->decimals);
    field->start = generic->start;
    field->setFieldType(fieldTypeName(generic->type));
    field->size = generic->size;
    // The blank value is filled only for a size from 0 to kMaxFieldWidth. For example, size 5
    // gives five spaces; out of range, it keeps its default.
    if (field->size >= 0 && field->size <= kMaxFieldWidth)
      field->blankValue.assign(static_cast<std::size_t>(field->size), u' ');
    field->dataSetId = getDataSetId();
    field->setDataProviderType(getDataSetType());
    field->record = generic->getGroup();
    field->valueLabels = generic->valueLabels;
    // Runs after valueLabels is assigned, so it works on the loader's labels.
    field->setFieldValueLabels();
    field->rangeMin = generic->rangeMin;
    field->rangeMax = generic->rangeMax;
    field->notApplicable = generic->notApplicable;
    field->missing = generic->missing;
    if (sourceFields != nullptr) sourceFields->Add(std::move(field));
  }
  // Closes the source whether it was opened here or was already open.
  closeSource();
}

}  // namespace zpdb
