// Variable clauses: OPTIONS, RANGE and AS one-line clauses, the separated
// key layouts (current and version 7) and AsString.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zpdb/core/range.hpp"
#include "zpdb/core/value_label.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/string_list.hpp"

namespace zpdb {
namespace {

using ::testing::HasSubstr;

// Each test gets a workspace in a fixed temporary directory, a root entity to hold variables and a
// provider whose id replaces a file name in packed clauses when a variable uses it.
class Clauses : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) / "zpdb_clauses";
    std::filesystem::create_directories(dir_);
    // Relative file names read from clauses are resolved against this directory, which is why
    // inDir builds the expected paths.
    workspace_.setWorkspaceDir(fromFsPath(dir_));
    workspace_.setRootEntity(std::make_unique<TZpEntity>(&workspace_));
    entity_ = workspace_.getRootEntity();
    // The id contains a space, so packed clauses have to quote it.
    provider_.setDataProviderId(u"PROV 1");
  }

  // The entity takes ownership of the new variable and the raw pointer returned stays valid while
  // it is held there; several variables may share a name within one test.
  TZpVariable* newVariable(const char16_t* type, const char16_t* name = u"V") {
    TZpVariable* v = entity_->addVariable(std::make_unique<TZpVariable>(entity_));
    v->setName(name);
    v->setVarType(type);
    return v;
  }

  // Builds the full path that the clause readers store for a relative file name.
  Text inDir(const char16_t* file) const { return MakeFullPath(file, fromFsPath(dir_)); }

  // Copies a section's strings into a vector so gmock matchers can compare them in order.
  static std::vector<Text> lines(const TDerozevStringList& section) {
    std::vector<Text> out;
    for (int i = 0; i < section.Count(); ++i) out.push_back(section.Strings(i));
    return out;
  }

  std::filesystem::path dir_;
  TZpWorkspace workspace_;
  TZpEntity* entity_ = nullptr;
  TZpDataProvider provider_;
};

// ------------------------------------------------------------------ OPTIONS

TEST_F(Clauses, OptionsReading) {
  struct Case {
    const char* name;
    const char16_t* type;
    const char16_t* text;
    const char16_t* missing;
    double missingCode;
    const char16_t* notApplicable;
    bool hasNotApplicable;
    const char16_t* group;
    const char16_t* alias;
    bool sensitive;
    int sensitiveCases;
    int decimals;
  };
  // Each case lists the clause text and the state expected after reading it.
  const Case cases[] = {
      {"codes", u"INTEGER", u"MISSING 99 NOTAPPLICABLE 98", u"99", 99, u"98", true, u"", u"", false, 7, 0},
      {"no not-applicable", u"INTEGER", u"MISSING 99", u"99", 99, u"", false, u"", u"", false, 7, 0},
      {"sensitive keeps cases", u"INTEGER", u"SENSITIVE GROUP G1", u"", 5, u"", false, u"G1", u"", true, 7, 0},
      {"real", u"REAL", u"SENSITIVE 3 MISSING 99 DECIMALS 2 ALIAS AGE2", u"99", 99, u"", false, u"", u"AGE2", true, 3, 2},
      {"decimals of integer ignored", u"INTEGER", u" DECIMALS 2", u"", 5, u"", false, u"", u"", false, 7, 0},
      {"quoted group", u"INTEGER", u" GROUP 'Head of household' ALIAS H", u"", 5, u"", false, u"Head of household",
       u"H", false, 7, 0},
      // Only the whole word makes a variable sensitive.
      {"word inside a value", u"INTEGER", u" GROUP NONSENSITIVE", u"", 5, u"", false, u"NONSENSITIVE", u"", false, 7,
       0},
  };
  for (const Case& c : cases) {
    TZpVariable* v = newVariable(c.type);
    // The variable is primed with cases 7, missing code 5 and a not-applicable flag, so each
    // expectation shows whether the clause replaced that value: MISSING and SENSITIVE with a
    // number replace theirs, while the not-applicable flag is cleared whenever NOTAPPLICABLE is
    // absent.
    v->setSensitiveCases(7);
    v->setMissingCode(5);
    v->setHasNotApplicableCode(true);
    // ASSERT stops before the checks below, which would only repeat the failure.
    ASSERT_TRUE(v->unpackOPTIONSClause(c.text)) << c.name;
    EXPECT_EQ(v->getMissingText(), c.missing) << c.name;
    EXPECT_EQ(v->getMissingCode(), c.missingCode) << c.name;
    EXPECT_EQ(v->getNotApplicableText(), c.notApplicable) << c.name;
    EXPECT_EQ(v->getHasNotApplicableCode(), c.hasNotApplicable) << c.name;
    if (c.hasNotApplicable) {
      // The code itself is checked only when the clause set the flag; it is 98 in the one such
      // case.
      EXPECT_EQ(v->getNotApplicableCode(), 98) << c.name;
    }
    EXPECT_EQ(v->getGroup(), c.group) << c.name;
    EXPECT_EQ(v->getAlias(), c.alias) << c.name;
    EXPECT_EQ(v->getSensitive(), c.sensitive) << c.name;
    EXPECT_EQ(v->getSensitiveCases(), c.sensitiveCases) << c.name;
    EXPECT_EQ(v->getVarDecimals(), c.decimals) << c.name;
  }
}

TEST_F(Clauses, OptionsCodeThatIsNotANumberFailsWithTheReason) {
  // A non-numeric MISSING or NOTAPPLICABLE code makes the reader return false with a message in
  // the last error and no exception, yet the GROUP that follows is still read.
  for (const char16_t* text : {u"MISSING abc GROUP G", u"NOTAPPLICABLE x GROUP G"}) {
    TZpVariable* v = newVariable(u"INTEGER");
    bool read = true;
    EXPECT_NO_THROW(read = v->unpackOPTIONSClause(text)) << toUtf8(text);
    EXPECT_FALSE(read) << toUtf8(text);
    EXPECT_FALSE(v->getLastError().empty()) << toUtf8(text);
    EXPECT_EQ(v->getGroup(), u"G") << "the other options are still read";
  }
}

