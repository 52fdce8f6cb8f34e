#pragma once
// A seeded census for build tests and benchmarks: provinces, districts,
// dwellings (one questionnaire each, holding one household) and persons, with
// value labels, a missing code (age 999) and blanks (rooms). It writes the
// data in two shapes (multi-record: a dwelling line then its person lines;
// flat: one line per person), their layout files and load dictionaries, and
// knows the counts any correct build must give.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace zpdb::testing {

struct CensusCounts {
  long long provinces = 0;
  long long districts = 0;
  long long dwellings = 0;
  long long persons = 0;
  long long ageMissing = 0;   // persons with age 999
  long long roomsBlank = 0;   // dwellings with blank rooms
  // Weights written plainly (not in an unusual form): those above 3000.00,
  // and the sum of the others in hundredths.
  long long weightsAbove = 0;
  long long weightHundredths = 0;
  std::map<int, long long> sex;
  std::vector<int> personsPerDwelling;  // in hierarchy order
};

struct CensusOptions {
  unsigned seed = 1;
  int provinces = 3;
  int districtsPerProvince = 4;
  int dwellingsPerDistrict = 5;
  int maxPersons = 6;
  bool shuffle = false;  // questionnaires in random order
  // The flat file's person lines in random order one by one (the lines of a
  // dwelling apart), each dwelling's persons still in their order.
  bool shufflePersons = false;
  // A quarter of the ages and rooms written in unusual forms (signs,
  // decimals, letters, blanks around the digits, out of range); ageMissing
  // and roomsBlank then no longer count them. Also a quarter of the names:
  // texts that read as numbers, blanks, 8-bit letters in UTF-8 and in
  // Windows-1252, characters beyond them.
  bool oddValues = false;
  // Person lines hold the name before sex and age (where a UTF-8 name shifts the bytes of the fields after it).
  bool nameFirst = false;
  // Person lines end with a weight (REAL, six columns, two implied
  // decimals); with oddValues a quarter of them in unusual forms.
  bool weights = false;
};

class CensusGenerator {
 public:
  explicit CensusGenerator(CensusOptions options) : options_(options) {}

