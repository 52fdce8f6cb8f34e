// Selection expressions: tokenizer, recursive-descent parser and evaluator.
#include "zpdb/query/expression.hpp"

#include <cctype>
#include <variant>

#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb::query {

namespace {

enum class Tok { Name, Number, String, Op, LParen, RParen, Comma, End };

struct Token {
  Tok kind = Tok::End;
  Text text;        // name, operator, string contents
  double number = 0;
  int column = 1;   // 1-based position of the token's first character
};

// The characters of an identifier (CheckIdentifierName): a letter, '_' or '@'
// first, then also digits and '~'.
bool nameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u'@'; }
bool nameChar(char16_t c) { return nameStart(c) || (c >= u'0' && c <= u'9') || c == u'~'; }
bool digit(char16_t c) { return c >= u'0' && c <= u'9'; }

Text at(int column, const Text& message) { return u"column " + fromUtf8(std::to_string(column)) + u": " + message; }

bool tokenize(const Text& s, std::vector<Token>& out, Text& error) {
  std::size_t i = 0;
  while (i < s.size()) {
    const char16_t c = s[i];
    const int col = static_cast<int>(i) + 1;
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
      ++i;
    } else if (nameStart(c)) {
      std::size_t j = i;
      while (j < s.size() && (nameChar(s[j]) || (s[j] == u'.' && j + 1 < s.size() && nameStart(s[j + 1])))) ++j;
      out.push_back({Tok::Name, s.substr(i, j - i), 0, col});
      i = j;
    } else if (digit(c) || ((c == u'-' || c == u'.') && i + 1 < s.size() && (digit(s[i + 1]) || s[i + 1] == u'.'))) {
      std::size_t j = i + 1;
      while (j < s.size() && (digit(s[j]) || s[j] == u'.')) ++j;
      double v = 0;
      if (!TryToDouble(s.substr(i, j - i), v)) {
        error = at(col, u"not a number: " + s.substr(i, j - i));
        return false;
      }
      out.push_back({Tok::Number, s.substr(i, j - i), v, col});
      i = j;
    } else if (c == u'\'' || c == u'"') {
      Text value;
      std::size_t j = i + 1;
      // Either quote opens a text, and only the same quote closes it; the other quote is kept
      // literally. A doubled quote stands for one quote, so 'it''s' yields it's. No other escapes
      // exist, and line breaks are kept.
      for (;; ++j) {
        if (j >= s.size()) {
          error = at(col, u"text not closed");
          return false;
        }
        if (s[j] == c) {
          if (j + 1 < s.size() && s[j + 1] == c) {  // doubled quote
            value += c;
            ++j;
            continue;
          }
          break;
        }
        value += s[j];
      }
      out.push_back({Tok::String, value, 0, col});
      // Skips the closing quote, which j points at after the break.
      i = j + 1;
    } else if (c == u'(' || c == u')' || c == u',') {
      out.push_back({c == u'(' ? Tok::LParen : c == u')' ? Tok::RParen : Tok::Comma, Text(1, c), 0, col});
      ++i;
    } else if (c == u'=' || c == u'<' || c == u'>') {
      Text op(1, c);
      // The longest operator wins: "<=", "<>" and ">=" take two characters. '=' never extends, so
      // "=<" becomes two Op tokens and fails in the parser.
      if (i + 1 < s.size() && ((c == u'<' && (s[i + 1] == u'=' || s[i + 1] == u'>')) || (c == u'>' && s[i + 1] == u'=')))
        op += s[i + 1];
      out.push_back({Tok::Op, op, 0, col});
      i += op.size();
    } else {
      error = at(col, u"unexpected character '" + Text(1, c) + u"'");
      return false;
    }
  }
  // Every successful list ends with End, placed one column past the text, so errors at the end
  // point just after it.
  out.push_back({Tok::End, {}, 0, static_cast<int>(s.size()) + 1});
  return true;
}

enum class Cmp { Eq, Ne, Lt, Le, Gt, Ge };

// An operand is a literal number, a literal text, or a variable given by its index into the row
// that evaluate receives; for a variable, isText comes from the resolver.
struct Operand {
  int index = -1;  // variable operand; -1 for a literal
  bool isText = false;
  double number = 0;
  Text text;
};

}  // namespace

// And and Or use left and right, and Not uses left. Compare tests a against b with cmp, and In
// tests a against list. IsMissing and IsNotAppl use only a, which the parser guarantees is a
// variable.
struct Expression::Node {
  enum class Kind { And, Or, Not, Compare, In, IsMissing, IsNotAppl } kind = Kind::Compare;
  std::unique_ptr<Node> left, right;
  Operand a, b;
  Cmp cmp = Cmp::Eq;
  std::vector<Operand> list;
  bool negate = false;  // "not in", "is not ..."
  bool asNumbers = false;  // a text variable against numbers: its texts read as numbers
};

