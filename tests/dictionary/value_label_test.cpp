// Value labels: the packed, quoted, numbered and line forms, the variable's
// list with its code index, and lazy loading of stored label texts.
#include "zpdb/core/value_label.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "zpdb/core/range.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/label_stream.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/string_list.hpp"

namespace zpdb {
namespace {

using Pairs = std::vector<std::pair<Text, Text>>;

// Flattens a label list into (code, label) pairs so whole lists can be compared with EXPECT_EQ. A
// null list gives an empty vector, so a freed list compares equal to Pairs{}. The cast assumes
// every item is a TZpValueLabel.
Pairs pairsOf(const TZpList* list) {
  Pairs out;
  if (list == nullptr) return out;
  for (const TZpBaseObject* object : *list) {
    const auto* entry = static_cast<const TZpValueLabel*>(object);
    out.emplace_back(entry->code, entry->label);
  }
  return out;
}

// Builds an owning list with one entry per pair, in order. Codes and labels are stored untouched,
// so the writers below see the raw blanks, quotes and control characters.
std::unique_ptr<TZpList> listOf(const Pairs& pairs) {
  auto list = std::make_unique<TZpList>(true);
  for (const auto& [code, label] : pairs) list->Add(std::make_unique<TZpValueLabel>(code, label));
  return list;
}

// Copies a TStringList into a vector so gmock's ElementsAre can match it line by line.
std::vector<Text> linesOf(const TStringList& list) {
  std::vector<Text> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

// ------------------------------------------------------------- packed form

struct PackedCase {
  // The name becomes the test's suffix through the name generator at the instantiation; text is
  // the packed input; entries are the pairs expected after the entry already in the list.
  const char* name;
  const char16_t* text;
  Pairs entries;
};

class PackedParse : public ::testing::TestWithParam<PackedCase> {};

// The list starts with "0 kept", so the test proves that SetValueLabels appends to a list rather
// than replacing it. For example, "TwoEntries" must give [0 kept, 1 Male, 2 Female].
TEST_P(PackedParse, AppendsEntries) {
  TZpList list(true);
  list.Add(std::make_unique<TZpValueLabel>(u"0", u"kept"));
  SetValueLabels(&list, GetParam().text);
  Pairs expected{{u"0", u"kept"}};
  expected.insert(expected.end(), GetParam().entries.begin(), GetParam().entries.end());
  EXPECT_EQ(pairsOf(&list), expected);
}

// The cases pin the packed grammar. TAB separates entries and empty segments are skipped. Leading
// blanks are dropped and the first blank run splits code from label, so "  1   Very  good" gives
// "1" and "Very  good" with the inner blanks kept. A code alone gets an empty label, and quotes
// stay part of the label.
INSTANTIATE_TEST_SUITE_P(
    Texts, PackedParse,
    ::testing::Values(
        PackedCase{"TwoEntries", u"1 Male\t2 Female", {{u"1", u"Male"}, {u"2", u"Female"}}},
        PackedCase{"FinalTab", u"1 Male\t2 Female\t", {{u"1", u"Male"}, {u"2", u"Female"}}},
        PackedCase{"InnerBlanksKept", u"  1   Very  good\t", {{u"1", u"Very  good"}}},
        PackedCase{"LeadingTab", u"\t1 A", {{u"1", u"A"}}},
        PackedCase{"CodeAlone", u"3\t4 Four", {{u"3", u""}, {u"4", u"Four"}}},
        PackedCase{"QuotedLabelKeepsQuotes", u"1 \"Yes\"", {{u"1", u"\"Yes\""}}},
        PackedCase{"EmptyTabs", u"\t\t\t", {}}, PackedCase{"Blank", u"   ", {}}, PackedCase{"Empty", u"", {}},
        PackedCase{"Unicode", u"1 Ñandú\t2 Ω", {{u"1", u"Ñandú"}, {u"2", u"Ω"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValueLabelForms, WritersOverOneList) {
  // One list with a padded code and label, an inner quote, an empty label and an empty code is fed
  // to every writer.
  const auto list = listOf({{u" 1 ", u" Male "}, {u"2", u"Fe\"male"}, {u"3", u""}, {u"", u"orphan"}});

  // The line form trims the padding and drops both incomplete entries: "3" has no label and
  // "orphan" has no code.
  const auto lines = PackListValueLabels(list.get());
  ASSERT_NE(lines, nullptr);
  EXPECT_THAT(linesOf(*lines), ::testing::ElementsAre(u"1 Male", u"2 Fe\"male"));

  // The packed text must read back to the same two trimmed entries, so packing and SetValueLabels
  // agree.
  const Text packed = PackValueLabels(list.get());
  TZpList back(true);
  SetValueLabels(&back, packed);
  EXPECT_EQ(pairsOf(&back), (Pairs{{u"1", u"Male"}, {u"2", u"Fe\"male"}}));

  // Each label is wrapped in quotes with an inner quote doubled ("Fe""male"), and every entry, the
  // last one included, ends with a TAB.
  EXPECT_EQ(PackQuotedValueLabels(list.get()), u"1 \"Male\"\t2 \"Fe\"\"male\"\t");

  TStringList exported;
  // Export is the only writer here that keeps all four entries. It writes a count header and then
  // numbered VLn lines from 1; the empty label gives "VL3=3 " with its blank, and the empty code
  // gives "VL4= orphan".
  ExportValueLabels(list.get(), &exported);
  EXPECT_THAT(linesOf(exported), ::testing::ElementsAre(u"ValueLabels=4", u"VL1=1 Male", u"VL2=2 Fe\"male",
                                                        u"VL3=3 ", u"VL4= orphan"));

  TZpList copy(true);
  // The copy keeps the raw padded " 1 " and " Male " but still drops the two incomplete entries.
  copyValueLabels(&copy, list.get());
  EXPECT_EQ(pairsOf(&copy), (Pairs{{u" 1 ", u" Male "}, {u"2", u"Fe\"male"}}));
  // Different item pointers show that the copy allocates its own entries instead of sharing the
  // source's.
  EXPECT_NE(copy.Items(0), list->Items(0));
}

// Labels from other files may hold control characters: packed, they become
// blanks, so the text reads back as the same entries (a TAB would start a new
// entry, a line end would break the dictionary file's line).
TEST(ValueLabelForms, ControlCharactersPackAsBlanks) {
  const auto list = listOf({{u"1", u"Head\tof household"},
                            {u"2", u"Spouse\r\nor partner"},
                            {u"3\t", u"\x01" u"Child\x7f"},
                            {u"4", u"Other"}});
  // Traced: the TAB in entry 1 becomes one blank; CR LF in entry 2 becomes two blanks ("Spouse  or
  // partner"); the "3\t" code and the \x01 and \x7f around "Child" become blanks that the read
  // then trims away.
  const Pairs expected{{u"1", u"Head of household"}, {u"2", u"Spouse  or partner"}, {u"3", u"Child"}, {u"4", u"Other"}};
  TZpList back(true);
  SetValueLabels(&back, PackValueLabels(list.get()));
  EXPECT_EQ(pairsOf(&back), expected);
  EXPECT_EQ(PackQuotedValueLabels(list.get()),
            u"1 \"Head of household\"\t2 \"Spouse  or partner\"\t3 \"Child\"\t4 \"Other\"\t");
  TStringList exported;
  ExportValueLabels(list.get(), &exported);
  EXPECT_THAT(linesOf(exported), ::testing::ElementsAre(u"ValueLabels=4", u"VL1=1 Head of household",
                                                        u"VL2=2 Spouse  or partner", u"VL3=3 Child", u"VL4=4 Other"));
}

// Null and empty lists give a null line form and an empty packed text. An export of null still
// writes the "ValueLabels=0" header. SetValueLabels on null and a copy from null must return
// without touching anything.
TEST(ValueLabelForms, NullAndEmptyLists) {
  TZpList empty(true);
  EXPECT_EQ(PackListValueLabels(nullptr), nullptr);
  EXPECT_EQ(PackListValueLabels(&empty), nullptr);
  EXPECT_EQ(PackValueLabels(nullptr), u"");
  EXPECT_EQ(PackValueLabels(&empty), u"");
  EXPECT_EQ(PackQuotedValueLabels(nullptr), u"");
  TStringList exported;
  ExportValueLabels(nullptr, &exported);
  EXPECT_THAT(linesOf(exported), ::testing::ElementsAre(u"ValueLabels=0"));
  SetValueLabels(nullptr, u"1 A");  // nothing to append to
  copyValueLabels(&empty, nullptr);
  EXPECT_EQ(empty.Count(), 0);
}

// --------------------------------------------------------- variable's list

class VariableLabels : public ::testing::Test {
 protected:
  // Each test gets a workspace with a root entity holding one variable "V". The workspace owns the
  // entity and the entity owns the variable, so the raw pointers stay valid for the whole test.
  void SetUp() override {
    workspace_.setRootEntity(std::make_unique<TZpEntity>(&workspace_));
    entity_ = workspace_.getRootEntity();
    variable_ = entity_->addVariable(std::make_unique<TZpVariable>(entity_));
    variable_->setName(u"V");
  }

  TZpWorkspace workspace_;
  TZpEntity* entity_ = nullptr;
  TZpVariable* variable_ = nullptr;
};

// Unlike the free SetValueLabels, the variable's text setter replaces its list. With the duplicate
// code "1", the list keeps both entries, while the code index points at the later one, "Uno".
TEST_F(VariableLabels, PackedTextReplacesListAndIndexesLaterDuplicate) {
  variable_->setValueLabels(Text(u"1 Male\t2 Female"));
  ASSERT_TRUE(variable_->setValueLabels(Text(u"1 One\t2 Two\t1 Uno")));
  EXPECT_EQ(pairsOf(variable_->getValueLabels()), (Pairs{{u"1", u"One"}, {u"2", u"Two"}, {u"1", u"Uno"}}));
  ASSERT_NE(variable_->getValueLabel(u"1"), nullptr);
  EXPECT_EQ(variable_->getValueLabel(u"1")->label, u"Uno");
  EXPECT_EQ(variable_->getValueLabel(u" 1"), nullptr);  // exact, case-sensitive codes
  EXPECT_EQ(variable_->locateStrValueLabel(u"2"), u"Two");
  EXPECT_EQ(variable_->locateIntValueLabel(2), u"Two");
  // An unknown code gives an empty label rather than an error.
  EXPECT_EQ(variable_->locateStrValueLabel(u"9"), u"");
  // The code lookups return the trimmed code even when no entry has it: " 7 " gives "7".
  EXPECT_EQ(variable_->locateStrValueCode(u" 7 "), u"7");
  EXPECT_EQ(variable_->locateIntValueCode(1), u"1");

  // A text that holds only blanks leaves no list at all, and the index is cleared with it.
  variable_->setValueLabels(Text(u"   "));  // frees the list
  EXPECT_EQ(variable_->getValueLabels(), nullptr);
  EXPECT_EQ(variable_->getValueLabel(u"1"), nullptr);
}

TEST_F(VariableLabels, CleanEmptiesTheIndex) {
  variable_->setValueLabels(Text(u"1 Male"));
  ASSERT_NE(variable_->getValueLabel(u"1"), nullptr);
  // cleanValueLabels must clear the code index as well as the list, or getValueLabel would return
  // an entry of the freed list.
  variable_->cleanValueLabels();
  EXPECT_EQ(variable_->getValueLabel(u"1"), nullptr);
  EXPECT_EQ(variable_->getValueLabels(), nullptr);
}

TEST_F(VariableLabels, IndexFollowsAListReplacedThroughTheModel) {
  variable_->setValueLabels(Text(u"1 Male"));
  ASSERT_NE(variable_->getValueLabel(u"1"), nullptr);
  // Replacing the list through setValueLabelList must rebuild the index: the old code "1"
  // disappears and "2" is found.
  variable_->setValueLabelList(listOf({{u"2", u"Two"}}));
  EXPECT_EQ(variable_->getValueLabel(u"1"), nullptr);
  ASSERT_NE(variable_->getValueLabel(u"2"), nullptr);
  variable_->clean();
  EXPECT_EQ(variable_->getValueLabel(u"2"), nullptr);

  // A copied variable's new list may reuse the freed list's address: the index must not survive it.
  variable_->setValueLabels(Text(u"1 One"));
  ASSERT_NE(variable_->getValueLabel(u"1"), nullptr);
  // The source variable sits on the stack and names the same entity as its parent without being
  // added to it. copyVariable must replace V's list and index with S's labels.
  TZpVariable source(entity_);
  source.setName(u"S");
  source.setValueLabels(Text(u"2 Two"));
  variable_->copyVariable(source);
  EXPECT_EQ(variable_->getValueLabel(u"1"), nullptr);
  ASSERT_NE(variable_->getValueLabel(u"2"), nullptr);
}

// Handing over a list marks the labels as loaded, so no stored text is read later.
TEST_F(VariableLabels, TakesAListAndCachesEntries) {
  variable_->setValueLabels(listOf({{u"1", u"A"}, {u"2", u"B"}}));
  EXPECT_TRUE(variable_->getValueLabelsLoaded());
  EXPECT_EQ(variable_->locateStrValueLabel(u"2"), u"B");
  TZpValueLabel* first = static_cast<TZpValueLabel*>(variable_->getValueLabels()->Items(0));
  // cacheValueLabel adds an extra code ("01") that points at an existing entry; getValueLabel must
  // return that same object.
  variable_->cacheValueLabel(u"01", first);
  EXPECT_EQ(variable_->getValueLabel(u"01"), first);
  // Setting a null list must drop the cached alias too, since its entry is freed with the list.
  variable_->setValueLabels(std::unique_ptr<TZpList>());
  EXPECT_EQ(variable_->getValueLabel(u"01"), nullptr);
}

TEST_F(VariableLabels, LineFormKeepsEveryLabel) {
  TStringList lines;
  // In the line form each line splits at its first blank. A line with no blank becomes a label
  // with an empty code: "3" gives {"", "3"}, unlike the packed form, where "3" alone is a code
  // with an empty label.
  for (const char16_t* line : {u"1 One", u"2 Two words", u"x Bad", u"99 Outside", u"Nolabel", u"3"}) lines.Add(line);

  variable_->setVarType(u"STRING");
  variable_->setValueLabels(&lines);
  EXPECT_EQ(pairsOf(variable_->getValueLabels()),
            (Pairs{{u"1", u"One"}, {u"2", u"Two words"}, {u"x", u"Bad"}, {u"99", u"Outside"}, {u"", u"Nolabel"},
                   {u"", u"3"}}));

  variable_->setVarType(u"INTEGER");
  variable_->setVarMin(1);
  variable_->setVarMax(10);
  variable_->setValueLabels(&lines);
  // An INTEGER variable keeps the labels of codes outside its range too (the
  // missing and not-applicable codes usually are): a read must not lose them.
  EXPECT_EQ(pairsOf(variable_->getValueLabels()),
            (Pairs{{u"1", u"One"}, {u"2", u"Two words"}, {u"x", u"Bad"}, {u"99", u"Outside"}, {u"", u"Nolabel"},
                   {u"", u"3"}}));
  EXPECT_EQ(variable_->locateStrValueLabel(u"2"), u"Two words");
  // The integer lookup finds 99 although it lies outside the variable's range of 1 to 10.
  EXPECT_EQ(variable_->locateIntValueLabel(99), u"Outside");

  // The cast selects the TStringList overload among the setValueLabels overloads; a null line list
  // leaves the variable without labels.
  variable_->setValueLabels(static_cast<const TStringList*>(nullptr));
  EXPECT_EQ(variable_->getValueLabels(), nullptr);
}

TEST_F(VariableLabels, NumberedFormReadsBackThroughTheLineForm) {
  // The numbered lines carry "code label"; read back as lines they give the
  // same entries, whatever the variable's type and range.
  const auto written = listOf({{u"1", u"Yes"}, {u"2", u"No answer"}, {u"99", u"Not stated"}, {u"A", u"Text"}});
  TStringList exported;
  ExportValueLabels(written.get(), &exported);
  TStringList lines;
  // The loop starts at 1 to skip the "ValueLabels=4" header. ValueFromIndex takes the text after
  // '=', so "VL3=99 Not stated" gives "99 Not stated".
  for (int i = 1; i < exported.Count(); ++i) lines.Add(exported.ValueFromIndex(i));

  variable_->setVarType(u"STRING");
  variable_->setValueLabels(&lines);
  EXPECT_EQ(pairsOf(variable_->getValueLabels()), pairsOf(written.get()));

  variable_->setVarType(u"INTEGER");
  variable_->setVarMin(1);
  // The range 1 to 9 excludes both 99 and "A", yet all four entries must still come back.
  variable_->setVarMax(9);
  variable_->setValueLabels(&lines);
  EXPECT_EQ(pairsOf(variable_->getValueLabels()), pairsOf(written.get()));
}

TEST_F(VariableLabels, PackValueLabelsListUsesTheCurrentList) {
  // With no labels set, the line form is null rather than an empty list.
  EXPECT_EQ(variable_->packValueLabelsList(), nullptr);
  variable_->setValueLabels(Text(u"1 A\t2 B"));
  const auto lines = variable_->packValueLabelsList();
  ASSERT_NE(lines, nullptr);
  EXPECT_THAT(linesOf(*lines), ::testing::ElementsAre(u"1 A", u"2 B"));
}

// ------------------------------------------------------------ lazy loading

class StoredLabels : public VariableLabels {
 protected:
  void SetUp() override {
    VariableLabels::SetUp();
    // Each test gets its own folder, named after the test, under gtest's temporary folder, so the
    // tests never share a dictionary file; TearDown removes the folder.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("zpdb_labels_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
    path_ = dir_ / "dictionary.dat";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes a filler text and then each stored text; returns their offsets.
  std::vector<int> writeStored(const std::vector<Text>& texts, bool unicode) {
    File file = File::open(path_, OpenMode::Write);
    EXPECT_TRUE(file.isOpen());
    std::vector<int> offsets;
    // The filler puts the first stored text at a nonzero offset, so a read from the file's start
    // would give the filler instead of the expected entries.
    EXPECT_TRUE(SerializeOutLabel(file, u"filler before the labels"));
    for (const Text& text : texts) {
      // The offset is taken just before each text is written and is narrowed to int to match
      // setValueLabelsOffset.
      offsets.push_back(static_cast<int>(file.tell()));
      EXPECT_TRUE(unicode ? SerializeOutLabel(file, text) : SerializeOutLabelAnsiString(file, text));
    }
    EXPECT_TRUE(file.close());
    // The workspace is pointed at the file just written, so the variables' lazy loads read it.
    workspace_.setDictionaryFile(fromFsPath(path_));
    workspace_.setFileVersion(unicode ? 2510 : 2509);
    return offsets;
  }

  std::filesystem::path dir_;
  std::filesystem::path path_;
};

TEST_F(StoredLabels, LoadsOnFirstUseInBothForms) {
  for (const bool unicode : {false, true}) {
    // Both forms are rewritten to the same path and must give the same entries; "Sí" checks that a
    // non-ASCII character survives each form.
    const auto offsets = writeStored({u"1 Sí\t2 No"}, unicode);
    // The list is cleared, the loaded flag is reset and the offset is set, so the following
    // getValueLabels is the first use and must read the file.
    variable_->cleanValueLabels();
    variable_->setValueLabelsLoaded(false);
    variable_->setValueLabelsOffset(offsets[0]);
    EXPECT_EQ(pairsOf(variable_->getValueLabels()), (Pairs{{u"1", u"Sí"}, {u"2", u"No"}})) << unicode;
    EXPECT_TRUE(variable_->getValueLabelsLoaded());
    EXPECT_EQ(variable_->locateStrValueLabel(u"1"), u"Sí");
  }
}

TEST_F(StoredLabels, BulkLoadingThroughOneOpenFile) {
  // The middle text "%" is stored for a variable that has no labels.
  const auto offsets = writeStored({u"1 A", u"%", u"7 Seven"}, true);
  std::vector<TZpVariable*> variables{variable_};
  for (int i = 1; i < 3; ++i) variables.push_back(entity_->addVariable(std::make_unique<TZpVariable>(entity_)));
  File file = File::open(path_, OpenMode::Read);
  ASSERT_TRUE(file.isOpen());
  // Loading runs in reverse order against one open file. This only works if every load seeks to
  // its own offset instead of reading on from the last position.
  for (int i = 2; i >= 0; --i) {  // any order: every read seeks first
    variables[i]->setValueLabelsOffset(offsets[i]);
    variables[i]->loadValueLabels(&file);
  }
  EXPECT_EQ(pairsOf(variables[0]->getValueLabelList()), (Pairs{{u"1", u"A"}}));
  // The "%" text leaves the variable without a list and not marked as loaded.
  EXPECT_EQ(variables[1]->getValueLabelList(), nullptr);  // "%": no labels
  EXPECT_FALSE(variables[1]->getValueLabelsLoaded());
  EXPECT_EQ(pairsOf(variables[2]->getValueLabelList()), (Pairs{{u"7", u"Seven"}}));
}

TEST_F(StoredLabels, NothingLoadedWhenNotStoredOrNotReadable) {
  const auto offsets = writeStored({u"1 A"}, true);
  struct Case {
    const char* name;
    const char16_t* kind;
    int offset;
    bool missingFile;
  };
  const Case cases[] = {
      {"dicx", u"DICX", offsets[0], false},   {"wipx", u"WIPX", offsets[0], false},
      {"no offset", u"", -1, false},          {"missing file", u"", offsets[0], true},
      {"offset past end", u"", 1 << 20, false},
  };
  for (const Case& c : cases) {
    variable_->cleanValueLabels();
    variable_->setValueLabelsLoaded(false);
    variable_->setValueLabelsOffset(c.offset);
    workspace_.setDictionaryKind(c.kind);
    workspace_.setDictionaryFile(c.missingFile ? fromFsPath(dir_ / "absent.dat") : fromFsPath(path_));
    variable_->getValueLabels();
    EXPECT_FALSE(variable_->getValueLabelsLoaded()) << c.name;
  }
  // A list in memory is used as it is once loaded.
  workspace_.setDictionaryKind(u"");
  // The kind and the file are restored, so only the in-memory list decides what comes back.
  workspace_.setDictionaryFile(fromFsPath(path_));
  variable_->setValueLabelsOffset(offsets[0]);
  // Setting the text marks the labels as loaded, so the stored "1 A" at the valid offset is never
  // read.
  variable_->setValueLabels(Text(u"5 Five"));
  EXPECT_EQ(pairsOf(variable_->getValueLabels()), (Pairs{{u"5", u"Five"}}));
}

}  // namespace
}  // namespace zpdb
