/*
 * Loads a CSPro dictionary from bytes or from a file as text-form lines, whether it is stored in
 * the text form or the JSON form, and writes such lines back to a file. parseDictionaryBytes
 * decodes the bytes and picks the JSON path when the first significant character is '{'. On that
 * path JsonDictionaryWriter emits the same [Section] and Key=Value lines the text form has, so
 * later readers see one shape. Otherwise the text is split into lines, and its first non-blank
 * line must be a [Dictionary] header. The line-syntax helpers (key/value split, section headers,
 * code kinds, unquoting) read those lines for the layout converter.
 */
#include "zpdb/convert/cspro_dictionary.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <nlohmann/json.hpp>

#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb::cspro {
namespace {

using nlohmann::json;

// The single quote that wraps alphanumeric codes and blank numeric ones.
constexpr char16_t kQuote = u'\'';
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// Largest dictionary file read: a guard against opening a wrong, huge file
// (real dictionaries are well under a megabyte).
constexpr std::uint64_t kMaxDictionaryBytes = 256ull * 1024 * 1024;

// ---- reading lines ----

// First character that is not a blank or a byte-order mark.
char16_t firstSignificant(TextView text) {
  // Characters at or below a space (controls included) and U+FEFF are skipped; 0 comes back when
  // none remain, so an empty or all-blank text takes the text-form path.
  for (const char16_t c : text) {
    if (c > u' ' && c != u'\uFEFF') return c;
  }
  return 0;
}

// Only the first non-empty line decides: after trimming and dropping a leading U+FEFF it must be a
// section named DICTIONARY in any letter case; a later [Dictionary] does not count.
bool isDictionaryHeader(const Lines& lines) {
  for (const Text& raw : lines) {
    Text line = Trim(raw);
    if (!line.empty() && line.front() == u'\uFEFF') line = Trim(TextView(line).substr(1));
    if (line.empty()) continue;
    Text name;
    return isSectionHeader(line, name) && UpperCase(name) == u"DICTIONARY";
  }
  return false;
}

// ---- JSON form ----

const json* member(const json& object, const char* key) {
  // A non-object gives null just like a missing key, so lookups can be chained on any JSON without
  // type checks.
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Texts inside one dictionary line must not break the line.
Text oneLine(Text text) {
  for (char16_t& c : text) {
    if (c == u'\r' || c == u'\n') c = u' ';
  }
  return text;
}

Text textOf(const json* value) {
  if (value == nullptr) return {};
  // Strings have their line breaks turned into spaces. Numbers and booleans take their JSON
  // spelling (12 gives "12", true gives "true"); null, arrays and objects give empty text.
  if (value->is_string()) return oneLine(fromUtf8(value->get_ref<const std::string&>()));
  if (value->is_number() || value->is_boolean()) return fromUtf8(value->dump());
  return {};
}

// Numbers of a JSON dictionary (columns, lengths, counts) are held within
// this bound, so that sums and products of them cannot overflow; real ones
// are far smaller, and the converter rejects what does not fit a record.
constexpr long long kMaxJsonInteger = 1'000'000'000;

std::optional<long long> integerOf(const json* value) {
  if (value == nullptr) return std::nullopt;
  // Unsigned values are capped at the bound, and signed ones are clamped on both sides. Floats are
  // truncated toward zero and clamped, but only within ±1e15 so that the cast is defined. Other
  // floats and non-numbers give nullopt. E.g. 5e9 gives 1000000000 and 3.7 gives 3.
  if (value->is_number_unsigned()) {
    return static_cast<long long>(std::min<std::uint64_t>(value->get<std::uint64_t>(), kMaxJsonInteger));
  }
  if (value->is_number_integer()) return std::clamp(value->get<long long>(), -kMaxJsonInteger, kMaxJsonInteger);
  if (value->is_number_float()) {
    const double d = value->get<double>();
    if (d >= -1e15 && d <= 1e15) return std::clamp(static_cast<long long>(d), -kMaxJsonInteger, kMaxJsonInteger);
  }
  return std::nullopt;
}

bool boolOf(const json* value, bool fallback) {
  // Only a JSON boolean counts; a number or the string "true" gives the fallback.
  return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
}

const json& arrayOrEmpty(const json* value) {
  // One static empty array lets callers loop over a missing or non-array member without a check,
  // and the reference stays valid for the whole program.
  static const json kEmpty = json::array();
  return value != nullptr && value->is_array() ? *value : kEmpty;
}

Text decimalText(long long n) { return fromUtf8(std::to_string(n)); }

// Builds the text-form lines of a JSON dictionary.
class JsonDictionaryWriter {
 public:
  // Holds column state across the writing calls: idEnd_ is where items start after the record type
  // and the id items of earlier levels, next_ is the column after the last non-subitem item, and
  // parentStart_ is that item's start, used for subitem offsets. None of it, nor languages_, is
  // reset, so one writer serves one root.
  explicit JsonDictionaryWriter(Lines& out) : out_(out) {}

  bool write(const json& root, Text& message) {
    const json* levels = member(root, "levels");
    // Both the fileType marker and a levels array are required; nothing has been emitted when this
    // check fails, so out is untouched.
    if (textOf(member(root, "fileType")) != u"dictionary" || levels == nullptr || !levels->is_array()) {
      message = u"the JSON text is not a dictionary (no \"fileType\": \"dictionary\" with \"levels\")";
      return false;
    }
    readLanguages(root);
    writeHeader(root);
    for (const json& level : *levels) writeLevel(level);
    return true;
  }

 private:
  void emit(Text line) { out_.push_back(std::move(line)); }
  void emit(std::u16string_view key, const Text& value) { out_.push_back(Text(key) + u"=" + value); }

  void readLanguages(const json& root) {
    for (const json& language : arrayOrEmpty(member(root, "languages"))) {
      // A language may be a plain string or an object with a name.
      languages_.push_back(language.is_string() ? textOf(&language) : textOf(member(language, "name")));
    }
  }

  // Labels of several languages are joined by "|" in the dictionary's
  // language order; a label without language belongs to the first one.
  Text labelOf(const json& object) const {
    const json& labels = arrayOrEmpty(member(object, "labels"));
    if (labels.empty()) return {};
    // With one language or none, only the first label's text is used and its language tag is
    // ignored.
    if (languages_.size() <= 1) return textOf(member(labels.front(), "text"));
    std::vector<Text> pieces(languages_.size());
    for (const json& label : labels) {
      const Text language = textOf(member(label, "language"));
      // An unknown or absent language falls into slot 0; when several labels land in one slot, the
      // last one wins.
      std::size_t slot = 0;
      for (std::size_t k = 0; k < languages_.size(); ++k) {
        if (languages_[k] == language) slot = k;
      }
      pieces[slot] = textOf(member(label, "text"));
    }
    while (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();
    Text joined;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      if (k > 0) joined += u'|';
      joined += pieces[k];
    }
    return joined;
  }

  void writeHeader(const json& root) {
    emit(u"[Dictionary]");
    emit(u"Version", u"CSPro " + textOf(member(root, "version")));
    emit(u"Label", labelOf(root));
    emit(u"Name", textOf(member(root, "name")));
    const json* recordType = member(root, "recordType");
    // A missing recordType object or missing fields default to 0.
    const long long typeStart = integerOf(recordType ? member(*recordType, "start") : nullptr).value_or(0);
    const long long typeLength = integerOf(recordType ? member(*recordType, "length") : nullptr).value_or(0);
    // Example: RecordTypeStart 1 with length 1 makes the first id item start at column 2; without
    // a record type it starts at column 1.
    emit(u"RecordTypeStart", decimalText(typeStart));
    emit(u"RecordTypeLen", decimalText(typeLength));
    emit(u"Positions", boolOf(member(root, "relativePositions"), false) ? u"Relative" : u"Absolute");
    if (!languages_.empty()) {
      // A line holding one space separates sections; readers trim it to empty.
      emit(u" ");
      emit(u"[Languages]");
      // Each language is written as a key equal to its own name.
      for (const Text& language : languages_) emit(language, language);
    }
    // Items without an explicit start follow the record type.
    idEnd_ = typeLength > 0 ? typeStart + typeLength : 1;
  }

  void writeLevel(const json& level) {
    emit(u" ");
    emit(u"[Level]");
    emit(u"Label", labelOf(level));
    emit(u"Name", textOf(member(level, "name")));
    emit(u" ");
    emit(u"[IdItems]");
    const json* ids = member(level, "ids");
    // Each level's id items start after those of the previous levels, and idEnd_ only grows, so
    // this level's records place their first item after every id item so far.
    next_ = idEnd_;
    writeItems(arrayOrEmpty(ids ? member(*ids, "items") : nullptr));
    idEnd_ = std::max(idEnd_, next_);
    for (const json& record : arrayOrEmpty(member(level, "records"))) writeRecord(record);
  }

  void writeRecord(const json& record) {
    emit(u" ");
    emit(u"[Record]");
    emit(u"Label", labelOf(record));
    emit(u"Name", textOf(member(record, "name")));
    // The record type value is always quoted; a missing one becomes ''.
    emit(u"RecordTypeValue", u"'" + textOf(member(record, "recordType")) + u"'");
    if (const json* occurrences = member(record, "occurrences")) {
      // Required defaults to Yes when the occurrences object lacks a boolean; without an
      // occurrences object, neither Required nor MaxRecords is written.
      emit(u"Required", boolOf(member(*occurrences, "required"), true) ? u"Yes" : u"No");
      if (auto maximum = integerOf(member(*occurrences, "maximum"))) emit(u"MaxRecords", decimalText(*maximum));
    }
    // Every record restarts its items at the end of the id items.
    next_ = idEnd_;
    writeItems(arrayOrEmpty(member(record, "items")));
  }

  void writeItems(const json& items) {
    for (const json& item : items) writeItem(item);
  }

  // Occurrences may be an object with a maximum or a bare number; either one missing gives 1.
  static long long occurrencesOf(const json& item) {
    const json* occurrences = member(item, "occurrences");
    if (occurrences != nullptr && occurrences->is_object()) {
      return integerOf(member(*occurrences, "maximum")).value_or(1);
    }
    return integerOf(occurrences).value_or(1);
  }

  void writeItem(const json& item) {
    const Text contentType = textOf(member(item, "contentType"));
    const bool alpha = contentType == u"alpha";
    // Items without columns (pictures, audio, documents, ...) have no place
    // in a fixed-column record.
    if (!alpha && contentType != u"numeric" && !contentType.empty()) return;
    const bool subitem = boolOf(member(item, "subitem"), false);
    const long long length = integerOf(member(item, "length")).value_or(0);
    const long long occurrences = occurrencesOf(item);
    long long start = 0;
    // The start is the explicit start if given; else, for a subitem, the last parent's start plus
    // subitemOffset (parent at 10 with offset 2 gives 12); else next_.
    if (auto explicitStart = integerOf(member(item, "start"))) {
      start = *explicitStart;
    } else if (subitem) {
      start = parentStart_ + integerOf(member(item, "subitemOffset")).value_or(0);
    } else {
      start = next_;
    }
    // Only non-subitems move next_, to start plus length times occurrences (at least 1), capped at
    // the bound: start 5, length 3 and 4 occurrences give 17. Subitems lie inside their parent and
    // leave the positions alone.
    if (!subitem) {
      parentStart_ = start;
      next_ = std::min(start + length * std::max(occurrences, 1LL), kMaxJsonInteger);
    }
    emit(u" ");
    emit(u"[Item]");
    emit(u"Label", labelOf(item));
    emit(u"Name", textOf(member(item, "name")));
    emit(u"Start", decimalText(start));
    emit(u"Len", decimalText(length));
    emit(u"DataType", alpha ? u"Alpha" : u"Numeric");
    if (subitem) emit(u"ItemType", u"SubItem");
    // Occurrences is written only above 1, Decimal only when positive.
    if (occurrences > 1) emit(u"Occurrences", decimalText(occurrences));
    if (const long long decimals = integerOf(member(item, "decimals")).value_or(0); decimals > 0) {
      emit(u"Decimal", decimalText(decimals));
    }
    if (boolOf(member(item, "decimalMark"), false)) emit(u"DecimalChar", u"Yes");
    for (const json& valueSet : arrayOrEmpty(member(item, "valueSets"))) writeValueSet(valueSet, alpha);
  }

  static Text codeText(const json& code, bool alpha) {
    const Text text = textOf(&code);
    // Alphanumeric codes, and blank numeric ones, are quoted as in the text form.
    return alpha || text.empty() ? u"'" + text + u"'" : text;
  }

  void writeValueSet(const json& valueSet, bool alpha) {
    emit(u" ");
    emit(u"[ValueSet]");
    emit(u"Label", labelOf(valueSet));
    emit(u"Name", textOf(member(valueSet, "name")));
    for (const json& value : arrayOrEmpty(member(valueSet, "values"))) {
      Text codes;
      for (const json& pair : arrayOrEmpty(member(value, "pairs"))) {
        Text piece;
        // A pair is either a single value or a two-element range written low:high; any other shape
        // is skipped.
        if (const json* single = member(pair, "value")) {
          piece = codeText(*single, alpha);
        } else if (const json* range = member(pair, "range"); range && range->is_array() && range->size() == 2) {
          piece = codeText((*range)[0], alpha) + u":" + codeText((*range)[1], alpha);
        } else {
          continue;
        }
        if (!codes.empty()) codes += u' ';
        codes += piece;
      }
      const Text label = labelOf(value);
      // Codes are separated by spaces and the label follows a semicolon, e.g. Value=1:5 7;Adults.
      emit(u"Value", label.empty() ? codes : codes + u";" + label);
      const Text special = textOf(member(value, "special"));
      // The special name becomes the Name=...,Special line that the layout converter looks for
      // after a value line.
      if (!special.empty()) emit(u"Name", special + u",Special");
    }
  }

  Lines& out_;
  std::vector<Text> languages_;
  long long idEnd_ = 1;
  long long next_ = 1;
  long long parentStart_ = 0;
};

}  // namespace

// ---- line syntax ----

bool splitKeyValue(TextView line, KeyValue& out) {
  // Splits at the first '=' so values may hold '='; both sides are trimmed, and a line with no '='
  // is not a key line.
  const std::size_t eq = line.find(u'=');
  if (eq == TextView::npos) return false;
  out.key = Trim(line.substr(0, eq));
  out.value = Trim(line.substr(eq + 1));
  return true;
}

bool isSectionHeader(TextView line, Text& name) {
  // Brackets are needed at both ends; the name keeps its inner spaces and its letter case.
  if (line.size() < 2 || line.front() != u'[' || line.back() != u']') return false;
  name = Text(line.substr(1, line.size() - 2));
  return true;
}

CodeKind classifyCode(TextView codePart) {
  int tokens = 0;
  bool inToken = false;
  bool inQuote = false;
  bool colon = false;
  // Counts blank-separated tokens outside quotes. Quoted text is skipped whole, so blanks and
  // colons inside it count for nothing. More than one token makes a Set; otherwise an unquoted
  // colon makes a Range. E.g. 1:5 is a Range, 1 3 and 1 : 5 are Sets, 'a:b' and the empty text are
  // Single.
  for (const char16_t c : codePart) {
    if (inQuote) {
      if (c == kQuote) inQuote = false;
      continue;
    }
    if (c <= u' ') {
      inToken = false;
      continue;
    }
    if (c == kQuote) inQuote = true;
    if (c == u':') colon = true;
    if (!inToken) {
      ++tokens;
      inToken = true;
    }
  }
  if (tokens > 1) return CodeKind::Set;
  return colon ? CodeKind::Range : CodeKind::Single;
}

Text unquoteCode(TextView code) {
  // Strips a leading quote and, if present, a trailing one (so 'ab gives ab); a code without a
  // leading quote comes back unchanged, and inner blanks are kept.
  if (code.empty() || code.front() != kQuote) return Text(code);
  TextView inner = code.substr(1);
  if (!inner.empty() && inner.back() == kQuote) inner.remove_suffix(1);
  return Text(inner);
}

bool isValueAnnotationKey(TextView key) {
  static constexpr std::array<std::u16string_view, 3> kAnnotations = {u"NOTE", u"IMAGE", u"TEXTCOLOR"};
  // The key is matched in any letter case.
  const Text upperKey = UpperCase(key);
  return std::find(kAnnotations.begin(), kAnnotations.end(), upperKey) != kAnnotations.end();
}

// ---- files ----

bool jsonDictionaryToLines(std::string_view jsonUtf8, Lines& lines, Text& message) {
  // Parsing without exceptions: invalid JSON yields a discarded value instead of throwing.
  const json root = json::parse(jsonUtf8, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) {
    message = u"the file is neither a text dictionary nor valid JSON";
    return false;
  }
  try {
    // Any json::exception the writer raises becomes a message rather than leaving this function.
    return JsonDictionaryWriter(lines).write(root, message);
  } catch (const json::exception& e) {
    message = u"the JSON dictionary has an unexpected shape: " + fromUtf8(e.what());
    return false;
  }
}

LoadedDictionary parseDictionaryBytes(std::string_view bytes) {
  LoadedDictionary result;
  const Text text = decodeTextFile(bytes);
  if (firstSignificant(text) == u'{') {
    result.form = SourceForm::Json;
    if (!jsonDictionaryToLines(toUtf8(text), result.lines, result.message)) {
      // On failure the lines are cleared and status keeps its initial value, not Ok.
      result.lines.clear();
      return result;
    }
  } else {
    result.lines = SplitLines(text);
    if (!isDictionaryHeader(result.lines)) {
      result.lines.clear();
      // Empty input gets its own message.
      result.message = bytes.empty() ? u"the file is empty"
                                     : u"the file does not start with a [Dictionary] section";
      return result;
    }
  }
  // The only path that sets Ok.
  result.status = LoadStatus::Ok;
  return result;
}

LoadedDictionary loadDictionaryFile(const std::filesystem::path& path) {
  LoadedDictionary result;
  // The directory check comes before the existence check, so a directory is reported as
  // unreadable, not missing.
  if (directoryExists(path)) {
    result.status = LoadStatus::Unreadable;
    result.message = u"the path names a directory";
    return result;
  }
  if (!fileExists(path)) {
    result.status = LoadStatus::Missing;
    result.message = u"no such file";
    return result;
  }
  std::string bytes;
  Text error;
  // At most kMaxDictionaryBytes are read; readWholeFile's own error text is preferred when it
  // gives one.
  if (!readWholeFile(path, bytes, &error, kMaxDictionaryBytes)) {
    result.status = LoadStatus::Unreadable;
    result.message = error.empty() ? Text(u"the file could not be read") : error;
    return result;
  }
  return parseDictionaryBytes(bytes);
}

std::string encodeDictionaryText(const Lines& lines) {
  // The output always starts with the byte-order mark, and every line, the last included, ends
  // with CRLF.
  std::string bytes(kUtf8Bom);
  for (const Text& line : lines) {
    bytes += toUtf8(line);
    bytes += "\r\n";
  }
  return bytes;
}

}  // namespace zpdb::cspro

namespace zpdb::cspro {

bool saveDictionaryFile(const std::filesystem::path& path, const Lines& lines, Text& error) {
  return writeFileAtomically(path, encodeDictionaryText(lines), &error);
}

}  // namespace zpdb::cspro
