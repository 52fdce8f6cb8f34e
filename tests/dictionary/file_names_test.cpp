// File names of a workspace: proposals, the missing-file report, relocation
// after a move, and the export file that opens a built database.
#include <gtest/gtest.h>

#include <string>

#include "dictionary/dictionary_support.hpp"
#include "zpdb/dictionary/dictionary_reader.hpp"
#include "zpdb/platform/paths.hpp"

namespace zpdb::testing {
namespace {

// build() must be called first in every test that uses the members. It fixes the entity and
// variable numbers so the proposed file names are predictable.
class FileNamesTest : public DictionaryTest {
 protected:
  // ROOT(0) > AREA(7) with variables numbered 12 and 13.
  void build() {
    root_ = addEntity(ws_, nullptr, u"ROOT");
    area_ = addEntity(ws_, root_, u"AREA");
    a_ = addVariable(*area_, u"A", u"INTEGER", u"PCK", 4);
    b_ = addVariable(*area_, u"B", u"STRING", u"CHR", 6);
    // The numbers are set by hand rather than through reNumber, so that expected names such as
    // r007 and r012 follow directly from them.
    area_->setNumber(7);
    a_->setNumber(12);
    b_->setNumber(13);
  }
  void touch(const Text& name) {
    // The parent directories are created first, and then an empty file is written there.
    std::filesystem::create_directories(std::filesystem::path(toUtf8(name)).parent_path());
    writeFile(name, "");
  }

