// The build plan: from a dictionary bound to its source, where the elements of
// every entity come from and how every variable is loaded and written.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "joined_source.hpp"
#include "zpdb/build/build.hpp"
#include "zpdb/core/loader_registry.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/lookup.hpp"
#include "zpdb/source/record.hpp"

namespace zpdb::build {

namespace {

// Record types that name no record of their own: the field is on every line.
bool isCommonRecord(const Text& name) { return name.empty() || UpperCase(name) == u"COMMON"; }

// Gives null for a field on every line; otherwise it gives the named record of `provider`, which
// is null when the layout lacks that name. classify reports a null result for a named record as an
// unknown record type.
const TZpRecord* recordOfField(const TZpDataProvider& provider, const TZpSourceField& field) {
  if (isCommonRecord(field.record)) return nullptr;
  return provider.getRecord(field.record);
}

// Builds a message from its key and default text, with up to two values for the [%1] and [%2]
// markers.
Text msg(std::string_view key, TextView text, const Text& p1 = {}, const Text& p2 = {}) {
  return MLDBGetMessage(key, text, p1, p2);
}

// Fills `plan_` from the workspace and appends each problem it finds to `problems_`. It holds all
// three by reference, so it must not outlive the call that makes it.
class Planner {
 public:
  Planner(TZpWorkspace& ws, BuildPlan& plan, std::vector<Text>& problems) : ws_(ws), plan_(plan), problems_(problems) {}

  // The steps depend on each other in order. classify needs plan_.provider and the entity list,
  // checkShape needs the key levels that classify collects, and checkLookupCodes needs each
  // entity's source. Success means no problem was recorded by any step, not just the last one.
  bool run() {
    TZpEntity* root = ws_.getRootEntity();
    if (root == nullptr) return fail(msg("Build.plan.noRoot", u"The dictionary has no entities"));
    if (!findProvider(root)) return false;
    addEntity(root, -1, 0);
    for (std::size_t i = 0; i < plan_.entities.size(); ++i) classify(static_cast<int>(i));
    checkShape();
    planJoinedSources(plan_, problems_);
    for (const PlannedEntity& pe : plan_.entities) checkLookupCodes(pe);
    return problems_.empty();
  }

 private:
  // Records the problem and returns false, so a caller can write `return fail(...)`.
  bool fail(const Text& problem) {
    problems_.push_back(problem);
    return false;
  }

  // The main source gives the codes (without codes, it is the only source);
  // every other source a variable is bound to is joined by its key fields.
  bool findProvider(TZpEntity* root) {
    // `used` holds each distinct provider bound to any variable, in the order first met by the
    // pre-order walk. `coded` is the provider shared by the code variables.
    std::vector<TZpDataProvider*> used;
    TZpDataProvider* coded = nullptr;
    for (TZpEntity* e = root; e != nullptr; e = e->preOrderNext()) {
      const TZpVariable* code = e->getCodeVariable();
      if (TZpDataProvider* p = code != nullptr ? code->getDataProvider() : nullptr) {
        // For example, if level A takes its code from source P1 and level B from P2, the plan
        // fails and names both sources.
        if (coded != nullptr && p != coded)
          return fail(msg("Build.plan.codeSources",
                          u"Codes come from more than one source ([%1] and [%2]); the codes of every level must come "
                          u"from one source",
                          coded->getDataProviderId(), p->getDataProviderId()));
        coded = p;
      }
      for (TZpBaseObject* item : e->getVariables()) {
        TZpDataProvider* p = static_cast<TZpVariable*>(item)->getDataProvider();
        if (p != nullptr && std::find(used.begin(), used.end(), p) == used.end()) used.push_back(p);
      }
    }
    if (used.empty())
      return fail(msg("Build.plan.noSource", u"No variable of the dictionary is bound to a source field"));
    // With no code field there is nothing to match lines of two sources by. A single source needs
    // no matching and becomes the main one.
    if (coded == nullptr && used.size() > 1)
      return fail(msg("Build.plan.twoSources",
                      u"Variables come from more than one source ([%1] and [%2]), but no entity has a code field to "
                      u"match them by",
                      used[0]->getDataProviderId(), used[1]->getDataProviderId()));
    // The coded source wins; otherwise the only used source is the main one. Every other used
    // provider becomes a joined source in first-met order, and joinedIndex later returns that
    // position.
    plan_.provider = coded != nullptr ? coded : used.front();
    for (TZpDataProvider* p : used)
      if (p != plan_.provider) plan_.joined.push_back({p, p->getDataFileName(), {}, -1, false});
    const int type = plan_.provider->getDataProviderTypeIndex();
    const Text& typeName = plan_.provider->getDataProviderType();
    // A loader is used only for types that are not fixed-column. ASCIIM and ASCII1 are read
    // directly even when a loader of that type name is registered.
    plan_.loaderSource = type != dpAsciiM && type != dpAscii1 && IsLoaderTypeRegistered(typeName);
    if (type != dpAsciiM && type != dpAscii1 && !plan_.loaderSource)
      return fail(msg("Build.plan.sourceType",
                      u"Source [%1] is of type [%2], which neither is fixed-column (ASCIIM, ASCII1) nor has a loader",
                      plan_.provider->getDataProviderId(), typeName));
    // An ASCIIM layout without any record counts as flat rather than multi-record.
    plan_.multiRecord = type == dpAsciiM && questionnaireRecord(*plan_.provider) != nullptr;
    plan_.dataFile = plan_.provider->getDataFileName();
    if (plan_.dataFile.empty())
      return fail(msg("Build.plan.noDataFile", u"Source [%1] names no data file", plan_.provider->getDataProviderId()));
    return true;
  }

