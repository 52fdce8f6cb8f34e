// Code-page decoding for loaders (see the header). Code pages other than
// UTF-8 and Windows-1252 go through the C library's iconv.
#include "loaders/code_page.hpp"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <vector>

namespace zpdb {

namespace {

// A UTF-8 character takes at most this many bytes per input byte of a single- or double-byte code page.
constexpr std::size_t kUtf8BytesPerInputByte = 4;

// The empty text gives false.
bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

class CodePageDecoder::Converter {
 public:
  explicit Converter(iconv_t handle) : handle_(handle) {}
  ~Converter() { iconv_close(handle_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Bytes the code page cannot map become '?'.
  std::string toUtf8(std::string_view bytes) {
    // Room for kUtf8BytesPerInputByte bytes per input byte, plus the same again spare.
    buffer_.resize(bytes.size() * kUtf8BytesPerInputByte + kUtf8BytesPerInputByte);
    // Resets the conversion state so nothing is left over from the previous value.
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* out = buffer_.data();
    std::size_t outLeft = buffer_.size();
    while (inLeft > 0) {
      // A return other than -1 means all remaining input was converted.
      if (iconv(handle_, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1)) break;
      // The output is full: the text converted so far is kept and the rest is dropped.
      if (errno == E2BIG || outLeft == 0) break;
      // An invalid or incomplete sequence: one byte becomes '?' and the rest goes on.
      ++in;
      --inLeft;
      *out++ = '?';
      --outLeft;
      iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    }
    // The length is how far `out` moved into the buffer.
    return std::string(buffer_.data(), static_cast<std::size_t>(out - buffer_.data()));
  }

 private:
  iconv_t handle_;
  std::vector<char> buffer_;
};

// Whitespace is dropped and the rest upper-cased. For example, "ansi 1252" becomes "ANSI1252",
// then "1252", then "CP1252". "8859_1" becomes "ISO-8859-1" and "850" becomes "CP850". "8859"
// alone has no digits after the prefix, so it becomes "CP8859". A bare "ANSI" keeps its prefix and
// maps to CP1252.
std::string canonicalCodePage(std::string_view text) {
  std::string name;
  for (char c : text)
    if (c != ' ' && c != '\r' && c != '\n' && c != '\t') name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name.rfind("ANSI", 0) == 0 && name.size() > 4) name.erase(0, 4);
  if (name.empty()) return {};
  if (name == "UTF8" || name == "UTF-8" || name == "65001") return "UTF-8";
  if (name == "1252" || name == "CP1252" || name == "WINDOWS-1252" || name == "ANSI") return "CP1252";
  if (name.rfind("8859", 0) == 0) {
    std::string part = name.substr(4);
    if (!part.empty() && (part[0] == '_' || part[0] == '-')) part.erase(0, 1);
    if (allDigits(part)) return "ISO-8859-" + part;
  }
  if (allDigits(name)) return "CP" + name;
  return name;
}

CodePageDecoder::CodePageDecoder() = default;
CodePageDecoder::~CodePageDecoder() = default;

// Any previous converter is released first. A text of only whitespace falls back to guessing and
// returns false; only a truly empty text returns true there. A name iconv does not know also falls
// back to guessing and returns false.
bool CodePageDecoder::select(std::string_view text) {
  converter_.reset();
  name_ = canonicalCodePage(text);
  if (name_.empty()) {
    kind_ = Kind::Guess;
    return text.empty();
  }
  if (name_ == "UTF-8") {
    kind_ = Kind::Utf8;
    return true;
  }
  if (name_ == "CP1252") {
    kind_ = Kind::Windows1252;
    return true;
  }
  // The conversion goes from the named code page to UTF-8.
  const iconv_t handle = iconv_open("UTF-8", name_.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) {
    kind_ = Kind::Guess;
    name_.clear();
    return false;
  }
  converter_ = std::make_unique<Converter>(handle);
  kind_ = Kind::Other;
  return true;
}

Text CodePageDecoder::decode(std::string_view bytes) {
  switch (kind_) {
    case Kind::Utf8:
      return fromUtf8(bytes);
    case Kind::Windows1252:
      return fromAnsi(bytes);
    case Kind::Other:
      // The other code pages reach the library's text through UTF-8.
      return fromUtf8(converter_->toUtf8(bytes));
    case Kind::Guess:
      break;
  }
  return isValidUtf8(bytes) ? fromUtf8(bytes) : fromAnsi(bytes);
}

}  // namespace zpdb
