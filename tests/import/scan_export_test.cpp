// Value scans of a source field, the export of a workspace's variables to a
// loader, and a variable written from a lookup table.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "source/import_support.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/lookup.hpp"

namespace zpdb::testing {
namespace {

// Turns "key=value" lines into a sorted map, splitting at the last '=' and reading the value with
// std::stoll. A repeated key keeps its last value, and a non-numeric value throws, which fails the
// test.
std::map<std::string, long long> asMap(const TStringList& list) {
  std::map<std::string, long long> out;
  for (int i = 0; i < list.Count(); ++i) {
    const std::string line = toUtf8(list.Strings(i));
    const std::size_t eq = line.rfind('=');
    out[line.substr(0, eq)] = std::stoll(line.substr(eq + 1));
  }
  return out;
}

// Keeps the lines in their given order, which asMap loses, so a test can check the order of a
// scan's report.
std::vector<std::string> linesOf(const TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(toUtf8(list.Strings(i)));
  return out;
}

// Each test starts with the source already open and one integer field V, three wide, whose missing
// text is "99" and not-applicable text is "98".
class ScanTest : public ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    loader = registerTestLoader(u"CSPRO");
    field = loader->addTestField(u"V", gftInteger, 3);
    field->missing = u"99";
    field->notApplicable = u"98";
    loader->openSource();
  }
  // Replaces every row, one value per row, so repeated calls do not pile up.
  void setValues(const std::vector<Text>& values) {
    loader->rows.clear();
    for (const Text& value : values) loader->rows.push_back({value});
  }

  TestLoader* loader = nullptr;
  TestField* field = nullptr;
};

// The bounds report is six lines in fixed order: blanks, lower extreme, upper extreme,
// not-applicable, missing, and all records. Each extreme is followed by how many values equal it.
TEST_F(ScanTest, BoundsFollowTheRangeAndWhereBlanksCount) {
  TZpVariable v;
  v.setVarType(u"INTEGER");
  v.unpackRANGEClause(u"1 TO 9");
  setValues({u"12", u"12", u"5", u"", u"99", u"98", u"x"});
  // With blanks kept as blanks, 12 lies outside 1 TO 9 yet widens the upper extreme (12 seen
  // twice). The lower extreme stays at the range start 1, which no value hits. Only "99" and "x"
  // count as missing.
  const auto asBlank = loader->getVarBounds(&v, u"V", true);
  ASSERT_NE(asBlank, nullptr);
  EXPECT_EQ(linesOf(*asBlank), (std::vector<std::string>{"blank=1", "1=0", "12=2", "na=1", "mv=2", "count=7"}));
  // With the flag false the range is enforced. The blank, the two 12s, "99" and "x" make mv=5, and
  // the extremes are the range bounds 1 and 9, neither of which is in the data.
  const auto inRange = loader->getVarBounds(&v, u"V", false);
  EXPECT_EQ(linesOf(*inRange), (std::vector<std::string>{"blank=0", "1=0", "9=0", "na=1", "mv=5", "count=7"}));
  // Without a variable the extremes come from the values.
  const auto free = loader->getVarBounds(nullptr, u"V", true);
  EXPECT_EQ(linesOf(*free), (std::vector<std::string>{"blank=1", "5=1", "12=2", "na=1", "mv=2", "count=7"}));
  // An unknown field name gives null, whereas a closed source throws.
  EXPECT_EQ(loader->getVarBounds(nullptr, u"NO_SUCH", true), nullptr);
  loader->closeSource();
  EXPECT_THROW(loader->getVarBounds(nullptr, u"V", true), ZpErrorManager);
}

TEST_F(ScanTest, ValuesAreCountedByTextAndKind) {
  setValues({u"7", u"10", u"7", u"", u"99", u"98", u"x"});
  // Row 1 holds "10", so skipping it leaves that text out of the report.
  loader->skipped = {1};
  // Keys sort in byte order, so digits come before the upper-case kind names and "x" comes last.
  const auto values = loader->checkValuesFor(nullptr, u"V", true);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(linesOf(*values),
            (std::vector<std::string>{"7=2", "BLANK=1", "MISSING=1", "NOTAPPLICABLE=1", "x=1"}));
}

