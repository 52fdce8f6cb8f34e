// Frequencies and cross-tabulations: request preparation, the window path,
// the slot-by-slot reference path, categories and margins (protection:
// suppression.cpp).
#include "zpdb/query/tabulate.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <map>
#include <numeric>

#include "zpdb/core/type_tables.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/registry.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/query/columns.hpp"
#include "zpdb/query/expression.hpp"
#include "zpdb/query/suppression.hpp"

namespace zpdb::query {
namespace {

// Elements read per pass of the window path: bounds the memory of a run, and
// small enough for the pass's values to stay in the processor's cache.
constexpr long long kChunkSlots = 1 << 12;
// Elements per pass of the code path (4 bytes a code, at most three codes).
constexpr long long kCodeChunkSlots = 1 << 15;
// Valid whole values below this are categorised through a direct table.
constexpr int kSmallCodes = 1 << 16;
// Most bits of the stored codes of a table's dimensions taken together that
// the code path counts in a direct table (8 MB of counters).
constexpr int kMostCodeBits = 20;

// Builds frequency and cross tables of one to three variables. prepare turns a request into State
// (the variables read, the dimensions, recodes, weight, compiled selection, counted entity, areas,
// protection threshold), so it must come before run or runBySlots. run counts through the code
// path when it can, otherwise through chunks of loaded columns; runBySlots walks every element
// depth-first, reading one slot at a time. Each path resets State, gives each value a category
// number through one Categorizer per dimension, and counts into a Grid; finish then sorts the
// categories, labels them, lays the cells out with margins, and applies protection.
Text qualified(const TZpVariable* v) { return v->getEntity()->getName() + u"." + v->getName(); }

// Assigns category numbers to the values of one dimension in order of appearance.
class Categorizer {
 public:
  // The recode is the one State::recodes holds for this dimension, or null when the dimension has
  // none.
  Categorizer(const TZpVariable* variable, const Recode* recode) : variable_(variable), recode_(recode) {}

  // Missing and not applicable each get one category, made when first met. Texts are keyed after
  // trimming on the right, so "A " and "A" share a category. Numbers are recoded first, then
  // looked up by exact value.
  int id(const OperandValue& v) {
    if (v.state == ValueState::Missing) return special(missing_, ValueState::Missing);
    if (v.state == ValueState::NotApplicable) return special(notApplicable_, ValueState::NotApplicable);
    if (v.text != nullptr) {
      const Text key = TrimRight(*v.text);
      auto it = texts_.find(key);
      if (it != texts_.end()) return it->second;
      Category c;
      c.text = key;
      return texts_[key] = add(std::move(c));
    }
    // Small whole values (as stored, before any recode) go through a direct
    // table: the recode and the category search run once per distinct value.
    const double raw = v.number;
    // For example 3.0 takes slot 3, while 3.5, -1 or 70000 go through the recode and the map every
    // time.
    if (raw >= 0 && raw < kSmallCodes && raw == std::floor(raw)) {
      const auto whole = static_cast<std::size_t>(raw);
      // Example: an empty table meeting 5 grows to 6 slots; then 7 grows it to max(8, 12) = 12;
      // growth stops at kSmallCodes.
      if (whole >= small_.size())  // grown to the values met, so a short column touches little memory
        small_.resize(std::min<std::size_t>(kSmallCodes, std::max(whole + 1, 2 * small_.size())), -1);
      int& slot = small_[whole];
      // The slot caches the category of the recoded value, so two stored codes recoding to one
      // target share the category that number() gives.
      if (slot < 0) slot = number(recode_ != nullptr ? recode_->apply(raw) : raw);
      return slot;
    }
    return number(recode_ != nullptr ? recode_->apply(raw) : raw);
  }
  // Category numbers of the elements of a column that `keep` marks (-1 for the others).
  void ids(const Column& c, const std::vector<char>& keep, std::size_t n, std::vector<int>& out) {
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (keep[i] == 0) {
        out[i] = -1;
        continue;
      }
      if (!c.isText && c.states[i] == ValueState::Valid) {
        const double raw = c.numbers[i];
        // The upper bound also guards the index, and an unfilled slot (-1) drops through to id.
        if (raw >= 0 && raw < static_cast<double>(small_.size())) {
          const auto whole = static_cast<std::size_t>(raw);
          if (static_cast<double>(whole) == raw && small_[whole] >= 0) {
            out[i] = small_[whole];
            continue;
          }
        }
      }
      // id copies the trimmed text into its key, so the pointer into the column is not kept past
      // this call.
      out[i] = id({c.isText ? 0.0 : c.numbers[i], c.isText ? &c.texts[i] : nullptr, c.states[i]});
    }
  }
  // Category numbers are positions in this vector, in order of first appearance; finish reorders a
  // copy and leaves these in place.
  std::vector<Category>& categories() { return categories_; }
  std::size_t categoriesMet() const { return categories_.size(); }

