#pragma once
// Label streams: integers and texts written one after another into an open
// file and read back in the same order (the byte form is described in
// docs/formats/label_stream.md). Reads go on from the file's position.
#include <cstdint>

#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

// Longest text a label stream holds, in characters (a guard for corrupt files).
inline constexpr std::uint32_t kMaxLabelChars = 16u * 1024 * 1024;
// The text a failed text read answers (also the stored form of "no labels").
inline constexpr std::u16string_view kLabelReadFailed = u"%";

// A signed 32-bit integer; -1 when the stream ends or fails.
int ReadShortInteger(File& handle);
bool WriteShortInteger(File& handle, int value);

// A text in the UTF-16 form; "%" when the stream ends, fails or is corrupt.
Text SerializeInLabel(File& handle);
bool SerializeOutLabel(File& handle, TextView text);
// A text in the 8-bit (Windows-1252) form; "%" on failure as above.
Text SerializeInLabelAnsiString(File& handle);
// Writes the 8-bit form (characters outside the code page become "?").
bool SerializeOutLabelAnsiString(File& handle, TextView text);

// Forms that tell a failure apart from a stored "%".
bool readLabel(File& handle, Text& text);
bool readLabelAnsi(File& handle, Text& text);

}  // namespace zpdb