  // The entity's position is taken before it is pushed. Entities are appended in pre-order, so a
  // parent's index is always lower than its children's. The index is used instead of a reference
  // because the recursion grows the vector.
  void addEntity(TZpEntity* entity, int parent, int depth) {
    const int index = static_cast<int>(plan_.entities.size());
    PlannedEntity planned;
    planned.entity = entity;
    planned.parent = parent;
    planned.depth = depth;
    plan_.entities.push_back(planned);
    if (parent >= 0) plan_.entities[static_cast<std::size_t>(parent)].children.push_back(index);
    addChildren(entity, index, depth + 1);
  }

  // A virtual entity has no elements of its own: its variables take one value
  // per element of its nearest entity that is not virtual (the owner, at
  // `index`), and its children hang from the owner's elements.
  void addChildren(TZpEntity* entity, int index, int depth) {
    // A virtual child adds no entry: its own children hang from the owner at `index`, at the
    // owner's depth.
    for (TZpEntity* child = entity->getFirstChild(); child != nullptr; child = child->getNextBrother())
      if (child->getIsVirtual())
        addChildren(child, index, depth);
      else
        addEntity(child, index, depth);
  }

  // The variables written with an entity's elements: its own, then those of
  // the virtual entities it owns.
  static std::vector<TZpVariable*> ownedVariables(TZpEntity* entity) {
    // Nested virtual entities contribute too, depth-first, after the entity's own variables.
    std::vector<TZpVariable*> out;
    for (TZpBaseObject* item : entity->getVariables()) out.push_back(static_cast<TZpVariable*>(item));
    for (TZpEntity* child = entity->getFirstChild(); child != nullptr; child = child->getNextBrother())
      if (child->getIsVirtual())
        for (TZpVariable* v : ownedVariables(child)) out.push_back(v);
    return out;
  }