 private:
  int add(Category c) {
    categories_.push_back(std::move(c));
    return static_cast<int>(categories_.size()) - 1;
  }
  // Keyed by the exact double, so two values that print alike but differ still get two categories.
  int number(double x) {
    auto it = numbers_.find(x);
    if (it != numbers_.end()) return it->second;
    return numbers_[x] = addNumber(x);
  }
  int addNumber(double x) {
    Category c;
    c.code = x;
    // The printed form is the tie-breaker in sorting and the key of the label lookup for codes
    // that are not whole.
    c.text = ToString(x);
    return add(std::move(c));
  }
  // `id` is missing_ or notApplicable_, so each of the two states gets at most one category.
  int special(int& id, ValueState state) {
    if (id < 0) {
      Category c;
      c.state = state;
      c.text = state == ValueState::Missing ? u"missing" : u"notappl";
      id = add(std::move(c));
    }
    return id;
  }

  const TZpVariable* variable_;
  const Recode* recode_;
  std::vector<int> small_;
  std::map<double, int> numbers_;
  std::map<Text, int> texts_;
  int missing_ = -1;
  int notApplicable_ = -1;
  std::vector<Category> categories_;
};

// Weighted counts by category numbers; grows as new categories appear, up
// to a bound on the cells.
class Grid {
 public:
  Grid() = default;
  explicit Grid(long long most) : most_(most) {}
  // False, with nothing counted, when the cell would pass the bound.
  bool add(const std::array<int, 3>& at, double weight, long long cases = 1) {
    if ((at[0] >= cap_[0] || at[1] >= cap_[1] || at[2] >= cap_[2]) && !grow(at)) return false;
    Cell& c = cells_[index(at)];
    c.sum += weight;
    c.cases += cases;
    return true;
  }
  // Makes room for category numbers up to `most`, so that addTo needs no
  // test; false when that passes the bound.
  bool reserve(const std::array<int, 3>& most) {
    return (most[0] < cap_[0] && most[1] < cap_[1] && most[2] < cap_[2]) || grow(most);
  }
  // No bounds test: reserve must have covered a, b and c beforehand.
  void addTo(int a, int b, int c, double weight) {
    Cell& x = cells_[index({a, b, c})];
    x.sum += weight;
    ++x.cases;
  }
  // Coordinates past the capacity were never counted, so they read as an empty cell.
  Cell get(const std::array<int, 3>& at) const {
    if (at[0] >= cap_[0] || at[1] >= cap_[1] || at[2] >= cap_[2]) return {};
    return cells_[index(at)];
  }

 private:
  // The first coordinate varies fastest. Example: with capacity {3, 2, 2}, {1, 1, 1} is at (1 * 2
  // + 1) * 3 + 1 = 10.
  std::size_t index(const std::array<int, 3>& at) const {
    return (static_cast<std::size_t>(at[2]) * static_cast<std::size_t>(cap_[1]) + static_cast<std::size_t>(at[1])) *
               static_cast<std::size_t>(cap_[0]) +
           static_cast<std::size_t>(at[0]);
  }
  static long long cells(const std::array<int, 3>& cap) {
    return static_cast<long long>(cap[0]) * cap[1] * cap[2];
  }
  // exact is the least capacity holding `at`; cap doubles each dimension that `at` overflows.
  // Example with a bound of 6: capacity {4, 1, 1} and at {4, 0, 0} give exact 5 cells and doubled
  // 8, so exact is used.
  bool grow(const std::array<int, 3>& at) {
    std::array<int, 3> exact = cap_, cap = cap_;
    for (int d = 0; d < 3; ++d) {
      exact[d] = std::max(cap_[d], at[d] + 1);
      if (at[d] >= cap[d]) cap[d] = std::max(cap[d] * 2, at[d] + 1);
    }
    // Refused before allocating, so the grid keeps its counts unchanged.
    if (cells(exact) > most_) return false;
    if (cells(cap) > most_) cap = exact;  // near the bound: no room to spare
    Grid bigger(most_);
    bigger.cap_ = cap;
    bigger.cells_.assign(static_cast<std::size_t>(cells(cap)), Cell{});
    // Cells are copied by coordinates, because the strides change with the capacity.
    for (int c = 0; c < cap_[2]; ++c)
      for (int b = 0; b < cap_[1]; ++b)
        for (int a = 0; a < cap_[0]; ++a) bigger.cells_[bigger.index({a, b, c})] = cells_[index({a, b, c})];
    *this = std::move(bigger);
    return true;
  }
  // One cell to start, for {0, 0, 0}, which is where absent dimensions always point.
  long long most_ = TableRequest::kMostCells;
  std::array<int, 3> cap_{1, 1, 1};
  std::vector<Cell> cells_{1};
};

// The value label of a text; for a text of digits (a level code kept as
// "03") also the label of its number ("3"), as a dictionary made before
// level codes kept their labels in the stored form has it.
Text textLabel(const TZpVariable& v, const Text& text) {
  // The lookup by number runs only when the stored form has no label and its number form differs
  // from it.
  Text label = v.locateStrValueLabel(text);
  if (const Text number = digitsAsNumber(text); label.empty() && !number.empty() && number != text)
    label = v.locateStrValueLabel(number);
  return label;
}

// Among valid categories the code orders numbers; text decides ties, which is how text categories,
// whose code is never set in Categorizer, end up in text order.
bool categoryBefore(const Category& a, const Category& b) {
  if (a.state != b.state) return a.state < b.state;  // valid, missing, not applicable
  if (a.state != ValueState::Valid) return false;
  if (a.code != b.code) return a.code < b.code;
  return a.text < b.text;
}

// Label of the "*" item of a parsed recode and of the default target of a value-set recode.
constexpr std::u16string_view kOtherLabel = u"other";

// The variable's value set of that name (letter case aside), or null.
const TZpValueSet* valueSetOf(const TZpVariable& v, const Text& name) {
  for (const TZpValueSet& set : v.getValueSets())
    if (SameText(set.name, name)) return &set;
  return nullptr;
}

// Why "@NAME" names nothing, with the value sets there are.
Text noValueSet(const TZpVariable& v, const Text& name) {
  // The message lists every value set of the variable, or says it has none.
  const std::vector<TZpValueSet>& sets = v.getValueSets();
  Text out = v.getName() + u" has no value set " + name;
  if (sets.empty()) return out + u"; it has no value sets at all";
  out += u"; its value sets:";
  for (std::size_t i = 0; i < sets.size(); ++i) out += (i == 0 ? u" " : u", ") + sets[i].name;
  return out;
}

}  // namespace

