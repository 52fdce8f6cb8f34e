#pragma once
// The error object raised for internal faults: a module section, a number and
// an optional parameter. Its text comes from the message catalogue.
#include <exception>
#include <string>
#include <string_view>

#include "zpdb/platform/text.hpp"

namespace zpdb {

class ZpErrorManager : public std::exception {
 public:
  ZpErrorManager(std::string section, int number);
  ZpErrorManager(std::string section, int number, Text parameter);
  ZpErrorManager(std::string section, int number, long long parameter);
  // As above, with the English default text of the message ("[%1]" is the parameter)
  // for sections and numbers that the built-in error table does not know.
  ZpErrorManager(std::string section, int number, Text parameter, TextView defaultText);

  const std::string& getSection() const noexcept { return section_; }
  int getNumber() const noexcept { return number_; }
  // The parameter as text (an integer parameter in decimal); empty when none.
  const Text& getParameter() const noexcept { return parameter_; }
  // The catalogue text with the parameter filled in.
  const Text& getMessage() const noexcept { return message_; }
  // The catalogue text in UTF-8.
  const char* what() const noexcept override { return what_.c_str(); }

  // Catalogue key of an error: "<section>.Error.<number>".
  static std::string messageKey(std::string_view section, int number);

 private:
  void compose(TextView defaultText);

  std::string section_;
  int number_;
  Text parameter_;
  Text message_;
  std::string what_;
};

}  // namespace zpdb