namespace {

using Node = Expression::Node;

// Precedence from loosest to tightest is or, and, then 'not' and brackets, then a single test.
// pos_ only moves past tokens that are not End, so peek always stays inside t_. The resolver is
// held by reference and must outlive the parser.
class Parser {
 public:
  Parser(std::vector<Token> tokens, const OperandResolver& resolve) : t_(std::move(tokens)), resolve_(resolve) {}

  // Once a full disjunction is parsed, any token left over is an error, so "A = 1 B" fails at B.
  // The tree is returned only if no failure was recorded.
  std::unique_ptr<Node> parse(Text& error) {
    auto n = disjunction();
    if (n && peek().kind != Tok::End) fail(peek().column, u"unexpected '" + peek().text + u"'");
    error = error_;
    return error_.empty() ? std::move(n) : nullptr;
  }

 private:
  static constexpr int kMostNesting = 200;
  struct Nested {
    // The guard raises the depth for the scope of one 'not' or bracket and lowers it on every
    // return, including failures.
    explicit Nested(int& depth) : depth_(depth) { ++depth_; }
    ~Nested() { --depth_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
    int& depth_;
  };

  // Each 'not' and bracket is a level of the parse: a bound keeps a hostile
  // expression from exhausting the stack.
  bool tooDeep() {
    // Checked before each level is entered, so 200 nested levels parse and the 201st fails.
    if (depth_ < kMostNesting) return false;
    fail(peek().column, u"brackets and 'not' nest more than " + ToString(kMostNesting) + u" deep");
    return true;
  }
  const Token& peek() const { return t_[pos_]; }
  // Only Name tokens can match a keyword, so a quoted 'and' stays a text.
  bool keyword(const char16_t* word) const { return peek().kind == Tok::Name && SameText(peek().text, word); }
  std::unique_ptr<Node> fail(int column, const Text& message) {
    // Only the first failure is kept; failures reported while the parse unwinds cannot overwrite
    // it. Returning null lets callers write return fail(...).
    if (error_.empty()) error_ = at(column, message);
    return nullptr;
  }

  // Builds a left-leaning chain, so "A=1 and B=2 and C=3" becomes And(And(A,B),C). next is the
  // tighter level. If any right side fails, the whole chain is dropped.
  std::unique_ptr<Node> join(Node::Kind kind, const char16_t* word, std::unique_ptr<Node> (Parser::*next)()) {
    auto left = (this->*next)();
    while (left && keyword(word)) {
      ++pos_;
      auto right = (this->*next)();
      if (!right) return nullptr;
      auto n = std::make_unique<Node>();
      n->kind = kind;
      n->left = std::move(left);
      n->right = std::move(right);
      left = std::move(n);
    }
    return left;
  }
  std::unique_ptr<Node> disjunction() { return join(Node::Kind::Or, u"or", &Parser::conjunction); }
  std::unique_ptr<Node> conjunction() { return join(Node::Kind::And, u"and", &Parser::negation); }

  // 'not' binds tighter than 'and' and 'or': "not A=1 and B=2" is And(Not(A=1), B=2). Brackets
  // restart at the loosest level.
  std::unique_ptr<Node> negation() {
    if (keyword(u"not")) {
      if (tooDeep()) return nullptr;
      const Nested nested(depth_);
      ++pos_;
      auto inner = negation();
      if (!inner) return nullptr;
      auto n = std::make_unique<Node>();
      n->kind = Node::Kind::Not;
      n->left = std::move(inner);
      return n;
    }
    if (peek().kind == Tok::LParen) {
      if (tooDeep()) return nullptr;
      const Nested nested(depth_);
      ++pos_;
      auto inner = disjunction();
      if (!inner) return nullptr;
      if (peek().kind != Tok::RParen) return fail(peek().column, u"')' expected");
      ++pos_;
      return inner;
    }
    return test();
  }

  // Consumes exactly one token when it succeeds. A name the resolver rejects (negative index)
  // reports the resolver's problem at the name's column. A literal keeps index -1.
  bool operand(Operand& out) {
    const Token& tok = peek();
    switch (tok.kind) {
      case Tok::Number: out.number = tok.number; break;
      case Tok::String:
        out.isText = true;
        out.text = tok.text;
        break;
      case Tok::Name: {
        Text problem;
        bool isText = false;
        const int index = resolve_(tok.text, isText, problem);
        if (index < 0) {
          fail(tok.column, problem);
          return false;
        }
        out.index = index;
        out.isText = isText;
        break;
      }
      default:
        fail(tok.column, tok.kind == Tok::End ? Text(u"a variable or value expected at the end")
                                              : u"a variable or value expected, not '" + tok.text + u"'");
        return false;
    }
    ++pos_;
    return true;
  }

