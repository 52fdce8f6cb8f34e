// TZpSourceField: values in a record line, type rules and the dictionary-file form.
#include <gtest/gtest.h>

#include "import_support.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/label_stream.hpp"
#include "zpdb/platform/paths.hpp"

namespace zpdb::testing {
namespace {

using SourceFieldTest = ImportTest;

// getStringValue takes size columns from the 1-based start. A line that ends inside the field
// gives what is there, so start 7 and size 3 on seven characters give "G". A start past the end,
// or a slice of blanks only, gives blankValue and sets lastWasBlank.
TEST_F(SourceFieldTest, TakesItsColumnsFromALine) {
  const struct {
    const char16_t* line;
    int start;
    int size;
    const char16_t* value;
    bool blank;
  } cases[] = {
      {u"ABCDEFG", 3, 2, u"CD", false},  {u"ABCDEFG", 6, 2, u"FG", false}, {u"ABCDEFG", 6, 4, u"FG", false},
      {u"ABCDEFG", 7, 3, u"G", false},   // the line ends on the field's first column
      {u"ABCDEFG", 8, 3, u"   ", true},  {u"", 1, 3, u"   ", true},       {u"AB   G", 3, 3, u"   ", true},
  };
  for (const auto& c : cases) {
    TZpSourceField field;
    field.start = c.start;
    field.size = c.size;
    // blankValue is set to size spaces because that is what a blank result returns.
    field.blankValue.assign(static_cast<std::size_t>(c.size), u' ');
    EXPECT_EQ(field.getStringValue(c.line), c.value) << toUtf8(c.line) << " " << c.start;
    EXPECT_EQ(field.lastWasBlank, c.blank) << toUtf8(c.line) << " " << c.start;
  }
}

// Type names match whatever their case and are stored in their table spelling, so "real" becomes
// "REAL". BOOL, VARTYPENONE and unknown names end as INTEGER, index 1.
TEST_F(SourceFieldTest, FieldAndProviderTypesFollowTheTypeTables) {
  const struct {
    const char16_t* type;
    const char16_t* text;
    int index;
    bool isString;
  } types[] = {{u"real", u"real", 2, false},       {u"UNICODE", u"UNICODE", 3, true},
               {u"BOOL", u"INTEGER", 1, false},   {u"VARTYPENONE", u"INTEGER", 1, false},
               {u"NOTATYPE", u"INTEGER", 1, false}};
  for (const auto& t : types) {
    TZpSourceField field;
    field.setFieldType(u"INTEGER");
    field.setFieldType(t.type);
    EXPECT_EQ(field.getFieldType(), t.text) << toUtf8(t.type);
    EXPECT_EQ(field.getFieldTypeIndex(), t.index) << toUtf8(t.type);
    EXPECT_EQ(field.isString(), t.isString) << toUtf8(t.type);
  }
  const struct {
    const char16_t* type;
    const char16_t* stored;
  } providers[] = {{u"cspro", u"cspro"}, {u"ASCII1", u"ASCII1"}, {u"STATA", u"STATA"}, {u"CSDB", u"CSDB"},
                   {u"CSV", u"DBASE"},   {u"DATASETNONE", u"DBASE"}, {u"XLS", u"DBASE"}};
  // Provider names are stored as given ("cspro" stays lower case). CSV, DATASETNONE and XLS leave
  // the DBASE that was set just before.
  for (const auto& p : providers) {
    TZpSourceField field;
    field.setDataProviderType(u"DBASE");
    field.setDataProviderType(p.type);
    EXPECT_EQ(field.getDataProviderType(), p.stored) << toUtf8(p.type);
  }
}

class SourceFieldStreamTest : public SourceFieldTest {
 protected:
  std::filesystem::path path() const { return dir.path() / "fields.bin"; }
  File writer() { return File::open(path(), OpenMode::Write); }
  File reader() { return File::open(path(), OpenMode::Read); }

