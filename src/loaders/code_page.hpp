#pragma once
// Decoding of 8-bit text in a named code page into the library's text. The
// name may be what a table's companion file or header says ("UTF-8",
// "ISO-8859-1", "1252", "ANSI 1252", "CP850", ...). An empty name means the
// code page is unknown: each value is read as UTF-8 when it is valid UTF-8 and
// as Windows-1252 otherwise.
#include <memory>
#include <string>
#include <string_view>

#include "zpdb/platform/text.hpp"

namespace zpdb {

class CodePageDecoder {
 public:
  // An empty decoder guesses per value (see above).
  CodePageDecoder();
  ~CodePageDecoder();
  CodePageDecoder(const CodePageDecoder&) = delete;
  CodePageDecoder& operator=(const CodePageDecoder&) = delete;

  // Selects the code page; false (and the guessing decoder) when the name is not known.
  bool select(std::string_view name);
  // The canonical name in use ("UTF-8", "CP1252", "ISO-8859-1", ...); empty while guessing.
  const std::string& name() const { return name_; }
  Text decode(std::string_view bytes);

 private:
  class Converter;
  enum class Kind { Guess, Utf8, Windows1252, Other };
  Kind kind_ = Kind::Guess;
  std::string name_;
  std::unique_ptr<Converter> converter_;
};

// The canonical code-page name for a companion-file or header text ("" when the
// text names none): "UTF8" and "65001" give "UTF-8", "1252" and "ANSI 1252"
// give "CP1252", "88591" and "8859_1" give "ISO-8859-1"; other texts are
// upper-cased and kept.
std::string canonicalCodePage(std::string_view text);

}  // namespace zpdb