TEST_F(ScanTest, ProgressAboutOncePerPercentAndAbort) {
  // With 1000 rows, 100 reports mean about one every tenth record, each passing the row total.
  setValues(std::vector<Text>(1000, u"1"));
  int calls = 0;
  loader->OnProgress = [&](TDataImport*, std::int64_t, double total, bool&) {
    ++calls;
    EXPECT_EQ(total, 1000);
  };
  loader->getVarBounds(nullptr, u"V", true);
  EXPECT_EQ(calls, 100);
  calls = 0;
  // The callback sets abort on its third call. With a report every tenth record that call comes at
  // the 30th, which the scan then leaves uncounted.
  loader->OnProgress = [&](TDataImport*, std::int64_t, double, bool& abort) { abort = ++calls == 3; };
  const auto partial = loader->getVarBounds(nullptr, u"V", true);
  EXPECT_EQ(asMap(*partial)["count"], 29) << "stopped at the third report, before the 30th record";
}

// Both scans classify alike: for every kind the counts of one add up to the other's.
TEST_F(ScanTest, BoundsAndValuesAgreeOnARandomSource) {
  // A fixed seed makes the 3000 drawn values the same on every run.
  std::mt19937 random(20261213);
  std::vector<Text> values;
  const std::vector<Text> specials = {u"", u"99", u"98", u"x", u"-3"};
  for (int i = 0; i < 3000; ++i) {
    // Three picks in ten take a special text; the rest are 0 to 24, so some fall below 2 or above
    // 20.
    const unsigned pick = random() % 10;
    values.push_back(pick < 3 ? specials[random() % specials.size()] : ToString(static_cast<int>(random() % 25)));
  }
  setValues(values);
  TZpVariable v;
  v.setVarType(u"INTEGER");
  v.unpackRANGEClause(u"2 TO 20");
  // Runs all four combinations: no variable or the ranged one, each with both blank settings.
  for (TZpVariable* variable : {static_cast<TZpVariable*>(nullptr), &v}) {
    for (bool blankAsBlank : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "variable " << (variable != nullptr) << " blank " << blankAsBlank);
      const auto boundsList = loader->getVarBounds(variable, u"V", blankAsBlank);
      const auto valuesList = loader->checkValuesFor(variable, u"V", blankAsBlank);
      const std::vector<std::string> b = linesOf(*boundsList);
      std::map<std::string, long long> counted = asMap(*valuesList);
      // The bounds scan folds into its missing count what the values scan lists under its own
      // text. That means non-numeric texts such as "x", and also numbers outside 2 TO 20, but only
      // when a variable is given and blanks are not kept.
      long long total = 0, missing = counted["MISSING"];
      for (const auto& [text, count] : counted) {
        total += count;
        double x = 0;
        // A text that does not parse leaves x at 0, so only the number test decides it.
        const bool number = TryToDouble(fromUtf8(text), x);
        const bool outside = variable != nullptr && !blankAsBlank && (x < 2 || x > 20);
        if ((!number || outside) && text != "BLANK" && text != "NOTAPPLICABLE" && text != "MISSING")
          missing += count;
      }
      const auto bounds = asMap(*boundsList);
      EXPECT_EQ(bounds.at("count"), static_cast<long long>(values.size()));
      EXPECT_EQ(total, static_cast<long long>(values.size()));
      EXPECT_EQ(bounds.at("blank"), counted["BLANK"]);
      EXPECT_EQ(bounds.at("na"), counted["NOTAPPLICABLE"]);
      EXPECT_EQ(bounds.at("mv"), missing);
      // b[1] and b[2] are the extremes. Each count must equal that text's tally in the values
      // scan, or 0 when the extreme is a range bound that no value reached.
      for (int extreme : {1, 2}) {
        const std::string line = b[static_cast<std::size_t>(extreme)];
        const std::string text = line.substr(0, line.rfind('='));
        EXPECT_EQ(std::stoll(line.substr(line.rfind('=') + 1)), counted.count(text) ? counted[text] : 0) << line;
      }
    }
  }
}

// ------------------------------------------------------------ export