// ---- recodes ----

bool Recode::parse(const Text& spec, Text& error) {
  // Items are tried by apply in the order written, the first matching range winning. Example
  // "1-3=1, 4 TO 9=2, *=9" gives items {1,3,1} and {4,9,2}, default 9, and labels 1 "1-3", 2 "4 TO
  // 9", 9 "other".
  items.clear();
  hasDefault = false;
  labels.clear();
  for (const Text& rawItem : SplitText(spec, u',')) {
    const Text item = Trim(rawItem);
    if (item.empty()) continue;
    // The last "=" splits values from the target, so a range text may hold none.
    const std::size_t eq = item.rfind(u'=');
    double target = 0;
    if (eq == Text::npos || !TryToDouble(Trim(item.substr(eq + 1)), target)) {
      error = u"recode item '" + item + u"' must read VALUES=NUMBER";
      return false;
    }
    const Text values = Trim(item.substr(0, eq));
    if (values == u"*") {
      // A later "*" is skipped whole, its label included.
      if (hasDefault) continue;  // the first "*" holds every other value already
      hasDefault = true;
      defaultTarget = target;
    } else {
      Text low = values, high;
      // " TO " is tried first, so "-5 TO -1" splits there; otherwise "-5--1" splits at the hyphen
      // found from position 1, giving -5 and -1.
      std::size_t cut = values.find(u" TO ");
      std::size_t skip = 4;
      if (cut == Text::npos) {
        cut = values.find(u'-', 1);  // a leading minus belongs to the number
        skip = 1;
      }
      if (cut != Text::npos) {
        low = Trim(values.substr(0, cut));
        high = Trim(values.substr(cut + skip));
      }
      double lo = 0, hi = 0;
      if (!TryToDouble(low, lo) || (!high.empty() && !TryToDouble(high, hi))) {
        error = u"recode item '" + item + u"': '" + values + u"' is not a number or a range LOW-HIGH";
        return false;
      }
      if (high.empty()) hi = lo;
      // Written as a negation so that bounds that do not compare (NaN) fail too.
      if (!(lo <= hi)) {
        error = u"recode item '" + item + u"': the range goes down";
        return false;
      }
      items.push_back({lo, hi, target});
    }
    const Text shown = values == u"*" ? Text(kOtherLabel) : values;
    // Items sharing a target join their texts in one label: "1=1, 5=1" labels target 1 as "1,5".
    auto it = std::find_if(labels.begin(), labels.end(), [&](const auto& l) { return l.first == target; });
    if (it == labels.end()) labels.emplace_back(target, shown);
    else it->second += u"," + shown;
  }
  // A spec of blanks and commas alone leaves nothing to apply.
  if (items.empty() && !hasDefault) {
    error = u"recode '" + spec + u"' has no item";
    return false;
  }
  return true;
}