TEST_F(Clauses, OptionsRoundTrip) {
  TZpVariable* v = newVariable(u"REAL");
  v->setSensitive(true);
  v->setSensitiveCases(3);
  v->setMissingText(u"99");
  v->setVarDecimals(2);
  // A sensitive variable's packed text starts with "SENSITIVE" and its case count; the keys follow
  // in the order MISSING, NOTAPPLICABLE, GROUP, ALIAS, DECIMALS.
  EXPECT_EQ(v->packOPTIONSClause(), u"SENSITIVE 3 MISSING 99 DECIMALS 2");

  v->setSensitive(false);
  v->setNotApplicableText(u"-1");
  v->setGroup(u"Head of household");
  v->setAlias(u"INC");
  const Text packed = v->packOPTIONSClause();
  // Without SENSITIVE the packed text starts with a space, and a group containing spaces is
  // wrapped in single quotes.
  EXPECT_EQ(packed, u" MISSING 99 NOTAPPLICABLE -1 GROUP 'Head of household' ALIAS INC DECIMALS 2");

  TZpVariable* back = newVariable(u"REAL", u"W");
  // Reading the packed text back restores each option, the quoted group as one value.
  ASSERT_TRUE(back->unpackOPTIONSClause(packed));
  EXPECT_EQ(back->getMissingCode(), 99);
  EXPECT_EQ(back->getNotApplicableCode(), -1);
  EXPECT_TRUE(back->getHasNotApplicableCode());
  EXPECT_EQ(back->getGroup(), u"Head of household");
  EXPECT_EQ(back->getAlias(), u"INC");
  EXPECT_FALSE(back->getSensitive());
  EXPECT_EQ(back->getVarDecimals(), 2);

  TZpVariable* plain = newVariable(u"INTEGER", u"X");
  // An INTEGER variable with no options packs to an empty text.
  EXPECT_EQ(plain->packOPTIONSClause(), u"");
}

// -------------------------------------------------------------------- RANGE

TEST_F(Clauses, RangeClause) {
  TZpVariable* v = newVariable(u"INTEGER");
  // An empty clause is refused.
  EXPECT_FALSE(v->unpackRANGEClause(u""));
  // Lines are split on CR LF, each giving one range item; the minimum, -7, comes from the second
  // line, not the first.
  ASSERT_TRUE(v->unpackRANGEClause(u"1 TO 5\r\n-7"));
  EXPECT_TRUE(v->getCheckRange());
  EXPECT_EQ(v->getRange()->getNRangeItems(), 2);
  EXPECT_EQ(v->getVarMin(), -7);

  TZpVariable* blank = newVariable(u"INTEGER", u"B");
  // A text of only a line break is accepted but leaves range checking off.
  ASSERT_TRUE(blank->unpackRANGEClause(u"\r\n"));
  EXPECT_FALSE(blank->getCheckRange());

  TZpVariable* text = newVariable(u"STRING", u"S");
  // A STRING variable's bounds are kept as text, so "B" is inside "A TO B".
  ASSERT_TRUE(text->unpackRANGEClause(u"A TO B"));
  EXPECT_EQ(text->getRange()->itemType, kRangeString);
  EXPECT_TRUE(text->getRange()->isInRangeString(u"B"));
}

TEST_F(Clauses, BadRangeIsReportedOnTheVariableAndDropped) {
  TZpVariable* v = newVariable(u"INTEGER");
  // An earlier error shows that the new reason is appended after CR LF rather than replacing it.
  v->setLastError(u"earlier");
  // The first line is fine but the second has non-numeric bounds for an INTEGER, so the whole
  // range is dropped, checking is off and the minimum stays 0.
  EXPECT_FALSE(v->unpackRANGEClause(u"1 TO 5\r\nA TO B"));
  EXPECT_EQ(v->getRange(), nullptr);
  EXPECT_FALSE(v->getCheckRange());
  EXPECT_THAT(toUtf8(v->getLastError()), ::testing::StartsWith("earlier\r\n"));
  EXPECT_EQ(v->getLastError(),
            u"earlier\r\nProblem detected unpacking RANGEClause A TO B: Range bound A is not a number");
  EXPECT_EQ(v->getVarMin(), 0.0);
}

// ----------------------------------------------------------- AS: providers

