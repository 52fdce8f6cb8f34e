// A variable's value sets in the dictionary file: written, read back to the
// same sets, and refused with a named problem when the file is damaged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictionary/dictionary_support.hpp"
#include "zpdb/dictionary/dictionary_reader.hpp"

namespace zpdb::testing {
namespace {

class ValueSetFile : public DictionaryTest {};

// Two sets as a source dictionary gives them: ranges with labels, an entry
// without label, and several codes and ranges in one entry.
std::vector<TZpValueSet> ageSets() {
  return {{u"AGE_VS2", u"Age in 5 year groups", {{u"0:4", u"0 to 4 years"}, {u"5:9", u"5 to 9 years"}, {u"95:98", u""}}},
          {u"AGE_ODD", u"", {{u"1 3 5:7", u"odd; or five to seven"}}}};
}

TEST_F(ValueSetFile, SetsSurviveASaveAndARead) {
  DictWorkspace ws;
  TZpEntity* root = addEntity(ws, nullptr, u"PERSON");
  addVariable(*root, u"AGE", u"INTEGER", u"PCK", 7)->setValueSets(ageSets());
  addVariable(*root, u"SEX", u"INTEGER", u"PCK", 2);
  Text messages;
  ASSERT_TRUE(ws.saveDefinition(path("sets.dic"), messages)) << toUtf8(ws.getLastError());
  const std::string text = readFile(path("sets.dic"));
  for (const char* line : {"ValueSets=2\r\n", "VS1=AGE_VS2\r\n", "VS1Label=Age in 5 year groups\r\n",
                           "VS1Values=3\r\n", "VS1V1=0:4;0 to 4 years\r\n", "VS1V3=95:98;\r\n",
                           "VS2V1=1 3 5:7;odd; or five to seven\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;

  DictWorkspace back;
  const DictionaryReadResult result = readDictionaryFile(path("sets.dic"), back);
  for (const DictionaryProblem& p : result.problems) ADD_FAILURE() << toUtf8(describeProblem(p));
  EXPECT_EQ(back.retrieveVariable(u"PERSON.AGE", nullptr)->getValueSets(), ageSets());
  EXPECT_TRUE(back.retrieveVariable(u"PERSON.SEX", nullptr)->getValueSets().empty());
  // A copy of the definition keeps them.
  TZpVariable* copy = addVariable(*back.getRootEntity(), u"COPY", u"INTEGER");
  copy->copyVariable(*back.retrieveVariable(u"PERSON.AGE", nullptr));
  EXPECT_EQ(copy->getValueSets(), ageSets());
}

TEST_F(ValueSetFile, DamagedKeysAreNamedProblems) {
  struct Case {
    const char* keys;
    const char16_t* key;  // of the problem
    std::size_t setsLeft;
  };
  const Case cases[] = {
      {"ValueSets=x\r\n", u"ValueSets", 0},
      {"ValueSets=1\r\nVS1Values=1\r\nVS1V1=1;a\r\n", u"VS1", 0},  // no name
      {"ValueSets=2\r\nVS1=A\r\nVS1Values=2\r\nVS1V1=1;a\r\nVS2=B\r\nVS2Values=1\r\nVS2V1=2;b\r\n", u"VS1Values", 1},
  };
  for (const Case& c : cases) {
    writeFile(path("bad.dic"), std::string("[General]\r\nEntities=1\r\nVariables=1\r\nName=BAD\r\n"
                                           "[Entity1]\r\nName=P\r\nSelectable=0\r\n"
                                           "[Variable1]\r\nEntName=P\r\nName=AGE\r\nType=INTEGER\r\n") +
                                   c.keys);
    DictWorkspace ws;
    const DictionaryReadResult result = readDictionaryFile(path("bad.dic"), ws);
    std::vector<Text> keys;  // of the problems with value sets
    for (const DictionaryProblem& p : result.problems)
      if (p.key == u"ValueSets" || p.key.rfind(u"VS", 0) == 0) keys.push_back(p.key);
    EXPECT_EQ(keys, std::vector<Text>{c.key}) << c.keys;
    const TZpVariable* age = ws.retrieveVariable(u"P.AGE", nullptr);
    ASSERT_NE(age, nullptr);
    EXPECT_EQ(age->getValueSets().size(), c.setsLeft) << c.keys;
  }
}

}  // namespace
}  // namespace zpdb::testing