// Entries get targets 1, 2, 3… in their order; their codes are separated by blanks, "LOW:HIGH"
// being a range. Example: entries "1 2" (A) and "3:5" (B) give items {1,1,1}, {2,2,1}, {3,5,2},
// and the default 3 labelled "other".
bool Recode::fromValueSet(const TZpValueSet& set, Text& error) {
  items.clear();
  labels.clear();
  double target = 0;
  for (const TZpValueSet::Entry& entry : set.entries) {
    ++target;
    for (const Text& piece : SplitText(entry.codes, u' ')) {
      if (Trim(piece).empty()) continue;
      const std::size_t colon = piece.find(u':');
      const Text low = Trim(TextView(piece).substr(0, colon));
      const Text high = colon == Text::npos ? low : Trim(TextView(piece).substr(colon + 1));
      double lo = 0, hi = 0;
      if (!TryToDouble(low, lo) || !TryToDouble(high, hi)) {
        error = u"value set " + set.name + u": the code " + Trim(piece) + u" is not a number; only numbers are recoded";
        return false;
      }
      // A range written high to low is turned around instead of refused.
      if (lo > hi) std::swap(lo, hi);
      items.push_back({lo, hi, target});
    }
    // A blank label falls back to the codes as written.
    labels.emplace_back(target, Trim(entry.label).empty() ? entry.codes : Trim(entry.label));
  }
  if (items.empty()) {
    error = u"value set " + set.name + u" holds no code";
    return false;
  }
  hasDefault = true;
  defaultTarget = target + 1;
  labels.emplace_back(defaultTarget, Text(kOtherLabel));
  return true;
}

// Linear and first match wins; with no default a value outside every range passes unchanged and so
// becomes its own category.
double Recode::apply(double value) const {
  for (const Item& item : items)
    if (value >= item.low && value <= item.high) return item.target;
  return hasDefault ? defaultTarget : value;
}

// Empty for a target that has no label, such as a value that passed a recode unchanged.
Text Recode::labelOf(double target) const {
  for (const auto& [code, label] : labels)
    if (code == target) return label;
  return {};
}

// ---- table shape ----

int Table::rows() const { return dimensions.empty() ? 0 : static_cast<int>(dimensions[0].categories.size()); }
// A table of fewer dimensions has one column and one layer, which is what lets at() and finish
// index every table alike.
int Table::columns() const { return dimensions.size() < 2 ? 1 : static_cast<int>(dimensions[1].categories.size()); }
int Table::layers() const { return dimensions.size() < 3 ? 1 : static_cast<int>(dimensions[2].categories.size()); }
// Each layer holds (rows + 1) × (columns + 1) cells, the last row and column being margins.
// Example with 2 rows and 3 columns: layer 1, row 0, column 0 is at (1 × 3 + 0) × 4 + 0 = 12.
const Cell& Table::at(int layer, int row, int column) const {
  const auto r = static_cast<std::size_t>(rows() + 1), c = static_cast<std::size_t>(columns() + 1);
  return withTotals[(static_cast<std::size_t>(layer) * r + static_cast<std::size_t>(row)) * c +
                    static_cast<std::size_t>(column)];
}

// ---- preparation ----

struct Tabulator::State {
  TZpEntity* counted = nullptr;
  // Indexes into `used` are shared by columns, row, dimensions, weight and the selection's
  // resolver.
  std::vector<TZpVariable*> used;     // every variable read, each once
  std::vector<int> dimensions;        // indexes into `used`
  std::vector<std::unique_ptr<Recode>> recodes;  // by dimension, null when none
  int weight = -1;                    // index into `used`
  Expression where;
  Text whereText;
  std::vector<Area> areas;
  int threshold = 0;
  long long mostCells = TableRequest::kMostCells;
  std::vector<Categorizer> categorizers;
  Grid grid;
  std::vector<OperandValue> row;

