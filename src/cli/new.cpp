// zpdb new SOURCE [--layout DDF | --dictionary DCF] [--type TYPE]
// [--levels FIELD[:ENTITY],...] [--leaf ENTITY] [--move-up] [--name NAME] -o DICT:
// proposes a load dictionary for a source: a fixed-column one described by a
// layout or CSPro dictionary, or one read through its loader (CSV, DBASE,
// SPSS, STATA). Coded entities from the key fields named by --levels (top
// down), then one entity per record type (multi-record sources) or one entity
// for the lines or records (flat sources), every other field a variable.
#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"
#include "cli/source_open.hpp"
#include "zpdb/build/build.hpp"
#include "zpdb/convert/conversions.hpp"
#include "zpdb/convert/cspro_dictionary.hpp"
#include "zpdb/convert/cspro_value_sets.hpp"
#include "zpdb/core/range.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/value_label.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/narrow_text.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/layout_reader.hpp"
#include "zpdb/source/record.hpp"

namespace zpdb::cli {
namespace {

namespace fs = std::filesystem;

struct NewArgs {
  std::string source;
  std::string layout;
  std::string dictionary;
  std::string levels;
  std::string leaf = "RECORD";
  std::string name = "CENSUS";
  std::string type;
  bool moveUp = false;
  std::string output;
};

struct Level {
  std::string field;
  std::string entity;
};

std::vector<Level> parseLevels(const std::string& text) {
  std::vector<Level> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(',', pos);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(pos, end - pos);
    const std::size_t colon = item.find(':');
    if (!item.empty())
      out.push_back({item.substr(0, colon), colon == std::string::npos ? item : item.substr(colon + 1)});
    pos = end + 1;
  }
  return out;
}

TZpEntity* addEntity(TZpWorkspace& ws, TZpEntity* parent, const Text& name, const Text& label) {
  auto e = ws.newEntity();
  e->setName(name);
  e->setLabel(label);
  return parent->addChild(std::move(e));
}

// A level code is kept as the build writes it: right-aligned in the field's
// width, leading blanks made zeros ("01" for 1). The value labels of a numeric
// field get their codes in that form, so that they still name the codes.
void padLabelCodes(TZpVariable& code, int width) {
  const TZpList* labels = code.getValueLabels();
  if (labels == nullptr) return;
  auto padded = std::make_unique<TZpList>(true);
  for (int i = 0; i < labels->Count(); ++i) {
    const auto* vl = static_cast<const TZpValueLabel*>(labels->Items(i));
    Text c = Trim(vl->code);
    long long n = 0;
    if (TryToInteger(c, n) && n >= 0 && c.size() < static_cast<std::size_t>(std::max(0, width)))
      c = Text(static_cast<std::size_t>(width) - c.size(), u'0') + c;
    padded->Add(std::make_unique<TZpValueLabel>(c, vl->label));
  }
  code.setValueLabels(std::move(padded));
}

// Imports `field` as a variable of `entity`; false (with a message) when the
// import fails. A field name that is no identifier, or that another variable
// of the entity has, is repaired (first-name first_name, 2010pop _2010pop,
// then a number for a clash); the variable still reads the field by its
// name, and takes it as its label when the source gives none.
TZpVariable* addVariable(TZpWorkspace& ws, TZpEntity* entity, TZpDataProvider* provider, TZpSourceField* field) {
  std::unique_ptr<TZpVariable> v = ws.newVariable(entity);
  if (!v->import(provider, field)) {
    const Text why = v->getLastError().empty() ? Text(u"cannot be read as a variable") : v->getLastError();
    std::cerr << "zpdb new: field " << toUtf8(field->name) << ": " << toUtf8(why) << "\n";
    return nullptr;
  }
  const Text name = entity->getValidVariableName(field->name);
  if (name != field->name) {
    v->setName(name);
    if (Trim(v->getLabel()).empty()) v->setLabel(field->name);
  }
  return entity->addVariable(std::move(v));
}

// An entity name from a name the user or the source gives, repaired as a
// variable name is (no entity holds variables yet to clash with).
Text entityName(TZpWorkspace& ws, const Text& name) {
  auto probe = ws.newEntity();
  return probe->getValidVariableName(name);
}

// Occurrences of the record types as the CSPro dictionary gives them
// (MaxRecords, Required; the JSON form's "occurrences" read as those keys),
// which its layout file does not carry. False when the dictionary cannot be read.
bool takeRecordOccurrences(const std::string& dcf, TZpDataProvider& provider) {
  const cspro::LoadedDictionary dictionary = cspro::loadDictionaryFile(fs::path(dcf));
  if (dictionary.status != cspro::LoadStatus::Ok) return false;
  bool inRecord = false;
  TZpRecord* record = nullptr;
  for (const Text& line : dictionary.lines) {
    Text section;
    if (cspro::isSectionHeader(line, section)) {
      inRecord = SameText(section, u"Record");
      record = nullptr;
      continue;
    }
    cspro::KeyValue kv;
    if (!inRecord || !cspro::splitKeyValue(line, kv)) continue;
    if (SameText(kv.key, u"Name") && record == nullptr) {
      // A record occurs once and is required unless it says otherwise.
      if ((record = provider.getRecord(kv.value)) != nullptr) record->maxNumber = record->minNumber = 1;
    }
    if (record == nullptr) continue;
    long long number = 0;
    if (SameText(kv.key, u"MaxRecords") && TryToInteger(kv.value, number)) record->maxNumber = static_cast<int>(number);
    if (SameText(kv.key, u"Required")) record->minNumber = SameText(kv.value, u"Yes") ? 1 : 0;
  }
  return true;
}

// Writes the occurrences into the layout file, after each record's Name line
// (the file replaced whole, through the atomic writer).
bool writeRecordOccurrences(const fs::path& ddf, const TZpDataProvider& provider, Text& error) {
  std::string text;
  if (!readWholeFile(ddf, text, &error)) return false;
  std::string out;
  bool inRecord = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') inRecord = line.rfind("[Record", 0) == 0;
    out += line + "\r\n";
    if (inRecord && line.rfind("Name=", 0) == 0)
      if (const TZpRecord* r = provider.getRecord(fromUtf8(line.substr(5))))
        out += "MaxNumber=" + std::to_string(r->maxNumber) + "\r\nMinNumber=" + std::to_string(r->minNumber) + "\r\n";
  }
  return writeFileAtomically(ddf, out, &error);
}

