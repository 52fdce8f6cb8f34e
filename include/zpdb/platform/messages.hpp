#pragma once
// The multi-language message catalogue. Every message has a dotted key
// (module.operation.detail) and an English default given by the caller; a
// catalogue file per language may replace the text. Parameters are written
// "[%1]" .. "[%6]" in the text and replaced by the given values.
//
// Catalogue files are sectioned files named "<language>.msg": the section is
// the key's first part, the entry key the rest ("[DataImport]" holds
// "getDictionary.couldNotOpen=..."); line breaks in a text are written "\n".
#include <string_view>
#include <vector>

#include "zpdb/platform/text.hpp"

namespace zpdb {

namespace ConstAxLang {
// The default language: English, whose texts are the defaults in the code.
inline constexpr std::u16string_view DEFAULT = u"en";
}  // namespace ConstAxLang

// The current message text: the last message a caller chose to keep here.
extern Text _MsgText;

// Opens the catalogue of `language` (empty: the default language). The file is
// looked for in "<path>/messages/", then in "<path>/", then in the library's
// installed data directory ("messages/"). Returns false when a catalogue was
// found but could not be read, or the language name is not a plain name; the
// reason is then in MLDBGetErrorMessage() and the defaults are used. A missing
// catalogue is not an error (the English defaults apply).
bool InitMLDB(const Text& path, const Text& language);
// Drops the catalogue; messages fall back to the defaults.
void CloseMLDB();

// The text for `key` in the current language, else `defaultText`, with the
// markers "[%1]" .. "[%6]" replaced by p1 .. p6 (in one pass, so a parameter
// that itself contains a marker is left as it is).
Text MLDBGetMessage(std::string_view key, TextView defaultText, const Text& p1 = {},
                    const Text& p2 = {}, const Text& p3 = {}, const Text& p4 = {},
                    const Text& p5 = {}, const Text& p6 = {});

// The language of the open catalogue (the default language when none is open).
Text MLDBGetLanguage();
// The file the catalogue was read from; empty when none.
Text MLDBGetFileName();
// The reason the last InitMLDB returned false; empty otherwise.
Text MLDBGetErrorMessage();
// Number of texts in the open catalogue.
int MLDBGetMessageCount();

// Replaces the markers "[%1]" .. "[%n]" of `text` by params[0] .. params[n-1]
// in one pass. Markers without a parameter are left as they are.
Text ReplaceMessageParams(TextView text, const std::vector<Text>& params);

}  // namespace zpdb