  // Looked up by pointer, so a variable used as dimension, weight and in the selection is read
  // once.
  int use(TZpVariable* v) {
    auto it = std::find(used.begin(), used.end(), v);
    if (it != used.end()) return static_cast<int>(it - used.begin());
    used.push_back(v);
    return static_cast<int>(used.size()) - 1;
  }
  // Each run starts over: new categorizers, an empty grid bounded by mostCells, and a row of one
  // value per used variable.
  void reset() {
    categorizers.clear();
    for (std::size_t d = 0; d < dimensions.size(); ++d)
      categorizers.emplace_back(used[static_cast<std::size_t>(dimensions[d])], recodes[d].get());
    grid = Grid(mostCells);
    row.assign(used.size(), OperandValue{});
  }
  // A run of n elements, the values of `used` in `columns`: the selection,
  // then one pass per dimension, then the counts.
  // False when the table grows past mostCells.
  bool takeChunk(const std::vector<Column>& columns, std::size_t n) {
    // With no selection every element is kept.
    keep.assign(n, 1);
    if (!where.empty())
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < columns.size(); ++k) {
          const Column& c = columns[k];
          // The row points into this chunk's texts, so it is only good until the next load.
          row[k] = {c.isText ? 0.0 : c.numbers[i], c.isText ? &c.texts[i] : nullptr, c.states[i]};
        }
        keep[i] = where.evaluate(row) ? 1 : 0;
      }
    std::array<int, 3> most{0, 0, 0};
    for (std::size_t d = 0; d < dimensions.size(); ++d) {
      categorizers[d].ids(columns[static_cast<std::size_t>(dimensions[d])], keep, n, ids[d]);
      // The categorizers persist across chunks, so this is the largest number met so far and
      // reserve covers every id of the chunk.
      most[d] = std::max(0, static_cast<int>(categorizers[d].categories().size()) - 1);
    }
    // Absent dimensions' ids are never written, so they stay zero and count into coordinate 0.
    for (std::size_t d = dimensions.size(); d < 3; ++d) ids[d].resize(n);  // only zeros
    if (!grid.reserve(most)) return false;
    const Column* w = weight >= 0 ? &columns[static_cast<std::size_t>(weight)] : nullptr;
    const int* a = ids[0].data();
    const int* b = ids[1].data();
    const int* c = ids[2].data();
    for (std::size_t i = 0; i < n; ++i) {
      if (keep[i] == 0) continue;
      // An element whose weight is not valid still adds a case, with weight 0.
      const double x = w == nullptr ? 1.0 : w->states[i] == ValueState::Valid ? w->numbers[i] : 0.0;
      grid.addTo(a[i], b[i], c[i], x);
    }
    return true;
  }
  std::vector<char> keep;
  std::array<std::vector<int>, 3> ids;

  // One element, its values in `row`; false past mostCells.
  bool take() {
    if (!where.evaluate(row)) return true;
    std::array<int, 3> at{0, 0, 0};
    for (std::size_t d = 0; d < dimensions.size(); ++d)
      at[d] = categorizers[d].id(row[static_cast<std::size_t>(dimensions[d])]);
    double w = 1;
    if (weight >= 0) {
      const OperandValue& v = row[static_cast<std::size_t>(weight)];
      // As in takeChunk, an invalid weight counts the case with weight 0.
      w = v.state == ValueState::Valid ? v.number : 0;
    }
    return grid.add(at, w);
  }
  // Why a table was refused for its size.
  Text tooLarge() const {
    // Names each dimension with the number of categories it had reached when refused.
    Text names, sizes;
    for (std::size_t d = 0; d < dimensions.size(); ++d) {
      names += (d == 0 ? u"" : u" by ") + qualified(used[static_cast<std::size_t>(dimensions[d])]);
      sizes += (d == 0 ? u"" : u" by ") + ToString(categorizers[d].categoriesMet());
    }
    return u"table too large: " + names + u" reach " + sizes + u" values, more than the " + ToString(mostCells) +
           u" cells a table may have; group the values with a recode, or select fewer elements";
  }
};

Tabulator::Tabulator(Database& database) : s_(std::make_unique<State>()), db_(database) {}
Tabulator::~Tabulator() = default;

TZpEntity* Tabulator::counted() const { return s_->counted; }

// Always false, so callers write `return fail(...)`.
bool Tabulator::fail(const Text& message) {
  error_ = db_.failureText(message);  // a read across a rebuild names the change
  return false;
}

// Assigning a fresh State drops everything from an earlier request.
bool Tabulator::prepare(const TableRequest& request) {
  State& s = *s_;
  s = State{};
  if (request.variables.empty() || request.variables.size() > 3) return fail(u"one to three variables are needed");
  // Clamped to 1 … kMostCells: a request of 0 becomes 1.
  s.mostCells = std::max(1LL, std::min(request.mostCells, TableRequest::kMostCells));
  for (const Text& name : request.variables) {
    TZpVariable* v = db_.findVariable(name);
    if (v == nullptr) return fail(db_.lastError());
    // A variable named twice is read once but makes two dimensions.
    s.dimensions.push_back(s.use(v));
    s.recodes.emplace_back();
  }
  // The loop over dimensions does not stop at a match, so a variable that is two dimensions gets a
  // separate recode in each.
  for (const auto& [name, spec] : request.recodes) {
    TZpVariable* v = db_.findVariable(name);
    if (v == nullptr) return fail(u"--recode: " + db_.lastError());
    bool found = false;
    for (std::size_t d = 0; d < s.dimensions.size(); ++d) {
      if (s.used[static_cast<std::size_t>(s.dimensions[d])] != v) continue;
      if (v->isStringVariable()) return fail(u"--recode: " + name + u" holds texts; only numbers are recoded");
      auto recode = std::make_unique<Recode>();
      Text error;
      if (!spec.empty() && spec.front() == u'@') {
        const TZpValueSet* set = valueSetOf(*v, Trim(TextView(spec).substr(1)));
        if (set == nullptr) return fail(u"--recode " + name + u": " + noValueSet(*v, spec.substr(1)));
        if (!recode->fromValueSet(*set, error)) return fail(u"--recode " + name + u": " + error);
      } else if (!recode->parse(spec, error)) {
        return fail(u"--recode " + name + u": " + error);
      }
      s.recodes[d] = std::move(recode);
      found = true;
    }
    if (!found) return fail(u"--recode: " + name + u" is not a variable of the table");
  }
  TZpVariable* weight = nullptr;
  // unweighted overrides a named weight.
  if (!request.weight.empty() && !request.unweighted) {
    weight = db_.findVariable(request.weight);
    if (weight == nullptr) return fail(u"--weight: " + db_.lastError());
    if (weight->isStringVariable()) return fail(u"--weight: " + request.weight + u" holds texts");
    s.weight = s.use(weight);
  }
  Text whereError;
  // Variables of the selection are added to `used`, and the index returned is where row holds
  // their value.
  const OperandResolver resolve = [&](const Text& name, bool& isText, Text& error) {
    TZpVariable* v = db_.findVariable(name);
    if (v == nullptr) {
      error = db_.lastError();
      return -1;
    }
    isText = v->isStringVariable();
    return s.use(v);
  };
  if (!s.where.compile(request.where, resolve, whereError)) return fail(u"--where: " + whereError);
  if (!s.where.empty()) s.whereText = Trim(request.where);

  // The counted entity: given, or the deepest one named.
  if (!request.countEntity.empty()) {
    s.counted = db_.findEntity(request.countEntity);
    if (s.counted == nullptr) return fail(u"--count: " + db_.lastError());
    // Normalised to the entity owning the slots, like the entities compared below.
    s.counted = Database::slotsOwner(s.counted);
  } else {
    // The longest path from the root wins; on equal depth the first variable in `used` keeps its
    // entity.
    std::size_t depth = 0;
    for (TZpVariable* v : s.used) {
      TZpEntity* e = Database::slotsOwner(v->getEntity());
      const std::size_t d = Database::pathTo(e).size();
      if (s.counted == nullptr || d > depth) {
        s.counted = e;
        depth = d;
      }
    }
  }
  ColumnSource source(db_, s.counted);
  for (TZpVariable* v : s.used) {
    Text error;
    if (!ColumnSource::readable(v, error)) return fail(error);
    if (!source.accepts(v, error)) return fail(error + (request.countEntity.empty() ? u" (the variables are not on one line of descent)" : u""));
  }
  // The automatic weight applies only when none was named and unweighted is off.
  if (weight == nullptr && !request.unweighted && _RcfGlobals.getAutoWeight() &&
      s.counted->getWeightVariable() != nullptr)
    s.weight = s.use(s.counted->getWeightVariable());

  Text areaError;
  if (!selectAreas(db_, request.areas, s.counted, s.areas, areaError)) return fail(areaError);

  // The threshold is the largest sensitive case count of the counted entity and of every variable
  // read, and only with safety on; finish passes it to suppression.
  if (db_.safety()) {
    if (s.counted->getSensitive()) s.threshold = std::max(s.threshold, s.counted->getSensitiveCases());
    for (TZpVariable* v : s.used)
      if (v->getSensitive()) s.threshold = std::max(s.threshold, v->getSensitiveCases());
  }
  return true;
}