  DictWorkspace ws_;
  TZpEntity* root_ = nullptr;
  TZpEntity* area_ = nullptr;
  TZpVariable* a_ = nullptr;
  TZpVariable* b_ = nullptr;
};

TEST_F(FileNamesTest, ProposedNamesWithAndWithoutTrailingSeparator) {
  build();
  // All three spellings must give the same names: a trailing separator is optional and backslashes
  // are accepted. With 250 as the last argument, numbers are padded to three digits (7 becomes
  // 007).
  for (const char16_t* directory : {u"/DB/Census", u"/DB/Census/", u"\\DB\\Census\\"}) {
    ws_.setProposedFileNames(directory, u"R", 250);
    EXPECT_EQ(area_->getPointerFileName(), u"/DB/Census/r007.ptr") << toUtf8(directory);
    EXPECT_EQ(a_->getDataFileName(), u"/DB/Census/r012.rbf") << toUtf8(directory);
  }
  // With 9 the numbers take one digit, so entity 7 becomes "7".
  ws_.setProposedFileNames({}, u"R", 9);
  EXPECT_EQ(area_->getPointerFileName(), u"7.ptr") << "no directory: no prefix either";
  // Empties every proposed pointer and data file name again.
  ws_.cleanProposedFileNames();
  EXPECT_TRUE(area_->getPointerFileName().empty());
  EXPECT_TRUE(b_->getDataFileName().empty());
}

TEST_F(FileNamesTest, FileExistencyBits) {
  build();
  ws_.setProposedFileNames(path("db"), u"r", 99);
  // Creates all four files (the root's and AREA's pointer files, A's and B's data files), so no
  // missing bit is set.
  touch(root_->getPointerFileName());
  touch(area_->getPointerFileName());
  touch(a_->getDataFileName());
  touch(b_->getDataFileName());
  EXPECT_EQ(ws_.fileExistency(), 0);
  std::filesystem::remove(toUtf8(b_->getDataFileName()));
  EXPECT_EQ(ws_.fileExistency(), TZpWorkspace::kMissingDataFile);
  std::filesystem::remove(toUtf8(area_->getPointerFileName()));
  // Each missing kind adds its own bit, and the bits combine by OR.
  EXPECT_EQ(ws_.fileExistency(), TZpWorkspace::kMissingDataFile | TZpWorkspace::kMissingPointerFile);
  area_->setIsVirtual(true);
  EXPECT_EQ(ws_.fileExistency(), TZpWorkspace::kMissingDataFile) << "a virtual entity's pointer file does not count";
}

TEST_F(FileNamesTest, RelocateFindsMovedFilesInBothModes) {
  build();
  // Old names sit under old/census with three-digit numbers. The files are then recreated in the
  // new layout below.
  ws_.setProposedFileNames(path("old/census"), u"r", 250);
  // The database moved to new/ (data files one level deeper, in census/).
  touch(path("new/r007.ptr"));
  touch(path("new/census/r012.rbf"));
  touch(path("new/r013.rbf"));
  touch(root_->getPointerFileName());  // the root's old file is still there

  // In the default mode the moved files are found both directly in new/ and, for A, under
  // new/census.
  ASSERT_TRUE(ws_.relocateFile(path("new")));
  EXPECT_EQ(area_->getPointerFileName(), path("new/r007.ptr"));
  EXPECT_EQ(a_->getDataFileName(), path("new/census/r012.rbf"));
  EXPECT_EQ(b_->getDataFileName(), path("new/r013.rbf"));
  EXPECT_EQ(root_->getPointerFileName(), path("old/census/r000.ptr")) << "an existing old file stays";

  // Direct mode takes a file of the same name in the directory even when the old one exists.
  touch(path("new/r000.ptr"));
  // The second argument true selects direct mode.
  ASSERT_TRUE(ws_.relocateFile(path("new"), true));
  EXPECT_EQ(root_->getPointerFileName(), path("new/r000.ptr"));
  EXPECT_EQ(a_->getDataFileName(), path("new/census/r012.rbf")) << "direct mode does not look one level deeper";
}

TEST_F(FileNamesTest, ExportFileOpensTheDatabase) {
  build();
  ws_.setName(u"DB");
  root_->setLabel(u"The root");
  area_->setCodeVariable(b_);
  area_->setSelectable(true);
  // Which variables reach the export depends on this setup: A and FLAG are referred, B is included
  // as AREA's code variable, and HIDDEN is left out.
  TZpVariable* flag = addVariable(*area_, u"FLAG", u"BOOL", u"PCK", 2);
  TZpVariable* hidden = addVariable(*area_, u"HIDDEN", u"INTEGER", u"PCK", 3);
  flag->setReferred(true);
  a_->setReferred(true);
  hidden->setReferred(false);
  a_->unpackRANGEClause(u"1 TO 250");
  // Size is the length of the longest of the range bounds and the missing text: "1", "250" and
  // "9999" give 4.
  a_->setMissingText(u"9999");
  std::filesystem::create_directories(dir_ / "db");
  ws_.setProposedFileNames(path("db"), u"r", 99);
  // The root's pointer name is cleared; building the export is expected to create a root pointer
  // file and record its name.
  root_->setPointerFileName({});

  ASSERT_TRUE(ws_.buildNewExportFile(path("db/export.dic"))) << toUtf8(ws_.getLastError());
  TDerozev file;
  ASSERT_TRUE(file.openFile(path("db/export.dic")));
  EXPECT_FALSE(file.getSection(u"General")->hasKey(u"Datasets"));
  EXPECT_EQ(file.getString(u"General", u"Label"), u"The root") << "the root's label stands in for the workspace's";
  EXPECT_TRUE(std::filesystem::exists(toUtf8(root_->getPointerFileName()))) << "root pointer file created";
  EXPECT_EQ(file.getString(u"Entity1", u"FileName"), root_->getPointerFileName());
  EXPECT_EQ(file.getString(u"General", u"Variables"), u"3") << "A, the code variable B and FLAG; not HIDDEN";
  // Variables: A (referred), B (code), FLAG (referred BOOL).
  EXPECT_EQ(file.getString(u"Variable1", u"Size"), u"4") << "longest of 1, 250 and 9999";
  EXPECT_EQ(file.getString(u"Variable2", u"Size"), u"6");
  EXPECT_EQ(file.getString(u"Variable3", u"Type"), u"INTEGER");
  // A BOOL variable is written with type INTEGER and the value label "1 True".
  EXPECT_EQ(file.getString(u"Variable3", u"VL2"), u"1 True");

  // The export reads back as a built database.
  DictWorkspace back;
  const DictionaryReadResult result = readDictionaryFile(path("db/export.dic"), back);
  for (const DictionaryProblem& p : result.problems) ADD_FAILURE() << toUtf8(describeProblem(p));
  EXPECT_TRUE(result.exportFile);
  const TZpEntity* area = back.retrieveEntity(u"AREA");
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->getPointerFileName(), area_->getPointerFileName());
  EXPECT_EQ(area->getCodeVariable()->getName(), u"B");
  const TZpVariable* a = back.retrieveVariable(u"AREA.A", nullptr);
  EXPECT_EQ(a->getDataFileName(), a_->getDataFileName());
  EXPECT_EQ(a->getStorageFormatName(), u"PCK");
  EXPECT_EQ(a->getStorageWidth(), 4);
  // After reading back, at least one pointer file named in the export does not exist on disk, so
  // the missing-pointer bit is set.
  EXPECT_EQ(back.fileExistency() & TZpWorkspace::kMissingPointerFile, TZpWorkspace::kMissingPointerFile);
}

// The dictionary and the export file write an entity's and a variable's
// sections each in their own key order and with their own conditions: every
// key of both layouts pinned on one entity that has all of them.
TEST_F(FileNamesTest, EntityAndVariableSectionsInBothLayouts) {
  build();
  ws_.setName(u"DB");
  // PERSON and JOB follow AREA in the entity sections, so JOB lands in Entity4. JOB is made
  // virtual to show what the export omits for such an entity.
  addEntity(ws_, area_, u"PERSON");
  TZpEntity* job = addEntity(ws_, area_, u"JOB");
  job->setIsVirtual(true);
  area_->setAlias(u"ZONE");
  area_->setLabel(u"Area");
  area_->setCodeVariable(b_);
  area_->setLabelVariable(b_);
  area_->setSelectable(true);
  area_->setSensitive(true);
  area_->setSensitiveCases(3);
  area_->setWeightVariable(a_);
  // The CRLF in the documentation is written as the two characters "\n", as the expected lines
  // below show.
  area_->setDocumentation(u"two\r\nlines");
  a_->setReferred(true);
  a_->unpackRANGEClause(u"1 TO 250");
  a_->setMissingText(u"9999");
  a_->setValueLabels(u"1 One\t2 Two\t");
  std::filesystem::create_directories(dir_ / "db");
  // With 99 the numbers take two digits, hence r07.ptr, r12.rbf and r13.rbf in the expected lines.
  ws_.setProposedFileNames(path("db"), u"r", 99);

  Text notes;
  ASSERT_TRUE(ws_.saveDefinition(path("db/dict.dic"), notes)) << toUtf8(ws_.getLastError());
  ASSERT_TRUE(ws_.buildNewExportFile(path("db/export.dic"))) << toUtf8(ws_.getLastError());
  TDerozev dictionary, exported;
  ASSERT_TRUE(dictionary.openFile(path("db/dict.dic")));
  ASSERT_TRUE(exported.openFile(path("db/export.dic")));
  // Returns the section's lines in file order, or an empty vector when the section is absent. This
  // makes the comparison check key order and the presence of each key exactly.
  const auto lines = [](const TDerozev& file, const char16_t* section) {
    std::vector<std::string> out;
    const TDerozevStringList* list = file.getSection(section);
    if (list == nullptr) return out;
    for (int i = 0; i < list->Count(); ++i) out.push_back(toUtf8(list->Strings(i)));
    return out;
  };
  // The trailing separator makes db exactly the directory prefix of each FileName value.
  const std::string db = toUtf8(path("db/"));
  struct Case {
    const char16_t* section;
    std::vector<std::string> dictionaryLines, exportLines;
  };
  const Case cases[] = {
      {u"Entity2",
       {"Name=AREA", "Label=Area", "Alias=ZONE", "Virtual=0", "Sensitive=3", "Parent=ROOT", "Child=PERSON",
        "Selectable=1", "RefCode=B", "RefLabel=B", "Weight=A", "Documentation=two\\nlines"},
       {"Name=AREA", "Label=Area", "Alias=ZONE", "Parent=ROOT", "Child=PERSON", "Selectable=1", "RefCode=B",
        "RefLabel=B", "Virtual=0", "FileName=" + db + "r07.ptr", "Weight=A", "Sensitive=3",
        "Documentation=two\\nlines"}},
      // A virtual entity without label: the export leaves out Label and FileName.
      {u"Entity4",
       {"Name=JOB", "Label=", "Virtual=1", "Parent=AREA", "Selectable=0", "Documentation="},
       {"Name=JOB", "Parent=AREA", "Selectable=0", "Virtual=1", "Documentation="}},
      {u"Variable1",
       {"EntName=AREA", "Name=A", "Label=A label", "Type=INTEGER", "Security=", "DataSetType=PCK",
        "FileName=" + db + "r12.rbf", "FieldSize=4", "RangeMin=1", "RangeMax=250", "Missing=9999",
        "ValueLabels=2", "VL1=1 One", "VL2=2 Two", "Documentation="},
       {"EntName=AREA", "Name=A", "Label=A label", "Type=INTEGER", "DataSetType=PCK",
        "FileName=" + db + "r12.rbf", "Size=4", "Security=", "FieldSize=4", "Missing=9999", "RangeMin=1",
        "RangeMax=250", "ValueLabels=2", "VL1=1 One", "VL2=2 Two", "Documentation="}},
      {u"Variable2",
       {"EntName=AREA", "Name=B", "Label=B label", "Type=STRING", "Security=", "DataSetType=CHR",
        "FileName=" + db + "r13.rbf", "FieldSize=6", "Documentation="},
       {"EntName=AREA", "Name=B", "Label=B label", "Type=STRING", "DataSetType=CHR",
        "FileName=" + db + "r13.rbf", "Size=6", "Security=", "FieldSize=6", "Documentation="}},
  };
  // Each section is checked in both files, so a difference in key order or in which keys appear
  // fails separately for the dictionary and for the export.
  for (const Case& c : cases) {
    EXPECT_EQ(lines(dictionary, c.section), c.dictionaryLines) << "dictionary " << toUtf8(c.section);
    EXPECT_EQ(lines(exported, c.section), c.exportLines) << "export " << toUtf8(c.section);
  }
}

TEST_F(FileNamesTest, SetPathFilesSplitsThePath) {
  std::filesystem::create_directories(dir_ / "dicts");
  // The full path is kept, the name becomes the file-name part, and the workspace directory keeps
  // its trailing separator.
  ws_.setPathFiles(path("dicts/census.dic"));
  EXPECT_EQ(ws_.getPath(), path("dicts/census.dic"));
  EXPECT_EQ(ws_.getName(), u"census.dic");
  EXPECT_EQ(ws_.getWorkspaceDir(), path("dicts/"));
}

}  // namespace
}  // namespace zpdb::testing