  // A text and a number compare as numbers: a text literal must then be a
  // number (it becomes one); a text variable's values are read as numbers
  // when the expression runs (codes kept as texts, such as "03").
  bool sameKind(Node& n, Operand& a, Operand& b, int column) {
    // Only operands of different kinds need work. A text literal facing a number becomes that
    // number: '5' against AGE becomes 5, while 'abc' fails. A text variable facing a number
    // instead sets asNumbers, so its values are converted row by row.
    if (a.isText == b.isText) return true;
    Operand& text = a.isText ? a : b;
    if (text.index < 0) {
      double x = 0;
      if (!TryToDouble(Trim(text.text), x)) {
        // The wording follows the side that is text: text on the left gives "a text compared with
        // a number".
        fail(column, a.isText ? Text(u"a text compared with a number") : Text(u"a number compared with a text"));
        return false;
      }
      text.isText = false;
      text.number = x;
      return true;
    }
    n.asNumbers = true;
    return true;
  }

  std::unique_ptr<Node> test() {
    const int start = peek().column;
    auto n = std::make_unique<Node>();
    if (!operand(n->a)) return nullptr;
    if (keyword(u"is")) {
      // Literals have no missing state, so "5 is missing" fails at the 5.
      if (n->a.index < 0) return fail(start, u"'is' needs a variable");
      ++pos_;
      if (keyword(u"not")) {
        n->negate = true;
        ++pos_;
      }
      if (keyword(u"missing")) {
        n->kind = Node::Kind::IsMissing;
      } else if (keyword(u"notappl")) {
        n->kind = Node::Kind::IsNotAppl;
      } else {
        return fail(peek().column, u"'missing' or 'notappl' expected");
      }
      ++pos_;
      return n;
    }
    // Here 'not' only introduces 'not in', so "A not = 1" fails.
    if (keyword(u"not")) {
      n->negate = true;
      ++pos_;
      if (!keyword(u"in")) return fail(peek().column, u"'in' expected after 'not'");
    }
    if (keyword(u"in")) {
      ++pos_;
      n->kind = Node::Kind::In;
      // Kept parallel to list, so a later conversion failure points at the item that caused it.
      std::vector<int> columns;  // of the items
      if (peek().kind != Tok::LParen) return fail(peek().column, u"'(' expected after 'in'");
      ++pos_;
      for (;;) {
        Operand item;
        const int column = peek().column;
        // List items must be literals. A variable, or an empty list "()", fails here.
        if (peek().kind != Tok::Number && peek().kind != Tok::String) return fail(column, u"a number or text expected in the list");
        if (!operand(item) || !sameKind(*n, n->a, item, column)) return nullptr;
        n->list.push_back(std::move(item));
        columns.push_back(column);
        if (peek().kind == Tok::Comma) {
          ++pos_;
          continue;
        }
        if (peek().kind != Tok::RParen) return fail(peek().column, u"',' or ')' expected");
        ++pos_;
        // Against a number, a text variable's whole list is one of numbers.
        for (std::size_t i = 0; n->asNumbers && i < n->list.size(); ++i) {
          Operand& listed = n->list[i];
          if (!listed.isText) continue;
          if (!TryToDouble(Trim(listed.text), listed.number))
            return fail(columns[i], u"a text in a list compared as numbers");
          listed.isText = false;
        }
        return n;
      }
    }
    if (peek().kind != Tok::Op) return fail(peek().column, u"a comparison expected (=, <>, <, <=, >, >=, in, is)");
    const Text op = peek().text;
    // tokenize emits only the six operator texts, so only ">=" reaches the final Ge.
    n->cmp = op == u"=" ? Cmp::Eq : op == u"<>" ? Cmp::Ne : op == u"<" ? Cmp::Lt : op == u"<=" ? Cmp::Le
             : op == u">" ? Cmp::Gt : Cmp::Ge;
    ++pos_;
    // Column of the second operand, used when its kind clashes with the first.
    const int column = peek().column;
    if (!operand(n->b) || !sameKind(*n, n->a, n->b, column)) return nullptr;
    return n;
  }

