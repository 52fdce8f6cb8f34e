#pragma once
// The load program: turns the source named by a load dictionary into a
// database (one pointer file per entity, one data file per variable, the
// export dictionary).
//
// A build has a plan, made from the dictionary before anything is written:
// which entity takes its elements from what (a code read from a source field,
// one line of a record type, every line of a flat file), and which variables
// are loaded from which field and written by which instruction code.
//
// The runner reads the source as questionnaires (the lines that share an
// identification) and writes them in hierarchy order. Sorted input is built
// in one pass. When a questionnaire arrives out of order, the runner starts
// again with a first pass that keeps, per questionnaire, its key, its position
// in the file and its first record number (the key width plus 16 bytes, and 4
// more for the sort), sorts those, and reads the questionnaires back in key
// order. Memory grows with the number of questionnaires, never with the data.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zpdb/platform/text.hpp"

namespace zpdb {

class TZpDataProvider;
class TZpEntity;
class TZpLookup;
class TZpRecord;
class TZpSourceField;
class TZpVariable;
class TZpWorkspace;

namespace build {

// Where the elements of an entity come from.
enum class ElementSource {
  Root,        // the one element of the root
  KeyCode,     // a new element whenever its code, or an ancestor's, changes
  RecordLine,  // one element per line of its record type
  EveryLine,   // one element per line of a flat (one-line-per-record) source
  JoinedLine,  // one element per line of a joined source, under the element with the same codes
};

struct PlannedVariable {
  TZpVariable* variable = nullptr;
  TZpSourceField* field = nullptr;
  // Record whose lines hold the field; null when every line does (COMMON).
  const TZpRecord* record = nullptr;
  int joined = -1;  // index in BuildPlan::joined of its source; -1: the main source
  int storeCode = 0;
  int writeCode = 0;
};

// A variable whose values come from a lookup table: after the elements are
// written, each element's compound code (the codes of its key fields from the
// top down; "0" for the root) is looked up in the table.
struct PlannedLookup {
  TZpVariable* variable = nullptr;
  TZpLookup* lookup = nullptr;
};

struct PlannedEntity {
  TZpEntity* entity = nullptr;
  int parent = -1;  // index in BuildPlan::entities, -1 for the root
  int depth = 0;
  ElementSource source = ElementSource::Root;
  TZpSourceField* codeField = nullptr;  // KeyCode
  const TZpRecord* record = nullptr;    // RecordLine
  int joined = -1;                      // JoinedLine: index in BuildPlan::joined
  std::vector<PlannedVariable> variables;
  std::vector<PlannedLookup> lookups;
  std::vector<int> children;
};

// A fixed-column source besides the main one (the one that gives the codes),
// matched to the elements by its key fields: the codes of the key levels from
// the top, as many as it has. Either each of its lines gives the variables of
// the element of its lowest key level with the same codes (a district file
// with a weight per district), or each line is an element of an entity
// directly under that level (a person file under the dwellings).
struct JoinedSource {
  TZpDataProvider* provider = nullptr;
  Text dataFile;
  std::vector<TZpSourceField*> keys;  // keys[i] holds the code of keyLevels[i]
  int entity = -1;                    // the entity its variables belong to
  bool elements = false;              // its lines are elements of `entity` (JoinedLine)
};

struct BuildPlan {
  // The main source: the one the codes come from (the only one without codes).
  TZpDataProvider* provider = nullptr;
  Text dataFile;
  bool multiRecord = false;
  // The source is read record by record through the loader registered for its
  // type (CSV, DBASE, SPSS, STATA...), not as fixed-column lines: flat, one
  // element of the lowest entity per record.
  bool loaderSource = false;
  // Entities in pre-order, the root first.
  std::vector<PlannedEntity> entities;
  // Entities with codes from source fields, top down (indexes into entities).
  std::vector<int> keyLevels;
  // The entity with one element per questionnaire (multi-record sources): the
  // one whose record type opens the questionnaire; -1 for flat sources.
  int questionnaire = -1;
  // Fields that identify a questionnaire of a multi-record source.
  std::vector<TZpSourceField*> identification;
  // The other sources, matched to the elements by their key fields.
  std::vector<JoinedSource> joined;

