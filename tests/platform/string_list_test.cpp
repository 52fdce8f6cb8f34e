/*
 * Tests TStringList, an ordered list of texts, each of which can carry an object pointer. It finds
 * entries ignoring case unless told otherwise and can keep itself sorted under a duplicates
 * policy. It reads and writes name=value lines, and it loads text files in several encodings and
 * saves them as UTF-8. Out-of-range indexes and broken rules throw ZpErrorManager. An owning list
 * deletes its objects on Delete, on replacement and on destruction, while Extract hands an object
 * back to the caller.
 */
#include "zpdb/platform/string_list.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "zpdb/platform/error.hpp"

using namespace zpdb;
using zpdb::testing::TempDir;

namespace {

// Counts its own destructions, to see which list frees what.
class Tracked : public TZpBaseObject {
 public:
  // deaths is shared by reference, so one counter tallies the destruction of every Tracked made in
  // a test.
  explicit Tracked(int& deaths) : deaths_(deaths) {}
  ~Tracked() override { ++deaths_; }

 private:
  int& deaths_;
};

// Gathers each item's text in list order, so the content can be compared as one vector.
std::vector<Text> texts(const TStringList& list) {
  std::vector<Text> out;
  for (const auto& item : list) out.push_back(item.text);
  return out;
}

TEST(StringList, UnsortedKeepsOrderAndFindsIgnoringCase) {
  TStringList list;
  for (const char16_t* t : {u"INTEGER", u"real", u"", u"Real", u"\u00E9t\u00E9"}) list.Add(t);
  EXPECT_EQ(list.Count(), 5);
  // Two entries match "REAL" ignoring case, and the first one, at index 1, is returned.
  EXPECT_EQ(list.IndexOf(u"REAL"), 1);       // first of the two
  EXPECT_EQ(list.IndexOf(u""), 2);           // the empty text is an entry like any other
  EXPECT_EQ(list.IndexOf(u"\u00C9T\u00C9"), 4);  // non-ASCII letters compare ignoring case
  EXPECT_EQ(list.IndexOf(u"BOOL"), -1);
  // Once case-sensitive, only the exact spelling "Real" at index 3 matches.
  list.setCaseSensitive(true);
  EXPECT_EQ(list.IndexOf(u"REAL"), -1);
  EXPECT_EQ(list.IndexOf(u"Real"), 3);
  // Reading one past the end or before the start throws rather than returning a value.
  EXPECT_THROW(list.Strings(5), ZpErrorManager);
  EXPECT_THROW(list.Strings(-1), ZpErrorManager);
}

TEST(StringList, SortedModeAndDuplicates) {
  struct Case {
    TDuplicates duplicates;
    std::vector<Text> expected;
    bool throws;
  };
  const std::vector<Case> cases = {
      {TDuplicates::dupIgnore, {u"apple", u"Banana", u"cherry"}, false},
      {TDuplicates::dupAccept, {u"apple", u"Banana", u"banana", u"cherry"}, false},
      {TDuplicates::dupError, {u"apple", u"Banana", u"cherry"}, true},
  };
  for (const Case& c : cases) {
    TStringList list;
    // Sorting is switched on before any Add, so each new text is placed in case-insensitive order:
    // apple, Banana, cherry.
    list.setSorted(true);
    list.setDuplicates(c.duplicates);
    list.Add(u"cherry");
    list.Add(u"Banana");
    list.Add(u"apple");
    // "banana" equals "Banana" ignoring case. dupIgnore drops it silently, dupAccept places it
    // after "Banana", and dupError throws and leaves the list as it was.
    if (c.throws)
      EXPECT_THROW(list.Add(u"banana"), ZpErrorManager);
    else
      list.Add(u"banana");
    EXPECT_EQ(texts(list), c.expected);
    // The search in a sorted list still ignores case and finds cherry at the last index.
    EXPECT_EQ(list.IndexOf(u"CHERRY"), static_cast<int>(c.expected.size()) - 1);
    // Inserting at a chosen position would break the order, so a sorted list refuses it.
    EXPECT_THROW(list.Insert(0, u"x"), ZpErrorManager);
  }
}

TEST(StringList, NameValueAccess) {
  TStringList list;
  // The four lines end in CR LF, LF and CR, and the last line has no ending.
  list.setText(u"Name=Census\r\n Label = Pop=2020 \nNoEquals\rEmpty=");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Values(u"NAME"), u"Census");
  EXPECT_EQ(list.Values(u"label"), u" Pop=2020 ");  // split at the first "=" only
  EXPECT_EQ(list.IndexOfName(u"NoEquals"), -1);  // a plain line is not a key
  EXPECT_EQ(list.Names(2), u"NoEquals");
  EXPECT_EQ(list.Values(u"Empty"), u"");
  // The name match ignores case, and the whole line is rewritten with the name as given, here
  // "name".
  list.setValues(u"name", u"Survey");
  EXPECT_EQ(list.Strings(0), u"name=Survey");
  list.setValues(u"Extra", u"1");
  EXPECT_EQ(list.Strings(4), u"Extra=1");
  // Setting an empty value removes the line, whereas "Empty=" read from text stays as an entry.
  list.setValues(u"Extra", u"");
  EXPECT_EQ(list.IndexOfName(u"Extra"), -1);
  // getText ends every line with CR LF, while getDelimitedText puts the separator only between
  // lines.
  EXPECT_EQ(list.getText(), u"name=Survey\r\n Label = Pop=2020 \r\nNoEquals\r\nEmpty=\r\n");
  EXPECT_EQ(list.getDelimitedText(u"\t"), u"name=Survey\t Label = Pop=2020 \tNoEquals\tEmpty=");
}

