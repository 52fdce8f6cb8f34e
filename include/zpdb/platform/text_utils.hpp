#pragma once
// Text helpers: trimming, case, words and keywords of clause texts, line
// breaks. Positions in the word readers are 1-based like the clause texts'
// column numbers.
#include <string_view>
#include <vector>

#include "zpdb/platform/text.hpp"

namespace zpdb {

// The names among `candidates` that `name` may have meant, letter case aside,
// nearest first (then in their order): those within a few edits of it (a
// third of its length, at least one; an edit adds, drops, changes or swaps
// two characters) and those that hold it or that it holds, from three
// characters on (SEX and P03_SEX).
// At most `most`, each once. For "did you mean" hints on unknown names.
std::vector<Text> NearestNames(TextView name, const std::vector<Text>& candidates, std::size_t most = 3);

// Removes characters with codes 32 and below at both ends / the left / the right.
Text Trim(TextView text);
Text TrimLeft(TextView text);
Text TrimRight(TextView text);
TextView TrimView(TextView text);

// Upper / lower case of ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters.
char16_t UpperChar(char16_t c);
char16_t LowerChar(char16_t c);
Text UpperCase(TextView text);
Text LowerCase(TextView text);
// Case-insensitive equality / comparison (<0, 0, >0) through UpperChar.
bool SameText(TextView a, TextView b);
int CompareText(TextView a, TextView b);
// Case-sensitive ordinal comparison by UTF-16 code units (<0, 0, >0).
int AnsiCompare(TextView a, TextView b);

bool StartsWith(TextView text, TextView prefix);
bool EndsWith(TextView text, TextView suffix);
// Splits at every occurrence of the separator.
std::vector<Text> SplitText(TextView text, char16_t separator);
// Splits into lines: CR LF, LF or CR end a line; no empty last line for a final break.
std::vector<Text> SplitLines(TextView text);
// Replaces every occurrence of `from` (not empty) by `to`.
Text ReplaceAll(TextView text, TextView from, TextView to);

// The next blank-delimited word from `position` (1-based); leading blanks are
// skipped and `position` moves past the word. Empty at the end of the text.
Text GetWord(TextView text, int& position);
// The rest of the text from `position`, trimmed; `position` moves past the end.
Text GetTexto(TextView text, int& position);

// Clause keywords. A clause is a sequence of blank-separated words and quoted
// texts ('...' with '' for a quote inside); a keyword matches a whole word
// exactly (keywords are upper case) and never inside a quoted text.
// The word after the keyword (a quoted text gives its content); empty when
// the keyword is absent or last.
Text GetParamValue(TextView text, TextView keyword);
// The quoted text after the keyword, without its quotes ('' read as ');
// an unquoted word is returned as it stands; empty when absent.
Text GetQuotedParamValue(TextView text, TextView keyword);
// 'text' with inner quotes doubled.
Text QuoteText(TextView text);

// 1-based position of the first occurrence of `sub` at or after `start`
// (case-sensitive); 0 when absent.
int InStrL(TextView text, TextView sub, int start = 1);
// Up to `count` characters from 1-based `start` (count < 0: to the end).
Text Mid(TextView text, int start, int count = -1);
// " word " and "(text)".
Text PutInSpaces(TextView word);
Text PutInParenthesis(TextView text);
// Replaces every "[%n]" of the text by the value.
Text ReplaceParam(TextView text, int number, TextView value);

// Makes a text safe for one value line: "\" becomes "\\" and each line break
// (CR LF, LF or CR) becomes "\n".
Text CambiaSaltoDeLinea(TextView text);
// The reverse: "\n" becomes CR LF and "\\" becomes "\"; other escapes stay.
Text restoreLineBreaks(TextView text);

}  // namespace zpdb
