/*
 * Text helpers on UTF-16 `Text`: trimming, simple letter case mapping and case-insensitive
 * comparison, splitting, replacing, 1-based position searches, and reading keyword-value clauses.
 * A blank is any unit up to the space, both for trimming and for word and clause splitting. Case
 * work goes through `UpperChar`/`LowerChar`, which cover ASCII, Latin-1, Latin Extended-A, Greek
 * and basic Cyrillic; `SameText`, `CompareText` and `NearestNames` all compare through
 * `UpperChar`. `CambiaSaltoDeLinea` and `restoreLineBreaks` escape and unescape line breaks as a
 * pair, and `QuoteText` writes the quoted form that `nextClauseToken` reads.
 */
#include "zpdb/platform/text_utils.hpp"

#include <algorithm>

namespace zpdb {
namespace {

constexpr char16_t kBlankLimit = 32;  // codes up to this one are blanks

bool isBlank(char16_t c) { return c <= kBlankLimit; }

// One token of a clause: a bare word or the content of a quoted text.
struct ClauseToken {
  Text content;
  bool quoted = false;
};

// Reads the token at `i` (blanks before it skipped); false at the end.
bool nextClauseToken(TextView text, std::size_t& i, ClauseToken& token) {
  while (i < text.size() && isBlank(text[i])) ++i;
  if (i >= text.size()) return false;
  token.content.clear();
  // A token is quoted only when it opens with a single quote; quotes inside a bare word are kept.
  token.quoted = text[i] == u'\'';
  if (!token.quoted) {
    const std::size_t start = i;
    while (i < text.size() && !isBlank(text[i])) ++i;
    token.content.assign(text.substr(start, i - start));
    return true;
  }
  ++i;
  while (i < text.size()) {
    if (text[i] == u'\'') {
      // A doubled quote inside quoted text stands for one quote, so 'it''s' reads as it's. A quote
      // that is never closed runs the content to the end of the text.
      if (i + 1 < text.size() && text[i + 1] == u'\'') {
        token.content.push_back(u'\'');
        i += 2;
        continue;
      }
      ++i;
      break;
    }
    token.content.push_back(text[i]);
    ++i;
  }
  return true;
}

// The token after the first bare word equal to the keyword.
bool tokenAfterKeyword(TextView text, TextView keyword, ClauseToken& value) {
  if (keyword.empty()) return false;
  std::size_t i = 0;
  ClauseToken token;
  while (nextClauseToken(text, i, token)) {
    // The keyword must match a bare word exactly, letter case included. When the keyword is the
    // last token there is no value, and the result is false.
    if (!token.quoted && token.content == keyword) return nextClauseToken(text, i, value);
  }
  return false;
}

}  // namespace

TextView TrimView(TextView text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

Text Trim(TextView text) { return Text(TrimView(text)); }

Text TrimLeft(TextView text) {
  std::size_t b = 0;
  while (b < text.size() && isBlank(text[b])) ++b;
  return Text(text.substr(b));
}

Text TrimRight(TextView text) {
  std::size_t e = text.size();
  while (e > 0 && isBlank(text[e - 1])) --e;
  return Text(text.substr(0, e));
}

char16_t UpperChar(char16_t c) {
  // In every case branch the upper-case form sits at a fixed offset below the lower-case one, for
  // example 'a' (0x61) becomes 0x41. Latin-1 0xF7 is excluded because it is not a letter.
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x131) return u'I';
    if (c == 0x17F) return u'S';
    // In Latin Extended-A the pairs alternate: in the even blocks the upper-case form is even
    // (0x101 becomes 0x100), and in the odd blocks it is odd (0x13A becomes 0x139). Codes outside
    // both blocks, such as 0x149, stay as they are.
    const bool oddUpperBlock = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    const bool evenUpperBlock = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    if (evenUpperBlock && (c & 1) == 1) return static_cast<char16_t>(c - 1);
    if (oddUpperBlock && (c & 1) == 0) return static_cast<char16_t>(c - 1);
    return c;
  }
  // 0x3C2 is left out of the range shift because it maps to 0x3A3, the same upper-case form as
  // 0x3C3.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c == 0x3C2) return 0x3A3;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return static_cast<char16_t>(c - 0x25);
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return static_cast<char16_t>(c - 0x3F);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

char16_t LowerChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
  // This is tested before the Latin Extended-A range, which would otherwise keep 0x178 unchanged,
  // so that it round-trips with `UpperChar`'s 0xFF.
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130) return u'i';
    const bool oddUpperBlock = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    const bool evenUpperBlock = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
    if (evenUpperBlock && (c & 1) == 0) return static_cast<char16_t>(c + 1);
    if (oddUpperBlock && (c & 1) == 1) return static_cast<char16_t>(c + 1);
    return c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<char16_t>(c + 0x20);
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return static_cast<char16_t>(c + 0x25);
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return static_cast<char16_t>(c + 0x3F);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
  return c;
}