TEST_F(ScanTest, ExportGivesOneFieldPerMarkedVariableAndTheRecordType) {
  TZpWorkspace ws;
  // Makes the first entity the workspace root and hangs later ones under the given parent,
  // returning the stored entity.
  const auto add = [&](TZpEntity* parent, const Text& name, const Text& label) {
    auto e = ws.newEntity();
    e->setName(name);
    e->setLabel(label);
    return parent == nullptr ? ws.setRootEntity(std::move(e)) : parent->addChild(std::move(e));
  };
  // A is the root, with children B, which has no label, and C.
  TZpEntity* a = add(nullptr, u"A", u"Country");
  TZpEntity* b = add(a, u"B", u"");
  add(a, u"C", u"Schools");
  const auto variable = [&](TZpEntity* e, const Text& name, const Text& type, int size, int decimals) {
    auto v = std::make_unique<TZpVariable>(e);
    v->setName(name);
    v->setLabel(name + u" label");
    v->setVarType(type);
    v->setExternSize(size);
    v->setVarDecimals(decimals);
    return e->addVariable(std::move(v));
  };
  variable(a, u"POP", u"INTEGER", 8, 0)->setValueLabels(u"1 One\t2 Two\t");
  variable(b, u"SHARE", u"REAL", 6, 2);
  variable(b, u"WHOLE", u"REAL", 4, 0);
  variable(b, u"NAME", u"STRING", 20, 0);
  // NOSIZE, with external size 0, is expected to be left out of the export.
  variable(b, u"NOSIZE", u"INTEGER", 0, 0);

  TestLoader* out = registerTestLoader(u"CSDB");
  TStringList names;
  for (const char16_t* n : {u"POP", u"SHARE", u"WHOLE", u"NAME", u"NOSIZE"}) names.Add(n);
  out->ExportDictionary(&ws, &names);
  struct Expected {
    const char* name;
    int type;
    int size;
    const char* decimals;
  };
  // The record-type field TIPO_REG comes first, and the variables keep their given order. WHOLE, a
  // REAL with no decimals, is expected as an integer field.
  const Expected expected[] = {{"TIPO_REG", gftInteger, 2, ""},  {"POP", gftInteger, 8, "0"},
                               {"SHARE", gftReal, 6, "2"},       {"WHOLE", gftInteger, 4, "0"},
                               {"NAME", gftString, 20, "0"}};
  ASSERT_EQ(out->getFieldCount(), 5);
  for (int i = 0; i < 5; ++i) {
    const TGenericField* f = out->getField(i);
    EXPECT_EQ(toUtf8(f->name), expected[i].name);
    EXPECT_EQ(f->type, expected[i].type) << expected[i].name;
    EXPECT_EQ(f->size, expected[i].size) << expected[i].name;
    EXPECT_EQ(toUtf8(f->decimals), expected[i].decimals) << expected[i].name;
  }
  // The record-type labels number the entities 1 to 3 in tree order, using the name B where the
  // label is empty.
  EXPECT_EQ(toUtf8(out->getField(0)->valueLabels), " 1 Country\t 2 B\t 3 Schools\t");
  EXPECT_EQ(toUtf8(out->getField(1)->valueLabels), "1 One\t2 Two\t");
  // Exporting marks the root entity.
  EXPECT_TRUE(a->getExportMark());
  EXPECT_EQ(out->varNumbers, nullptr);

  // Names restrict the export.
  TestLoader* some = registerTestLoader(u"STATA");
  TStringList one;
  one.Add(u"NAME");
  some->ExportDictionary(&ws, &one);
  // Only NAME plus the record-type field.
  ASSERT_EQ(some->getFieldCount(), 2);
  EXPECT_EQ(toUtf8(some->getField(1)->name), "NAME");
}

// ------------------------------------------------------------ a variable from a lookup table

