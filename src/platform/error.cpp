/*
 * Turns a section name and an error number into an exception whose message comes from the
 * localized message store, under a key built from both. The default text passed with that key
 * comes from the table below. For a pair the table does not list, the default is a generic text
 * built from the section and number. Every constructor ends in compose, which keeps the message
 * both as text and as a UTF-8 copy in what_.
 */
#include "zpdb/platform/error.hpp"

#include <array>
#include <utility>

#include "zpdb/platform/messages.hpp"

namespace zpdb {
namespace {

// Section and number together identify one error.
struct KnownError {
  std::string_view section;
  int number;
  std::u16string_view text;
};

// English texts of the errors raised by the library; "[%1]" is the parameter.
constexpr std::array<KnownError, 22> kKnownErrors = {{
    {"Workspace", 101, u"A required object is missing"},
    {"Workspace", 211, u"Index [%1] is outside the list"},
    {"Range", 101, u"The range has no item list"},
    {"Range", 103, u"Range bound [%1] is not a number"},
    {"DataImport", 105, u"Loader type [%1] is already registered"},
    {"DataImport", 106, u"The loader registry does not exist"},
    {"DataImport", 107, u"Loader type [%1] is not registered"},
    {"Number", 101, u"'[%1]' is not a valid number"},
    {"Number", 102, u"'[%1]' is not a valid number pattern"},
    {"StringList", 101, u"List index [%1] is out of bounds"},
    {"StringList", 102, u"The list does not accept the duplicate text '[%1]'"},
    {"StringList", 103, u"Texts cannot be inserted at a position of a sorted list"},
    {"Derozev", 101, u"Section [%1] does not exist"},
    {"Platform", 101, u"Not available: [%1]"},
    {"List", 211, u"Index [%1] is outside the list"},
    {"Entity", 101, u"A required entity or variable is missing"},
    {"Entity", 102, u"Entity [%1] is not a child of this entity"},
    {"Entity", 211, u"Variable index [%1] is outside the list"},
    {"Variable", 101, u"Variable [%1] does not belong to a workspace"},
    {"ZpLib", 101, u"The type tables do not exist: the library has not been started"},
    {"ZpLib", 211, u"Type index [%1] is outside the table"},
    {"Pending", 1, u"[%1]"},
}};

// Searches the table linearly. An unlisted pair gets a generic text; for example, section
// "Entity", number 300 with a parameter gives "Entity error 300: [%1]", so the parameter still
// appears.
Text defaultTextFor(std::string_view section, int number, bool hasParameter) {
  for (const KnownError& known : kKnownErrors)
    if (known.section == section && known.number == number) return Text(known.text);
  Text text = fromUtf8(section) + u" error " + fromUtf8(std::to_string(number));
  if (hasParameter) text += u": [%1]";
  return text;
}

}  // namespace

ZpErrorManager::ZpErrorManager(std::string section, int number)
    : section_(std::move(section)), number_(number) {
  compose(defaultTextFor(section_, number_, false));
}

ZpErrorManager::ZpErrorManager(std::string section, int number, Text parameter)
    : section_(std::move(section)), number_(number), parameter_(std::move(parameter)) {
  compose(defaultTextFor(section_, number_, true));
}

// A numeric parameter is written in decimal. For example, index -1 gives the parameter text "-1".
ZpErrorManager::ZpErrorManager(std::string section, int number, long long parameter)
    : section_(std::move(section)), number_(number),
      parameter_(fromUtf8(std::to_string(parameter))) {
  compose(defaultTextFor(section_, number_, true));
}

// A default text supplied by the caller bypasses the table.
ZpErrorManager::ZpErrorManager(std::string section, int number, Text parameter,
                               TextView defaultText)
    : section_(std::move(section)), number_(number), parameter_(std::move(parameter)) {
  compose(defaultText);
}

// For example, "Workspace" and 211 give "Workspace.Error.211".
std::string ZpErrorManager::messageKey(std::string_view section, int number) {
  return std::string(section) + ".Error." + std::to_string(number);
}

// The key, the default and parameter_ all go to MLDBGetMessage. parameter_ stays empty for the
// two-argument constructor.
void ZpErrorManager::compose(TextView defaultText) {
  message_ = MLDBGetMessage(messageKey(section_, number_), defaultText, parameter_);
  what_ = toUtf8(message_);
}

}  // namespace zpdb