TEST_F(Clauses, AsClauseOfDataProviderReading) {
  struct Case {
    const char* name;
    const char16_t* text;
    bool ok;
    int type;
    const char16_t* file;  // relative to the workspace directory; "" for none
    const char16_t* field;
    int start;
    int size;
    const char16_t* recordType;
  };
  // Type indices as read: 2 for DBASE or DBF, 3 for SPSS, 4 for LOOKUP or LKP, 5 for ASCIIM and 6
  // for ASCII1; -1 marks a registered loader type whose index is not checked. "'*'" means no file,
  // START 0 is read as 1, and a text that is not a DATASET clause is accepted without reading
  // anything.
  const Case cases[] = {
      {"dbase no file", u"DATASET DBASE '*' FIELD AGE START 0 SIZE 3", true, 2, u"", u"AGE", 1, 3, u""},
      {"dbase short word", u"DATASET DBF 'p.dbf' FIELD AGE", true, 2, u"p.dbf", u"AGE", 1, 0, u""},
      {"lookup", u"DATASET LOOKUP 'codes.txt' SIZE 4", true, 4, u"codes.txt", u"", 0, 4, u""},
      {"lookup short word", u"DATASET LKP 'codes.txt' SIZE 4", true, 4, u"codes.txt", u"", 0, 4, u""},
      {"lookup bad size", u"DATASET LOOKUP 'codes.txt' SIZE x", false, 4, u"codes.txt", u"", 0, 0, u""},
      {"asciim", u"DATASET ASCIIM 'P1' FIELD AGE RECTYPE 2 SIZE 3 START 5", true, 5, u"P1", u"AGE", 5, 3, u"2"},
      {"ascii1", u"DATASET ASCII1 'P1' FIELD AGE SIZE 3", true, 6, u"P1", u"AGE", 1, 3, u""},
      {"registered", u"DATASET TESTMULTI 'src.dat' FIELD F1 START 2 SIZE 4", true, -1, u"src.dat", u"F1", 2, 4, u""},
      {"spss reads no keywords", u"DATASET SPSS 'a.sav' FIELD F1", true, 3, u"a.sav", u"", 0, 0, u""},
      {"unknown type", u"DATASET NOSUCH 'x'", false, 0, u"", u"", 0, 0, u""},
      {"too short", u" DATASET ", true, 0, u"", u"", 0, 0, u""},
      {"not a dataset", u"SOMETHING ELSE ENTIRELY", true, 0, u"", u"", 0, 0, u""},
  };
  for (const Case& c : cases) {
    TZpVariable* v = newVariable(u"INTEGER");
    // The field name "old" is never expected afterwards, so each accepted read resets it even when
    // the text names no field.
    v->setFieldName(u"old");
    EXPECT_EQ(v->unpackASClauseDataProvider(c.text), c.ok) << c.name;
    // The clause text is stored as given, whether or not it was read.
    EXPECT_EQ(v->getAsClause(), c.text) << c.name;
    if (!c.ok) continue;
    if (c.type >= 0) {
      EXPECT_EQ(v->getDataProviderTypeIndex(), c.type) << c.name;
    }
    // *c.file is false for the empty literal, where no file name is expected.
    EXPECT_EQ(v->getDataFileName(), *c.file ? inDir(c.file) : Text()) << c.name;
    EXPECT_EQ(v->getDataFileDir(), *c.file ? GetFileDir(inDir(c.file)) : Text()) << c.name;
    EXPECT_EQ(v->getFieldName(), c.field) << c.name;
    EXPECT_EQ(v->getStart(), c.start) << c.name;
    EXPECT_EQ(v->getExternSize(), c.size) << c.name;
    EXPECT_EQ(v->getRecordType(), c.recordType) << c.name;
  }
}

TEST_F(Clauses, AsClauseOfDataProviderRoundTrip) {
  struct Case {
    const char* name;
    const char16_t* type;
    bool withProvider;
    const char16_t* file;
    int start;
    const char16_t* expected;
  };
  // A null expected text means only the read-back is checked. The packed forms show the short
  // words DBF and LKP, the provider id in quotes instead of a file name, and RECTYPE placed before
  // FIELD for the registered multi-record type but after it for ASCIIM.
  const Case cases[] = {
      {"registered multi", u"TESTMULTI", true, u"", 4,
       u"DATASET TESTMULTI 'PROV 1' RECTYPE 2 FIELD F1 SIZE 3 START 4"},
      {"registered single", u"CSPRO", true, u"", 0, u"DATASET CSPRO 'PROV 1' FIELD F1"},
      {"registered no provider", u"CSPRO", false, u"in.dat", 4, nullptr},
      {"lookup", u"LOOKUP", false, u"codes.txt", 0, u"DATASET LKP 'codes.txt' FIELD F1 SIZE 3"},
      {"dbase provider", u"DBASE", true, u"", 4, u"DATASET DBF 'PROV 1' FIELD F1 SIZE 3 START 4"},
      {"dbase file", u"DBASE", false, u"sub/p.dbf", 0, u"DATASET DBF 'sub/p.dbf' FIELD F1"},
      {"asciim provider", u"ASCIIM", true, u"", 4, u"DATASET ASCIIM 'PROV 1' FIELD F1 RECTYPE 2 SIZE 3 START 4"},
      {"ascii1 file", u"ASCII1", false, u"raw.txt", 4, u"DATASET ASCII1 'raw.txt' FIELD F1 SIZE 3 START 4"},
  };
  for (const Case& c : cases) {
    TZpVariable* v = newVariable(u"INTEGER");
    v->setDataProviderType(c.type);
    if (c.withProvider) v->setDataProvider(&provider_);
    if (*c.file) v->setDataFileName(inDir(c.file));
    v->setFieldName(u"F1");
    // Record type, size and start are set on every variable; what packing leaves out shows up as
    // empty or zero after reading back.
    v->setRecordType(u"2");
    v->setExternSize(3);
    v->setStart(c.start);
    const Text packed = v->packASClauseDataProvider();
    if (c.expected != nullptr) {
      EXPECT_EQ(packed, c.expected) << c.name;
    }

    TZpVariable* back = newVariable(u"INTEGER", u"W");
    // Every packed text must be readable by the same reader.
    ASSERT_TRUE(back->unpackASClauseDataProvider(packed)) << c.name << ": " << toUtf8(packed);
    EXPECT_EQ(back->getDataProviderTypeIndex(), v->getDataProviderTypeIndex()) << c.name;
    EXPECT_EQ(back->getFieldName(), u"F1") << c.name;  // a lookup's name included
    if (!c.withProvider) {
      EXPECT_EQ(back->getDataFileName(), inDir(c.file)) << c.name;
    }
    // Size and start travel with a provider (or for ASCII files) only when a
    // start is set; a lookup always carries its size.
    // The record type travels for multi-record sources.
    const bool recorded = c.withProvider && (Text(c.type) == u"TESTMULTI" || Text(c.type) == u"ASCIIM");
    EXPECT_EQ(back->getRecordType(), recorded ? u"2" : u"") << c.name;
    // Worked example: "dbase file" has start 0 and no provider, so sized is false and its size 3
    // comes back as 0.
    const bool sized = Text(c.type) == u"LOOKUP" || (c.start != 0 && (c.withProvider || Text(c.type) == u"ASCII1"));
    EXPECT_EQ(back->getExternSize(), sized ? 3 : 0) << c.name;
    if (sized && c.start != 0) {
      EXPECT_EQ(back->getStart(), c.start) << c.name;
    }
  }
}

