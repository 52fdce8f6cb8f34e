// The selection expression parser: the text compiled against names A..H
// (numbers) and S..Z (texts), then evaluated over rows of valid, missing and
// not-applicable values.
#include <array>

#include "fuzz_support.hpp"
#include "zpdb/query/expression.hpp"

ZPDB_FUZZ_TARGET(where) {
  using namespace zpdb;
  const Text text = fromUtf8(fuzz::bytes(data, size));
  // The resolver maps one-letter names to row slots: A..H to 0..7 as numbers, S..Z to 8..15 as
  // texts (for example "U" gives 2 + 8 = 10); any other name gives -1 with an error text.
  const query::OperandResolver resolve = [](const Text& name, bool& isText, Text& error) {
    if (name.size() == 1 && name[0] >= u'A' && name[0] <= u'H') {
      isText = false;
      return static_cast<int>(name[0] - u'A');
    }
    if (name.size() == 1 && name[0] >= u'S' && name[0] <= u'Z') {
      isText = true;
      return static_cast<int>(name[0] - u'S') + 8;
    }
    error = u"unknown variable " + name;
    return -1;
  };
  query::Expression expression;
  Text error;
  if (!expression.compile(text, resolve, error)) {
    // A refused compile must leave an error message, or the check aborts.
    ZPDB_FUZZ_CHECK(!error.empty(), "a refused expression says why");
    return 0;
  }
  static const std::array<Text, 3> kTexts{u"", u"A", u"10"};
  static const std::array<double, 4> kNumbers{0.0, 1.0, -7.5, 1e300};
  // Each round shifts every slot's number, text and state by the round number; for example, slot 9
  // in round 1 gets -7.5, "A" and state 1.
  for (int round = 0; round < 6; ++round) {
    std::array<query::OperandValue, 16> row{};
    for (std::size_t i = 0; i < row.size(); ++i) {
      row[i].number = kNumbers[(i + round) % kNumbers.size()];
      // Only slots 8..15 get text pointers, which point into the static array.
      row[i].text = i >= 8 ? &kTexts[(i + round) % kTexts.size()] : nullptr;
      row[i].state = static_cast<ValueState>((i + round) % 3);
    }
    (void)expression.evaluate(row);
  }
  return 0;
}