bool isCommon(const TZpSourceField& f) { return f.record.empty() || UpperCase(f.record) == u"COMMON"; }

// "; the identification fields are A, B" or "; did you mean A?": what a
// --levels field may be instead (`common`: only identification fields).
std::string nearestFields(const TZpDataProvider& provider, const Text& name, bool common) {
  std::vector<Text> names;
  const TZpList* all = provider.getFields();
  for (int i = 0; all != nullptr && i < all->Count(); ++i) {
    const auto* f = static_cast<const TZpSourceField*>(all->Items(i));
    if (!common || isCommon(*f)) names.push_back(f->name);
  }
  const std::vector<Text> near = common ? names : NearestNames(name, names);
  std::string out;
  for (std::size_t i = 0; i < near.size(); ++i)
    out += (i == 0 ? common ? "; the identification fields are " : "; did you mean " : ", ") + toUtf8(near[i]);
  return out + (!common && !near.empty() ? "?" : "");
}

// Widest whole-number field whose width gives its range (10^9 - 1 still packs).
constexpr int kMaxRangedWidth = 9;

bool numberOf(const Text& text, double& x) { return TryToDouble(TextView(Trim(text)), x); }

}  // namespace

// Proposes the valid range and the absent-value codes of a whole-number field
// the source leaves open (fixed-column sources; other sources keep the range
// their loader gives), so that the build and every later reader classify a
// value alike and the variable packs narrowly: the range the source gives,
// else 0 to the largest number the field's width holds. A missing or
// not-applicable code at the top of that range moves its top down (a 3-wide
// field with missing 999 is valid 0-998); a not-applicable code is added
// above the range and the missing code when the one the import would choose
// falls on the missing code.
void proposeRange(TZpSourceField& f, bool fixedColumns) {
  if (f.isString() || f.decimals != 0) return;
  double lo = 0, hi = 0;
  if (!(numberOf(f.rangeMin, lo) && numberOf(f.rangeMax, hi))) {
    // Only a fixed-column field's width bounds its numbers.
    if (!fixedColumns || f.size < 1 || f.size > kMaxRangedWidth) return;
    lo = 0;
    hi = std::pow(10.0, f.size) - 1;
    double code = 0;
    for (bool moved = true; moved && hi > lo;) {
      moved = false;
      for (const Text* t : {&f.missing, &f.notApplicable})
        if (numberOf(*t, code) && code == hi) {
          hi -= 1;
          moved = true;
        }
    }
    f.rangeMin = ToString(lo);
    f.rangeMax = ToString(hi);
  }
  double missing = 0;
  if (f.notApplicable.empty() && numberOf(f.missing, missing)) {
    double chosen = 0;
    if (numberOf(GetPossibleValue(f.rangeMin, f.rangeMax, Text(), Text()), chosen) && chosen == missing)
      f.notApplicable = ToString(std::max(hi, missing) + 1);
  }
}