TEST_F(Clauses, UnknownTypeWordNeverBorrowsAnEarlierType) {
  // The variable already reads from a dBase file; a clause naming a type that
  // does not exist must fail instead of being read as dBase.
  TZpVariable* v = newVariable(u"INTEGER");
  // Sets a dBase type and a file, so a failed read below can be seen to leave both alone.
  ASSERT_TRUE(v->unpackASClauseDataProvider(u"DATASET DBASE 'a.dbf' FIELD A"));
  // An unknown type word, DATASET run together with its type, and the name of the type-table entry
  // for no type are all refused.
  for (const char16_t* text : {u"DATASET NOSUCH 'b.dbf' FIELD B", u"DATASETX 'b.dbf' FIELD B",
                               u"DATASET DATASETNONE 'b.dbf'"}) {
    EXPECT_FALSE(v->unpackASClauseDataProvider(text)) << toUtf8(text);
    EXPECT_EQ(v->getDataProviderTypeIndex(), dpDbase) << toUtf8(text);
    EXPECT_EQ(v->getDataFileName(), inDir(u"a.dbf")) << toUtf8(text);
  }

  TZpVariable* stored = newVariable(u"INTEGER", u"W");
  // The stored data-set reader behaves differently: on an unknown type word it still returns true,
  // but format, width and file stay as they were.
  ASSERT_TRUE(stored->unpackASClauseQorDataSet(u"DATASET PCK 'w.rbf' SIZE 7"));
  for (const char16_t* text : {u"DATASET NOSUCH 'x.rbf' SIZE 3", u"DATASETPCK 'x.rbf' SIZE 3"}) {
    EXPECT_TRUE(stored->unpackASClauseQorDataSet(text)) << toUtf8(text);
    EXPECT_EQ(stored->getStorageFormat(), dsPck) << toUtf8(text);
    EXPECT_EQ(stored->getStorageWidth(), 7) << toUtf8(text);
    EXPECT_EQ(stored->getDataFileName(), inDir(u"w.rbf")) << toUtf8(text);
  }
}

// ---------------------------------------------------------- AS: data sets

TEST_F(Clauses, AsClauseOfStoredDataSet) {
  struct Case {
    const char* name;
    const char16_t* text;
    bool ok;
    int format;
    int width;
    const char16_t* file;
  };
  // LNG, INT and DBL take fixed widths (32, 16, 64) whatever SIZE says, BYTE is read as INT, and
  // UTF8 keeps the width given.
  const Case cases[] = {
      {"pck", u"DATASET PCK 'v001.rbf' SIZE 7", true, 2, 7, u"v001.rbf"},
      {"chr", u"DATASET CHR 'v002.rbf' SIZE 20", true, 3, 20, u"v002.rbf"},
      {"utf8 keeps its width", u"DATASET UTF8 'v003.rbf' SIZE 12", true, 17, 12, u"v003.rbf"},
      {"lng", u"DATASET LNG 'v004.rbf'", true, 5, 32, u"v004.rbf"},
      {"int", u"DATASET INT 'v005.rbf'", true, 7, 16, u"v005.rbf"},
      {"byte is int", u"DATASET BYTE 'v005.rbf'", true, 7, 16, u"v005.rbf"},
      {"dbl", u"DATASET DBL '*'", true, 8, 64, u""},
      {"bool reads nothing", u"DATASET BOOL 'b.rbf' SIZE 3", true, 2, -5, u"b.rbf"},
      {"lookup", u"DATASET LOOKUP 'l.txt' SIZE 6", true, 12, 6, u"l.txt"},
      {"lookup bad size", u"DATASET LOOKUP 'l.txt' SIZE six", false, 12, -5, u"l.txt"},
      {"unknown format", u"DATASET NOSUCH 'x.rbf' SIZE 3", true, 0, -5, u""},
  };
  for (const Case& c : cases) {
    TZpVariable* v = newVariable(u"INTEGER");
    // Width -5 is a marker: cases that expect it show the reader did not set a width.
    v->setStorageWidth(-5);
    // For "lookup bad size" the format and file are already taken when the bad SIZE makes the read
    // fail.
    EXPECT_EQ(v->unpackASClauseQorDataSet(c.text), c.ok) << c.name;
    EXPECT_EQ(v->getStorageFormat(), c.format) << c.name;
    EXPECT_EQ(v->getStorageWidth(), c.width) << c.name;
    EXPECT_EQ(v->getDataFileName(), *c.file ? inDir(c.file) : Text()) << c.name;
  }
  TZpVariable* uni = newVariable(u"INTEGER");
  // Reading UNI also changes the variable itself into a STRING with UTF-16 text.
  ASSERT_TRUE(uni->unpackASClauseQorDataSet(u"DATASET UNI 'u.rbf' SIZE 10"));
  EXPECT_EQ(uni->getVarTypeIndex(), vtString);
  EXPECT_EQ(uni->getTextKind(), tkUtf16);
  EXPECT_EQ(uni->getStorageWidth(), 10);
}

// -------------------------------------------------------- separated layout

