#pragma once
// Conversions between layout description files (".ddf") and CSPro
// dictionaries. Both are free functions for the host; nothing in the library
// calls them. Output is written through a temporary file renamed on success,
// so a failed conversion never leaves a partial file under the output name.
#include <cstdint>

#include "zpdb/convert/cspro_dictionary.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

class TDerozev;

// Result codes of the two conversions.
namespace ConversionResult {
// Converted; the layout has several record types.
inline constexpr std::int32_t ConvertedMultiRecord = 0;
// The input file does not exist (or, for a CSPro dictionary, cannot be read).
inline constexpr std::int32_t InputMissing = 1;
// The layout file could not be opened as a sectioned file.
inline constexpr std::int32_t InputNotOpened = 2;
// The CSPro file is not a usable dictionary (not one of its two forms, an
// item without name, start or length, or no item at all).
inline constexpr std::int32_t NotADictionary = 3;
// The layout lacks "General", a field or a record section, or a data-set type;
// or its field count, or a field's start or size, is unusable.
inline constexpr std::int32_t SectionMissing = 4;
// The output file could not be written.
inline constexpr std::int32_t OutputNotWritten = 5;
// Converted; the layout has a single record type.
inline constexpr std::int32_t ConvertedSingleRecord = 6;
}  // namespace ConversionResult

// The result code in words (from the message catalogue).
Text ConversionResultText(std::int32_t result);

// Layout file -> CSPro dictionary. `counts` (two numbers, written only on
// success) receives the records emitted and the layout's "Fields" value.
// `errorText`, when given, receives details of a failure.
std::int32_t Conversion_DDF_2_CSPRO(const Text& ddfPath, const Text& csproPath,
                                    std::int32_t* counts, Text* errorText = nullptr);

// CSPro dictionary (text or JSON form) -> layout file. `counts`, when given,
// receives the record and field sections written (on success only).
std::int32_t Conversion_CSPRO_2_DDF(const Text& csproPath, const Text& ddfPath,
                                    std::int32_t* counts = nullptr, Text* errorText = nullptr);

// The conversion in memory: CSPro dictionary lines (text form, as
// cspro::loadDictionaryFile gives them for either form) into the sections of
// `layout`. False with the reason in `error` when the dictionary is unusable.
// `recordCount` and `fieldCount`, when given, receive the record and field
// sections made.
bool CsproLinesToLayout(const cspro::Lines& lines, TDerozev& layout, Text& error, long long* recordCount = nullptr,
                        long long* fieldCount = nullptr);

}  // namespace zpdb
