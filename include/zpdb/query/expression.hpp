#pragma once
// Selection expressions (`--where`): comparisons of variables with numbers,
// texts or other variables, `in (...)` lists, `is missing`, `is notappl`,
// joined with `and`, `or`, `not` and parentheses. A comparison in which a
// value is missing or not applicable is false; a text variable compared with
// a number reads its texts as numbers (false for a text that is none). The
// grammar is in docs/query_expressions.md.
//
// An expression is compiled once against the caller's names (each becomes an
// operand index) and then evaluated per element over a row of operand values.
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "zpdb/platform/text.hpp"
#include "zpdb/storage/column_reader.hpp"

namespace zpdb::query {

// One operand value of an element; `text` is set for text variables only.
struct OperandValue {
  double number = 0;
  const Text* text = nullptr;
  ValueState state = ValueState::Valid;
};

// Maps a variable name to an operand index (>= 0) and says whether it holds
// texts; -1 with `error` set when the name is not usable.
using OperandResolver = std::function<int(const Text& name, bool& isText, Text& error)>;

class Expression {
 public:
  struct Node;
  Expression();
  ~Expression();
  Expression(Expression&&) noexcept;
  Expression& operator=(Expression&&) noexcept;

  // False with `error` ("column N: ...", N counted from 1) when the text does
  // not follow the grammar or names something the resolver refuses.
  bool compile(const Text& text, const OperandResolver& resolve, Text& error);
  bool empty() const { return root_ == nullptr; }
  // True for an empty expression.
  bool evaluate(std::span<const OperandValue> row) const;

 private:
  std::unique_ptr<Node> root_;
};

}  // namespace zpdb::query