Text UpperCase(TextView text) {
  Text out(text);
  for (char16_t& c : out) c = UpperChar(c);
  return out;
}

Text LowerCase(TextView text) {
  Text out(text);
  for (char16_t& c : out) c = LowerChar(c);
  return out;
}

bool SameText(TextView a, TextView b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

// Orders case-insensitively by upper-case units; when one text is a prefix of the other, the
// shorter one sorts first.
int CompareText(TextView a, TextView b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = UpperChar(a[i]);
    const char16_t y = UpperChar(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Compares raw code units with letter case respected, clamping the result to -1, 0 or 1.
int AnsiCompare(TextView a, TextView b) {
  const int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// `substr` clamps to the text's length, so a text shorter than the prefix compares unequal.
bool StartsWith(TextView text, TextView prefix) { return text.substr(0, prefix.size()) == prefix; }

bool EndsWith(TextView text, TextView suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Every separator ends a part, so empty text gives one empty part and "a,,b," gives "a", "", "b",
// "".
std::vector<Text> SplitText(TextView text, char16_t separator) {
  std::vector<Text> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// CR, LF and CRLF each end one line. A break at the very end adds no empty line, and empty text
// gives no lines: "a\r\nb\n" gives "a", "b".
std::vector<Text> SplitLines(TextView text) {
  std::vector<Text> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      lines.emplace_back(text.substr(start, i - start));
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

Text ReplaceAll(TextView text, TextView from, TextView to) {
  if (from.empty()) return Text(text);
  Text out;
  std::size_t start = 0;
  // Replacements do not overlap, and the search continues after each replaced match, so inserted
  // text is never searched again.
  for (std::size_t pos = text.find(from); pos != TextView::npos; pos = text.find(from, start)) {
    out.append(text.substr(start, pos - start));
    out.append(to);
    start = pos + from.size();
  }
  out.append(text.substr(start));
  return out;
}

// `position` is 1-based and is moved to one past the word's end. With "  ab cd" and position 1 the
// call returns "ab" and sets position 5; the next call returns "cd" and sets position 8. At or
// past the end it returns empty text.
Text GetWord(TextView text, int& position) {
  std::size_t i = position < 1 ? 0 : static_cast<std::size_t>(position - 1);
  while (i < text.size() && isBlank(text[i])) ++i;
  const std::size_t start = i;
  while (i < text.size() && !isBlank(text[i])) ++i;
  position = static_cast<int>(i) + 1;
  return Text(text.substr(std::min(start, text.size()), i - std::min(start, i)));
}

// Takes the rest of the text from the 1-based position, trimmed, and moves `position` past the
// end.
Text GetTexto(TextView text, int& position) {
  const std::size_t i = position < 1 ? 0 : static_cast<std::size_t>(position - 1);
  position = static_cast<int>(text.size()) + 1;
  if (i >= text.size()) return {};
  return Trim(text.substr(i));
}

// Returns the content of the token after the keyword, with quotes removed and doubled quotes
// undone; it is empty when the keyword is missing.
Text GetParamValue(TextView text, TextView keyword) {
  ClauseToken value;
  return tokenAfterKeyword(text, keyword, value) ? value.content : Text();
}

Text GetQuotedParamValue(TextView text, TextView keyword) {
  ClauseToken value;
  return tokenAfterKeyword(text, keyword, value) ? value.content : Text();
}

Text QuoteText(TextView text) { return u"'" + ReplaceAll(text, u"'", u"''") + u"'"; }

// `start` and the result are 1-based, and 0 means not found. An empty `sub` returns the start
// position itself.
int InStrL(TextView text, TextView sub, int start) {
  const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
  if (from > text.size()) return 0;
  const std::size_t pos = text.find(sub, from);
  return pos == TextView::npos ? 0 : static_cast<int>(pos) + 1;
}

// A negative count takes everything to the end, and zero gives empty text.
Text Mid(TextView text, int start, int count) {
  const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
  if (from >= text.size() || count == 0) return {};
  const std::size_t n = count < 0 ? TextView::npos : static_cast<std::size_t>(count);
  return Text(text.substr(from, n));
}

Text PutInSpaces(TextView word) { return u" " + Text(word) + u" "; }

Text PutInParenthesis(TextView text) { return u"(" + Text(text) + u")"; }

// Replaces every marker of the form "[%N]"; number 2 replaces "[%2]".
Text ReplaceParam(TextView text, int number, TextView value) {
  return ReplaceAll(text, u"[%" + fromUtf8(std::to_string(number)) + u"]", value);
}

// Backslashes are doubled first, so a "\n" already in the text cannot be mistaken for an escaped
// break. Each CR, LF or CRLF becomes one "\n".
Text CambiaSaltoDeLinea(TextView text) {
  Text out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\\') {
      out += u"\\\\";
    } else if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      out += u"\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Reverses `CambiaSaltoDeLinea`, but every break comes back as CRLF. A backslash before any other
// character, or at the end, is kept as it is.
Text restoreLineBreaks(TextView text) {
  Text out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 1 < text.size()) {
      if (text[i + 1] == u'n') {
        out += u"\r\n";
        ++i;
        continue;
      }
      if (text[i + 1] == u'\\') {
        out.push_back(u'\\');
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

namespace {

// Edits between two texts (optimal string alignment: insertions, deletions,
// changes and swaps of neighbours), both already in one letter case.
std::size_t editDistance(const Text& a, const Text& b) {
  // The table is (a+1) by (b+1), so memory grows with the product of the two lengths.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // A swap of two neighbours counts as one edit, so "AB" and "BA" are one edit apart, not two.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::vector<Text> NearestNames(TextView name, const std::vector<Text>& candidates, std::size_t most) {
  const Text wanted = UpperCase(Trim(name));
  if (wanted.empty()) return {};
  // Allowed edits are a third of the wanted length, at least one: "SALARY" (6) allows 2. The
  // wanted name is trimmed, but candidates are compared untrimmed.
  const std::size_t allowed = std::max<std::size_t>(1, wanted.size() / 3);
  std::vector<std::pair<std::size_t, std::size_t>> near;  // (edits, index)
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Text upper = UpperCase(candidates[i]);
    // A candidate equal to the wanted name, letter case aside, is not suggested.
    if (upper.empty() || upper == wanted) continue;
    // One name held in another counts from three characters (not every name with an A in it).
    const bool holds = std::min(upper.size(), wanted.size()) >= 3 &&
                       (upper.find(wanted) != Text::npos || wanted.find(upper) != Text::npos);
    const std::size_t edits = editDistance(wanted, upper);
    if (edits <= allowed || holds) near.emplace_back(edits, i);
  }
  // The sort is stable, so candidates with equal edit counts keep their input order.
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Text> out;
  for (const auto& [edits, i] : near) {
    // With `most` 0 the result is empty. Candidates that differ only in letter case are suggested
    // once, in the form seen first.
    if (out.size() == most) break;
    if (std::none_of(out.begin(), out.end(), [&](const Text& t) { return SameText(t, candidates[i]); }))
      out.push_back(candidates[i]);
  }
  return out;
}

}  // namespace zpdb
