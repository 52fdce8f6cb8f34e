#include "zpdb/platform/narrow_text.hpp"

namespace zpdb {

std::string QorString(TextView text) { return toAnsi(text); }

std::string QorUniToStd(TextView text) { return toUtf8(text); }

bool QorUniToString(TextView text, std::string& out) {
  out = toAnsi(text);
  // '?' in the output that was not '?' in the input marks a lost character.
  for (std::size_t i = 0; i < out.size(); ++i)
    if (out[i] == '?' && text[i] != u'?') return false;
  return true;
}

}  // namespace zpdb