  // Decides where an entity's elements come from and which variables are loaded. `record` starts
  // at the first main-source record met and is replaced by any repeating one. For example, with
  // variables on H (single) then P (repeating), record becomes P and mixed becomes true. With H
  // then H2, both single, record stays H and nothing is reported.
  void classify(int index) {
    PlannedEntity& pe = plan_.entities[static_cast<std::size_t>(index)];
    TZpEntity* e = pe.entity;
    const Text& name = e->getName();
    const TZpRecord* record = nullptr;
    bool mixed = false;
    bool fromMain = false;
    std::set<int> fromJoined;
    for (TZpVariable* v : ownedVariables(e)) {
      // Cleared first, so only variables that end up loaded or looked up stay marked referred.
      v->setReferred(false);
      if (v->getDataProviderTypeIndex() == dpLookup) {
        planLookup(pe, *v);
        continue;
      }
      TZpSourceField* field = v->getSourceField();
      if (field == nullptr) continue;  // computed variables are not loaded from the source
      PlannedVariable pv;
      pv.variable = v;
      pv.field = field;
      pv.joined = joinedIndex(v->getDataProvider());
      // The record is looked up in the layout of the source the field belongs to: the main
      // source's or the joined provider's.
      pv.record = recordOfField(pv.joined < 0 ? *plan_.provider : *v->getDataProvider(), *field);
      if (!isCommonRecord(field->record) && pv.record == nullptr)
        problems_.push_back(msg("Build.plan.noRecord", u"Variable [%1]: record type [%2] is not in the layout",
                                v->getName(), field->record));
      pv.storeCode = v->getStoreInstructionCode();
      pv.writeCode = v->getWriteInstructionCode();
      // The code variable is kept out of `variables`, so the flush never writes it twice. A code
      // must be text stored as characters.
      if (v == e->getCodeVariable()) {
        pe.codeField = field;
        if (v->getVarTypeIndex() != vtString || v->getStorageFormat() != dsChr)
          problems_.push_back(msg("Build.plan.codeFormat",
                                  u"Code variable [%1] of entity [%2] must be a STRING stored as CHR", v->getName(),
                                  name));
        continue;  // written by the code hook, not flushed
      }
      // A missing write instruction or a zero store code leaves the variable out and unreferred.
      if (pv.writeCode == TZpVariable::kNoInstruction || pv.storeCode == 0) {
        problems_.push_back(msg("Build.plan.noWriter", u"Variable [%1]: type [%2] has no writer for storage format [%3]",
                                v->getName(), v->getVarType()) +
                            u" " + v->getDataSetType());
        continue;
      }
      v->setReferred(true);
      if (pv.joined < 0) fromMain = true;
      if (pv.joined >= 0) fromJoined.insert(pv.joined);
      if (pv.joined < 0 && pv.record != nullptr) {
        if (record != nullptr && record != pv.record) mixed = true;
        if (record == nullptr || isRepeating(pv.record)) record = pv.record;
      }
      pe.variables.push_back(pv);
    }
    // The root has exactly one element, so anything loaded from source lines has nowhere to go.
    if (pe.parent < 0) {
      pe.source = ElementSource::Root;
      if (!pe.variables.empty())
        problems_.push_back(msg("Build.plan.rootVariables",
                                u"Entity [%1] is the root (one element); its variables cannot come from the source",
                                name));
      return;
    }
    // Key levels are appended in pre-order; checkShape relies on that order to check the chain.
    if (pe.codeField != nullptr) {
      pe.source = ElementSource::KeyCode;
      plan_.keyLevels.push_back(index);
      // A coded entity whose variables come from the record that opens a
      // questionnaire is also the questionnaire's entity.
      if (plan_.multiRecord && record != nullptr && record == questionnaireRecord(*plan_.provider)) {
        pe.record = record;
        plan_.questionnaire = index;
      }
      return;
    }
    // The elements of an uncoded entity must follow the lines of one joined source.
    if (!fromJoined.empty()) {
      // Without a code, the elements come from the lines of one source.
      if (fromMain || fromJoined.size() > 1)
        return (void)problems_.push_back(msg("Build.plan.mixedSources",
                                             u"Entity [%1] has no code field and takes variables from more than one "
                                             u"source: its elements must come from the lines of one",
                                             name));
      pe.source = ElementSource::JoinedLine;
      pe.joined = *fromJoined.begin();
      return;
    }
    // In a multi-record source, an uncoded entity gets one element per line of its chosen record
    // type.
    if (plan_.multiRecord) {
      if (record == nullptr)
        return (void)problems_.push_back(msg(
            "Build.plan.noElements",
            u"Entity [%1] has no code field and no variable from a record type: its elements have no source", name));
      if (mixed && isRepeating(record))
        problems_.push_back(msg("Build.plan.mixedRecords",
                                u"Entity [%1] takes variables from a repeating record and from another record", name));
      pe.source = ElementSource::RecordLine;
      pe.record = record;
      if (record == questionnaireRecord(*plan_.provider)) plan_.questionnaire = index;
      return;
    }
    // In a flat source, only the lowest entity can take one element per line. An uncoded inner
    // entity has no lines of its own.
    if (!pe.children.empty())
      return (void)problems_.push_back(
          msg("Build.plan.flatInner",
              u"Entity [%1] has neither a code field nor is the lowest entity: a flat source cannot give its elements",
              name));
    pe.source = ElementSource::EveryLine;
  }

