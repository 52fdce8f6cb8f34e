#pragma once
// Reading and writing CSPro dictionary files as lists of text lines.
//
// A CSPro dictionary comes in two forms: the older sectioned text form
// ("[Dictionary]", "[Item]", "Key=Value" lines) and the newer JSON form. Both
// are read here into the lines of the text form, so that one line-based
// converter handles either. This component knows nothing of layout files.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zpdb/platform/text.hpp"

namespace zpdb::cspro {

using Lines = std::vector<Text>;

// What a dictionary item may be, in both directions of the conversion: a
// longer item is not a real fixed-column item (and would size the range texts
// written for numeric items); no record is wider than the largest start (the
// starts of later occurrences are computed from it); real questionnaires have
// a few thousand item occurrences, and the cap bounds the layout that hostile
// occurrence counts could make.
inline constexpr long long kMaxItemLength = 32767;
inline constexpr long long kMaxItemStart = 1'000'000'000;
inline constexpr long long kMaxItemOccurrences = 100000;

// Outcome of reading a dictionary file.
enum class LoadStatus {
  Ok,              // lines hold the dictionary in its text form
  Missing,         // no such file
  Unreadable,      // the file exists but could not be read
  NotADictionary,  // the bytes are neither form of a CSPro dictionary
};

// Which form the file had.
enum class SourceForm { Text, Json };

struct LoadedDictionary {
  LoadStatus status = LoadStatus::NotADictionary;
  SourceForm form = SourceForm::Text;
  Lines lines;   // text-form lines, without line ends
  Text message;  // why loading failed (empty on success)
};

// Reads a dictionary file of either form. Encodings: UTF-8 with or without a
// byte-order mark, UTF-16 with a byte-order mark, else Windows-1252.
LoadedDictionary loadDictionaryFile(const std::filesystem::path& path);

// Same for bytes already in memory.
LoadedDictionary parseDictionaryBytes(std::string_view bytes);

// Converts the JSON form (UTF-8) to text-form lines. Returns false and sets
// `message` when the text is not a JSON dictionary.
bool jsonDictionaryToLines(std::string_view jsonUtf8, Lines& lines, Text& message);

// The bytes of a dictionary file as written here: UTF-8 with a byte-order
// mark, CR LF after every line.
std::string encodeDictionaryText(const Lines& lines);

// Writes the lines through a temporary file renamed on success, so a failure
// never leaves a partial file under `path`. Returns false and sets `error`.
bool saveDictionaryFile(const std::filesystem::path& path, const Lines& lines, Text& error);

// ---- line syntax ----

// A "Key=Value" line split at the first "="; both parts trimmed of blanks.
struct KeyValue {
  Text key;
  Text value;
};
// False when the line holds no "=".
bool splitKeyValue(TextView line, KeyValue& out);

// Whether the line is a section header ("[Name]"); `name` gets the text
// between the brackets.
bool isSectionHeader(TextView line, Text& name);

// Kind of the code part of a value line (the text before the first ";").
enum class CodeKind {
  Single,  // one code, possibly quoted, possibly blank
  Range,   // "low:high" outside quotes
  Set,     // several codes or ranges separated by blanks
};
CodeKind classifyCode(TextView codePart);

// Strips one pair of surrounding single quotes when the code starts with one.
Text unquoteCode(TextView code);

// Keys that annotate the value line before them without ending it
// ("Note", "Image", "TextColor").
bool isValueAnnotationKey(TextView key);

}  // namespace zpdb::cspro
