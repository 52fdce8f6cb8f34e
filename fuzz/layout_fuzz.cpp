// Layout files: the bytes read as a layout into a data provider, and
// converted to a CSPro dictionary; a dictionary the conversion writes must
// convert back to a layout.
#include "fuzz_support.hpp"
#include "zpdb/convert/conversions.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/layout_reader.hpp"

ZPDB_FUZZ_TARGET(layout) {
  using namespace zpdb;
  fuzz::startCore();
  fuzz::InputScope scope;
  const Text layout = fromFsPath(fuzz::writeWorkFile("layout.ddf", fuzz::bytes(data, size)));
  Text error;
  (void)readLayoutProvider(layout, error);
  std::int32_t counts[2] = {0, 0};
  const std::int32_t result = Conversion_DDF_2_CSPRO(layout, fuzz::workText("layout.dcf"), counts, &error);
  if (result == ConversionResult::ConvertedMultiRecord || result == ConversionResult::ConvertedSingleRecord) {
    const std::int32_t back = Conversion_CSPRO_2_DDF(fuzz::workText("layout.dcf"), fuzz::workText("back.ddf"), nullptr, &error);
    if (back != ConversionResult::ConvertedMultiRecord && back != ConversionResult::ConvertedSingleRecord) {
      std::fprintf(stderr, "reverse conversion refused: %s\n", toUtf8(error).c_str());
    }
    ZPDB_FUZZ_CHECK(back == ConversionResult::ConvertedMultiRecord || back == ConversionResult::ConvertedSingleRecord,
                    "a dictionary written from a layout converts back");
  }
  return 0;
}