  // Writes census_m.txt, census_m.ddf, census_m.dic, census_f.txt,
  // census_f.ddf and census_f.dic into `dir`.
  CensusCounts write(const std::filesystem::path& dir) {
    std::mt19937 rng(options_.seed);
    std::mt19937 odd(options_.seed + 2);  // apart, so the other values stay as they are
    std::mt19937 weights(options_.seed + 3);
    CensusCounts counts;
    std::vector<std::string> multi;  // one questionnaire (several lines) per entry
    std::vector<std::string> flat;   // the person lines of one dwelling per entry
    counts.provinces = options_.provinces;
    for (int p = 1; p <= options_.provinces; ++p) {
      for (int d = 1; d <= options_.districtsPerProvince; ++d) {
        ++counts.districts;
        for (int w = 1; w <= options_.dwellingsPerDistrict; ++w) {
          ++counts.dwellings;
          const std::string id = num(p, 2) + num(d, 3) + num(w, 4);
          const bool blankRooms = rng() % 7 == 0;
          counts.roomsBlank += blankRooms ? 1 : 0;
          std::string rooms = blankRooms ? "  " : num(static_cast<int>(1 + rng() % 9), 2);
          if (options_.oddValues && odd() % 4 == 0) rooms = kOddRooms[odd() % kOddRooms.size()];
          std::string q = "1" + id + rooms + "\n";
          std::string f;
          const int persons = 1 + static_cast<int>(rng() % static_cast<unsigned>(options_.maxPersons));
          counts.personsPerDwelling.push_back(persons);
          for (int k = 1; k <= persons; ++k) {
            ++counts.persons;
            const int sex = 1 + static_cast<int>(rng() % 2);
            ++counts.sex[sex];
            const bool unknownAge = rng() % 11 == 0;
            counts.ageMissing += unknownAge ? 1 : 0;
            std::string age = unknownAge ? "999" : num(static_cast<int>(rng() % 100), 3);
            if (options_.oddValues && odd() % 4 == 0) age = kOddAges[odd() % kOddAges.size()];
            std::string name = pad(kNames[rng() % kNames.size()], 10);
            if (options_.oddValues && odd() % 4 == 0) name = kOddNames[odd() % kOddNames.size()];
            std::string fields = options_.nameFirst ? name + std::to_string(sex) + age : std::to_string(sex) + age + name;
            if (options_.weights) {
              const int hundredths = static_cast<int>(weights() % 400000);
              if (options_.oddValues && weights() % 4 == 0) {
                fields += kOddWeights[weights() % kOddWeights.size()];
              } else {
                fields += num(hundredths, 6);
                if (hundredths > 300000)
                  ++counts.weightsAbove;
                else
                  counts.weightHundredths += hundredths;
              }
            }
            q += "2" + id + fields + "\n";
            f += id + rooms + fields + "\n";
          }
          multi.push_back(q);
          flat.push_back(f);
        }
      }
    }
    if (options_.shuffle) {
      std::mt19937 order(options_.seed + 1);
      std::vector<std::size_t> idx(multi.size());
      for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
      std::shuffle(idx.begin(), idx.end(), order);
      std::vector<std::string> m, f;
      for (std::size_t i : idx) {
        m.push_back(multi[i]);
        f.push_back(flat[i]);
      }
      multi.swap(m);
      flat.swap(f);
    }
    if (options_.shufflePersons) flat = interleaved(flat, options_.seed + 4);
    writeAll(dir / "census_m.txt", multi);
    writeAll(dir / "census_f.txt", flat);
    writeText(dir / "census_m.ddf", layout(true));
    writeText(dir / "census_f.ddf", layout(false));
    writeText(dir / "census_m.dic", dictionary(true));
    writeText(dir / "census_f.dic", dictionary(false));
    return counts;
  }

 private:
  // Three characters each (the last one's accented letter is two bytes).
  static inline const std::vector<std::string> kOddAges = {"  7", "7  ", " 7 ", "-0 ", "-5 ", "+5 ", "1.5", "12a",
                                                           "1e2", "130", "-99", "000", "   ", "99 ", "9 9", "\xC3\xA9" "7 "};
  // Two characters each, ASCII: a byte above 0x7F here would shift the
  // columns after it on a line whose name is in another encoding.
  static inline const std::vector<std::string> kOddRooms = {" 7", "7 ", "-1", "+1", "1.", "a1", "99", "00",
                                                            "0 ", " 0", "-0", "20", "21", ".5", "1e"};
  // Six characters each. Valid weights run from 0 to 3000.00; 999999 is missing.
  static inline const std::vector<std::string> kOddWeights = {
      "  1250", "12.5  ", "-00100", "+1.5  ", "1e3   ", "abc   ", "      ", "999999", "400000", "000000",
      ".5    ", "1 5   ", "\xC3\xA9" "1    ", "nan   ", "-inf  ", "3000.0", "3000.1", "1.e1  ", "0x10  "};
  // Ten bytes each, or ten characters of UTF-8.
  static inline const std::vector<std::string> kOddNames = {
      "   7      ", "-5        ", "+5        ", "1.5       ", "nan       ", "Inf       ", "NaN x     ",
      "infinity  ", ".5        ", "1234567890", "          ", "x         ", "  x  y    ", "\xC3\xA9t\xC3\xA9       ",
      "\xE2\x82\xAC uro     ", "\xE9t\xE9       ", "Z\xC3\xBCrich\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"};
  static inline const std::vector<std::string> kNames = {"Ana", "Joel", "Mar\xC3\xAD" "a", "Li", "Sam", "Noa", "Ren\xC3\xA9"};