  // A lookup variable is written from its table once the elements are known.
  void planLookup(PlannedEntity& pe, TZpVariable& v) {
    // Looks up the table by the variable's lookup name. When it is missing, the variable stays
    // unreferred and unplanned.
    TZpLookup* lookup = ws_.getLookup(v.getLookupName());
    if (lookup == nullptr) {
      problems_.push_back(msg("Build.plan.noLookup",
                              u"Variable [%1] takes its values from lookup [%2], which the dictionary does not have; "
                              u"attach it with `zpdb lookup add`",
                              pe.entity->getName() + u"." + v.getName(), v.getLookupName()));
      return;
    }
    v.setReferred(true);
    pe.lookups.push_back({&v, lookup});
  }

  // Lookup keys are the elements' compound codes: only the root and coded entities have them.
  void checkLookupCodes(const PlannedEntity& pe) {
    // The root (its single code) and coded entities have compound codes; every lookup of any other
    // entity is reported.
    if (pe.source == ElementSource::Root || pe.source == ElementSource::KeyCode) return;
    for (const PlannedLookup& pl : pe.lookups)
      problems_.push_back(MLDBGetMessage("Build.plan.lookupWithoutCodes",
                                         u"Variable [%1] takes its values from lookup [%2] by the codes of its "
                                         u"entity's elements, but entity [%3] has no code field",
                                         pe.entity->getName() + u"." + pl.variable->getName(), pl.lookup->getIdent(),
                                         pe.entity->getName()));
  }

  // Any maximum other than 1, including 0, counts as repeating. The record must not be null.
  static bool isRepeating(const TZpRecord* record) { return record->maxNumber != 1; }

  // Linear search. Gives -1 for the main provider and for a null one, since neither is ever in
  // `joined`.
  int joinedIndex(const TZpDataProvider* provider) const {
    for (std::size_t j = 0; j < plan_.joined.size(); ++j)
      if (plan_.joined[j].provider == provider) return static_cast<int>(j);
    return -1;
  }

  // Checks that key levels form one chain. For root 0 → A(1) → B(2), with A and B both coded, B's
  // parent 1 matches the expected value. If only B is coded, its parent 1 ≠ 0 and the chain check
  // fails. Two coded siblings fail the same way.
  void checkShape() {
    // Key levels form one chain from the root down, above every other entity.
    int expectedParent = 0;
    for (int level : plan_.keyLevels) {
      const PlannedEntity& pe = plan_.entities[static_cast<std::size_t>(level)];
      if (pe.parent != expectedParent)
        problems_.push_back(msg("Build.plan.keyChain",
                                u"Entity [%1] has a code field but its parent has none: codes must run from the top",
                                pe.entity->getName()));
      expectedParent = level;
    }
    // The remaining checks concern questionnaires, which only multi-record sources have.
    if (!plan_.multiRecord) return;
    // multiRecord was set only when questionnaireRecord found a record, so dereferencing it here
    // is not null.
    if (plan_.questionnaire < 0) {
      problems_.push_back(msg("Build.plan.noQuestionnaire",
                              u"No entity takes its variables from record type [%1], which opens a questionnaire",
                              questionnaireRecord(*plan_.provider)->name));
      return;
    }
    const PlannedEntity& q = plan_.entities[static_cast<std::size_t>(plan_.questionnaire)];
    // The questionnaire entity may itself be the lowest key level, or sit directly under it. With
    // no key levels, expectedParent stays 0, the root.
    if (q.parent != expectedParent && plan_.questionnaire != expectedParent)
      problems_.push_back(msg("Build.plan.questionnaireParent",
                              u"Entity [%1] (one element per questionnaire) must be directly under the lowest coded entity",
                              q.entity->getName()));
    // A questionnaire is identified by its head record's key fields. Without any, the fields on
    // every line are used, in layout order. A null field list leaves the identification empty.
    const TZpRecord* head = questionnaireRecord(*plan_.provider);
    for (TZpSourceField* key : head->keyFields) plan_.identification.push_back(key);
    if (plan_.identification.empty()) {
      TZpList* fields = plan_.provider->getFields();
      for (int i = 0; fields != nullptr && i < fields->Count(); ++i) {
        auto* f = static_cast<TZpSourceField*>(fields->Items(i));
        if (isCommonRecord(f->record)) plan_.identification.push_back(f);
      }
    }
  }