class GenerateTest : public ImportTest {
 protected:
  // Builds ROOT with one child AREA, and on AREA a variable V that writes to v.dat with missing
  // code 77. Each call sets a new ROOT, so a test calls it once.
  TZpVariable& variable(const Text& type) {
    auto root = ws.newEntity();
    root->setName(u"ROOT");
    TZpEntity* entity = ws.setRootEntity(std::move(root));
    auto child = ws.newEntity();
    child->setName(u"AREA");
    area = entity->addChild(std::move(child));
    auto v = std::make_unique<TZpVariable>(area);
    v->setName(u"V");
    v->setVarType(type);
    v->setDataFileName(dir.text("v.dat"));
    v->setMissingCode(77);
    return *area->addVariable(std::move(v));
  }
  // Reads the whole file as raw bytes.
  std::string dataFile() const {
    std::ifstream in(dir.file("v.dat"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  template <class T>
  std::vector<T> elements() const {
    const std::string bytes = dataFile();
    // Trailing bytes that do not make up a whole element are dropped.
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
  }

  TempDir dir{"zpdb-generate"};
  TZpWorkspace ws;
  TZpEntity* area = nullptr;
  TZpLookup lookup;
};

TEST_F(GenerateTest, IntegerValuesWithEveryValueError) {
  TZpVariable& v = variable(u"INTEGER");
  v.unpackRANGEClause(u"0 TO 50");
  v.setCheckRange(true);
  // Each table line is a code and its value; code 03 has no line.
  lookup.setDataFile(dir.write("t.txt", "01 5\n02 x\n04 7\n05 -1\n06 5000000000\n07 60\n"));
  const std::vector<Text> codes = {u"01", u"02", u"03", u"04", u"05", u"06", u"07"};
  EXPECT_FALSE(lookup.generate(&v, codes));
  EXPECT_EQ(lookup.getErrorCode(), 105) << "the last failing value counts";
  // Every failed code stores 77. "x" does not parse, 03 is absent, -1 and 60 lie outside 0 TO 50,
  // and 5000000000 does not fit 32 bits.
  EXPECT_EQ(elements<std::int32_t>(), (std::vector<std::int32_t>{5, 77, 77, 7, 77, 77, 77}));

  const struct {
    const char* value;
    int code;
  } cases[] = {{"x", 102}, {"5000000000", 103}, {"-1", 104}, {"60", 105}};
  // Each bad value on its own, overwriting one.txt each time, maps to its own error code.
  for (const auto& c : cases) {
    lookup.setDataFile(dir.write("one.txt", std::string("01 ") + c.value + "\n"));
    EXPECT_FALSE(lookup.generate(&v, {u"01"})) << c.value;
    EXPECT_EQ(lookup.getErrorCode(), c.code) << c.value;
  }
}

// The bounds of a range are valid values: 0 and 50 of 0 TO 50 are stored as
// themselves, not as missing.
TEST_F(GenerateTest, RangeBoundsAreStoredAsValues) {
  TZpVariable& v = variable(u"INTEGER");
  v.unpackRANGEClause(u"0 TO 50");
  v.setCheckRange(true);
  // "00" reads as 0, so three of the four codes store their value.
  lookup.setDataFile(dir.write("t.txt", "1 0\n2 50\n3 00\n4 51\n"));
  EXPECT_FALSE(lookup.generate(&v, {u"1", u"2", u"3", u"4"}));
  EXPECT_EQ(lookup.getErrorCode(), 105);  // 51 only
  EXPECT_EQ(elements<std::int32_t>(), (std::vector<std::int32_t>{0, 50, 0, 77}));
}

TEST_F(GenerateTest, RealBooleanAndTextValues) {
  TZpVariable& real = variable(u"REAL");
  lookup.setDataFile(dir.write("t.txt", "1 0\n2 -2.5\n3 1.25\n"));
  EXPECT_TRUE(lookup.generate(&real, {u"1", u"2", u"3"})) << toUtf8(lookup.getErrorText());
  // REAL values are stored as 8-byte doubles in code order.
  EXPECT_EQ(elements<double>(), (std::vector<double>{0.0, -2.5, 1.25}));

  real.setVarType(u"BOOL");
  lookup.setDataFile(dir.write("b.txt", "1 TRUE\n2 0\n3 YES\n"));
  // One of these texts is refused as a BOOL value, and that fails the whole call.
  EXPECT_FALSE(lookup.generate(&real, {u"1", u"2", u"3"}));
  EXPECT_EQ(lookup.getErrorCode(), 122);

  real.setVarType(u"STRING");
  real.setExternSize(4);
  real.setStorageWidth(0);
  lookup.setDataFile(dir.write("s.txt", "1 ab\n2 abcdef\n"));
  EXPECT_TRUE(lookup.generate(&real, {u"1", u"2"}));
  // Strings take the external size of 4: "ab" is padded with spaces and "abcdef" is cut to "abcd",
  // yet the call still succeeds.
  EXPECT_EQ(dataFile(), "ab  abcd");
}

TEST_F(GenerateTest, RootEntityUsesKeyZeroAndUnwritableFileIsCodeSix) {
  TZpVariable& v = variable(u"INTEGER");
  auto rootVariable = std::make_unique<TZpVariable>(ws.getRootEntity());
  rootVariable->setVarType(u"INTEGER");
  rootVariable->setDataFileName(dir.text("v.dat"));
  TZpVariable& top = *ws.getRootEntity()->addVariable(std::move(rootVariable));
  lookup.setDataFile(dir.write("t.txt", "0 42\n1 9\n"));
  // With no codes given, the root variable takes the line with key 0; the line for key 1 is not
  // written.
  EXPECT_TRUE(lookup.generate(&top));
  EXPECT_EQ(elements<std::int32_t>(), (std::vector<std::int32_t>{42}));

  // A path under a directory that does not exist cannot be opened for writing.
  v.setDataFileName(dir.text("no/such/dir/v.dat"));
  EXPECT_FALSE(lookup.generate(&v, {u"1"}));
  EXPECT_EQ(lookup.getErrorCode(), TZpLookup::kErrorNotWritable);
}

}  // namespace
}  // namespace zpdb::testing
