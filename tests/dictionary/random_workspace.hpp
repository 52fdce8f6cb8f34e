/*
 * Builds a workspace from a seeded std::mt19937, so the same seed replays the same sequence of
 * choices and the same workspace. make creates the root entity, hangs each further entity under a
 * randomly chosen one made earlier, then runs fill on every entity and renumbers once everything
 * exists. fill adds the variables and may then bind the entity's last text variable as its code
 * variable and its last real variable as its weight. Every random choice goes through pick, and
 * chance and word are built on it.
 */
#pragma once
// A generator of random but valid workspaces for round-trip tests: an entity
// tree of random shape, stored variables of every storage format with ranges,
// codes, value labels, groups, aliases and documentation, selectable entities
// with text code variables, and weights. Kinds whose save is a stated loss
// (BOOL and UTF-16 text are written as INTEGER and STRING) are left out.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dictionary/dictionary_support.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb::testing {

class RandomWorkspaceGenerator {
 public:
  // dataDir_ becomes the directory part of every variable's data file name.
  explicit RandomWorkspaceGenerator(unsigned seed, Text dataDir) : rng_(seed), dataDir_(std::move(dataDir)) {}

  std::unique_ptr<DictWorkspace> make() {
    auto ws = std::make_unique<DictWorkspace>();
    ws->setName(word(u"WS"));
    ws->setLabel(u"Random " + ToString(pick(1, 1000)));
    ws->setAuthor(u"generator");
    if (chance(2)) ws->setOpenPassword(u"pw" + ToString(pick(0, 99)));
    // The root is created first so that every later entity has at least one parent to choose from.
    std::vector<TZpEntity*> entities{addEntity(*ws, nullptr, u"E0", u"Root")};
    const int count = pick(1, 6);
    for (int i = 1; i <= count; ++i) {
      // Only entities already in the list can be chosen, so a parent always exists before its
      // child; with i equal to 1 the only choice is E0.
      TZpEntity* parent = entities[static_cast<std::size_t>(pick(0, static_cast<int>(entities.size()) - 1))];
      TZpEntity* entity = addEntity(*ws, parent, u"E" + ToString(i), u"Entity " + ToString(i));
      if (chance(3)) entity->setAlias(u"AL" + ToString(i));
      if (chance(4)) entity->setIsVirtual(true);
      if (chance(4)) {
        entity->setSensitive(true);
        entity->setSensitiveCases(pick(1, 9));
      }
      if (chance(2)) entity->setDocumentation(u"Line one\r\nline two with \\ backslash");
      entities.push_back(entity);
    }
    // Variables are added only once the whole tree exists.
    for (TZpEntity* entity : entities) fill(*entity);
    ws->reNumber();
    return ws;
  }

 private:
  // Both bounds are inclusive and each call draws from the shared engine, e.g. pick(1, 6) yields 1
  // to 6.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // True with probability one in oneIn, e.g. chance(4) holds when pick(1, 4) returns 1.
  bool chance(int oneIn) { return pick(1, oneIn) == 1; }
  Text word(const Text& prefix) { return prefix + ToString(pick(0, 9999)); }

  void fill(TZpEntity& entity) {
    // Up to six variables are named from the entity, e.g. E2_V0; text and real keep the last
    // variable of each kind for after the loop.
    const int count = pick(0, 6);
    TZpVariable* text = nullptr;
    TZpVariable* real = nullptr;
    for (int i = 0; i < count; ++i) {
      const Text name = entity.getName() + u"_V" + ToString(i);
      TZpVariable* v = nullptr;
      switch (pick(0, 3)) {
        case 0: {  // packed integer with range, codes and labels
          v = addVariable(entity, name, u"INTEGER", u"PCK", pick(1, 16));
          const int lo = pick(0, 5);
          // hi is at least lo + 1, and the missing and not-applicable codes sit just above it,
          // e.g. lo 3 and hi 20 give not applicable 21 and missing 22.
          const int hi = lo + pick(1, 50);
          v->unpackRANGEClause(ToString(lo) + u" TO " + ToString(hi));
          v->setMissingText(ToString(hi + 2));
          v->setMissingCode(hi + 2);
          if (chance(2)) {
            v->setNotApplicableText(ToString(hi + 1));
            v->setNotApplicableCode(hi + 1);
            v->setHasNotApplicableCode(true);
          }
          // Labels the two range bounds, and each code and label pair ends in a tab.
          if (chance(2)) v->setValueLabels(ToString(lo) + u" Lowest\t" + ToString(hi) + u" Highest value\t");
          if (chance(3)) v->setBlankMissing(true);
          break;
        }
        case 1: {  // fixed-width numbers
          static const char16_t* formats[] = {u"INT", u"LNG", u"DBL"};
          v = addVariable(entity, name, u"INTEGER", formats[pick(0, 2)], 0);
          // The lower bound is -1 to -9 and the upper 10 to 99, so this range always spans zero.
          if (chance(2)) v->unpackRANGEClause(u"-" + ToString(pick(1, 9)) + u" TO " + ToString(pick(10, 99)));
          break;
        }
        case 2:  // real
          v = addVariable(entity, name, u"REAL", chance(2) ? u"DBL" : u"SNG", 0);
          v->setVarDecimals(pick(0, 4));
          // Both bounds have fractions, e.g. 0.5 TO 17.25.
          if (chance(2)) v->unpackRANGEClause(u"0.5 TO " + ToString(pick(2, 999)) + u".25");
          real = v;
          break;
        default: {  // text
          static const char16_t* formats[] = {u"CHR", u"UTF8"};
          v = addVariable(entity, name, u"STRING", formats[pick(0, 1)], pick(1, 80));
          text = v;
          break;
        }
      }
      v->setDataFileName(dataDir_ + u"/" + LowerCase(name) + u".rbf");
      if (chance(3)) v->setGroup(u"G" + ToString(pick(1, 3)));
      if (chance(3)) v->setAlias(name + u"_A");
      if (chance(4)) {
        v->setSensitive(true);
        v->setSensitiveCases(pick(1, 5));
      }
      if (chance(3)) v->setSecurity(u"level" + ToString(pick(1, 3)));
      if (chance(2)) v->setDocumentation(u"About " + name + u"\r\nsecond line");
    }
    // The root is never made selectable; only a child entity with at least one text variable can
    // be.
    if (text != nullptr && entity.getParent() != nullptr && chance(2)) {
      entity.setCodeVariable(text);
      entity.setSelectable(true);
    }
    // The weight may also be set on the root, using the last real variable added.
    if (real != nullptr && chance(2)) entity.setWeightVariable(real);
  }

  std::mt19937 rng_;
  Text dataDir_;
};

}  // namespace zpdb::testing