// ---- the window path ----

bool Tabulator::run(Table& out) {
  // The code path is tried first; when it declines, columns are loaded and counted kChunkSlots
  // elements at a time, the column buffers being reused from chunk to chunk.
  State& s = *s_;
  s.reset();
  std::vector<SlotRange> ranges;
  Text error;
  if (!areaSlots(db_, s.areas, s.counted, ranges, error)) return fail(error);
  times_ = {};
  bool byCodes = false;
  if (!countByCodes(ranges, byCodes)) return false;
  if (byCodes) return finish(out);
  ColumnSource source(db_, s.counted);
  std::vector<Column> columns(s.used.size());
  // Times are taken only when measure_ is set.
  std::clock_t since = measure_ ? std::clock() : 0;
  for (const SlotRange& chunk : splitRanges(ranges, kChunkSlots)) {
    for (std::size_t k = 0; k < s.used.size(); ++k)
      if (!source.load(s.used[k], chunk, columns[k], error)) return fail(error);
    lap(since, times_.read);
    if (!s.takeChunk(columns, static_cast<std::size_t>(chunk.size()))) return fail(s.tooLarge());
    lap(since, times_.count);
  }
  return finish(out);
}

// Adds the time since `since` to `total` and restarts the lap.
void Tabulator::lap(std::clock_t& since, double& total) const {
  if (!measure_) return;
  const std::clock_t now = std::clock();
  total += static_cast<double>(now - since) / CLOCKS_PER_SEC;
  since = now;
}

