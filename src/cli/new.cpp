// zpdb new SOURCE (--layout DDF | --dictionary DCF) [--levels FIELD[:ENTITY],...]
// [--leaf ENTITY] [--name NAME] -o DICT: proposes a load dictionary for a
// fixed-column source: coded entities from the key fields named by --levels
// (top down), then one entity per record type (multi-record sources) or one
// entity for the lines (flat sources), every other field a variable.
#include <fmt/core.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"
#include "zpdb/build/build.hpp"
#include "zpdb/convert/conversions.hpp"
#include "zpdb/core/range.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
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

// Imports `field` as a variable of `entity`; false (with a message) when the import fails.
TZpVariable* addVariable(TZpWorkspace& ws, TZpEntity* entity, TZpDataProvider* provider, TZpSourceField* field) {
  std::unique_ptr<TZpVariable> v = ws.newVariable(entity);
  if (!v->import(provider, field)) {
    std::cerr << "zpdb new: field " << toUtf8(field->name) << ": " << toUtf8(v->getLastError()) << "\n";
    return nullptr;
  }
  return entity->addVariable(std::move(v));
}

// Occurrences of the record types as the CSPro dictionary gives them
// (MaxRecords, Required), which its layout file does not carry.
void takeRecordOccurrences(const std::string& dcf, TZpDataProvider& provider) {
  std::ifstream in{fs::path(dcf)};
  std::string line;
  bool inRecord = false;
  TZpRecord* record = nullptr;
  auto defaults = [](TZpRecord* r) {  // a CSPro record occurs once and is required unless it says otherwise
    if (r != nullptr) r->maxNumber = r->minNumber = 1;
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      inRecord = line == "[Record]";
      record = nullptr;
      continue;
    }
    if (!inRecord) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "Name" && record == nullptr) defaults(record = provider.getRecord(fromUtf8(value)));
    if (record == nullptr) continue;
    if (key == "MaxRecords") record->maxNumber = std::atoi(value.c_str());
    if (key == "Required") record->minNumber = value == "Yes" ? 1 : 0;
  }
}

// Writes the occurrences into the layout file, after each record's Name line.
bool writeRecordOccurrences(const fs::path& ddf, const TZpDataProvider& provider) {
  std::ifstream in(ddf, std::ios::binary);
  std::string text, line, out;
  bool inRecord = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') inRecord = line.rfind("[Record", 0) == 0;
    out += line + "\r\n";
    if (inRecord && line.rfind("Name=", 0) == 0)
      if (const TZpRecord* r = provider.getRecord(fromUtf8(line.substr(5))))
        out += "MaxNumber=" + std::to_string(r->maxNumber) + "\r\nMinNumber=" + std::to_string(r->minNumber) + "\r\n";
  }
  in.close();
  std::ofstream o(ddf, std::ios::binary);
  o << out;
  return static_cast<bool>(o);
}

bool isCommon(const TZpSourceField& f) { return f.record.empty() || UpperCase(f.record) == u"COMMON"; }

int runNew(NewArgs args) {
  CoreSession session;
  if (args.layout.empty() == args.dictionary.empty()) {
    std::cerr << "zpdb new: give one of --layout DDF or --dictionary DCF\n";
    return kExitUsage;
  }
  const fs::path out = fs::absolute(args.output);
  if (!args.dictionary.empty()) {
    // The CSPro dictionary becomes a layout file kept beside the new dictionary.
    fs::path ddf = out;
    ddf.replace_extension(".ddf");
    Text error;
    const std::int32_t code = Conversion_CSPRO_2_DDF(fromUtf8(args.dictionary), fromUtf8(ddf.string()), nullptr, &error);
    if (code != ConversionResult::ConvertedMultiRecord && code != ConversionResult::ConvertedSingleRecord) {
      std::cerr << "zpdb new: " << args.dictionary << ": " << toUtf8(ConversionResultText(code)) << " "
                << toUtf8(error) << "\n";
      return kExitError;
    }
    args.layout = ddf.string();
  }
  Text error;
  std::unique_ptr<TZpDataProvider> owned = readLayoutProvider(fromUtf8(fs::absolute(args.layout).string()), error);
  if (!owned) {
    std::cerr << "zpdb new: " << args.layout << ": " << toUtf8(error) << "\n";
    return kExitError;
  }
  owned->setDataFileName(fromUtf8(fs::absolute(args.source).string()));
  if (owned->getDataProviderId().empty()) owned->setDataProviderId(u"SOURCE");
  if (!args.dictionary.empty()) {
    takeRecordOccurrences(args.dictionary, *owned);
    if (!writeRecordOccurrences(fs::absolute(args.layout), *owned)) {
      std::cerr << "zpdb new: " << args.layout << ": cannot be written\n";
      return kExitError;
    }
  }
  // Fields of layouts written by conversions name neither their source type nor its identifier.
  TZpList* all = owned->getFields();
  for (int i = 0; all != nullptr && i < all->Count(); ++i) {
    auto* f = static_cast<TZpSourceField*>(all->Items(i));
    if (f->getDataProviderTypeIndex() == 0) f->setDataProviderType(owned->getDataProviderType());
    if (f->dataSetId.empty()) f->dataSetId = owned->getDataProviderId();
  }
  CliWorkspace ws;
  ws.setName(fromUtf8(args.name));
  auto root = ws.newEntity();
  root->setName(fromUtf8(args.name));
  TZpEntity* parent = ws.setRootEntity(std::move(root));
  TZpDataProvider* provider = owned.get();
  ws.addDataProvider(std::move(owned));

  std::map<Text, bool> used;
  for (const Level& level : parseLevels(args.levels)) {
    TZpSourceField* field = provider->getField(fromUtf8(level.field));
    if (field == nullptr) {
      std::cerr << "zpdb new: --levels: the layout has no field " << level.field << "\n";
      return kExitUsage;
    }
    TZpEntity* e = addEntity(ws, parent, fromUtf8(level.entity), field->label);
    TZpVariable* code = addVariable(ws, e, provider, field);
    if (code == nullptr) return kExitError;
    code->setVarType(u"STRING");  // codes are kept as text
    code->setRange(nullptr);
    e->setCodeVariable(code);
    e->setSelectable(true);
    used[field->name] = true;
    parent = e;
  }
  TZpList* fields = provider->getFields();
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
    TZpEntity* leaf = addEntity(ws, parent, fromUtf8(args.leaf), fromUtf8(args.leaf));
    for (TZpSourceField* f : fieldsOf([](const TZpSourceField&) { return true; }))
      if (addVariable(ws, leaf, provider, f) == nullptr) return kExitError;
  } else {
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
           fieldsOf([&](const TZpSourceField& f) { return f.record == r->name || (head && isCommon(f)); }))
        if (addVariable(ws, e, provider, f) == nullptr) return kExitError;
    }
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
  CLI::App* cmd = app.add_subcommand("new", "Propose a load dictionary for a fixed-column source");
  cmd->add_option("SOURCE", args->source, "Data file")->required();
  cmd->add_option("--layout", args->layout, "Layout file of the source");
  cmd->add_option("--dictionary", args->dictionary, "CSPro dictionary of the source");
  cmd->add_option("--levels", args->levels, "Key fields, top down: FIELD[:ENTITY],...");
  cmd->add_option("--leaf", args->leaf, "Entity of the lines of a flat source");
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
