// CSPro dictionaries in text and JSON form: the bytes read as a dictionary,
// its lines classified as the converters do, and the dictionary converted to a
// layout in memory and through files.
#include "fuzz_support.hpp"
#include "zpdb/convert/conversions.hpp"
#include "zpdb/convert/cspro_dictionary.hpp"
#include "zpdb/platform/sectioned_file.hpp"

ZPDB_FUZZ_TARGET(cspro) {
  using namespace zpdb;
  fuzz::startCore();
  fuzz::InputScope scope;
  const cspro::LoadedDictionary loaded = cspro::parseDictionaryBytes(fuzz::bytes(data, size));
  if (loaded.status != cspro::LoadStatus::Ok) return 0;
  for (const Text& line : loaded.lines) {
    Text name;
    (void)cspro::isSectionHeader(line, name);
    cspro::KeyValue pair;
    if (cspro::splitKeyValue(line, pair)) {
      (void)cspro::isValueAnnotationKey(pair.key);
      (void)cspro::classifyCode(pair.value);
      (void)cspro::unquoteCode(pair.value);
    }
  }
  (void)cspro::encodeDictionaryText(loaded.lines);
  TDerozev layout;
  Text error;
  (void)CsproLinesToLayout(loaded.lines, layout, error);
  const Text dictionary = fromFsPath(fuzz::writeWorkFile("input.dcf", fuzz::bytes(data, size)));
  (void)Conversion_CSPRO_2_DDF(dictionary, fuzz::workText("output.ddf"), nullptr, &error);
  return 0;
}