namespace {

// What a scan of the source shows of one field's values (absent ones left out).
struct FieldScan {
  bool numbers = false;  // some value read as a number
  double lo = 0;
  double hi = 0;
  int decimals = 0;          // most decimals a number needs (its shortest form)
  std::size_t utf8Bytes = 0;  // longest text, in UTF-8 bytes
  bool beyondAnsi = false;    // some character Windows-1252 cannot hold
};

// Decimals beyond this are noise of binary fractions, not data.
constexpr int kMostScannedDecimals = 9;

// Decimals of the shortest text of a number ("0.25" 2, "3" 0, "1e-05" 5).
int decimalsOf(double x) {
  if (x == std::floor(x)) return 0;
  const std::string t = toUtf8(ToString(x));
  const std::size_t e = t.find_first_of("eE");
  const std::size_t point = t.find('.');
  int digits = point == std::string::npos ? 0 : static_cast<int>((e == std::string::npos ? t.size() : e) - point - 1);
  if (e != std::string::npos) digits -= std::atoi(t.c_str() + e + 1);
  return std::clamp(digits, 1, kMostScannedDecimals);
}

void scanValue(TGenericField& g, FieldScan& scan) {
  if (g.isBlank() || g.isMissing() || g.isNotApplicable()) return;
  if (g.type == gftString) {
    const Text text = TrimRight(g.getAsString());
    std::string ansi;
    scan.utf8Bytes = std::max(scan.utf8Bytes, toUtf8(text).size());
    scan.beyondAnsi = scan.beyondAnsi || !QorUniToString(text, ansi);
    return;
  }
  const double x = g.getAsFloat();
  if (x == TGenericField::kAbsentValue || !std::isfinite(x)) return;
  scan.lo = scan.numbers ? std::min(scan.lo, x) : x;
  scan.hi = scan.numbers ? std::max(scan.hi, x) : x;
  scan.numbers = true;
  if (scan.decimals < kMostScannedDecimals) scan.decimals = std::max(scan.decimals, decimalsOf(x));
}

// The source of `args` opened through its loader for a pass over its records
// (null, with `status` and `message`, when it cannot be opened).
TDataImport* openScanLoader(const NewArgs& args, std::unique_ptr<TSourceLoader>& own, int& status,
                            std::string& message) {
  SourceRequest request;
  request.file = fs::absolute(args.source).string();
  request.type = args.type;
  if (!args.layout.empty()) request.layout = fs::absolute(args.layout).string();
  return openSourceLoader(request, own, status, message);
}

// One pass over the source through its loader: the values of every field of
// the provider. False (after the message) when the source cannot be read.
bool scanSource(const NewArgs& args, const TZpDataProvider& provider, std::map<const TZpSourceField*, FieldScan>& out) {
  std::unique_ptr<TSourceLoader> own;
  std::string message;
  int status = kExitOk;
  TDataImport* loader = openScanLoader(args, own, status, message);
  if (loader == nullptr) {
    std::cerr << "zpdb new: " << message << "\n";
    return false;
  }
  // A bad record is the build's to report: the scan reads past it.
  auto* source = dynamic_cast<TSourceLoader*>(loader);
  if (source != nullptr) {
    source->setStopOnBadRecord(false);
    source->OnError = [](const Text&) {};
  }
  std::vector<std::pair<TGenericField*, FieldScan*>> fields;
  const TZpList* all = provider.getFields();
  for (int i = 0; all != nullptr && i < all->Count(); ++i) {
    const auto* f = static_cast<const TZpSourceField*>(all->Items(i));
    if (TGenericField* g = loader->fieldByName(f->name)) fields.emplace_back(g, &out[f]);
  }
  for (loader->moveFirst(); !loader->isEof(); loader->moveNext())
    for (auto& [g, scan] : fields) scanValue(*g, *scan);
  const std::string failure = loaderFailure(*loader, args.source, "");
  loader->closeSource();
  if (source != nullptr && !source->lastError().empty()) {
    std::cerr << "zpdb new: " << failure << "\n";
    return false;
  }
  return true;
}

// What the scan asks of a field's proposal, so that no value is lost: a
// range that holds every number (the one the source gives, or the width of a
// fixed-column field, widened where the data go beyond it); and for a real
// field of a loader (numbers read as such, not as columns of text) the
// decimals its values need, at least 1, so that it is stored as reals: with
// none announced it would be packed as whole numbers, which its fractions
// are not and the binary loaders' values cannot be packed from.
// `declared`: the source gave the range (kept as it is).
void proposeFromScan(TZpSourceField& f, const FieldScan& scan, bool fixedColumns, bool declared) {
  if (f.isString()) return;
  if (!fixedColumns && f.getFieldTypeIndex() == vtReal) f.decimals = std::max({f.decimals, scan.decimals, 1});
  if (declared || !scan.numbers) return;
  double lo = 0, hi = 0;
  if (!(numberOf(f.rangeMin, lo) && numberOf(f.rangeMax, hi))) lo = hi = 0;
  if (scan.lo >= lo && scan.hi <= hi) return;
  f.rangeMin = ToString(std::min(lo, std::floor(scan.lo)));
  f.rangeMax = ToString(std::max(hi, std::ceil(scan.hi)));
  // Absent-value codes inside the new range would take the values they equal.
  for (Text* code : {&f.missing, &f.notApplicable}) {
    double c = 0;
    if (numberOf(*code, c) && c >= scan.lo && c <= scan.hi) code->clear();
  }
}

// Widest stored text a definition accepts, in bytes.
constexpr int kWidestStoredText = 511;

// Text that Windows-1252 cannot hold is stored as UTF-8, as wide as its
// longest value in bytes (a character may take up to 4) or its source's
// width, whichever is more, within what a definition accepts.
void proposeTextKind(TZpVariable& v, const FieldScan& scan) {
  if (!v.isStringVariable() || !scan.beyondAnsi) return;
  v.setTextKind(tkUtf8);
  v.setStorageWidth(std::min(std::max(static_cast<int>(scan.utf8Bytes), v.getExternSize()), kWidestStoredText));
}

// The provider of a fixed-column source, from its layout or its CSPro
// dictionary (converted to a layout kept beside the new dictionary); null
// with `status` set otherwise.
std::unique_ptr<TZpDataProvider> fixedColumnProvider(NewArgs& args, const fs::path& out, int& status) {
  status = kExitError;
  if (!args.dictionary.empty()) {
    fs::path ddf = out;
    ddf.replace_extension(".ddf");
    Text error;
    const std::int32_t code = Conversion_CSPRO_2_DDF(fromUtf8(args.dictionary), fromUtf8(ddf.string()), nullptr, &error);
    if (code != ConversionResult::ConvertedMultiRecord && code != ConversionResult::ConvertedSingleRecord) {
      std::cerr << "zpdb new: " << args.dictionary << ": " << toUtf8(ConversionResultText(code)) << " "
                << toUtf8(error) << "\n";
      return nullptr;
    }
    args.layout = ddf.string();
  }
  Text error;
  std::unique_ptr<TZpDataProvider> owned = readLayoutProvider(fromUtf8(fs::absolute(args.layout).string()), error);
  if (!owned) {
    std::cerr << "zpdb new: " << args.layout << ": " << toUtf8(error) << "\n";
    return nullptr;
  }
  if (!args.type.empty()) {
    if (!SameText(fromUtf8(args.type), u"ASCIIM") && !SameText(fromUtf8(args.type), u"ASCII1")) {
      std::cerr << "zpdb new: --type " << args.type << " does not read a layout; give ASCIIM or ASCII1, or no layout\n";
      status = kExitUsage;
      return nullptr;
    }
    owned->setDataProviderType(UpperCase(fromUtf8(args.type)));
  }
  owned->setDataFileName(fromUtf8(fs::absolute(args.source).string()));
  if (owned->getDataProviderId().empty()) owned->setDataProviderId(u"SOURCE");
  if (!args.dictionary.empty()) {
    if (!takeRecordOccurrences(args.dictionary, *owned)) {
      std::cerr << "zpdb new: " << args.dictionary << ": the record occurrences cannot be read\n";
      return nullptr;
    }
    if (!writeRecordOccurrences(fs::absolute(args.layout), *owned, error)) {
      std::cerr << "zpdb new: " << args.layout << ": cannot be written: " << toUtf8(error) << "\n";
      return nullptr;
    }
  }
  // Fields of layouts written by conversions name neither their source type nor its identifier.
  TZpList* all = owned->getFields();
  for (int i = 0; all != nullptr && i < all->Count(); ++i) {
    auto* f = static_cast<TZpSourceField*>(all->Items(i));
    if (f->getDataProviderTypeIndex() == 0) f->setDataProviderType(owned->getDataProviderType());
    if (f->dataSetId.empty()) f->dataSetId = owned->getDataProviderId();
  }
  status = kExitOk;
  return owned;
}

// The provider of a source read through its loader (the type given by
// --type, else told from the file): its fields as the loader describes them.
std::unique_ptr<TZpDataProvider> loaderProvider(const NewArgs& args, int& status) {
  SourceRequest request;
  request.file = fs::absolute(args.source).string();
  request.type = args.type;
  std::unique_ptr<TSourceLoader> own;
  std::string message;
  TDataImport* loader = openSourceLoader(request, own, status, message);
  if (loader == nullptr) {
    std::cerr << "zpdb new: " << message << "\n";
    return nullptr;
  }
  if (loader->isMultiple()) {
    loader->closeSource();
    // Text data is read through its dictionary or layout; other data must become text first.
    const bool text = SameText(loader->getDataSetType(), u"CSPRO");
    std::cerr << "zpdb new: " << args.source << " holds several record types; "
              << (text ? "give its --dictionary or --layout"
                       : "a build reads them only from fixed-column text: export its data as a text data file (from "
                         "CSPro: a text data file) and give that with its --dictionary")
              << "\n";
    status = kExitError;
    return nullptr;
  }
  auto owned = std::make_unique<TZpDataProvider>();
  owned->genericGetFieldsFrom(loader);
  if (owned->getDataProviderId().empty()) owned->setDataProviderId(u"SOURCE");
  status = kExitOk;
  return owned;
}

// --move-up: a scan of the source that finds, for each field of the lowest
// entity, the highest level within whose every element the field keeps one
// value (`moved`: field to index into `levels`, top down; fields constant
// nowhere are not listed). The source must be in the order of its levels, as
// the build reads it, so that an element's records come together.
int constantLevels(const NewArgs& args, const std::vector<TZpSourceField*>& levels,
                   const std::vector<TZpSourceField*>& candidates, std::map<const TZpSourceField*, int>& moved) {
  std::unique_ptr<TSourceLoader> own;
  std::string message;
  int status = kExitOk;
  TDataImport* loader = openScanLoader(args, own, status, message);
  if (loader == nullptr) {
    std::cerr << "zpdb new: --move-up: " << message << "\n";
    return status;
  }
  const auto textOf = [&](const TZpSourceField* f) {
    const TGenericField* g = loader->fieldByName(f->name);
    return g != nullptr ? g->text : Text();
  };
  // constant[i][l]: field i has kept one value within every element of level l so far.
  std::vector<std::vector<bool>> constant(candidates.size(), std::vector<bool>(levels.size(), true));
  std::vector<std::string> previousCodes;
  std::vector<Text> previousValues(candidates.size());
  long long record = 0;
  for (loader->moveFirst(); !loader->isEof(); loader->moveNext()) {
    ++record;
    std::vector<std::string> codes(levels.size());
    for (std::size_t l = 0; l < levels.size(); ++l) build::appendKeyCode(textOf(levels[l]), levels[l]->size, codes[l]);
    std::size_t same = 0;  // levels whose element goes on from the previous record
    while (!previousCodes.empty() && same < codes.size() && codes[same] == previousCodes[same]) ++same;
    if (!previousCodes.empty() && codes < previousCodes) {
      loader->closeSource();
      std::cerr << "zpdb new: --move-up: record " << record
                << " is out of the order of the levels; the scan needs a source sorted by them\n";
      return kExitError;
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      Text value = textOf(candidates[i]);
      if (!previousCodes.empty() && value != previousValues[i])
        for (std::size_t l = 0; l < same; ++l) constant[i][l] = false;
      previousValues[i] = std::move(value);
    }
    previousCodes = std::move(codes);
  }
  loader->closeSource();
  for (std::size_t i = 0; i < candidates.size(); ++i)
    for (std::size_t l = 0; l < levels.size(); ++l)
      if (constant[i][l]) {
        moved[candidates[i]] = static_cast<int>(l);
        break;
      }
  return kExitOk;
}

// False (with the message) when the source is missing, or is an SQLite
// database given where text is read (a layout, a CSPro dictionary, or a text
// type): that path would read its pages as lines of text.
bool sourceIsUsable(const NewArgs& args, bool fixedColumns) {
  std::error_code ec;
  if (!fs::is_regular_file(args.source, ec)) {
    std::cerr << "zpdb new: " << args.source << (fs::exists(args.source, ec) ? ": not a file" : ": no such file")
              << "\n";
    return false;
  }
  const Text type = fromUtf8(args.type);
  const bool text = fixedColumns || SameText(type, u"CSV") || SameText(type, u"ASCIIM") || SameText(type, u"ASCII1");
  if (!text) return true;
  const Text problem = build::textSourceProblem(fromUtf8(args.source));
  if (problem.empty()) return true;
  std::cerr << "zpdb new: " << toUtf8(problem) << "\n";
  return false;
}

// Whether two paths name one file (an existing one, or the same path).
bool sameTarget(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec) && !ec) return true;
  return fs::weakly_canonical(fs::absolute(a), ec) == fs::weakly_canonical(fs::absolute(b), ec) && !ec;
}