// When nothing selects or weighs the elements and every dimension is a small
// packed column of the counted entity, the elements are counted by their
// combination of stored codes, and each combination met is categorised once.
bool Tabulator::countByCodes(const std::vector<SlotRange>& ranges, bool& used) {
  State& s = *s_;
  used = false;
  // Selection or weight needs each element's values, which the code path does not have.
  if (!s.where.empty() || s.weight >= 0) return true;  // `used` then holds the dimensions' variables only
  std::vector<std::unique_ptr<ColumnReader>> readers;
  std::vector<int> shift;  // of each dimension's code in the combination
  int bits = 0;
  for (TZpVariable* v : s.used) {
    // Any variable of another entity, a variable without packed codes, or a total past
    // kMostCodeBits sends the run to the window path, discarding the readers opened so far.
    if (Database::slotsOwner(v->getEntity()) != s.counted) return true;
    if (!db_.openVariable(v)) return fail(db_.lastError());
    readers.push_back(std::make_unique<ColumnReader>(*v));
    const int b = readers.back()->codeBits();
    if (b == 0 || bits + b > kMostCodeBits) return true;
    // Example: dimensions of 7, 6 and 5 bits get shifts 0, 7 and 13, and 18 bits in all, so counts
    // has 2^18 entries.
    shift.push_back(bits);
    bits += b;
  }
  used = true;
  std::vector<std::uint64_t> counts(std::size_t{1} << bits, 0);
  std::vector<std::vector<std::uint32_t>> codes(readers.size());
  std::vector<std::uint32_t> key;
  std::clock_t since = measure_ ? std::clock() : 0;
  for (const SlotRange& chunk : splitRanges(ranges, kCodeChunkSlots)) {
    const auto n = static_cast<std::size_t>(chunk.size());
    for (std::size_t k = 0; k < readers.size(); ++k) {
      codes[k].resize(n);
      if (!readers[k]->readCodes(chunk.first, n, codes[k].data()))
        return fail(s.used[k]->getName() + u": " + readers[k]->lastError());
    }
    lap(since, times_.read);
    // One dimension needs no combined key: its code is the index.
    if (readers.size() == 1) {
      for (const std::uint32_t c : codes[0]) ++counts[c];
    } else {
      key.assign(codes[0].begin(), codes[0].end());
      for (std::size_t k = 1; k < readers.size(); ++k)
        for (std::size_t i = 0; i < n; ++i) key[i] |= codes[k][i] << shift[k];
      for (const std::uint32_t c : key) ++counts[c];
    }
    lap(since, times_.count);
  }
  // Each combination met is decoded once per dimension: with shift 7 and 6 bits, its code is
  // (combination >> 7) & 63.
  for (std::size_t combination = 0; combination < counts.size(); ++combination) {
    if (counts[combination] == 0) continue;
    std::array<int, 3> at{0, 0, 0};
    for (std::size_t d = 0; d < s.dimensions.size(); ++d) {
      // In this path `used` holds only the dimensions' variables, so dimensions[d] indexes the
      // readers and shifts too.
      const auto k = static_cast<std::size_t>(s.dimensions[d]);
      const int b = readers[k]->codeBits();
      const auto code = static_cast<std::uint32_t>(combination >> shift[k]) & ((1u << b) - 1);
      OperandValue value;
      value.state = readers[k]->decodeCode(code, value.number);
      at[d] = s.categorizers[d].id(value);
    }
    const auto n = static_cast<long long>(counts[combination]);
    // The count is both the weight and the number of cases of the cell.
    if (!s.grid.add(at, static_cast<double>(n), n)) return fail(s.tooLarge());
  }
  return true;
}

// ---- the reference path ----

namespace {

// Reads one value of a variable at a slot: numbers stored as "CHR" through
// the variable's own read (getVariableValueFromSlot), other values through a
// one-slot column read (texts too: their states are the column reader's).
class SlotReader {
 public:
  // `text` must outlive `out`, because out.text points at it for text variables.
  bool read(TZpVariable* v, long long slot, OperandValue& out, Text& text, Text& error) {
    TZpEntity* owner = v->getEntity();
    if (v->getStorageFormat() == dsChr && !v->isStringVariable()) {
      const int index = owner->getVariableIndex(v->getName());
      text = owner->getVariableValueFromSlot(index, slot);
      // The variable's own read leaves its state and value on the variable object, read back here.
      out.state = v->getIsValid() ? ValueState::Valid
                                  : v->getIsNotApplicable() ? ValueState::NotApplicable : ValueState::Missing;
      out.number = v->getRealValue();
      return true;
    }
    // One reader per variable, made when first needed and kept for every later slot.
    auto& reader = readers_[v];
    if (!reader) reader = std::make_unique<ColumnReader>(*v);
    bool ok;
    if (v->isStringVariable()) {
      ok = reader->readText(slot, 1, &text, &out.state);
      out.text = &text;
    } else {
      ok = reader->read(slot, 1, &out.number, &out.state);
    }
    if (!ok) error = v->getName() + u": " + reader->lastError();
    return ok;
  }

 private:
  std::map<TZpVariable*, std::unique_ptr<ColumnReader>> readers_;
};

}  // namespace

