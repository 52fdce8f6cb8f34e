#pragma once
// Parser of the packed value-label form ("1 Male<TAB>2 Female"), shared by
// the free list function and the variable, which also indexes each entry.
#include <utility>

#include "zpdb/platform/text.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb::valuelabels {

// Calls add(code, label) for each entry with a code, in text order. Blanks
// before the code and between code and label are dropped; blanks inside a
// label are kept; an entry without code is dropped.
template <class Add>
void parsePacked(TextView text, Add&& add) {
  const TextView body = TrimView(text);
  if (body.empty()) return;
  Text code;
  Text label;
  bool inCode = false;
  auto finish = [&] {
    if (!code.empty()) {
      add(std::move(code), std::move(label));
      code.clear();
      label.clear();
      inCode = false;
    }
  };
  for (const char16_t c : body) {
    if (c == u'\t') {
      finish();
    } else if (c == u' ') {
      if (code.empty()) continue;
      if (inCode)
        inCode = false;
      else if (!label.empty())
        label += u' ';
    } else {
      if (code.empty()) inCode = true;
      (inCode ? code : label) += c;
    }
  }
  finish();  // the text need not end with TAB
}

}  // namespace zpdb::valuelabels
