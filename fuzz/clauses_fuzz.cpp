// The one-line clause readers (AS, OPTIONS, RANGE) and the separated readers
// of a variable's section, over one text. The first byte picks the variable's
// type. Only the OPTIONS reader may raise (the conversion error of a code that
// is not a number); a refused RANGE clause leaves no range.
#include <memory>

#include "fuzz_support.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/sectioned_file.hpp"

ZPDB_FUZZ_TARGET(clauses) {
  using namespace zpdb;
  if (size == 0) return 0;
  fuzz::startCore();
  static const char16_t* const kTypes[] = {u"INTEGER", u"REAL", u"STRING", u"UNICODE", u"BOOL", u"LOOKUP"};
  const Text text = fromUtf8(fuzz::bytes(data + 1, size - 1));
  TZpWorkspace workspace;
  workspace.setWorkspaceDir(fromFsPath(fuzz::WorkDir::instance().path()));
  workspace.setRootEntity(std::make_unique<TZpEntity>(&workspace));
  TZpEntity* entity = workspace.getRootEntity();
  TZpVariable* v = entity->addVariable(std::make_unique<TZpVariable>(entity));
  v->setName(u"FUZZ");
  v->setVarType(kTypes[data[0] % std::size(kTypes)]);

  (void)v->unpackASClauseDataProvider(text);
  (void)v->packASClauseDataProvider();
  (void)v->unpackASClauseQorDataSet(u"DATASET " + text);
  try {
    (void)v->unpackOPTIONSClause(text);
    (void)v->packOPTIONSClause();
  } catch (const ZpErrorManager&) {
  }
  if (!v->unpackRANGEClause(text) && !text.empty()) ZPDB_FUZZ_CHECK(v->getRange() == nullptr, "a refused RANGE clause leaves no range");

  TDerozevStringList section;
  section.setText(text);
  (void)v->unpackOPTIONSClause_Separada(&section);
  (void)v->unpackRANGEClause_Separada(&section);
  (void)v->unpackASClause_Separada(&section);
  (void)v->unpackASClauseSeparada(&section);
  TDerozevStringList written;
  Text messages;
  v->packClauses(&written, messages);
  v->writeClausesSeparadasVersion7(&written);
  (void)v->AsString();
  return 0;
}