  TZpWorkspace& ws_;
  BuildPlan& plan_;
  std::vector<Text>& problems_;
};

// Gives the wording describe prints for each kind of element source. describe appends the code
// field, record name or source id. A value outside the enum gives empty text.
const char16_t* sourceWords(ElementSource s) {
  switch (s) {
    case ElementSource::Root: return u"one element (root)";
    case ElementSource::KeyCode: return u"a new element when its code or an ancestor's changes";
    case ElementSource::RecordLine: return u"one element per line of record type";
    case ElementSource::EveryLine: return u"one element per line";
    case ElementSource::JoinedLine: return u"one element per line of source";
  }
  return u"";
}

}  // namespace

// Picks the first top-level record with a maximum of 1; if none has one, it picks the first
// record. For example, with H(max 1) and P(max 20) it gives H; with P(20) and Q(5) it gives P. It
// gives null when there is no root, or when the unnamed root has no child.
const TZpRecord* questionnaireRecord(const TZpDataProvider& provider) {
  const TZpRecord* root = provider.getRootRecord();
  if (root == nullptr) return nullptr;
  // The layout reader hangs the records under an empty, unnamed root.
  const TZpRecord* first = root->name.empty() ? root->getFirstChild() : root;
  for (const TZpRecord* r = first; r != nullptr; r = r->getBrother())
    if (r->maxNumber == 1) return r;
  return first;
}

// Resets the plan, so nothing from an earlier plan survives. `problems` is appended to, not
// cleared.
bool makeBuildPlan(TZpWorkspace& workspace, BuildPlan& plan, std::vector<Text>& problems) {
  plan = BuildPlan();
  return Planner(workspace, plan, problems).run();
}

// Lists the plan as text. It starts with the source line, then, for a multi-record source, the
// identification fields, then the joined sources. Each entity follows, indented two spaces per
// depth, with its variables four spaces further in.
Text BuildPlan::describe() const {
  Text out = u"Source " + (provider != nullptr ? provider->getDataProviderId() : Text()) + u" (" +
             (provider != nullptr ? provider->getDataProviderType() : Text()) + u"): " + dataFile + u"\n";
  if (multiRecord) {
    out += u"Questionnaire: the lines that share";
    for (const TZpSourceField* f : identification) out += u" " + f->name;
    out += u"\n";
  }
  out += describeJoined(*this);
  for (const PlannedEntity& pe : entities) {
    out += Text(static_cast<std::size_t>(pe.depth) * 2, u' ') + pe.entity->getName() + u": " + sourceWords(pe.source);
    // classify set codeField for KeyCode, record for RecordLine and a valid joined index for
    // JoinedLine, so these dereferences are non-null.
    if (pe.source == ElementSource::KeyCode) out += u" (code " + pe.codeField->name + u")";
    if (pe.source == ElementSource::RecordLine) out += u" " + pe.record->name;
    if (pe.source == ElementSource::JoinedLine) out += u" " + joined[static_cast<std::size_t>(pe.joined)].provider->getDataProviderId();
    out += u"\n";
    for (const PlannedVariable& pv : pe.variables) {
      // A variable of a virtual entity is named with its entity.
      const TZpEntity* owner = pv.variable->getEntity();
      // A variable of a virtual entity is shown as "Entity.Variable".
      const Text name = owner != pe.entity ? owner->getName() + u"." + pv.variable->getName() : pv.variable->getName();
      // For example: "    AGE <- F_AGE (P, col 12, 3 wide), store …". Variables of the main source
      // of a loader show "through the loader" instead of a record and column.
      out += Text(static_cast<std::size_t>(pe.depth) * 2 + 4, u' ') + name + u" <- " +
             pv.field->name + u" (" +
             (pv.joined >= 0 ? joined[static_cast<std::size_t>(pv.joined)].provider->getDataProviderId() + u", " : Text()) +
             (loaderSource && pv.joined < 0 ? Text(u"through the loader")
                           : (pv.record != nullptr ? pv.record->name : Text(u"every line")) + u", col " +
                                 ToString(pv.field->start)) +
             u", " + ToString(pv.field->size) + u" wide), store " +
             ToString(pv.storeCode) + u", write " + ToString(pv.writeCode) + u" as " +
             pv.variable->getDataSetType() + u" " + ToString(pv.variable->getStorageWidth()) + u"\n";
    }
    // Lookup variables are listed after the loaded ones, keyed by the element's code.
    for (const PlannedLookup& pl : pe.lookups)
      out += Text(static_cast<std::size_t>(pe.depth) * 2 + 4, u' ') + pl.variable->getName() + u" <- lookup " +
             pl.lookup->getIdent() + u" (" + pl.lookup->getDataFile() + u") by element code\n";
  }
  return out;
}

}  // namespace zpdb::build