  // Fills every value the stream stores, with a flag that is varied by the round-trip test.
  static std::unique_ptr<TZpSourceField> sample(bool blankIsNotApplicable) {
    auto field = std::make_unique<TZpSourceField>();
    field->name = u"AGE";
    field->setFieldType(u"REAL");
    field->start = 12;
    field->size = 3;
    field->decimals = 1;
    field->storedNumber = 4;
    field->record = u"PERSON";
    field->label = u"%";  // a text that looks like the stream's failure mark
    field->valueLabels = u"1 Under one\t2 Two";
    field->rangeMin = u"0";
    field->rangeMax = u"99.9";
    field->notApplicable = u"98";
    field->missing = u"";
    field->blankIsNotApplicable = blankIsNotApplicable;
    field->dataSetId = u"CENSUS";
    field->setDataProviderType(u"ASCIIM");
    return field;
  }
  TempDir dir;
};

// Each value is checked after a write and a read, for both settings of blankIsNotApplicable.
TEST_F(SourceFieldStreamTest, WhatIsWrittenIsReadBack) {
  for (const bool blankIsNotApplicable : {true, false}) {
    const auto original = sample(blankIsNotApplicable);
    {
      File out = writer();
      ASSERT_TRUE(original->serializeOut(out));
    }
    File in = reader();
    TZpSourceField copy;
    ASSERT_TRUE(copy.serializeIn(in));
    EXPECT_EQ(copy.name, u"AGE");
    EXPECT_EQ(copy.getFieldType(), u"REAL");
    EXPECT_EQ(copy.getFieldTypeIndex(), 2);
    EXPECT_EQ(copy.start, 12);
    EXPECT_EQ(copy.size, 3);
    // blankValue is never set by sample, yet it reads back as three spaces, matching size 3.
    EXPECT_EQ(copy.blankValue, u"   ");
    EXPECT_EQ(copy.decimals, 1);
    EXPECT_EQ(copy.storedNumber, 4);
    EXPECT_EQ(copy.record, u"PERSON");
    EXPECT_EQ(copy.label, u"%");
    EXPECT_EQ(copy.valueLabels, original->valueLabels);
    ASSERT_NE(copy.getFieldValueLabels(), nullptr);
    // The value-label text has two tab-separated entries, which are parsed into a list of 2.
    EXPECT_EQ(copy.getFieldValueLabels()->Count(), 2);
    EXPECT_EQ(copy.rangeMin, u"0");
    EXPECT_EQ(copy.rangeMax, u"99.9");
    EXPECT_EQ(copy.notApplicable, u"98");
    EXPECT_EQ(copy.missing, u"");
    EXPECT_EQ(copy.blankIsNotApplicable, blankIsNotApplicable);
    EXPECT_EQ(copy.dataSetId, u"CENSUS");
    EXPECT_EQ(copy.getDataProviderType(), u"ASCIIM");
  }
}

// Each bad stream is written in its own scope so that the file is closed before reading. The cases
// are a negative start, a size of 1 << 30 and a stream three bytes short, and each one must fail.
TEST_F(SourceFieldStreamTest, BadStreamsFailTheRead) {
  {  // a negative integer where the start belongs
    File out = writer();
    ASSERT_TRUE(SerializeOutLabel(out, u"AGE") && SerializeOutLabel(out, u"INTEGER") && WriteShortInteger(out, -3));
  }
  {
    File in = reader();
    TZpSourceField field;
    EXPECT_FALSE(field.serializeIn(in));
  }
  {  // a size too wide for any record line
    File out = writer();
    ASSERT_TRUE(SerializeOutLabel(out, u"AGE") && SerializeOutLabel(out, u"INTEGER") && WriteShortInteger(out, 1) &&
                WriteShortInteger(out, 1 << 30));
  }
  {
    File in = reader();
    TZpSourceField field;
    EXPECT_FALSE(field.serializeIn(in));
  }
  {  // the stream ends early
    File out = writer();
    ASSERT_TRUE(sample(true)->serializeOut(out));
  }
  std::filesystem::resize_file(path(), std::filesystem::file_size(path()) - 3);
  File in = reader();
  TZpSourceField field;
  EXPECT_FALSE(field.serializeIn(in));
}

// serializeOut refuses a negative number of decimals and returns false.
TEST_F(SourceFieldStreamTest, ANegativeNumberIsNotWritten) {
  auto field = sample(true);
  field->decimals = -1;
  File out = writer();
  EXPECT_FALSE(field->serializeOut(out));
}

}  // namespace
}  // namespace zpdb::testing