TEST_F(Clauses, SeparatedRangeKeys) {
  struct Case {
    const char* name;
    const char16_t* type;
    std::vector<std::pair<double, double>> items;
    bool allValues;
    const char16_t* rangeMin;  // null: no range keys
    const char16_t* rangeMax;
    bool warning;
  };
  // Several items are combined into the lowest and highest bound with a warning. INTEGER bounds
  // are truncated toward zero, so -9.5 becomes -9 and -0.5 becomes 0. An all-values item makes the
  // range unusable as two keys: none are written, but the warning still appears.
  const Case cases[] = {
      {"integer combined", u"INTEGER", {{1, 5}, {7, 9}}, false, u"1", u"9", true},
      {"real doubles", u"REAL", {{0.5, 9.5}}, false, u"0.5", u"9.5", false},
      {"integer truncates", u"INTEGER", {{0.5, 9.5}}, false, u"0", u"9", false},
      {"negative truncates toward zero", u"INTEGER", {{-9.5, -0.5}}, false, u"-9", u"0", false},
      {"all values", u"INTEGER", {{1, 5}}, true, nullptr, nullptr, true},
  };
  for (const Case& c : cases) {
    TZpVariable* v = newVariable(c.type);
    auto range = std::make_unique<TRange>();
    for (const auto& [lo, hi] : c.items) range->addItem(kSetClosed, lo, hi, 0);
    // The all-values item is added straight to the item list; addItem is only used for closed
    // intervals here.
    if (c.allValues) range->items->Add(std::make_unique<TRangeItem>(kSetAll, Text(), Text(), vtInteger));
    v->setRange(std::move(range));
    v->setCheckRange(true);
    TDerozevStringList section;
    Text messages;
    v->packRangeClause_Separada(&section, messages);
    if (c.rangeMin == nullptr) {
      EXPECT_FALSE(section.hasKey(u"RangeMin")) << c.name;
    } else {
      EXPECT_EQ(section.getString(u"RangeMin"), c.rangeMin) << c.name;
      EXPECT_EQ(section.getString(u"RangeMax"), c.rangeMax) << c.name;
    }
    EXPECT_EQ(messages.find(u"ranges, they will be combined") != Text::npos, c.warning) << c.name;
    if (c.warning) {
      // Messages are appended each on a new line, so a warning starts with CR LF.
      EXPECT_EQ(messages.substr(0, 2), u"\r\n") << c.name;
    }
  }
  // Without range checking nothing is written, even with a maximum set.
  TZpVariable* unchecked = newVariable(u"INTEGER");
  unchecked->setVarMax(9);
  TDerozevStringList section;
  Text messages;
  unchecked->packRangeClause_Separada(&section, messages);
  EXPECT_EQ(section.Count(), 0);
}

TEST_F(Clauses, SeparatedRangeKeysReadBack) {
  // Bounds that the number text writes in scientific notation or with a sign
  // must come back; INTEGER bounds lose their fractions (truncated on write).
  struct Case {
    const char* name;
    const char16_t* type;
    double min, max;
    double readMin, readMax;
  };
  // Reading the keys back must give the exact doubles, including the largest finite double and its
  // negative.
  const Case cases[] = {
      {"tiny real", u"REAL", 1e-6, 2.5e20, 1e-6, 2.5e20},
      {"negative real", u"REAL", -0.5, -1e-7, -0.5, -1e-7},
      {"real limits", u"REAL", -DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX},
      {"negative integer", u"INTEGER", -99, -7, -99, -7},
      {"integer fractions", u"INTEGER", -2.5, 7.9, -2, 7},
      {"integer highest", u"INTEGER", 0, 4294967295.0, 0, 4294967295.0},
  };
  for (const Case& c : cases) {
    TZpVariable* v = newVariable(c.type);
    auto range = std::make_unique<TRange>();
    range->addItem(kSetClosed, c.min, c.max, 0);
    v->setRange(std::move(range));
    v->setCheckRange(true);
    TDerozevStringList section;
    Text messages;
    v->packRangeClause_Separada(&section, messages);

    TZpVariable* back = newVariable(c.type, u"W");
    // 0 is the success result of the separated range reader; the section text is shown on failure.
    ASSERT_EQ(back->unpackRANGEClause_Separada(&section), 0) << c.name << ": " << toUtf8(section.getText());
    EXPECT_EQ(back->getVarMin(), c.readMin) << c.name;
    EXPECT_EQ(back->getVarMax(), c.readMax) << c.name;
    EXPECT_TRUE(back->getCheckRange()) << c.name;
  }
}