  static std::string num(int value, int width) {
    std::string s = std::to_string(value);
    return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(s.size()))), '0') + s;
  }
  // Pads to `width` characters (UTF-8 characters count once).
  static std::string pad(const std::string& s, int width) {
    int chars = 0;
    for (char c : s) chars += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
    return s + std::string(static_cast<std::size_t>(width - chars), ' ');
  }
  // The lines of all parts, taken from a part chosen at random each time.
  static std::vector<std::string> interleaved(const std::vector<std::string>& parts, unsigned seed) {
    std::vector<std::size_t> turns;  // a part's index once per line of it
    for (std::size_t i = 0; i < parts.size(); ++i)
      turns.insert(turns.end(), static_cast<std::size_t>(std::count(parts[i].begin(), parts[i].end(), '\n')), i);
    std::mt19937 order(seed);
    std::shuffle(turns.begin(), turns.end(), order);
    std::vector<std::size_t> at(parts.size(), 0);  // the next line's start in each part
    std::vector<std::string> lines;
    for (const std::size_t i : turns) {
      const std::size_t end = parts[i].find('\n', at[i]) + 1;
      lines.push_back(parts[i].substr(at[i], end - at[i]));
      at[i] = end;
    }
    return lines;
  }
  static void writeAll(const std::filesystem::path& file, const std::vector<std::string>& parts) {
    std::ofstream out(file, std::ios::binary);
    for (const std::string& p : parts) out << p;
  }
  static void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }

  // Fields: identification on every line, rooms on dwelling lines, the person fields on person lines.
  std::string layout(bool multiRecord) const {
    const int shift = multiRecord ? 1 : 0;  // the record type takes column 1
    auto field = [&](int n, const std::string& record, const std::string& name, int start, int size,
                     const std::string& extra) {
      return "[Field" + std::to_string(n) + "]\r\nDataSetId=CENSUS\r\nDataSetType=" +
             std::string(multiRecord ? "ASCIIM" : "ASCII1") + "\r\n" +
             (multiRecord ? "Record=" + record + "\r\n" : std::string()) + "Name=" + name + "\r\nStart=" +
             std::to_string(start) + "\r\nSize=" + std::to_string(size) + "\r\n" + extra;
    };
    const int person = multiRecord ? 11 : 12;  // first person column
    std::string s = "[General]\r\nDataSetType=" + std::string(multiRecord ? "ASCIIM" : "ASCII1") +
                    "\r\nFields=" + (options_.weights ? "8" : "7") + "\r\nRecords=" + (multiRecord ? "2" : "0") +
                    "\r\n";
    if (multiRecord) s += "RecTypeStart=1\r\nRecTypeSize=1\r\n";
    s += field(1, "COMMON", "PROV", 1 + shift, 2, "Type=NUMERIC\r\nValueLabels=2\r\nVL1=1 North\r\nVL2=2 South\r\n");
    s += field(2, "COMMON", "DIST", 3 + shift, 3, "Type=NUMERIC\r\n");
    s += field(3, "COMMON", "DWNUM", 6 + shift, 4, "Type=NUMERIC\r\n");
    s += field(4, "DWELLING", "ROOMS", multiRecord ? 11 : 10, 2, "Type=NUMERIC\r\nRangeMin=1\r\nRangeMax=20\r\n");
    const int sex = options_.nameFirst ? person + 10 : person;
    const int name = options_.nameFirst ? person : person + 4;
    s += field(5, "PERSON", "SEX", sex, 1, "Type=NUMERIC\r\nValueLabels=2\r\nVL1=1 Male\r\nVL2=2 Female\r\n");
    s += field(6, "PERSON", "AGE", sex + 1, 3, "Type=NUMERIC\r\nMissing=999\r\n");
    s += field(7, "PERSON", "NAME", name, 10, "");
    if (options_.weights)
      s += field(8, "PERSON", "WEIGHT", person + 14, 6, "Type=NUMERIC\r\nDecimals=2\r\nMissing=999999\r\n");
    if (multiRecord)
      s += "[Record1]\r\nName=DWELLING\r\nLabel=Dwelling\r\nValue=1\r\nMaxNumber=1\r\nMinNumber=1\r\n"
           "FieldKeys=3\r\nFieldKey0=PROV\r\nFieldKey1=DIST\r\nFieldKey2=DWNUM\r\n"
           "[Record2]\r\nName=PERSON\r\nLabel=Person\r\nValue=2\r\nMaxNumber=30\r\nMinNumber=1\r\n"
           "ParentRecord=DWELLING\r\n";
    return s;
  }

  std::string dictionary(bool multiRecord) const {
    const std::string type = multiRecord ? "ASCIIM" : "ASCII1";
    const std::string stem = multiRecord ? "census_m" : "census_f";
    int n = 0;
    auto variable = [&](const std::string& entity, const std::string& name, const std::string& varType,
                        const std::string& record, int size, const std::string& extra) {
      return "[Variable" + std::to_string(++n) + "]\r\nEntName=" + entity + "\r\nName=" + name + "\r\nLabel=" + name +
             "\r\nType=" + varType + "\r\n" + extra + "DataSetType=" + type + "\r\nField=" + name +
             "\r\nFileName=CENSUS\r\n" + (multiRecord ? "RecType=" + record + "\r\n" : std::string()) +
             "Start=1\r\nFieldSize=" + std::to_string(size) + "\r\n";
    };
    std::string s = "[General]\r\nEntities=5\r\nDatasets=1\r\nVersion=7.0.0.0\r\nName=CENSUS\r\nLabel=Census\r\n"
                    "[DataSet1]\r\nFileName=" + stem + ".ddf\r\nDataSetId=CENSUS\r\nDataFileName=" + stem + ".txt\r\n";
    s += "[Entity1]\r\nName=COUNTRY\r\nChild=PROVINCE\r\nSelectable=0\r\n";
    s += "[Entity2]\r\nName=PROVINCE\r\nParent=COUNTRY\r\nChild=DISTRICT\r\nSelectable=1\r\nRefCode=PROV\r\n";
    s += variable("PROVINCE", "PROV", "STRING", "COMMON", 2, "");
    s += "[Entity3]\r\nName=DISTRICT\r\nParent=PROVINCE\r\nChild=DWELLING\r\nSelectable=1\r\nRefCode=DIST\r\n";
    s += variable("DISTRICT", "DIST", "STRING", "COMMON", 3, "");
    s += "[Entity4]\r\nName=DWELLING\r\nParent=DISTRICT\r\nChild=PERSON\r\nSelectable=1\r\nRefCode=DWNUM\r\n";
    s += variable("DWELLING", "DWNUM", "STRING", "COMMON", 4, "");
    s += variable("DWELLING", "ROOMS", "INTEGER", "DWELLING", 2, "RangeMin=1\r\nRangeMax=20\r\nMissing=99\r\n");
    s += "[Entity5]\r\nName=PERSON\r\nParent=DWELLING\r\nSelectable=0\r\n";
    s += variable("PERSON", "SEX", "INTEGER", "PERSON", 1, "RangeMin=1\r\nRangeMax=2\r\nMissing=9\r\n");
    s += variable("PERSON", "AGE", "INTEGER", "PERSON", 3, "RangeMin=0\r\nRangeMax=120\r\nMissing=999\r\n");
    s += variable("PERSON", "NAME", "STRING", "PERSON", 10, "");
    if (options_.weights)
      s += variable("PERSON", "WEIGHT", "REAL", "PERSON", 6, "Decimals=2\r\nRangeMin=0\r\nRangeMax=3000\r\nMissing=9999.99\r\n");
    return s;
  }

  CensusOptions options_;
};

}  // namespace zpdb::testing
