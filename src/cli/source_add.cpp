// zpdb source add DICT FILE (--layout DDF | --dictionary DCF) [--id ID]
// [--keys FIELD,...] [--leaf ENTITY]: attaches a second fixed-column source to
// a load dictionary, matched to the elements by its key fields (the codes of
// the coded entities from the top). Its other fields become variables of the
// entity of its last key field (one record per element: a district file), or
// of a new entity ENTITY under it (one element per record: a person file).
#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"
#include "zpdb/convert/conversions.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/layout_reader.hpp"
#include "zpdb/source/record.hpp"

namespace zpdb::cli {
namespace {

namespace fs = std::filesystem;

// dictionary is the load dictionary DICT, which is read and written again. cspro is the source's
// own CSPro dictionary, given as --dictionary.
struct SourceAddOptions {
  std::string dictionary;
  std::string file;
  std::string layout;
  std::string cspro;
  std::string id;
  std::string keys;
  std::string leaf;
};

int refuse(const std::string& text, int status = kExitError) {
  std::cerr << "zpdb source add: " << text << "\n";
  return status;
}

// An identifier from a file name: letters, digits and _ upper-cased, others _.
std::string identifierOf(const fs::path& file) {
  // Only the last extension is dropped by stem. For example, "district-data 2.txt" gives
  // "DISTRICT_DATA_2", and "2020.dat" gives "S2020" because an identifier may not start with a
  // digit.
  std::string id;
  for (char c : file.stem().string())
    id += std::isalnum(static_cast<unsigned char>(c)) != 0 ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : '_';
  if (id.empty() || std::isdigit(static_cast<unsigned char>(id.front())) != 0) id.insert(0, "S");
  return id;
}

// The coded entities from the top (their codes are the key levels of a build).
std::vector<TZpEntity*> codedEntities(TZpWorkspace& ws) {
  std::vector<TZpEntity*> out;
  // The walk goes pre-order from the root, so the list runs top down. Virtual entities are
  // skipped, and so are entities whose code variable is missing or has no source field.
  for (TZpEntity* e = ws.getRootEntity(); e != nullptr; e = e->preOrderNext())
    if (!e->getIsVirtual() && e->getCodeVariable() != nullptr && e->getCodeVariable()->getSourceField() != nullptr)
      out.push_back(e);
  return out;
}

// The layout of the new source: given, or converted from its CSPro dictionary
// into a file beside the load dictionary. Empty (after the message) when it fails.
std::string layoutOf(const SourceAddOptions& o, const std::string& id) {
  // A given layout is used as it is, made absolute.
  if (o.cspro.empty()) return fs::absolute(o.layout).string();
  fs::path ddf = fs::absolute(o.dictionary);
  std::string lower = id;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // For example, DICT census.zpd with id DISTRICTS gives census.districts.ddf beside it.
  ddf.replace_extension("." + lower + ".ddf");
  // An existing layout file is refused rather than overwritten.
  if (fs::exists(ddf)) {
    refuse(ddf.string() + " exists already; give --layout, or another --id");
    return {};
  }
  Text error;
  const std::int32_t code = Conversion_CSPRO_2_DDF(fromUtf8(o.cspro), fromUtf8(ddf.string()), nullptr, &error);
  // Only the single-record and multi-record conversion results count as success.
  if (code != ConversionResult::ConvertedSingleRecord && code != ConversionResult::ConvertedMultiRecord) {
    refuse(o.cspro + ": " + toUtf8(ConversionResultText(code)) + " " + toUtf8(error));
    return {};
  }
  return ddf.string();
}

int runSourceAdd(const SourceAddOptions& o) {
  // Exactly one of --layout and --dictionary must be given; both or neither is a usage error.
  if (o.layout.empty() == o.cspro.empty()) return refuse("give the source's --layout DDF or --dictionary DCF", kExitUsage);
  CoreSession session;
  CliWorkspace ws;
  if (!readDictionaryOrReport("source add", o.dictionary, ws)) return kExitError;
  std::error_code ec;
  // The error_code form makes a bad path return false instead of throwing.
  if (!fs::is_regular_file(o.file, ec)) return refuse("source " + o.file + " does not exist or is not a file");
  const std::string id = o.id.empty() ? identifierOf(o.file) : o.id;
  if (ws.getDataProvider(fromUtf8(id)) != nullptr)
    return refuse(o.dictionary + " has a source " + id + " already; give another --id");
  const std::vector<TZpEntity*> levels = codedEntities(ws);
  if (levels.empty()) return refuse(o.dictionary + " has no entity with a code field to match the source by");

  const std::string layout = layoutOf(o, id);
  if (layout.empty()) return kExitError;
  Text error;
  std::unique_ptr<TZpDataProvider> owned = readLayoutProvider(fromUtf8(layout), error);
  if (!owned) return refuse(layout + ": " + toUtf8(error));
  // A multi-record layout whose root record has children is refused.
  if (owned->getRootRecord() != nullptr && owned->getRootRecord()->getFirstChild() != nullptr &&
      owned->getDataProviderTypeIndex() == dpAsciiM)
    return refuse(o.file + " has several record types; a source matched to another must have one");
  // The provider and every field are set to the single-record type and bound to the new id, and
  // each field's record is cleared.
  owned->setDataProviderType(u"ASCII1");
  owned->setDataProviderId(fromUtf8(id));
  owned->setDataFileName(fromUtf8(fs::absolute(o.file).string()));
  TZpList* fields = owned->getFields();
  for (int i = 0; fields != nullptr && i < fields->Count(); ++i) {
    auto* f = static_cast<TZpSourceField*>(fields->Items(i));
    f->setDataProviderType(u"ASCII1");
    f->dataSetId = owned->getDataProviderId();
    f->record.clear();
  }

  // Its key fields: those named, else those named like the code fields, from the top.
  std::vector<Text> keys;
  if (!o.keys.empty()) {
    // Names are split at commas and trimmed, and empty pieces are dropped. For example, " REG,
    // DIST ," gives REG and DIST.
    for (const Text& k : SplitText(fromUtf8(o.keys), u','))
      if (!Trim(k).empty()) keys.push_back(Trim(k));
  } else {
    for (TZpEntity* e : levels) {
      const Text& name = e->getCodeVariable()->getSourceField()->name;
      // The default stops at the first level whose code field name the source lacks, so the keys
      // always match a prefix of levels. With region and district present but not ward, there are
      // two keys.
      if (owned->getField(name) == nullptr) break;
      keys.push_back(name);
    }
    if (keys.empty())
      return refuse(o.file + " has no field named like the code field of " + toUtf8(levels.front()->getName()) +
                        "; name its key fields with --keys",
                    kExitUsage);
  }
  // Key k is matched to levels[k], so there cannot be more keys than coded levels.
  if (keys.size() > levels.size())
    return refuse(fmt::format("--keys names {} fields, but only {} entities have codes", keys.size(), levels.size()),
                  kExitUsage);
  for (const Text& k : keys)
    if (owned->getField(k) == nullptr) return refuse("the source has no field " + toUtf8(k), kExitUsage);

  // The level of the last key receives the variables. With two keys that is levels[1], or a new
  // ENTITY created under it.
  TZpEntity* target = levels[keys.size() - 1];
  if (!o.leaf.empty()) {
    // The name is looked up from the root entity. The new entity takes ENTITY as both its name and
    // its label.
    if (ws.getRootEntity()->retrieveEntity(fromUtf8(o.leaf)) != nullptr)
      return refuse(o.dictionary + " has an entity " + o.leaf + " already", kExitUsage);
    auto e = ws.newEntity();
    e->setName(fromUtf8(o.leaf));
    e->setLabel(fromUtf8(o.leaf));
    target = target->addChild(std::move(e));
  }
  // The raw pointer is taken before ownership moves to the workspace, so the provider can still be
  // set up and passed to import.
  TZpDataProvider* provider = owned.get();
  ws.addDataProvider(std::move(owned));
  provider->setKeyFieldNames(keys);
  int added = 0;
  for (int i = 0; fields != nullptr && i < fields->Count(); ++i) {
    auto* f = static_cast<TZpSourceField*>(fields->Items(i));
    // Key fields only match records to elements; they never become variables.
    if (std::find(keys.begin(), keys.end(), f->name) != keys.end()) continue;
    // Any refusal from here on leaves the dictionary file unwritten, though the workspace in
    // memory has already changed.
    if (target->retrieveVariable(f->name) != nullptr)
      return refuse(toUtf8(target->getName()) + " has a variable " + toUtf8(f->name) + " already");
    proposeRange(*f, true);  // as `zpdb new` does: the field's width bounds its numbers
    std::unique_ptr<TZpVariable> v = ws.newVariable(target);
    if (!v->import(provider, f)) return refuse("field " + toUtf8(f->name) + ": " + toUtf8(v->getLastError()));
    target->addVariable(std::move(v));
    ++added;
  }
  Text messages;
  // The absolute DICT path is written over.
  if (!ws.saveDefinition(fromUtf8(fs::absolute(o.dictionary).string()), messages)) {
    reportWriteFailure("source add", o.dictionary, ws.getLastError());
    return kExitError;
  }
  std::string keyList;
  for (const Text& k : keys) keyList += (keyList.empty() ? "" : ",") + toUtf8(k);
  fmt::print("{} added to {}: {} variables of {} ({}), matched by {}\n", id, o.dictionary, added,
             toUtf8(target->getName()), o.leaf.empty() ? "one record per element" : "one element per record",
             keyList);
  return kExitOk;
}

}  // namespace

void registerSourceAdd(CLI::App& source, int& status) {
  auto o = std::make_shared<SourceAddOptions>();
  CLI::App* cmd = source.add_subcommand(
      "add", "Attach another fixed-column source to a load dictionary, matched to the elements by its key fields");
  // DICT and FILE are required, so CLI11 rejects a call without them before the callback runs.
  cmd->add_option("DICT", o->dictionary, "Load dictionary (written again)")->required();
  cmd->add_option("FILE", o->file, "Data file of the source")->required();
  cmd->add_option("--layout", o->layout, "Layout file of the source");
  cmd->add_option("--dictionary", o->cspro, "CSPro dictionary of the source (converted into a layout beside DICT)");
  cmd->add_option("--id", o->id, "Identifier of the source (default: from the file name)");
  cmd->add_option("--keys", o->keys,
                  "Its fields holding the codes of the coded entities, top down (default: those named like "
                  "their code fields)");
  cmd->add_option("--leaf", o->leaf,
                  "A new entity under the entity of the last key field, one element per record (default: the "
                  "variables go to that entity, one record per element)");
  cmd->callback([o, &status] {
    try {
      status = runSourceAdd(*o);
    } catch (const std::exception& e) {
      std::cerr << "zpdb source add: " << e.what() << "\n";
      status = kExitError;
    }
  });
}

}  // namespace zpdb::cli