TEST_F(Clauses, SeparatedLayoutRoundTrip) {
  struct Case {
    const char* name;
    const char16_t* type;
    const char16_t* format;
    const char16_t* providerType;  // a registered loader type, or null
    bool withProvider;
  };
  const Case cases[] = {
      {"pck", u"INTEGER", u"PCK", nullptr, false},       {"chr", u"STRING", u"CHR", nullptr, false},
      {"utf8", u"STRING", u"UTF8", nullptr, false},      {"dbl", u"REAL", u"DBL", nullptr, false},
      {"lookup", u"INTEGER", u"LOOKUP", nullptr, false}, {"dbase", u"INTEGER", u"DBASE", nullptr, true},
      {"cspro", u"INTEGER", u"", u"CSPRO", true},        {"csdb", u"INTEGER", u"", u"CSDB", true},
      {"registered by file", u"INTEGER", u"", u"TESTMULTI", false},
  };
  for (const Case& c : cases) {
    TZpVariable* v = newVariable(c.type, u"AGE");
    v->setLabel(u"Age in years");
    v->setAlias(u"EDAD");
    v->setGroup(u"G");
    v->setSecurity(u"3");
    v->setSensitive(true);
    v->setSensitiveCases(4);
    // Only cases with a format set one; provider cases instead set a registered loader type.
    if (*c.format) v->setDataSetType(c.format);
    if (c.providerType != nullptr) v->setDataProviderType(c.providerType);
    if (c.withProvider) v->setDataProvider(&provider_);
    v->setDataFileName(inDir(u"age.rbf"));
    v->setStorageWidth(7);
    v->setExternSize(3);
    v->setStart(2);
    v->setFieldName(u"P_AGE");
    v->setRecordType(u"P");
    // STRING variables get no range or missing codes, matching the check below that their section
    // has no such keys.
    if (Text(c.type) != u"STRING") {
      v->setVarMin(0);
      v->setVarMax(120);
      v->setCheckRange(true);
      v->setMissingText(u"999");
      v->setNotApplicableText(u"998");
      v->setBlankMissing(true);
    }
    if (Text(c.type) == u"REAL") v->setVarDecimals(1);

    TDerozevStringList section;
    Text messages;
    v->packClauses(&section, messages);
    // None of these types needs converting, so packing produces no messages.
    EXPECT_EQ(messages, u"") << c.name;
    EXPECT_EQ(section.getString(u"Name"), u"AGE") << c.name;
    EXPECT_EQ(section.getString(u"Type"), c.type) << c.name;

    TZpVariable* back = newVariable(toUtf8(section.getString(u"Type")) == "REAL" ? u"REAL" : c.type, u"X");
    // A result of 0 means options were read.
    EXPECT_EQ(back->unpackOPTIONSClause_Separada(&section), 0) << c.name;
    ASSERT_TRUE(back->unpackASClause_Separada(&section)) << c.name;
    EXPECT_EQ(back->getAlias(), u"EDAD") << c.name;
    EXPECT_EQ(back->getGroup(), u"G") << c.name;
    EXPECT_TRUE(back->getSensitive()) << c.name;
    EXPECT_EQ(back->getSensitiveCases(), 4) << c.name;
    // After a separated read the AS clause text is the fixed word "asclause", whatever the section
    // held.
    EXPECT_EQ(back->getAsClause(), u"asclause") << c.name;
    if (c.providerType == nullptr) {
      EXPECT_EQ(back->getStorageFormat(), v->getStorageFormat()) << c.name;
    } else {
      EXPECT_EQ(back->getDataProviderTypeIndex(), v->getDataProviderTypeIndex()) << c.name;
      EXPECT_EQ(back->getFieldName(), u"P_AGE") << c.name;
      // The record type is written for a multi-record loader with a provider.
      const bool recorded = c.withProvider && Text(c.providerType) != u"CSPRO";
      EXPECT_EQ(back->getRecordType(), recorded ? u"P" : u"") << c.name;
    }
    if (c.withProvider && c.providerType != nullptr) {
      EXPECT_EQ(back->getStart(), 2) << c.name;
      EXPECT_EQ(back->getExternSize(), 3) << c.name;
    }
    if (!c.withProvider) {
      EXPECT_EQ(back->getDataFileName(), inDir(u"age.rbf")) << c.name;
    }
    // The three text-like stored formats keep the width 7 set above, while DBL comes back with its
    // fixed 64.
    if (Text(c.format) == u"PCK" || Text(c.format) == u"CHR" || Text(c.format) == u"UTF8") {
      EXPECT_EQ(back->getStorageWidth(), 7) << c.name;
    }
    if (Text(c.format) == u"DBL") {
      EXPECT_EQ(back->getStorageWidth(), 64) << c.name;
    }
    if (Text(c.type) == u"STRING") {
      EXPECT_FALSE(section.hasKey(u"RangeMin")) << c.name;
      EXPECT_FALSE(section.hasKey(u"Missing")) << c.name;
      continue;
    }
    EXPECT_EQ(back->unpackRANGEClause_Separada(&section), 0) << c.name;
    EXPECT_EQ(back->getVarMin(), 0) << c.name;
    EXPECT_EQ(back->getVarMax(), 120) << c.name;
    EXPECT_TRUE(back->getCheckRange()) << c.name;
    EXPECT_EQ(back->getMissingCode(), 999) << c.name;
    EXPECT_EQ(back->getNotApplicableCode(), 998) << c.name;
    EXPECT_TRUE(back->getHasNotApplicableCode()) << c.name;
    EXPECT_TRUE(back->getBlankMissing()) << c.name;
    if (Text(c.type) == u"REAL") {
      EXPECT_EQ(back->getVarDecimals(), 1) << c.name;
    }
  }
}

TEST_F(Clauses, SeparatedTypeConversionsWarn) {
  TZpVariable* flag = newVariable(u"BOOL", u"OWNS");
  TDerozevStringList section;
  Text messages;
  flag->packClauses(&section, messages);
  // A BOOL variable is written as INTEGER, with the two value labels and a 0 to 1 range that the
  // reverse reading needs, and a message naming the change.
  EXPECT_EQ(section.getString(u"Type"), u"INTEGER");
  EXPECT_EQ(section.getString(u"ValueLabels"), u"2");
  EXPECT_EQ(section.getString(u"VL1"), u"0 False");
  EXPECT_EQ(section.getString(u"VL2"), u"1 True");
  EXPECT_EQ(section.getString(u"RangeMin"), u"0");
  EXPECT_EQ(section.getString(u"RangeMax"), u"1");
  EXPECT_EQ(messages, u"\r\nVariable OWNS of BOOL type converted to INTEGER");

  TZpVariable* wide = newVariable(u"STRING", u"NAME");
  // UNI storage has no counterpart in the separated layout, so it is written as CHR with the
  // storage width as field size.
  wide->setDataSetType(u"UNI");
  wide->setStorageWidth(30);
  TDerozevStringList uniSection;
  Text uniMessages;
  wide->packClauses(&uniSection, uniMessages);
  EXPECT_EQ(uniSection.getString(u"Type"), u"STRING");
  EXPECT_EQ(uniSection.getString(u"DataSetType"), u"CHR");
  EXPECT_EQ(uniSection.getString(u"FieldSize"), u"30");
  EXPECT_EQ(uniMessages, u"\r\nVariable NAME of UNICODE type converted to STRING");
}

TEST_F(Clauses, SeparatedReadingResults) {
  struct Case {
    const char* name;
    const char16_t* type;
    const char16_t* text;
    int options;
    int range;
  };
  // Options results: 0 when something was read, 1 when a code is not a number, 2 when nothing was
  // read; REAL gives 0 even with no keys, and Sensitive=0 counts as nothing. Range results: 0 with
  // both bounds, 1 when a bound is not a number, which leaves no range, and 2 otherwise, including
  // a single bound.
  const Case cases[] = {
      {"nothing", u"INTEGER", u"Name=A", 2, 2},
      {"real always counts", u"REAL", u"Name=A", 0, 2},
      {"group only", u"INTEGER", u"Group=G", 0, 2},
      {"sensitive zero", u"INTEGER", u"Sensitive=0", 2, 2},
      {"bad missing", u"INTEGER", u"Missing=abc", 1, 2},
      {"bad not applicable", u"INTEGER", u"NotApplicable=x", 1, 2},
      {"one bound", u"INTEGER", u"RangeMin=1", 2, 2},
      {"bad bound", u"INTEGER", u"RangeMin=A\r\nRangeMax=9", 2, 1},
      {"both bounds", u"INTEGER", u"RangeMin=-5\r\nRangeMax=5", 2, 0},
  };
  for (const Case& c : cases) {
    TZpVariable* v = newVariable(c.type);
    TDerozevStringList section;
    section.setText(c.text);
    EXPECT_EQ(v->unpackOPTIONSClause_Separada(&section), c.options) << c.name;
    if (c.options == 1) {
      EXPECT_THAT(toUtf8(v->getLastError()), HasSubstr("not a valid number")) << c.name;
    }
    EXPECT_EQ(v->unpackRANGEClause_Separada(&section), c.range) << c.name;
    if (c.range == 0) {
      EXPECT_EQ(v->getVarMin(), -5) << c.name;
    }
    if (c.range == 1) {
      EXPECT_EQ(v->getRange(), nullptr) << c.name;
    }
  }
}