// False (with the message) when a file the command writes would replace one
// it reads or another it writes: the dictionary and, with --dictionary, the
// layout written beside it.
bool outputsSpareInputs(const NewArgs& args, const fs::path& out) {
  if (!outputIsUsable("new", args.output)) return false;
  std::vector<fs::path> outputs{out};
  if (!args.dictionary.empty()) outputs.push_back(fs::path(out).replace_extension(".ddf"));
  const std::pair<const std::string*, const char*> inputs[] = {
      {&args.source, "the source"}, {&args.layout, "the layout"}, {&args.dictionary, "the CSPro dictionary"}};
  for (const fs::path& output : outputs)
    for (const auto& [input, what] : inputs)
      if (!input->empty() && sameTarget(output, *input)) {
        std::cerr << "zpdb new: " << output.string() << " would overwrite " << what << "; give -o another name\n";
        return false;
      }
  if (outputs.size() == 2 && sameTarget(outputs[0], outputs[1])) {
    std::cerr << "zpdb new: " << args.output
              << " is also the name of the layout written beside the dictionary; give -o another extension\n";
    return false;
  }
  return true;
}

int runNew(NewArgs args) {
  CoreSession session;
  if (!args.layout.empty() && !args.dictionary.empty()) {
    std::cerr << "zpdb new: give --layout DDF or --dictionary DCF, not both\n";
    return kExitUsage;
  }
  const fs::path out = fs::absolute(args.output);
  if (!outputsSpareInputs(args, out)) return kExitError;
  const bool fixedColumns = !args.layout.empty() || !args.dictionary.empty();
  if (!sourceIsUsable(args, fixedColumns)) return kExitError;
  int status = kExitOk;
  std::unique_ptr<TZpDataProvider> owned =
      fixedColumns ? fixedColumnProvider(args, out, status) : loaderProvider(args, status);
  if (!owned) return status;
  CliWorkspace ws;
  ws.setName(fromUtf8(args.name));
  auto root = ws.newEntity();
  root->setName(fromUtf8(args.name));
  TZpEntity* parent = ws.setRootEntity(std::move(root));
  TZpDataProvider* provider = owned.get();
  ws.addDataProvider(std::move(owned));

  std::map<Text, bool> used;
  std::vector<TZpEntity*> levelEntities;
  std::vector<TZpSourceField*> levelFields;
  const bool records = build::questionnaireRecord(*provider) != nullptr;
  for (const Level& level : parseLevels(args.levels)) {
    TZpSourceField* field = provider->getField(fromUtf8(level.field));
    if (field == nullptr) {
      std::cerr << "zpdb new: --levels: the source has no field " << level.field
                << nearestFields(*provider, fromUtf8(level.field), false) << "\n";
      return kExitUsage;
    }
    // With record types, a level's code must be on every record: an identification field.
    if (records && !isCommon(*field)) {
      std::cerr << "zpdb new: --levels: " << level.field << " is a field of record " << toUtf8(field->record)
                << ", not an identification field of the dictionary" << nearestFields(*provider, field->name, true)
                << "\n";
      return kExitUsage;
    }
    TZpEntity* e = addEntity(ws, parent, entityName(ws, fromUtf8(level.entity)), field->label);
    TZpVariable* code = addVariable(ws, e, provider, field);
    if (code == nullptr) return kExitError;
    if (code->isNumericVariable()) padLabelCodes(*code, field->size);
    code->setVarType(u"STRING");  // codes are kept as text
    // An element's code is never missing: no code of a number stays to be
    // read as one (a not-applicable 101 cut to the width would read as 10).
    code->setMissingText({});
    code->setNotApplicableText({});
    code->setHasNotApplicableCode(false);
    code->setRange(nullptr);
    e->setCodeVariable(code);
    e->setSelectable(true);
    used[field->name] = true;
    levelEntities.push_back(e);
    levelFields.push_back(field);
    parent = e;
  }
  TZpList* fields = provider->getFields();
  std::map<const TZpSourceField*, FieldScan> scans;
  if (!scanSource(args, *provider, scans)) return kExitError;
  const auto propose = [&](TZpSourceField& f) {
    double lo = 0, hi = 0;
    const bool declared = numberOf(f.rangeMin, lo) && numberOf(f.rangeMax, hi);
    proposeRange(f, fixedColumns);
    proposeFromScan(f, scans[&f], fixedColumns, declared);
  };
  auto fieldsOf = [&](auto&& wanted) {
    std::vector<TZpSourceField*> out;
    for (int i = 0; fields != nullptr && i < fields->Count(); ++i) {
      auto* f = static_cast<TZpSourceField*>(fields->Items(i));
      if (!used[f->name] && wanted(*f)) out.push_back(f);
    }
    return out;
  };
  const TZpRecord* top = build::questionnaireRecord(*provider);
  if (top == nullptr) {
    TZpEntity* leaf = addEntity(ws, parent, entityName(ws, fromUtf8(args.leaf)), fromUtf8(args.leaf));
    const std::vector<TZpSourceField*> leafFields = fieldsOf([](const TZpSourceField&) { return true; });
    std::map<const TZpSourceField*, int> moved;
    if (args.moveUp && !levelFields.empty()) {
      const int scanned = constantLevels(args, levelFields, leafFields, moved);
      if (scanned != kExitOk) return scanned;
    }
    for (TZpSourceField* f : leafFields) {
      propose(*f);
      const auto up = moved.find(f);
      TZpEntity* owner = up == moved.end() ? leaf : levelEntities[static_cast<std::size_t>(up->second)];
      if (up != moved.end())
        fmt::print("{} moved up to {}: constant within each of its elements\n", toUtf8(f->name),
                   toUtf8(owner->getName()));
      TZpVariable* v = addVariable(ws, owner, provider, f);
      if (v == nullptr) return kExitError;
      proposeTextKind(*v, scans[f]);
    }
  } else {
    if (args.moveUp) {
      std::cerr << "zpdb new: --move-up works on flat sources (one line per record); this source has record types\n";
      return kExitUsage;
    }
    // The questionnaire's record first; other top-level records go under it,
    // nested ones under the entity of their parent record.
    std::map<const TZpRecord*, TZpEntity*> entityOf;
    std::vector<const TZpRecord*> order{top};
    const TZpRecord* first = provider->getRootRecord()->name.empty() ? provider->getRootRecord()->getFirstChild()
                                                                     : provider->getRootRecord();
    for (const TZpRecord* r = first; r != nullptr; r = r->preOrderNext())
      if (r != top) order.push_back(r);
    for (const TZpRecord* r : order) {
      const TZpRecord* up = r->getParent();
      TZpEntity* under = r == top ? parent : up != nullptr && entityOf.count(up) != 0 ? entityOf[up] : entityOf[top];
      // The record that opens a questionnaire may name the lowest coded entity itself.
      const bool same = r == top && parent->getParent() != nullptr && UpperCase(parent->getName()) == UpperCase(r->name);
      TZpEntity* e = same ? parent : addEntity(ws, under, r->name, r->label);
      entityOf[r] = e;
      const bool head = r == top;
      for (TZpSourceField* f :
           fieldsOf([&](const TZpSourceField& f) { return f.record == r->name || (head && isCommon(f)); })) {
        propose(*f);
        TZpVariable* v = addVariable(ws, e, provider, f);
        if (v == nullptr) return kExitError;
        proposeTextKind(*v, scans[f]);
      }
    }
  }
  // The items' value sets stay with their variables, for queries to use as recodes.
  if (!args.dictionary.empty()) {
    const cspro::LoadedDictionary dcf = cspro::loadDictionaryFile(fs::path(args.dictionary));
    if (dcf.status == cspro::LoadStatus::Ok) AttachCsproValueSets(dcf.lines, ws);
  }
  Text messages;
  const Text target = fromUtf8(out.string());
  if (!ws.saveDefinition(target, messages)) {
    std::cerr << "zpdb new: " << args.output << ": " << toUtf8(ws.getLastError()) << "\n";
    return kExitError;
  }
  fmt::print("{} written\n", args.output);
  return kExitOk;
}

}  // namespace