  std::vector<Token> t_;
  const OperandResolver& resolve_;
  std::size_t pos_ = 0;
  int depth_ = 0;  // 'not's and brackets open
  Text error_;
};

// The operand's value in this row; false when it is missing or not
// applicable, or when `asNumber` asks for a number and the text is none.
bool valueOf(const Operand& o, std::span<const OperandValue> row, double& number, const Text*& text,
             bool asNumber = false) {
  // A literal is never missing. Its text points into the tree, so that text lives as long as the
  // expression does.
  if (o.index < 0) {
    number = o.number;
    text = &o.text;
    return !(asNumber && o.isText);
  }
  // The row must hold an entry at every index the resolver returned. A missing or not-applicable
  // value yields false, so every comparison with it is false.
  const OperandValue& v = row[static_cast<std::size_t>(o.index)];
  if (v.state != ValueState::Valid) return false;
  number = v.number;
  text = v.text;
  // A text variable read as a number is trimmed first: " 03" reads as 3. A null text, or one that
  // is not a number, makes the test false.
  if (asNumber && o.isText) return text != nullptr && TryToDouble(Trim(*text), number);
  return true;
}

template <class T>
bool compare(Cmp cmp, const T& a, const T& b) {
  switch (cmp) {
    case Cmp::Eq: return a == b;
    case Cmp::Ne: return a != b;
    case Cmp::Lt: return a < b;
    case Cmp::Le: return a <= b;
    case Cmp::Gt: return a > b;
    case Cmp::Ge: return b <= a;
  }
  // Reached only for a value outside the six comparisons.
  return false;
}

// isText chooses text or number comparison, and a null text counts as empty. "AB  " equals "AB",
// but leading blanks still count.
bool holds(Cmp cmp, bool isText, double an, const Text* at, double bn, const Text* bt) {
  if (!isText) return compare(cmp, an, bn);
  static const Text kEmpty;
  // Texts compare without their trailing blanks (fixed-width elements are padded).
  const Text a = TrimRight(at != nullptr ? *at : kEmpty);
  const Text b = TrimRight(bt != nullptr ? *bt : kEmpty);
  return compare(cmp, a, b);
}

bool eval(const Node& n, std::span<const OperandValue> row) {
  switch (n.kind) {
    // && and || stop early, so the right side is not evaluated once the left side decides the
    // result.
    case Node::Kind::And: return eval(*n.left, row) && eval(*n.right, row);
    case Node::Kind::Or: return eval(*n.left, row) || eval(*n.right, row);
    case Node::Kind::Not: return !eval(*n.left, row);
    case Node::Kind::IsMissing:
      // The state test is XORed with negate, so "is not missing" holds for both valid and
      // not-applicable values.
      return (row[static_cast<std::size_t>(n.a.index)].state == ValueState::Missing) != n.negate;
    case Node::Kind::IsNotAppl:
      return (row[static_cast<std::size_t>(n.a.index)].state == ValueState::NotApplicable) != n.negate;
    case Node::Kind::Compare: {
      double an = 0, bn = 0;
      const Text *at = nullptr, *bt = nullptr;
      // Both sides need a value: "A <> 1" is false, not true, when A is missing.
      if (!valueOf(n.a, row, an, at, n.asNumbers) || !valueOf(n.b, row, bn, bt, n.asNumbers)) return false;
      return holds(n.cmp, n.a.isText && !n.asNumbers, an, at, bn, bt);
    }
    case Node::Kind::In: {
      double an = 0;
      const Text* at = nullptr;
      if (!valueOf(n.a, row, an, at, n.asNumbers)) return false;  // missing: neither in nor not in
      bool found = false;
      for (const Operand& item : n.list)
        if (holds(Cmp::Eq, n.a.isText && !n.asNumbers, an, at, item.number, &item.text)) {
          found = true;
          break;
        }
      // Found is XORed with negate, so 'not in' is true when the value is absent from the list.
      return found != n.negate;
    }
  }
  return false;
}

}  // namespace

// Defined here, where Node is complete, so the tree the expression owns can be destroyed and
// moved.
Expression::Expression() = default;
Expression::~Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;

bool Expression::compile(const Text& text, const OperandResolver& resolve, Text& error) {
  // Reset first, so a failed compile leaves no tree. Blank text compiles to no tree and returns
  // true without touching error.
  root_.reset();
  if (TrimView(text).empty()) return true;
  std::vector<Token> tokens;
  if (!tokenize(text, tokens, error)) return false;
  Parser parser(std::move(tokens), resolve);
  root_ = parser.parse(error);
  return root_ != nullptr;
}

// With no tree, from a blank expression or a failed compile, every row passes.
bool Expression::evaluate(std::span<const OperandValue> row) const { return root_ == nullptr || eval(*root_, row); }

}  // namespace zpdb::query