TEST_F(Clauses, SeparatedAsKeysFailOnZeroSize) {
  struct Case {
    const char16_t* text;
    bool current;
    bool version7;
  };
  // A field size of 0 is refused by both readers, and a CHR section naming "*" as file and no size
  // is refused too; an empty or unknown DataSetType is accepted, as is a DBF section with only a
  // field name.
  const Case cases[] = {
      {u"DataSetType=PCK\r\nFieldSize=0", false, false},   {u"DataSetType=CHR\r\nFileName=*", false, false},
      {u"DataSetType=LOOKUP\r\nFieldSize=0", false, false}, {u"DataSetType=PCK\r\nFieldSize=5", true, true},
      {u"DataSetType=DBF\r\nField=A", true, true},          {u"DataSetType=", true, true},
      {u"DataSetType=NOSUCH", true, true},
  };
  for (const Case& c : cases) {
    TDerozevStringList section;
    section.setText(c.text);
    EXPECT_EQ(newVariable(u"INTEGER")->unpackASClause_Separada(&section), c.current) << toUtf8(c.text);
    EXPECT_EQ(newVariable(u"INTEGER")->unpackASClauseSeparada(&section), c.version7) << toUtf8(c.text);
  }
  TDerozevStringList dbf;
  // Worked example for the version 7 reader: Start=0 becomes 1, "*" leaves no file name and, with
  // no Size key, FieldSize=4 becomes the field width.
  dbf.setText(u"DataSetType=DBF\r\nField=A\r\nFieldSize=4\r\nStart=0\r\nFileName=*");
  TZpVariable* v = newVariable(u"INTEGER");
  ASSERT_TRUE(v->unpackASClauseSeparada(&dbf));
  EXPECT_EQ(v->getStorageFormat(), dsDbase);
  EXPECT_EQ(v->getExternSize(), 4);
  EXPECT_EQ(v->getStart(), 1);
  EXPECT_EQ(v->getFieldName(), u"A");
  EXPECT_EQ(v->getDataFileName(), u"");
}

TEST_F(Clauses, Version7Layout) {
  TZpVariable* v = newVariable(u"REAL", u"INC");
  v->setAlias(u"INCOME");
  v->setDataSetType(u"PCK");
  v->setDataFileName(inDir(u"Inc007.RBF"));
  v->setStorageWidth(12);
  v->setVarDecimals(2);
  v->setSecurity(u"1");
  v->setMissingText(u"99");
  TDerozevStringList section;
  // The keys come out in a fixed order, and for PCK both Size and FieldSize carry the storage
  // width 12.
  v->writeClausesSeparadasVersion7(&section);
  const Text file = inDir(u"Inc007.RBF");  // a path is never lower-cased
  EXPECT_THAT(lines(section), ::testing::ElementsAre(u"Alias=INCOME", u"DataSetType=PCK", u"FileName=" + file,
                                                     u"Size=12", u"Decimals=2", u"Security=1", u"FieldSize=12",
                                                     u"Missing=99"));
  TZpVariable* back = newVariable(u"REAL", u"X");
  ASSERT_TRUE(back->unpackASClauseSeparada(&section));
  // The options reader returns 0 here because Missing and Decimals were read.
  EXPECT_EQ(back->unpackOPTIONSClause_Separada(&section), 0);
  EXPECT_EQ(back->getStorageFormat(), dsPck);
  EXPECT_EQ(back->getStorageWidth(), 12);
  EXPECT_EQ(back->getDataFileName(), file);
  EXPECT_EQ(back->getVarDecimals(), 2);
  EXPECT_EQ(back->getMissingCode(), 99);
}

TEST_F(Clauses, Version7DbaseKeepsItsFieldWidth) {
  // "Size" holds the field width and "FieldSize" the storage width; the field
  // width must come back from "Size".
  TZpVariable* v = newVariable(u"INTEGER", u"AGE");
  v->setDataSetType(u"DBASE");
  v->setDataProvider(&provider_);
  v->setFieldName(u"EDAD");
  v->setStart(2);
  v->setExternSize(3);
  v->setStorageWidth(7);
  TDerozevStringList section;
  v->writeClausesSeparadasVersion7(&section);
  EXPECT_EQ(section.getString(u"Size"), u"3");
  EXPECT_EQ(section.getString(u"FieldSize"), u"7");

  TZpVariable* back = newVariable(u"INTEGER", u"X");
  ASSERT_TRUE(back->unpackASClauseSeparada(&section));
  EXPECT_EQ(back->getStorageFormat(), dsDbase);
  EXPECT_EQ(back->getFieldName(), u"EDAD");
  EXPECT_EQ(back->getStart(), 2);
  EXPECT_EQ(back->getExternSize(), 3);
}

// ------------------------------------------------------------------ AsString