TEST(StringList, OwningListFreesItsObjectsAndExtractHandsThemOver) {
  int deaths = 0;
  {
    // true makes the list the owner of the objects added to it.
    TStringList owner(true);
    owner.AddObject(u"a", new Tracked(deaths));
    owner.AddObject(u"b", new Tracked(deaths));
    owner.AddObject(u"c", new Tracked(deaths));
    // Deleting "a" also deletes its object.
    owner.Delete(0);
    EXPECT_EQ(deaths, 1);
    // "b" is now at index 0. Extract removes it and returns its object undeleted, and taken then
    // owns it.
    std::unique_ptr<TZpBaseObject> taken(owner.Extract(0));
    EXPECT_EQ(deaths, 1);
    // Replacing the object of an owning list deletes the one it held.
    owner.setObjects(0, new Tracked(deaths));  // replaces "c"'s object
    EXPECT_EQ(deaths, 2);
    TStringList copy(owner);  // a copy never owns
    EXPECT_FALSE(copy.OwnsObjects());
  }
  // The four are a, the replaced object of c, the new object freed with owner, and the extracted
  // one freed by taken. The copy freed nothing.
  EXPECT_EQ(deaths, 4);  // the remaining object and the extracted one

  Tracked kept(deaths);
  {
    TStringList borrower;
    // A list built without ownership leaves kept alone, which matters because kept lives on the
    // stack.
    borrower.AddObject(u"k", &kept);
  }
  EXPECT_EQ(deaths, 4);
}

TEST(StringList, FileLoadDetectsEncodingAndSaveWritesUtf8CrLf) {
  TempDir dir;
  struct Case {
    std::string name, bytes;
  };
  // The same two lines in UTF-8 without a byte order mark, UTF-8 with one, UTF-16LE with one, and
  // 8-bit text with a lone CR.
  const std::vector<Case> cases = {
      {"utf8", "a\xC3\xB1o\r\nb"},
      {"bom", "\xEF\xBB\xBF" "a\xC3\xB1o\nb\n"},
      {"utf16le", std::string("\xFF\xFE" "a\0\xF1\0o\0\r\0\n\0b\0", 14)},
      {"cp1252", "a\xF1o\rb"},
  };
  for (const Case& c : cases) {
    dir.write(c.name, c.bytes);
    TStringList list;
    ASSERT_TRUE(list.LoadFromFile(dir.file(c.name))) << c.name;
    EXPECT_EQ(texts(list), (std::vector<Text>{u"a\u00F1o", u"b"})) << c.name;
    ASSERT_TRUE(list.SaveToFile(dir.file(c.name + ".out")));
    // In every case the file is written as UTF-8 without a byte order mark, with CR LF after each
    // line, the last included.
    EXPECT_EQ(dir.read(c.name + ".out"), "a\xC3\xB1o\r\nb\r\n");
  }
  TStringList list;
  list.Add(u"kept");
  // A failed load keeps the earlier content and names the file in the error message.
  EXPECT_FALSE(list.LoadFromFile(dir.file("missing")));
  EXPECT_NE(list.getErrorMessage().find(u"missing"), Text::npos);
  EXPECT_EQ(list.Count(), 1);
}

}  // namespace
