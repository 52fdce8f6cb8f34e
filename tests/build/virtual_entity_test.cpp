// Variables of a virtual entity: it has no elements of its own, so its
// variables take one value per element of its nearest entity that is not
// virtual, and entities below it hang from that entity's elements. Built
// from a small multi-record source whose values the test knows line by line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace zpdb::testing {
namespace {

namespace fs = std::filesystem;

// Builds one [FieldN] section of the multi-record layout, with CRLF line ends, in dataset T and of
// type NUMERIC. Start counts columns from 1: field(2, "DWELLING", "ROOMS", 6, 2) reads columns 6
// and 7, so the dwelling line "1000203" has record type 1, ID "0002" and ROOMS "03".
std::string field(int n, const char* record, const char* name, int start, int size) {
  return "[Field" + std::to_string(n) + "]\r\nDataSetId=T\r\nDataSetType=ASCIIM\r\nRecord=" + record + "\r\nName=" +
         name + "\r\nStart=" + std::to_string(start) + "\r\nSize=" + std::to_string(size) + "\r\nType=NUMERIC\r\n";
}

// Builds one [VariableN] section of the dictionary. Its Field is the variable's own name, which
// ties it to the layout field of that name. The range text is pasted in verbatim, so it must be
// empty or end with CRLF.
std::string variable(int n, const char* entity, const char* name, const char* type, const char* record, int size,
                     const char* range) {
  return "[Variable" + std::to_string(n) + "]\r\nEntName=" + entity + "\r\nName=" + name + "\r\nType=" + type +
         "\r\n" + range + "DataSetType=ASCIIM\r\nField=" + name + "\r\nFileName=T\r\nRecType=" + record +
         "\r\nStart=1\r\nFieldSize=" + std::to_string(size) + "\r\n";
}

// One shape of the same data: how the build is run and where PERSON hangs in the entity tree.
struct Shape {
  const char* name;
  // Added verbatim to the build command line: empty, or "--reference".
  const char* buildFlags;
  bool personUnderVirtual;  // PERSON is a child of the virtual DWELLING, not its brother
};

// Each instance writes its layout, dictionary, data and database into its own temporary folder.
class VirtualEntity : public ::testing::TestWithParam<Shape> {
 protected:
  TempDir temp_{"zpdb-virtual-entity"};
};

// COUNTRY > HH (code ID) > DWELLING (virtual: ROOMS of the dwelling record)
// and PERSON (AGE of the person records). Households come out of order.
TEST_P(VirtualEntity, VariablesTakeOneValuePerElementOfTheirOwner) {
  const Shape& shape = GetParam();
  const fs::path dir = temp_.path();
  // Record type sits in column 1 with width 1. A DWELLING record (type 1) occurs exactly once per
  // ID. PERSON records (type 2) occur 0 to 30 times, keyed by ID and PNUM, under DWELLING.
  std::ofstream(dir / "t.ddf", std::ios::binary)
      << "[General]\r\nDataSetType=ASCIIM\r\nFields=4\r\nRecords=2\r\nRecTypeStart=1\r\nRecTypeSize=1\r\n"
      << field(1, "COMMON", "ID", 2, 4) << field(2, "DWELLING", "ROOMS", 6, 2) << field(3, "PERSON", "PNUM", 6, 1)
      << field(4, "PERSON", "AGE", 7, 3)
      << "[Record1]\r\nName=DWELLING\r\nValue=1\r\nMaxNumber=1\r\nMinNumber=1\r\nFieldKeys=1\r\nFieldKey0=ID\r\n"
         "[Record2]\r\nName=PERSON\r\nValue=2\r\nMaxNumber=30\r\nMinNumber=0\r\nParentRecord=DWELLING\r\n"
         "FieldKeys=2\r\nFieldKey0=ID\r\nFieldKey1=PNUM\r\n";
  // The shapes differ only here: DWELLING either has PERSON as child, with PERSON's parent
  // DWELLING, or as brother, with PERSON's parent HH.
  const std::string dwellingLinks = shape.personUnderVirtual ? "Child=PERSON\r\n" : "Brother=PERSON\r\n";
  const std::string personParent = shape.personUnderVirtual ? "DWELLING" : "HH";
  std::ofstream(dir / "t.dic", std::ios::binary)
      << "[General]\r\nEntities=4\r\nDatasets=1\r\nVersion=7.0.0.0\r\nName=T\r\n"
         "[DataSet1]\r\nFileName=t.ddf\r\nDataSetId=T\r\nDataFileName=t.txt\r\n"
         "[Entity1]\r\nName=COUNTRY\r\nChild=HH\r\nSelectable=0\r\n"
         "[Entity2]\r\nName=HH\r\nParent=COUNTRY\r\nChild=DWELLING\r\nSelectable=1\r\nRefCode=ID\r\n"
      << variable(1, "HH", "ID", "STRING", "COMMON", 4, "")
      << "[Entity3]\r\nName=DWELLING\r\nParent=HH\r\n" << dwellingLinks << "Virtual=1\r\nSelectable=0\r\n"
      << variable(2, "DWELLING", "ROOMS", "INTEGER", "DWELLING", 2, "RangeMin=0\r\nRangeMax=20\r\nMissing=99\r\n")
      << "[Entity4]\r\nName=PERSON\r\nParent=" << personParent << "\r\nSelectable=0\r\n"
      << variable(3, "PERSON", "AGE", "INTEGER", "PERSON", 3, "RangeMin=0\r\nRangeMax=120\r\nMissing=999\r\n");
  // Household 0002 (3 rooms, two persons), 0001 (5 rooms, one person), 0003 (2 rooms, none).
  std::ofstream(dir / "t.txt", std::ios::binary) << "1000203\n20002103\n20002207\n1000105\n20001130\n1000302\n";

  // Only the plan's text is checked. HH must start a new element when ID changes, and
  // DWELLING.ROOMS must be listed directly under HH, the nearest entity that is not virtual.
  const CommandResult plan = runZpdb("build --plan '" + (dir / "t.dic").string() + "'", ErrorOutput::Merged);
  EXPECT_NE(plan.out.find("HH: a new element when its code or an ancestor's changes (code ID)\n      DWELLING.ROOMS <- "),
            std::string::npos)
      << plan.out;
  // Quoted once, because the same database path is reused by build, export and freq.
  const std::string db = "'" + (dir / "db").string() + "'";
  const CommandResult built =
      runZpdb("build --quiet " + std::string(shape.buildFlags) + " '" + (dir / "t.dic").string() + "' -o " + db,
              ErrorOutput::Merged);
  ASSERT_EQ(built.status, 0) << built.out;
  // Exports the given variables of one entity to a CSV file in the test folder and returns its
  // text. A failed export is recorded, and the file is still read.
  auto exported = [&](const std::string& entity, const std::string& vars) {
    const fs::path csv = dir / (entity + ".csv");
    const CommandResult r = runZpdb("export " + db + " --entity " + entity + " --vars " + vars + " --format csv -o '" +
                                        csv.string() + "'",
                                    ErrorOutput::Merged);
    EXPECT_EQ(r.status, 0) << r.out;
    std::stringstream text;
    text << std::ifstream(csv).rdbuf();
    return text.str();
  };
  // Households come back sorted by ID although 0002 came first in the data. Household 0003 has no
  // persons but still has its one ROOMS value.
  EXPECT_EQ(exported("HH", "ID,ROOMS"), "ID,ROOMS\n0001,5\n0002,3\n0003,2\n");
  // One row per person: ROOMS repeats the household's value, 3 for both persons of 0002. Household
  // 0003 gives no row because it has no person.
  EXPECT_EQ(exported("PERSON", "ID,ROOMS,AGE"), "ID,ROOMS,AGE\n0001,5,30\n0002,3,3\n0002,3,7\n");
  // The frequency of a virtual entity's variable must be counted over HH elements, the owner of
  // DWELLING.
  const CommandResult freq = runZpdb("freq " + db + " DWELLING.ROOMS --json", ErrorOutput::Merged);
  EXPECT_EQ(freq.status, 0) << freq.out;
  EXPECT_NE(freq.out.find("\"counted\": \"HH\""), std::string::npos) << freq.out;  // by households
}

// Two placements of PERSON, each with and without --reference. All four must give the same
// exports, so neither the placement nor the flag may change the values.
INSTANTIATE_TEST_SUITE_P(Shapes, VirtualEntity,
                         ::testing::Values(Shape{"BesidePersons", "", false},
                                           Shape{"BesidePersonsReference", "--reference", false},
                                           Shape{"AbovePersons", "", true},
                                           Shape{"AbovePersonsReference", "--reference", true}),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zpdb::testing
