// Area selection by compound code.
#include "zpdb/query/area.hpp"

#include <algorithm>
#include <cmath>

#include "zpdb/core/value_label.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/query/columns.hpp"

namespace zpdb::query {
namespace {

Text num(long long n) { return fromUtf8(std::to_string(n)); }

// A source counted at the variable's own entity reads the one slot directly, with no ancestor
// mapping.
bool readOne(Database& db, TZpVariable* v, long long slot, Column& col, Text& error) {
  ColumnSource source(db, v->getEntity());
  return source.load(v, {slot, slot}, col, error);
}

Text numberText(double x) { return ToString(x); }

// Whether a stored text code is the code asked for: the same text, or for
// codes of digits (a level code from a numeric item is kept as "03") the same
// number, so 3 and 03 name one element.
bool sameTextCode(const Text& stored, const Text& want) {
  const Text code = TrimRight(stored);
  if (code == want) return true;
  // `digitsAsNumber` returns empty for any code that is not all digits, so the empty check keeps
  // two non-numeric codes from matching here.
  const Text number = digitsAsNumber(code);
  return !number.empty() && number == digitsAsNumber(want);
}

// The code whose value label is `label` (letter case aside); empty when none.
Text codeOfLabel(TZpVariable& v, const Text& label) {
  const TZpList* labels = v.getValueLabels();
  // A missing label list or an empty label gives no code. The first label that matches wins.
  for (int i = 0; labels != nullptr && !label.empty() && i < labels->Count(); ++i) {
    const auto* vl = static_cast<const TZpValueLabel*>(labels->Items(i));
    if (SameText(Trim(vl->label), label)) return Trim(vl->code);
  }
  return {};
}

// The first of the elements `col` (from slot `first`) whose code is `want`; -1 when none.
long long findCode(const Column& col, long long first, const Text& want) {
  double wanted = 0;
  // For a numeric column the wanted code must parse as a number and compare exactly equal; text
  // that does not parse matches nothing.
  const bool numeric = !col.isText && TryToDouble(want, wanted);
  for (std::size_t i = 0; i < col.states.size(); ++i)
    if (col.isText ? sameTextCode(col.texts[i], want) : numeric && col.numbers[i] == wanted)
      return first + static_cast<long long>(i);
  return -1;
}

}  // namespace

// The extern size is used when it is positive, otherwise the storage width; 0 means no code
// variable, which `findArea` rejects for fixed-width codes.
int codeWidth(TZpEntity* e) {
  TZpVariable* v = e->getCodeVariable();
  if (v == nullptr) return 0;
  return v->getExternSize() > 0 ? v->getExternSize() : v->getStorageWidth();
}

Text Area::compoundCode() const {
  Text out;
  for (const Text& c : codes) out += c;
  return out;
}

Text Area::dottedCode() const {
  Text out;
  // Joins the codes with '.', so {"07", "003"} gives "07.003".
  for (const Text& c : codes) out += (out.empty() ? u"" : u".") + c;
  return out;
}

bool elementCode(Database& db, TZpEntity* entity, long long slot, Text& code, Text& error) {
  TZpVariable* v = entity->getCodeVariable();
  // An entity without a code variable is coded by its slot number.
  if (v == nullptr) {
    code = num(slot);
    return true;
  }
  Column col;
  if (!readOne(db, v, slot, col, error)) return false;
  code = col.isText ? TrimRight(col.texts[0]) : numberText(col.numbers[0]);
  return true;
}

bool elementLabel(Database& db, TZpEntity* entity, long long slot, const Text& code, Text& label, Text& error) {
  label.clear();
  // A label variable other than the code variable wins. Otherwise the value label of the code is
  // looked up as text, then as an integer when the code is a whole number.
  if (TZpVariable* v = entity->getLabelVariable(); v != nullptr && v != entity->getCodeVariable()) {
    Column col;
    if (!readOne(db, v, slot, col, error)) return false;
    label = col.isText ? TrimRight(col.texts[0]) : numberText(col.numbers[0]);
    return true;
  }
  if (TZpVariable* v = entity->getCodeVariable(); v != nullptr) {
    label = v->locateStrValueLabel(code);
    double x = 0;
    // The 2e9 bound keeps the cast to int in range.
    if (label.empty() && TryToDouble(code, x) && x == std::floor(x) && std::fabs(x) < 2e9)
      label = v->locateIntValueLabel(static_cast<int>(x));
  }
  return true;
}

bool findArea(Database& db, TZpEntity* entity, const Text& code, Area& out, Text& error) {
  out = Area{};
  entity = Database::slotsOwner(entity);
  const std::vector<TZpEntity*> path = Database::pathTo(entity);
  const Text trimmed = Trim(code);
  if (path.empty()) {  // the root
    // Empty text and "0" are the root's only codes.
    if (!trimmed.empty() && trimmed != u"0") {
      error = u"the root entity has the single code 0, not " + trimmed;
      return false;
    }
    out.entity = entity;
    return true;
  }
  std::vector<Text> parts;
  // Dotted codes, and codes of a single level, are split on '.'. Otherwise each level takes its
  // fixed code width: with widths 2 and 3, "07003" splits into "07" and "003".
  if (trimmed.find(u'.') != Text::npos || path.size() == 1) {
    parts = SplitText(trimmed, u'.');
  } else {
    std::size_t at = 0;
    for (TZpEntity* e : path) {
      const int w = codeWidth(e);
      if (w <= 0) {
        error = u"entity " + e->getName() + u" has no fixed code width: separate the codes with '.'";
        return false;
      }
      // `min` keeps `substr` in range when the code is too short. The length check below then
      // reports the shortfall.
      parts.push_back(trimmed.substr(std::min(at, trimmed.size()), static_cast<std::size_t>(w)));
      at += static_cast<std::size_t>(w);
    }
    if (at != trimmed.size()) {
      error = u"code " + trimmed + u" has " + num(static_cast<long long>(trimmed.size())) + u" characters; " +
              entity->getName() + u" codes have " + num(static_cast<long long>(at));
      return false;
    }
  }
  if (parts.size() != path.size()) {
    error = u"code " + trimmed + u" has " + num(static_cast<long long>(parts.size())) + u" parts; " +
            entity->getName() + u" needs " + num(static_cast<long long>(path.size())) + u" (one per level from " +
            path.front()->getName() + u")";
    return false;
  }
  // The search starts from the root's single slot, and each level narrows to the children of the
  // element found above it.
  SlotRange parent{1, 1};
  TZpEntity* above = db.root();
  for (std::size_t level = 0; level < path.size(); ++level) {
    TZpEntity* e = path[level];
    SlotRange run;
    if (!db.descend(above, parent, e, run)) {
      error = db.lastError();
      return false;
    }
    const Text want = Trim(parts[level]);
    long long hit = -1;
    Text own = want;  // the element's code as stored
    TZpVariable* v = e->getCodeVariable();
    if (v == nullptr) {
      // Without a code variable the code is an absolute slot number, accepted only inside the
      // parent's run.
      long long slot = 0;
      if (TryToInteger(want, slot) && slot >= run.first && slot <= run.last) hit = slot;
    } else {
      Column col;
      ColumnSource source(db, e);
      if (!source.load(v, run, col, error)) return false;
      hit = findCode(col, run.first, want);
      // Else a value label of the code names it.
      if (const Text labelled = codeOfLabel(*v, want); hit < 0 && !labelled.empty())
        hit = findCode(col, run.first, labelled);
      if (hit >= 0) {
        const auto i = static_cast<std::size_t>(hit - run.first);
        // The code kept is the stored form, so writing 3 records "03" when that is what is stored.
        own = col.isText ? TrimRight(col.texts[i]) : numberText(col.numbers[i]);
      }
    }
    if (hit < 0) {
      error = u"no " + e->getName() + u" with code " + want +
              (level > 0 ? u" in " + path[level - 1]->getName() + u" " + out.dottedCode() : Text());
      return false;
    }
    out.codes.push_back(own);
    parent = {hit, hit};
    above = e;
  }
  out.entity = entity;
  // The area is the slot of the last level matched.
  out.slot = parent.first;
  return true;
}

bool selectArea(Database& db, const Text& spec, Area& out, Text& error) {
  // Only the first '=' splits the text; `findArea` trims the code part.
  const std::size_t eq = spec.find(u'=');
  if (eq == Text::npos) {
    error = u"area " + spec + u": write ENTITY=CODE (for example DISTRICT=07.003)";
    return false;
  }
  TZpEntity* e = db.findEntity(Trim(spec.substr(0, eq)));
  if (e == nullptr) {
    error = u"area " + spec + u": " + db.lastError();
    return false;
  }
  if (!findArea(db, e, spec.substr(eq + 1), out, error)) {
    error = u"area " + spec + u": " + error;
    return false;
  }
  return true;
}

bool selectAreas(Database& db, const std::vector<Text>& specs, TZpEntity* counted, std::vector<Area>& out,
                 Text& error) {
  out.clear();
  counted = Database::slotsOwner(counted);
  for (const Text& spec : specs) {
    Area area;
    if (!selectArea(db, spec, area, error)) return false;
    TZpEntity* a = area.entity;
    // An area may be the counted entity itself, the root, or an ancestor of the counted entity. On
    // an error `out` keeps the areas accepted before it.
    if (a != counted && a->getParent() != nullptr && !counted->isAncestor(a)) {
      error = u"area " + spec + u": " + counted->getName() + u" is not below " + a->getName();
      return false;
    }
    out.push_back(std::move(area));
  }
  return true;
}

bool areaSlots(Database& db, const std::vector<Area>& areas, TZpEntity* counted, std::vector<SlotRange>& out,
               Text& error) {
  out.clear();
  std::vector<SlotRange> all;
  // No areas means the counted entity's slots below the root.
  if (areas.empty()) {
    SlotRange r;
    if (!db.descend(db.root(), {1, 1}, counted, r)) {
      error = db.lastError();
      return false;
    }
    all.push_back(r);
  }
  for (const Area& a : areas) {
    SlotRange r;
    if (!db.descend(a.entity, {a.slot, a.slot}, counted, r)) {
      error = db.lastError();
      return false;
    }
    all.push_back(r);
  }
  std::sort(all.begin(), all.end(), [](const SlotRange& a, const SlotRange& b) { return a.first < b.first; });
  for (const SlotRange& r : all) {
    if (r.size() == 0) continue;
    // After sorting by first slot, overlapping and adjacent ranges merge: {1,5} and {6,9} give
    // {1,9}, and {1,5} and {3,4} give {1,5}. Empty ranges are dropped.
    if (!out.empty() && r.first <= out.back().last + 1) out.back().last = std::max(out.back().last, r.last);
    else out.push_back(r);
  }
  return true;
}

Text describeAreas(const std::vector<Area>& areas) {
  Text out;
  for (const Area& a : areas)
    if (a.entity != nullptr && a.entity->getParent() != nullptr)
      out += (out.empty() ? u"" : u", ") + a.entity->getName() + u"=" + a.dottedCode();
  return out;
}

std::vector<SlotRange> splitRanges(const std::vector<SlotRange>& ranges, long long most) {
  std::vector<SlotRange> out;
  for (const SlotRange& r : ranges)
    for (long long first = r.first; first <= r.last; first += most) out.push_back({first, std::min(r.last, first + most - 1)});
  return out;
}

long long slotCount(const std::vector<SlotRange>& ranges) {
  long long n = 0;
  for (const SlotRange& r : ranges) n += r.size();
  return n;
}

}  // namespace zpdb::query