  // The plan as a text a user can check (`zpdb build --plan`).
  Text describe() const;
};

// The record type whose line opens a questionnaire of a multi-record source:
// the first top-level record type that occurs once, else the first one; null
// without record types.
const TZpRecord* questionnaireRecord(const TZpDataProvider& provider);

// The plan of a workspace whose variables are bound to their sources. False
// with one problem per line in `problems` when the dictionary cannot be built.
bool makeBuildPlan(TZpWorkspace& workspace, BuildPlan& plan, std::vector<Text>& problems);

// Why `dataFile`, described as text (fixed-column or delimited), cannot be
// read as such (an SQLite file: CSPro data in its SQLite container, whose
// bytes would be read as records of unknown type), with what to do; empty
// when nothing says so. A file that cannot be opened is left to the pass that
// reads it.
Text textSourceProblem(const Text& dataFile);

// Appends to `key` the code a source gives for a key field of `width`, as the
// build orders and keeps it: right-aligned in the width, leading blanks made
// zeros. False (with `?` in its place) for an empty, too wide or invalid code.
bool appendKeyCode(const Text& text, int width, std::string& key);

// One bad input found while building.
struct BuildIssue {
  long long record = 0;       // record (line) number, from 1
  long long otherRecord = 0;  // the first record of the same key, for duplicates
  Text reason;
  Text source;  // the data file the records are in, when not the main source
};

struct EntityCount {
  Text name;
  long long elements = 0;
};

struct VariableCount {
  Text entity;
  Text name;
  Text format;
  int width = 0;
  long long valid = 0;
  long long missing = 0;
  long long notApplicable = 0;
  // Of the missing values: those whose field held a value that is not a
  // number, or a number outside the range (other than the missing code).
  long long invalid = 0;
  // Characters of valid texts its storage cannot hold (8-bit text beyond
  // Windows-1252), each stored as '?'.
  long long replacedCharacters = 0;
};

// A lookup variable as built: its elements, and the codes the table has no
// entry for (stored as missing).
struct LookupCount {
  Text entity;
  Text variable;
  Text lookup;
  long long elements = 0;
  long long unmatched = 0;
  std::vector<Text> unmatchedCodes;  // the first kMaxListedCodes of them
};

// Codes without an entry kept in a LookupCount; the rest are only counted.
inline constexpr std::size_t kMaxListedCodes = 10;

struct BuildReport {
  bool ok = false;
  bool cancelled = false;
  Text error;  // why the build stopped (empty when ok)
  // Records read: lines of a fixed-column source (blank ones included), or
  // records of a loader (bad ones included). An ok build has placed each one
  // in the database, or counted it as blank or skipped.
  long long records = 0;
  long long placedRecords = 0;
  long long blankRecords = 0;    // lines of nothing but blanks or NUL bytes, passed over
  long long skippedRecords = 0;  // records left out by skipBad
  long long questionnaires = 0;
  long long skipped = 0;  // questionnaires left out by skipBad
  bool sorted = true;     // the source was in hierarchy order
  std::vector<BuildIssue> issues;
  long long issueCount = 0;  // issues found (issues keeps at most kMaxListedIssues)
  std::vector<EntityCount> entities;
  std::vector<VariableCount> variables;
  std::vector<LookupCount> lookups;
  double seconds = 0.0;
  Text settingsFile;  // the settings stored with the database (its name in the folder); empty when none
};

// Issues kept in a report; the rest are only counted.
inline constexpr std::size_t kMaxListedIssues = 100;

struct BuildOptions {
  // Leave bad questionnaires out (and count them) instead of failing; store
  // the codes a lookup table has no entry for as missing (and count them)
  // instead of failing.
  bool skipBad = false;
  // Keep both questionnaires of a duplicated key instead of failing.
  bool keepDuplicates = false;
  // Load every value of a fixed-column source through the loader contract
  // (loadInputData on a loader field, then the variable's store operation)
  // instead of cutting and converting it in place. Slower; the fast build
  // must give the same files byte for byte. Sources read through their loader
  // are always loaded this way.
  bool reference = false;
  // Called at the start of each pass over the source and now and then
  // during it: how far the pass is (done of total: bytes of the file, records
  // of a loader, or questionnaires when an unsorted source is written in key
  // order) and the records it has read so far.
  std::function<void(std::int64_t done, std::int64_t total, long long records)> progress;
  // Threads: 1 builds on one; 2 adds a thread that loads and writes about two
  // thirds of each entity's variables (the files are the same byte for byte);
  // 0 chooses two on a machine with two cores or more when the source holds
  // 4 MB or more (sources read through a loader and the reference build use one).
  int threads = 0;
  // Set from another context (a Ctrl-C handler) to stop the build.
  const std::atomic<bool>* cancel = nullptr;
  // The office's settings, stored with the database as kStoredSettingsName
  // (the text of a settings file); empty: none stored. Queries take the
  // database's protection settings from there.
  std::string settings;
};

// Runs the plan: every entity and variable file of the workspace is written
// where the workspace names it. The report says what was built or why not.
BuildReport runBuild(const BuildPlan& plan, const BuildOptions& options);

// The whole build of a load dictionary into `databaseDir`: read and bind the
// dictionary, plan, run into a new folder beside `databaseDir`, write the
// export dictionary and build-report.json there, and only then put the folder
// in place of `databaseDir`. A failed or cancelled build leaves any earlier
// database untouched and no half-written folder.
BuildReport buildDatabase(const Text& dictionaryFile, const Text& databaseDir, const BuildOptions& options);

// The report as JSON (build-report.json).
std::string reportJson(const BuildReport& report, const Text& dictionaryFile);

// Name of the export dictionary inside a database folder.
inline constexpr char16_t kExportDictionaryName[] = u"database.zpx";
inline constexpr char16_t kReportName[] = u"build-report.json";
// The settings a database was built with, beside its export dictionary; the
// report names it (key "settings") when the build stored it.
inline constexpr char16_t kStoredSettingsName[] = u"settings.xml";

}  // namespace build
}  // namespace zpdb
