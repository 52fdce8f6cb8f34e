// The freq, table, area and export commands run on a generated census; their
// answers are checked against the generator's own counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "query/query_support.hpp"
#include "query/read_back.hpp"
#include "support/run_command.hpp"

namespace zpdb::testing {
namespace {

namespace fs = std::filesystem;

// Fixture over the generated census: each test gets a freshly exported database and compares
// zpdb's answers with the generator's own persons_, households_, districtProvince_ and
// provinceCodes_.
class Commands : public CensusDatabase {
 protected:
  void SetUp() override {
    CensusDatabase::SetUp();
    // The base SetUp runs first; the path that exportDatabase returns, turned into UTF-8, is the
    // database every command in the tests is given.
    db_ = toUtf8(exportDatabase());
  }
  // Standard error is kept apart from standard output, so tests can parse out as JSON or CSV and
  // still match the messages in err.
  CommandResult zpdb(const std::string& arguments) { return runZpdb(arguments, ErrorOutput::Separate); }
  // Single quotes keep a path, or a value with spaces, as one word of the command line.
  std::string quoted(const std::string& s) const { return "'" + s + "'"; }
  std::string db() const { return quoted(db_); }
  // Persons per district index, from the generator.
  std::vector<long long> personsByDistrict() const {
    std::vector<long long> out(districtProvince_.size());
    // One counter per district index; each person is counted through its household's district. No
    // bounds are checked, so every household's district must be a valid index into
    // districtProvince_.
    for (const auto& p : persons_) ++out[static_cast<std::size_t>(households_[static_cast<std::size_t>(p.household)].district)];
    return out;
  }
  std::string db_;
};

TEST_F(Commands, FreqCountsMatchTheGenerator) {
  const CommandResult text = zpdb("freq " + db() + " SEX");
  ASSERT_EQ(text.status, 0) << text.err;
  long long male = 0;
  // Code 1 is the sex the output labels Male.
  for (const auto& p : persons_) male += p.sex == 1 ? 1 : 0;
  EXPECT_NE(text.out.find("PERSON.SEX (counted: PERSON, unweighted)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("1 Male"), std::string::npos);
  // Only checks that the count appears somewhere in the text, not that it stands on the Male row.
  EXPECT_NE(text.out.find(std::to_string(male)), std::string::npos);

  // Two variables give a JSON array of two tables, in the order the variables were named.
  const CommandResult json = zpdb("freq " + db() + " AGE URBAN --json --where 'AGE >= 15'");
  ASSERT_EQ(json.status, 0) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  ASSERT_EQ(j.size(), 2u);
  long long adults = 0;
  // Codes 98 and above are not ages, so AGE >= 15 leaves them out; the expected total must drop
  // them too.
  for (const auto& p : persons_) adults += p.age >= 15 && p.age <= 97 ? 1 : 0;
  EXPECT_EQ(j[0]["total"].get<double>(), static_cast<double>(adults));
  EXPECT_EQ(j[1]["counted"], "PERSON");  // AGE in the expression makes URBAN count persons

  const CommandResult csv = zpdb("freq " + db() + " URBAN --csv --labels codes");
  ASSERT_EQ(csv.status, 0);
  // Only the header is compared: it is the first line, up to the first newline.
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
            "variable,code,label,state,count,percent,valid_percent,cumulative,area,where");
}

// The valid percent: of the valid values only, blank for missing and not
// applicable, in every output; unweighted JSON counts are whole numbers.
TEST_F(Commands, FreqShowsTheValidPercent) {
  // valid is the denominator of the valid percent (ages up to 97); age30 is the count expected on
  // the row coded 30.
  long long valid = 0, age30 = 0;
  for (const auto& p : persons_) {
    valid += p.age <= 97 ? 1 : 0;
    age30 += p.age == 30 ? 1 : 0;
  }
  const CommandResult json = zpdb("freq " + db() + " AGE --json");
  ASSERT_EQ(json.status, 0) << json.err;
  const auto j = nlohmann::json::parse(json.out)[0];
  // Without a weight every count and total must be a JSON integer, not a float such as 12.0.
  EXPECT_TRUE(j["total"].is_number_integer());
  for (const auto& row : j["rows"]) {
    EXPECT_TRUE(row["count"].is_number_integer()) << row;
    if (row["state"] != "valid") {
      EXPECT_TRUE(row["valid_percent"].is_null()) << row;
    } else {
      // For valid rows valid_percent is count over valid values; e.g. 25 persons of 1000 valid
      // gives 2.5.
      EXPECT_NEAR(row["valid_percent"].get<double>(), 100.0 * row["count"].get<double>() / valid, 1e-9) << row;
    }
    if (row["code"] == "30") {
      EXPECT_EQ(row["count"].get<long long>(), age30);
    }
  }
  const CommandResult weighted = zpdb("freq " + db() + " URBAN --json --weight WT");
  ASSERT_EQ(weighted.status, 0) << weighted.err;
  // With --weight WT the counts are sums of weights and come out as floats.
  EXPECT_TRUE(nlohmann::json::parse(weighted.out)[0]["rows"][0]["count"].is_number_float());

  // The text output rounds the valid percent to one decimal; e.g. 25 of 1000 is printed 2.5.
  const std::string share = fmt::format("{:.1f}", 100.0 * static_cast<double>(age30) / static_cast<double>(valid));
  const CommandResult text = zpdb("freq " + db() + " AGE --labels codes");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("percent    valid     cum."), std::string::npos) << text.out;
  std::stringstream lines(text.out);
  bool seen30 = false;
  for (std::string line; std::getline(lines, line);) {
    std::stringstream words(line);
    // Splits the line on whitespace into its words.
    std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    if (!w.empty() && w[0] == "30") {
      // With --labels codes a valid row has five words: code, count, percent, valid percent and
      // cumulative, so w[3] is the valid percent.
      ASSERT_EQ(w.size(), 5u) << line;
      EXPECT_EQ(w[3], share) << line;
      seen30 = true;
    }
    // Missing and not-applicable rows: count, percent, nothing more.
    if (line.rfind("missing", 0) == 0 || line.rfind("not applicable", 0) == 0) {
      // "missing" is one word and "not applicable" two, so the rows, with count and percent only,
      // have three and four words.
      EXPECT_EQ(w.size(), line.rfind("missing", 0) == 0 ? 3u : 4u) << line;
    }
  }
  EXPECT_TRUE(seen30) << text.out;
  const CommandResult csv = zpdb("freq " + db() + " AGE --csv");
  ASSERT_EQ(csv.status, 0);
  // The label "missing" is quoted and the state column follows unquoted.
  EXPECT_NE(csv.out.find(",\"missing\",missing,"), std::string::npos);
  std::stringstream rows(csv.out);
  for (std::string line; std::getline(rows, line);) {
    if (line.find(",missing,") != std::string::npos) {
      // Empty valid_percent and cumulative, then empty area and where since none were given, so
      // commas run together.
      EXPECT_NE(line.find(",,,"), std::string::npos) << line;
    }
  }
}

// A published table keeps its universe: areas and selection in the title, in
// every CSV line and in JSON, for freq and table alike.
TEST_F(Commands, OutputsNameTheirAreasAndSelection) {
  // Province 3 is given without its leading zero; the outputs must print it as 03.
  const std::string universe = " --area PROVINCE=3 --where 'AGE >= 15'";
  // freq and table must carry the same universe in all three output forms.
  for (const std::string& command : {"freq " + db() + " SEX", "table " + db() + " SEX URBAN"}) {
    const CommandResult text = zpdb(command + universe);
    ASSERT_EQ(text.status, 0) << command << "\n" << text.err;
    EXPECT_NE(text.out.find("area PROVINCE=03, where AGE >= 15)"), std::string::npos) << text.out;
    const CommandResult csv = zpdb(command + universe + " --csv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::stringstream lines(csv.out);
    std::string line;
    std::getline(lines, line);
    // The header ends with the two universe columns; 11 is the length of ",area,where".
    EXPECT_EQ(line.substr(line.size() - 11), ",area,where") << line;
    int rows = 0;
    // 26 is the length of ,"PROVINCE=03","AGE >= 15"; every data row must end with it.
    for (; std::getline(lines, line); ++rows) EXPECT_EQ(line.substr(line.size() - 26), ",\"PROVINCE=03\",\"AGE >= 15\"") << line;
    EXPECT_GT(rows, 1);
    const CommandResult json = zpdb(command + universe + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    auto j = nlohmann::json::parse(json.out);
    // freq answers with an array of tables, table with one object; either way the first table is
    // checked.
    if (j.is_array()) j = j[0];
    EXPECT_EQ(j["area"], "PROVINCE=03");
    EXPECT_EQ(j["where"], "AGE >= 15");
  }
  // With no --area or --where the JSON fields are present but null.
  const auto plain = nlohmann::json::parse(zpdb("table " + db() + " SEX URBAN --json").out);
  EXPECT_TRUE(plain["area"].is_null());
  EXPECT_TRUE(plain["where"].is_null());
}

TEST_F(Commands, TableAndAreaCounts) {
  // The recode folds AGE into two groups, 1 for 0-14 and 2 for 15-97; the cell checked is females
  // aged 0-14.
  const CommandResult t = zpdb("table " + db() + " SEX AGE --recode 'AGE=0-14=1,15-97=2' --csv --area PROVINCE=03");
  ASSERT_EQ(t.status, 0) << t.err;
  long long girls = 0;
  for (const auto& p : persons_)
    girls += p.sex == 2 && p.age <= 14 && households_[static_cast<std::size_t>(p.household)].province == 1 ? 1 : 0;
  // The CSV row has the SEX code and label, then the AGE group code and its range as label, then
  // the count.
  EXPECT_NE(t.out.find(",\"2\",\"Female\",\"1\",\"0-14\"," + std::to_string(girls) + ","), std::string::npos) << t.out;

  const CommandResult a = zpdb("area " + db() + " DISTRICT 07 --json");
  ASSERT_EQ(a.status, 0) << a.err;
  const auto j = nlohmann::json::parse(a.out);
  const std::vector<long long> persons = personsByDistrict();
  std::size_t first07 = 0;
  while (districtProvince_[first07] != 2) ++first07;
  // The districts of province 07 must run to the end of the list for this count to hold.
  ASSERT_EQ(j["elements"].size(), districtProvince_.size() - first07);
  for (std::size_t i = 0; i < j["elements"].size(); ++i) {
    // Area codes number the districts within their province from 1: the first of 07 is 07.001.
    EXPECT_EQ(j["elements"][i]["code"], fmt::format("07.{:03}", i + 1));
    EXPECT_EQ(j["elements"][i]["population"]["PERSON"].get<long long>(), persons[first07 + i]);
  }
  // The code written without its dot still names one district, printed as 07.002.
  const CommandResult one = zpdb("area " + db() + " DISTRICT 07002");
  EXPECT_EQ(one.status, 0);
  EXPECT_NE(one.out.find("07.002  Dist22"), std::string::npos) << one.out;

  // --area more than once: the union, a district inside a province given too counted once.
  const CommandResult u =
      zpdb("freq " + db() + " SEX --json --area PROVINCE=03 --area DISTRICT=03.001 --area DISTRICT=07.001");
  ASSERT_EQ(u.status, 0) << u.err;
  long long inUnion = 0;
  // Province 03's districts plus 07.001; 03.001 lies inside province 03 and so adds nothing.
  for (std::size_t d = 0; d < persons.size(); ++d) inUnion += districtProvince_[d] == 1 || d == first07 ? persons[d] : 0;
  const auto uj = nlohmann::json::parse(u.out);
  EXPECT_EQ(uj[0]["total"].get<double>(), static_cast<double>(inUnion));
  // The area string joins the --area options in the order given.
  EXPECT_EQ(uj[0]["area"], "PROVINCE=03, DISTRICT=03.001, DISTRICT=07.001");
}

TEST_F(Commands, ErrorsAndUsage) {
  struct Case {
    std::string arguments;
    int status;
    // An empty message matches any output, since find of an empty string always succeeds; those
    // cases check the status alone.
    std::string message;  // part of the one line on standard error
  };
  // Status 1 is for data and lookup errors, 64 for wrong usage: missing arguments, clashing
  // formats or a bad option value.
  const std::vector<Case> cases{
      {"freq " + db() + " NOSUCH", 1, "zpdb freq: unknown variable NOSUCH"},
      {"freq " + db() + " AGE --area DISTRICT=07.999", 1, "no DISTRICT with code 999 in PROVINCE 07"},
      {"freq " + db() + " AGE --where 'AGE >'", 1, "--where: column 6:"},
      {"freq " + quoted(db_ + "/none") + " AGE", 1, "no such database"},
      {"freq " + db() + " AGE --json --csv", 64, ""},
      {"freq " + db(), 64, ""},
      {"table " + db() + " SEX", 64, ""},
      {"table " + db() + " SEX AGE --percent half", 64, ""},
      {"area " + db() + " NOWHERE", 1, "unknown entity NOWHERE"},
      {"export " + db() + " --entity PERSON -o x.csv", 64, "needs DBDIR --entity ENTITY --format"},
      {"export " + db() + " --entity PERSON --format csv", 64,
       "zpdb export: a data export needs DBDIR --entity ENTITY --format csv|sav|dta -o FILE"},
  };
  for (const Case& c : cases) {
    const CommandResult r = zpdb(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.err;
    // Every case needs both the status and the message.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
  }
}

// A name the database lacks, wherever a command takes one, fails with the
// nearest names (letter case aside) and where every name is listed.
TEST_F(Commands, UnknownNamesSuggestTheNearestOnes) {
  // The hint quotes the database path unquoted, as it would be typed after zpdb info.
  const std::string listed = "(zpdb info " + db_;
  struct Case {
    std::string arguments;
    std::string message;
  };
  // Suggestions ignore letter case (sexe to SEX), fix an entity prefix and cover every option that
  // takes a name; XYZZY has no near name and gets only the hint.
  const std::vector<Case> cases{
      {"freq " + db() + " sexe", "zpdb freq: unknown variable sexe; did you mean SEX?"},
      {"freq " + db() + " PERSON.AEG", "unknown variable PERSON.AEG; did you mean PERSON.AGE?"},
      {"freq " + db() + " HOUSEHOLD.SEX", "unknown variable HOUSEHOLD.SEX; did you mean PERSON.SEX?"},
      {"freq " + db() + " PERSONS.SEX", "unknown entity PERSONS in PERSONS.SEX; did you mean PERSON?"},
      {"table " + db() + " SEX AGE --where 'URBN = 1'", "zpdb table: --where: column 1: unknown variable URBN; did you mean URBAN?"},
      {"freq " + db() + " SEX --weight W", "--weight: unknown variable W; did you mean WT?"},
      {"freq " + db() + " SEX --count HOUSEHOLDS", "--count: unknown entity HOUSEHOLDS; did you mean HOUSEHOLD?"},
      {"area " + db() + " DISTRIKT", "zpdb area: unknown entity DISTRIKT; did you mean DISTRICT?"},
      {"area " + db() + " DISTRICT PROVINZ=03", "unknown entity PROVINZ; did you mean PROVINCE?"},
      {"export " + db() + " --entity PERSON --vars SEX,AGEE --format csv -o " + quoted(dir_.string() + "/x.csv"),
       "zpdb export: --vars: unknown variable AGEE; did you mean AGE?"},
      {"freq " + db() + " XYZZY", "zpdb freq: unknown variable XYZZY (zpdb info"},
  };
  for (const Case& c : cases) {
    const CommandResult r = zpdb(c.arguments);
    // Every unknown name fails with status 1, never the usage status.
    EXPECT_EQ(r.status, 1) << c.arguments;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(listed), std::string::npos) << c.arguments << "\n" << r.err;
    // The whole diagnostic, suggestion and hint included, must be a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // Other failures do not point at the names.
  const CommandResult other = zpdb("freq " + db() + " AGE --area DISTRICT=07.999");
  // A code missing from a known area is not a name error and must not point at zpdb info.
  EXPECT_EQ(other.err.find("zpdb info"), std::string::npos) << other.err;
}

// An area given alone (ENTITY=CODE) lists the elements of the level below it,
// as the help says: the districts of a province, the households of a district.
TEST_F(Commands, AreaAloneListsTheLevelBelow) {
  const CommandResult byEntity = zpdb("area " + db() + " DISTRICT 07 --json");
  ASSERT_EQ(byEntity.status, 0) << byEntity.err;
  // PROVINCE=07 alone must give exactly the elements of DISTRICT 07, with the entity and area
  // named in the JSON.
  const CommandResult alone = zpdb("area " + db() + " PROVINCE=07 --json");
  ASSERT_EQ(alone.status, 0) << alone.err;
  const auto expected = nlohmann::json::parse(byEntity.out);
  const auto j = nlohmann::json::parse(alone.out);
  EXPECT_EQ(j["entity"], "DISTRICT");
  EXPECT_EQ(j["area"], "PROVINCE=07");
  EXPECT_EQ(j["elements"], expected["elements"]);

  const CommandResult households = zpdb("area " + db() + " DISTRICT=07.002");
  ASSERT_EQ(households.status, 0) << households.err;
  // One level down from a district are its households; the text output starts with this heading.
  EXPECT_EQ(households.out.rfind("HOUSEHOLD in DISTRICT=07.002 (", 0), 0u) << households.out;
  const CommandResult none = zpdb("area " + db() + " PROVINCE=99");
  EXPECT_EQ(none.status, 1);
  // An unknown code in an area given alone fails with status 1 and names the entity and the code.
  EXPECT_NE(none.err.find("no PROVINCE with code 99"), std::string::npos) << none.err;
}

TEST_F(Commands, ExportsKeepValuesLabelsAndMissingCodes) {
  // Missing and not-applicable values are empty cells, or their codes with --codes.
  for (const bool codes : {false, true}) {
    // Both passes write the same file, so the second run replaces the first one's output.
    const std::string csv = (dir_ / "persons.csv").string();
    ASSERT_EQ(zpdb("export " + db() + " --entity PERSON --format csv -o " + quoted(csv) + " --where 'SEX = 2'" +
                   (codes ? " --codes" : ""))
                  .status,
              0);
    std::ifstream in(csv);
    std::string header, line;
    std::getline(in, header);
    // Household variables come first, then the person's own, in this order.
    EXPECT_EQ(header, "PROV,DIST,DNAME,URBAN,WT,SEX,AGE");
    std::vector<std::string> expected, got;
    for (const auto& p : persons_) {
      if (p.sex != 2) continue;
      const auto& h = households_[static_cast<std::size_t>(p.household)];
      // Codes 98 and above are left as empty cells unless --codes asks for them.
      const std::string age = p.age < 98 || codes ? std::to_string(p.age) : "";
      // DIST is the district's number within its province: its index minus the index of the
      // province's first district, plus 1, in three digits; e.g. index 6 in a province starting at
      // 5 gives 002. DNAME is left empty here, as in got.
      expected.push_back(fmt::format("{},{:03},{},{},{},2,{}", toUtf8(provinceCodes_[static_cast<std::size_t>(h.province)]),
                                     h.district + 1 - static_cast<int>(std::find(districtProvince_.begin(), districtProvince_.end(), h.province) - districtProvince_.begin()),
                                     "", h.urban, h.weight, age));
    }
    while (std::getline(in, line)) {
      // The district name is checked by the area test; drop it here.
      const std::size_t a = line.find(',', line.find(',') + 1), b = line.find(',', a + 1);
      got.push_back(line.substr(0, a + 1) + line.substr(b));
    }
    EXPECT_EQ(got, expected) << (codes ? "--codes" : "");
  }

  // The dictionary labels AGE's missing code: that label is its only one.
  ageVar_->setValueLabels(u"99 Not stated");
  exportDatabase();
  for (const bool sav : {true, false}) {
    const std::string file = (dir_ / (sav ? "p.sav" : "p.dta")).string();
    const CommandResult r = zpdb("export " + db() + " --entity PERSON --vars PROV,DIST,SEX,AGE,URBAN,WT --format " +
                                 (sav ? "sav" : "dta") + " -o " + quoted(file));
    ASSERT_EQ(r.status, 0) << r.err;
    // readBack opens the written file as SAV when sav is true, else as DTA.
    const ReadBack rb = readBack(file, sav);
    EXPECT_EQ(rb.rows, static_cast<long long>(persons_.size()));
    EXPECT_EQ(rb.names, (std::vector<std::string>{"PROV", "DIST", "SEX", "AGE", "URBAN", "WT"}));
    const auto& age = rb.numbers.at("AGE");
    for (std::size_t i = 0; i < persons_.size(); ++i) {
      const GenPerson& p = persons_[i];
      const GenHousehold& h = households_[static_cast<std::size_t>(p.household)];
      // The province code "03" is a level code: its number, labelled.
      EXPECT_EQ(rb.numbers.at("PROV")[i], std::stoi(toUtf8(provinceCodes_[static_cast<std::size_t>(h.province)]))) << i;
      EXPECT_EQ(rb.numbers.at("WT")[i], h.weight) << i;
      if (sav) {
        EXPECT_EQ(age[i], p.age);  // the stored code, declared user-missing
        EXPECT_EQ(rb.userMissing.at("AGE")[i], p.age >= 98) << i;
      } else if (p.age >= 98) {
        // DTA stores the codes as tagged missing values: 98 as .b, 99 as .a.
        EXPECT_EQ(rb.tags.at("AGE")[i], p.age == 98 ? 'b' : 'a') << i;
      } else {
        EXPECT_EQ(age[i], p.age);
      }
    }
    // The label set text attached to a variable, or an empty string if it has none.
    const auto set = [&rb](const std::string& variable) {
      return rb.labelSetOf.count(variable) != 0 ? rb.labelSets.at(rb.labelSetOf.at(variable)) : std::string();
    };
    // Province labels are keyed by the numeric level code.
    EXPECT_EQ(set("PROV"), "1=North;3=Coast;7=Highlands;");
    // District codes stay strings.
    EXPECT_EQ(rb.types.at("DIST"), READSTAT_TYPE_STRING);
    // SAV labels the codes 99 and 98; DTA also labels the tags .a and .b that stand for them.
    EXPECT_EQ(set("AGE"), sav ? "99=Not stated;98=not applicable;" : "99=Not stated;.a=Not stated;.b=not applicable;");
    // SEX has no not-applicable code: none is added.
    EXPECT_EQ(set("SEX").find("not applicable"), std::string::npos) << set("SEX");
    EXPECT_NE(set("SEX").find("1=Male;2=Female;"), std::string::npos) << set("SEX");
    if (sav) {
      // The SAV print format is two digits with no decimals.
      EXPECT_EQ(rb.formats.at("AGE"), "F2.0");
    } else {
      // The narrowest integer type that holds the valid values.
      for (const char* byte : {"PROV", "SEX", "AGE", "URBAN"}) EXPECT_EQ(rb.types.at(byte), READSTAT_TYPE_INT8) << byte;
      // No range: a 32-bit storage may hold what a Stata long cannot.
      EXPECT_EQ(rb.types.at("WT"), READSTAT_TYPE_DOUBLE);
    }
  }
}

// 8-bit texts are written as UTF-8: a column is as wide as its longest UTF-8
// value, and a quote or a comma survives a CSV export.
TEST_F(Commands, TextsKeepAccentsQuotesAndCommas) {
  // An accented name, one with a quote and a comma, and a plain one, given to persons in turn.
  const std::vector<Text> names{u"\u00c9l\u00e9onore", u"Jo\"e, Sr", u"Ann"};
  std::vector<Text> values;
  for (std::size_t i = 0; i < persons_.size(); ++i) values.push_back(names[i % names.size()]);
  // Each name takes at most 8 characters in the 8-bit text; the accented one needs 10 bytes in
  // UTF-8.
  textVariable(person_, "name.rbf", 8, values)->setName(u"NAME");
  // Every PERSON variable, the new NAME included, is set as referred before the export.
  for (TZpBaseObject* item : person_->getVariables()) static_cast<TZpVariable*>(item)->setReferred(true);
  exportDatabase();
  const std::string csv = (dir_ / "names.csv").string();
  ASSERT_EQ(zpdb("export " + db() + " --entity PERSON --vars AGE,NAME --format csv -o " + quoted(csv)).status, 0);
  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);
  for (std::size_t i = 0; i < persons_.size() && std::getline(in, line); ++i) {
    const std::string age = persons_[i].age < 98 ? std::to_string(persons_[i].age) : "";
    // The CSV has the name in UTF-8, and the field with a comma is quoted with its inner quote
    // doubled.
    const std::string name[] = {"\xc3\x89l\xc3\xa9onore", "\"Jo\"\"e, Sr\"", "Ann"};
    EXPECT_EQ(line, age + "," + name[i % 3]) << i;
  }
  for (const bool sav : {true, false}) {
    const std::string file = (dir_ / (sav ? "n.sav" : "n.dta")).string();
    const CommandResult r = zpdb("export " + db() + " --entity PERSON --vars NAME --format " + (sav ? "sav" : "dta") +
                                 " -o " + quoted(file));
    ASSERT_EQ(r.status, 0) << r.err;
    const ReadBack rb = readBack(file, sav);
    ASSERT_EQ(rb.texts.at("NAME").size(), persons_.size());
    // SAV and DTA read back the same UTF-8 texts.
    for (std::size_t i = 0; i < persons_.size(); ++i) EXPECT_EQ(rb.texts.at("NAME")[i], toUtf8(names[i % 3])) << i;
  }
}

// A text too long for a Stata file is refused, naming the variable; SPSS takes it.
TEST_F(Commands, ExportErrorsNameTheVariable) {
  // 1000 euro signs at three UTF-8 bytes each: 3000 bytes per value, the size the error names.
  textVariable(province_, "long.rbf", 1000, std::vector<Text>(provinceCodes_.size(), Text(1000, u'\u20ac')))
      ->setName(u"LONGTEXT");
  for (TZpBaseObject* item : province_->getVariables()) static_cast<TZpVariable*>(item)->setReferred(true);
  exportDatabase();
  const std::string file = (dir_ / "long.dta").string();
  const CommandResult dta = zpdb("export " + db() + " --entity PROVINCE --vars LONGTEXT --format dta -o " + quoted(file));
  EXPECT_EQ(dta.status, 1);
  EXPECT_NE(dta.err.find("PROVINCE.LONGTEXT: values of up to 3000 bytes"), std::string::npos) << dta.err;
  // A refused export leaves no output file behind.
  EXPECT_FALSE(std::filesystem::exists(file));
  const std::string sav = (dir_ / "long.sav").string();
  ASSERT_EQ(zpdb("export " + db() + " --entity PROVINCE --vars LONGTEXT --format sav -o " + quoted(sav)).status, 0);
  std::string euros;
  for (int i = 0; i < 1000; ++i) euros += "\xe2\x82\xac";
  // SPSS keeps every value whole, all 3000 bytes of it.
  EXPECT_EQ(readBack(sav, true).texts.at("LONGTEXT"), std::vector<std::string>(provinceCodes_.size(), euros));
}

// An export never replaces a file of the database it reads.
TEST_F(Commands, ExportRefusesFilesOfTheDatabase) {
  // The build report is created here so that there is one to refuse to overwrite.
  std::ofstream(dir_ / "build-report.json") << "{}";
  struct Case {
    std::string output;
    std::string message;
  };
  const std::vector<Case> cases{
      {"sex.rbf", "would overwrite a data file of the dictionary"},
      {"e4.ptr", "would overwrite a pointer file of the dictionary"},
      {"census.dic", "would overwrite the input dictionary"},
      {"build-report.json", "would overwrite the build report of the database"},
  };
  for (const Case& c : cases) {
    const fs::path target = dir_ / c.output;
    // Size and write time are taken before the export and compared after it to show the file was
    // untouched.
    const std::uintmax_t size = fs::file_size(target);
    const auto written = fs::last_write_time(target);
    const CommandResult r = zpdb("export " + db() + " --entity PERSON --format csv -o " + quoted(target.string()));
    EXPECT_EQ(r.status, 1) << c.output;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.output << ": " << r.err;
    EXPECT_EQ(fs::file_size(target), size) << c.output;
    EXPECT_EQ(fs::last_write_time(target), written) << c.output;
  }
  // With the build report removed, freq still reads the database.
  fs::remove(dir_ / "build-report.json");
  const CommandResult freq = zpdb("freq " + db() + " SEX");
  EXPECT_EQ(freq.status, 0) << freq.err;
  // Another file beside the database is the user's: written, then replaced.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(zpdb("export " + db() + " --entity PERSON --format csv -o " + quoted((dir_ / "new.csv").string())).status, 0);
}

TEST_F(Commands, DictionaryExportStillWorks) {
  const std::string out = (dir_ / "copy.dic").string();
  // With two paths and no options, export copies the dictionary to a new one.
  const CommandResult r = zpdb("export " + quoted((dir_ / "census.dic").string()) + " " + quoted(out));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace zpdb::testing
