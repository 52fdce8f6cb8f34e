#pragma once
// Text types and encoding conversions used across the library.
//
// Text in the public API is UTF-16 (`Text`). 8-bit text that a storage format
// or a file requires is `std::string` holding Windows-1252 bytes ("ansi");
// UTF-8 is used for files the library writes and for the command line.
#include <string>
#include <string_view>

namespace zpdb {

using Text = std::u16string;
using TextView = std::u16string_view;

// UTF-8 <-> UTF-16. Invalid UTF-8 bytes are read as Windows-1252 characters,
// so text from older tools survives; lone surrogates become U+FFFD.
Text fromUtf8(std::string_view utf8);
std::string toUtf8(TextView text);

// Windows-1252 <-> UTF-16. Characters the code page cannot hold become '?'.
Text fromAnsi(std::string_view ansi);
std::string toAnsi(TextView text);

// Whether the bytes are valid UTF-8.
bool isValidUtf8(std::string_view bytes);

// UTF-16 bytes without byte-order mark (a final odd byte is ignored).
Text fromUtf16(std::string_view bytes, bool littleEndian);

// Decodes the bytes of a text file: UTF-8 with or without byte-order mark,
// UTF-16 LE/BE with byte-order mark, else Windows-1252 for invalid UTF-8.
Text decodeTextFile(std::string_view bytes);

// Convenience for literals and logs.
inline Text T(std::string_view utf8) { return fromUtf8(utf8); }

}  // namespace zpdb