// `path` runs from the root's child down to the counted entity; slotOf holds the current element
// of each level, the root standing at slot 1.
bool Tabulator::runBySlots(Table& out) {
  State& s = *s_;
  s.reset();
  for (TZpVariable* v : s.used)
    if (!db_.openVariable(v)) return fail(db_.lastError());
  const std::vector<TZpEntity*> path = Database::pathTo(s.counted);
  std::map<TZpEntity*, long long> slotOf{{db_.root(), 1}};
  std::vector<Text> texts(s.used.size());
  SlotReader reader;
  Text error;

  // Depth-first over the elements of each level; `alive` holds the areas
  // whose element is still on the path (an element no area holds is skipped).
  auto visit = [&](auto& self, std::size_t level, const std::vector<bool>& alive) -> bool {
    // At the counted level each variable is read at the current element of the entity owning its
    // slots, taken from slotOf.
    if (level == path.size()) {
      for (std::size_t k = 0; k < s.used.size(); ++k) {
        TZpEntity* owner = Database::slotsOwner(s.used[k]->getEntity());
        s.row[k] = {};
        if (!reader.read(s.used[k], slotOf[owner], s.row[k], texts[k], error)) return false;
      }
      if (s.take()) return true;
      error = s.tooLarge();
      return false;
    }
    TZpEntity* e = path[level];
    TZpEntity* parent = level == 0 ? db_.root() : path[level - 1];
    // Asks for the slot range of this entity's elements under the parent's current element.
    if (!e->getStartEndSlot(slotOf[parent])) {
      error = e->getPointerFileName() + u": " + e->getLastError();
      return false;
    }
    const long long first = e->getStartSlot(), last = e->getEndSlot();
    for (long long n = first; n <= last; ++n) {
      // Each element gets its own copy, so an area dropped under one sibling stays alive for the
      // next; an area on this entity survives only at its own slot.
      std::vector<bool> still = alive;
      for (std::size_t a = 0; a < s.areas.size(); ++a)
        if (s.areas[a].entity == e && s.areas[a].slot != n) still[a] = false;
      // Example: two areas on this entity at slots 4 and 7 skip element 5, whose copy has both
      // cleared.
      if (!s.areas.empty() && std::find(still.begin(), still.end(), true) == still.end()) continue;
      slotOf[e] = n;
      if (!self(self, level + 1, still)) return false;
    }
    return true;
  };
  if (!visit(visit, 0, std::vector<bool>(s.areas.size(), true))) return fail(error);
  return finish(out);
}

// ---- result ----

bool Tabulator::finish(Table& out) {
  State& s = *s_;
  out = Table{};
  out.counted = s.counted;
  out.areas = s.areas;
  out.where = s.whereText;
  out.threshold = s.threshold;
  if (s.weight >= 0) out.weight = qualified(s.used[static_cast<std::size_t>(s.weight)]);
  // order[d][position] is the category number that sorts to that position.
  std::vector<std::vector<int>> order(s.dimensions.size());  // new position -> old id
  for (std::size_t d = 0; d < s.dimensions.size(); ++d) {
    std::vector<Category>& cats = s.categorizers[d].categories();
    TZpVariable* v = s.used[static_cast<std::size_t>(s.dimensions[d])];
    std::vector<int>& o = order[d];
    o.resize(cats.size());
    std::iota(o.begin(), o.end(), 0);
    std::sort(o.begin(), o.end(), [&](int a, int b) {
      return categoryBefore(cats[static_cast<std::size_t>(a)], cats[static_cast<std::size_t>(b)]);
    });
    Dimension dim;
    dim.variable = v;
    dim.name = qualified(v);
    dim.recoded = s.recodes[d] != nullptr;
    for (int id : o) {
      // A copy, so the categorizer's numbering stays as the grid used it.
      Category c = cats[static_cast<std::size_t>(id)];
      if (c.state == ValueState::Missing) c.label = u"missing";
      else if (c.state == ValueState::NotApplicable) c.label = u"not applicable";
      else if (dim.recoded) c.label = s.recodes[d]->labelOf(c.code);
      else if (v->isStringVariable()) c.label = textLabel(*v, c.text);
      else if (c.code == std::floor(c.code) && std::fabs(c.code) < 2e9) c.label = v->locateIntValueLabel(static_cast<int>(c.code));
      else c.label = v->locateStrValueLabel(c.text);
      dim.categories.push_back(std::move(c));
    }
    out.dimensions.push_back(std::move(dim));
  }
  const int rows = out.rows(), cols = out.columns(), layers = out.layers();
  // A table with a dimension of no categories has no cells but its margins.
  out.withTotals.assign(static_cast<std::size_t>(layers) * (rows + 1) * (cols + 1), Cell{});
  auto cell = [&](int l, int r, int c) -> Cell& {
    return out.withTotals[(static_cast<std::size_t>(l) * (rows + 1) + static_cast<std::size_t>(r)) * (cols + 1) +
                          static_cast<std::size_t>(c)];
  };
  // Absent dimensions use category 0, the only coordinate the grid gave them.
  auto idOf = [&](std::size_t d, int pos) { return d < order.size() ? order[d][static_cast<std::size_t>(pos)] : 0; };
  for (int l = 0; l < layers; ++l)
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        const Cell x = s.grid.get({idOf(0, r), idOf(1, c), idOf(2, l)});
        cell(l, r, c) = x;
        // Every cell adds into its row margin, its column margin and the grand total of its layer.
        for (Cell* m : {&cell(l, r, cols), &cell(l, rows, c), &cell(l, rows, cols)}) {
          m->sum += x.sum;
          m->cases += x.cases;
        }
      }
  addLayerTotals(out);
  if (out.threshold > 0) suppressCells(out, out.threshold);
  // A change of the database during the read refuses the result, though `out` is already filled.
  if (!db_.unchanged()) return fail(db_.lastError());
  return true;
}

}  // namespace zpdb::query