void registerNew(CLI::App& app, int& status) {
  auto args = std::make_shared<NewArgs>();
  CLI::App* cmd = app.add_subcommand("new", "Propose a load dictionary for a source");
  cmd->add_option("SOURCE", args->source, "Data file")->required();
  cmd->add_option("--layout", args->layout, "Layout file of the source");
  cmd->add_option("--dictionary", args->dictionary, "CSPro dictionary of the source");
  cmd->add_option("--type", args->type,
                  "Source type (CSV, DBASE, SPSS, STATA, ...; ASCIIM or ASCII1 with a layout); told from the file "
                  "when not given");
  cmd->add_option("--levels", args->levels, "Key fields, top down: FIELD[:ENTITY],...");
  cmd->add_option("--leaf", args->leaf, "Entity of the lines of a flat source");
  cmd->add_flag("--move-up", args->moveUp,
                "Put each field of a flat source on the highest level within whose elements it is constant");
  cmd->add_option("--name", args->name, "Name of the dictionary and its root entity");
  cmd->add_option("-o,--output", args->output, "Dictionary to write")->required();
  cmd->callback([args, &status] {
    try {
      status = runNew(*args);
    } catch (const std::exception& e) {
      std::cerr << "zpdb new: " << e.what() << "\n";
      status = kExitError;
    }
  });
}

}  // namespace zpdb::cli