TEST_F(Clauses, AsStringByType) {
  TZpVariable* integer = newVariable(u"INTEGER");
  integer->storeInteger(42);
  EXPECT_EQ(integer->AsString(), u"42");

  TZpVariable* real = newVariable(u"REAL");
  real->setVarDecimals(2);
  real->storeReal(3.14159);
  // Two decimals round 3.14159 to 3.14.
  EXPECT_EQ(real->AsString(), u"3.14");
  real->setVarDecimals(-1);  // unset decimals never make a bad pattern
  EXPECT_EQ(real->AsString(), u"3");

  TZpVariable* flag = newVariable(u"BOOL");
  flag->storeInteger(0);
  // A BOOL shows False for 0 and True for any other value, as 5 shows.
  EXPECT_EQ(flag->AsString(), u"False");
  flag->storeInteger(5);
  EXPECT_EQ(flag->AsString(), u"True");

  TZpVariable* none = newVariable(u"UNICODE");
  // A UNICODE variable with nothing stored shows an empty text.
  EXPECT_EQ(none->AsString(), u"");

  // An INTEGER stored as DBL shows its double in the number text form.
  TZpVariable* wide = newVariable(u"INTEGER", u"WIDE");
  wide->setDataSetType(u"DBL");
  wide->storeReal(12345678901.5);
  EXPECT_EQ(wide->AsString(), u"12345678901.5");

  TZpVariable* text = newVariable(u"STRING", u"TEXT");
  text->setDataSetType(u"CHR");
  // A CHR string keeps its non-ASCII character.
  text->setStringValue(u"Añil");
  EXPECT_EQ(text->AsString(), u"Añil");
}

// ---------------------------------------------------------------- bad input

// Clause and label readers meet whatever a dictionary file holds: texts made of clause
// words, numbers, quotes and separators in any order. None may crash or
// throw, except the OPTIONS reader, which raises the conversion error on a
// code that is not a number; a refused RANGE clause leaves its reason in the
// last error and no range.
TEST_F(Clauses, MalformedClauseTextsNeverEscapeTheReaders) {
  // Clause words, separators, quotes, very large and very small numbers, non-ASCII text and an
  // unpaired surrogate code unit, combined at random below.
  const std::vector<Text> tokens = {
      u"DATASET", u"DBASE", u"DBF", u"LKP", u"LOOKUP", u"ASCIIM", u"ASCII1", u"TESTMULTI", u"PCK", u"CHR", u"UNI",
      u"BOOL", u"DBL", u"FIELD", u"START", u"SIZE", u"RECTYPE", u"MISSING", u"NOTAPPLICABLE", u"SENSITIVE",
      u"GROUP", u"ALIAS", u"DECIMALS", u"TO", u" TO ", u"-", u"--", u"'", u"''", u"'a b'", u"*", u"0", u"-7",
      u"99999999999999999999", u"1E-6", u"1E999", u"0.5", u"A", u"LOWEST", u"HIGHEST", u"\t", u"\r\n", u"\n",
      u" ", u"  ", u"\u00d1", u"\xd800"};
  // A fixed seed for a linear congruential step, so every run builds the same 1500 texts and a
  // failure can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  int rangesRead = 0;
  int rangesRefused = 0;
  for (int round = 0; round < 1500; ++round) {
    Text text;
    // Between zero and eight tokens, so empty texts occur as well.
    const int count = static_cast<int>(next() % 9);
    for (int i = 0; i < count; ++i) {
      text += tokens[next() % tokens.size()];
      // The space is added only half the time, so tokens are often run together into words no
      // reader knows.
      if (next() % 2 == 0) text += u' ';
    }
    TZpVariable* v = newVariable(next() % 2 == 0 ? u"INTEGER" : u"STRING", u"FUZZ");
    const std::string shown = toUtf8(text);
    EXPECT_NO_THROW(v->unpackASClauseDataProvider(text)) << shown;
    // The stored data-set reader gets the text after "DATASET", so it always reaches the type
    // word.
    EXPECT_NO_THROW(v->unpackASClauseQorDataSet(u"DATASET " + text)) << shown;
    EXPECT_NO_THROW(v->unpackOPTIONSClause(text)) << shown;
    // Cleared so the check below sees only what the range reader left.
    v->setLastError({});
    bool read = true;
    EXPECT_NO_THROW(read = v->unpackRANGEClause(text)) << shown;
    // Empty texts are left out of the counts because they are always refused.
    if (!text.empty()) ++(read ? rangesRead : rangesRefused);
    if (!read && !text.empty()) {
      EXPECT_FALSE(v->getLastError().empty()) << shown;
      EXPECT_EQ(v->getRange(), nullptr) << shown;
    }
    TDerozevStringList section;
    // The same text goes into each key the separated readers look at, so each meets it as a type,
    // a size, a bound, a code and a start.
    section.setText(u"DataSetType=" + text + u"\r\nFieldSize=" + text + u"\r\nRangeMin=" + text +
                    u"\r\nRangeMax=1\r\nMissing=" + text + u"\r\nSensitive=" + text + u"\r\nStart=" + text);
    EXPECT_NO_THROW(v->unpackOPTIONSClause_Separada(&section)) << shown;
    EXPECT_NO_THROW(v->unpackRANGEClause_Separada(&section)) << shown;
    EXPECT_NO_THROW(v->unpackASClause_Separada(&section)) << shown;
    EXPECT_NO_THROW(v->unpackASClauseSeparada(&section)) << shown;
    // The same texts as value labels: every entry read is found by its code.
    EXPECT_NO_THROW(v->setValueLabels(text)) << shown;
    TStringList labelLines;
    labelLines.setText(text);
    EXPECT_NO_THROW(v->setValueLabels(&labelLines)) << shown;
    if (const TZpList* labels = v->getValueLabels()) {
      for (const TZpBaseObject* object : *labels) {
        // Each entry in the label list is taken to be a TZpValueLabel and must be found again by
        // its own code.
        const Text& code = static_cast<const TZpValueLabel*>(object)->code;
        const TZpValueLabel* found = v->getValueLabel(code);
        ASSERT_NE(found, nullptr) << shown;
        EXPECT_EQ(found->code, code) << shown;
      }
    }
    // The variable is removed so the next round's "FUZZ" starts fresh; ASSERT stops the loop if
    // removal fails.
    ASSERT_TRUE(entity_->removeVariable(u"FUZZ"));
  }
  // The texts reach both outcomes of the range reader.
  EXPECT_GT(rangesRead, 100);
  // Both counts must pass 100, so the generated texts reach the accepting and the refusing paths
  // of the range reader alike.
  EXPECT_GT(rangesRefused, 100);
}

}  // namespace
}  // namespace zpdb
