// The files a workspace refers to: its own path, proposed pointer and data
// file names, the missing-file report, relocation after a database was moved,
// and the export file that opens a built database.
#include <fmt/core.h>

#include <memory>
#include <string>

#include "dictionary/sections.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

namespace {

bool exists(const Text& fileName) { return !fileName.empty() && fileExists(toFsPath(fileName)); }

// The base of proposed names: directory and prefix (empty without directory).
Text proposedBase(const Text& directory, const Text& prefix) {
  if (directory.empty()) return {};
  return IsPathSeparator(directory.back()) ? directory + prefix : directory + u"/" + prefix;
}

// Where a moved file may be now: the new directory itself, then one level
// deeper in a directory named like the file's old one. Empty when neither exists.
Text relocated(const Text& directory, const Text& oldName, bool alsoOneLevelDeeper) {
  if (oldName.empty()) return {};
  const Text name = GetFileName(oldName);
  Text candidate = directory + name;
  if (exists(candidate)) return candidate;
  if (!alsoOneLevelDeeper) return {};
  const Text lastDir = GetFileLastDir(oldName);
  if (lastDir.empty()) return {};
  candidate = directory + lastDir + u"/" + name;
  return exists(candidate) ? candidate : Text();
}

}  // namespace

// ------------------------------------------------------------------ paths

void TZpWorkspace::setPathFiles(const Text& path) {
  setPath(path);
  setName(GetFileName(path));
  setDirectory(GetFileDir(path));
  setWorkspaceDir(GetFileDir(path));
}

// --------------------------------------------------------- proposed names

void TZpWorkspace::setProposedFileNames(const Text& directory, const Text& prefix, int highest) {
  for (TZpEntity* entity = getRootEntity(); entity != nullptr; entity = entity->preOrderNext())
    entity->setProposedFileNames(directory, prefix, highest);
}

void TZpWorkspace::cleanProposedFileNames() {
  for (TZpEntity* entity = getRootEntity(); entity != nullptr; entity = entity->preOrderNext())
    entity->cleanProposedFileNames();
}

void TZpEntity::setProposedFileNames(const Text& directory, const Text& prefix, int highest) {
  const Text base = proposedBase(directory, prefix);
  // Only the generated part (prefix, number, extension) is lower-cased: the
  // directory names an existing place on a case-sensitive file system.
  const std::size_t split = base.find_last_of(u"/\\");
  const std::size_t nameStart = split == Text::npos ? 0 : split + 1;
  const std::string digits = std::to_string(highest);
  std::string number = std::to_string(getNumber());
  if (number.size() < digits.size()) number.insert(0, digits.size() - number.size(), '0');
  const Text proposed = NormalizeSeparators(TextView(base).substr(0, nameStart)) +
                        LowerCase(TextView(base).substr(nameStart)) + fromUtf8(number) + LowerCase(ConstAxExt::PTR);
  if (proposed != getPointerFileName()) setPointerFileName(proposed);
  for (TZpBaseObject* item : getVariables()) static_cast<TZpVariable*>(item)->setProposedFileNames(base, highest);
}

void TZpEntity::cleanProposedFileNames() {
  setPointerFileName({});
  for (TZpBaseObject* item : getVariables()) static_cast<TZpVariable*>(item)->cleanProposedFileNames();
}

// ------------------------------------------------------- existence, moves

std::int32_t TZpWorkspace::fileExistency() const {
  std::int32_t result = 0;
  for (const TZpEntity* entity = getRootEntity(); entity != nullptr; entity = entity->preOrderNext()) {
    if (!entity->getIsVirtual() && !exists(entity->getPointerFileName())) result |= kMissingPointerFile;
    for (const TZpBaseObject* item : entity->getVariables())
      if (!exists(static_cast<const TZpVariable*>(item)->getDataFileName())) result |= kMissingDataFile;
  }
  return result;
}

bool TZpWorkspace::relocateFile(const Text& directory) { return relocateFile(directory, false); }

bool TZpWorkspace::relocateFile(const Text& directory, bool direct) {
  const Text base = VerificaBarra(NormalizeSeparators(directory));
  // Found names are kept as found: lower-casing would name another file here.
  const auto relocate = [&](const Text& oldName) -> Text {
    if (!direct && exists(oldName)) return {};
    return relocated(base, oldName, !direct);
  };
  for (TZpEntity* entity = getRootEntity(); entity != nullptr; entity = entity->preOrderNext()) {
    const Text pointer = relocate(entity->getPointerFileName());
    if (!pointer.empty()) entity->setPointerFileName(pointer);
    for (TZpBaseObject* item : entity->getVariables()) {
      auto* variable = static_cast<TZpVariable*>(item);
      const Text data = relocate(variable->getDataFileName());
      if (!data.empty()) variable->setDataFileName(data);
    }
  }
  return true;
}

// ----------------------------------------------------------------- export

namespace {

// The root's pointer file made by an export: removed again, and the root's
// former name restored, unless the export is kept.
class MadePointerFile {
 public:
  ~MadePointerFile() {
    if (entity_ == nullptr || kept_) return;
    deleteFile(toFsPath(entity_->getPointerFileName()));
    entity_->setPointerFileName(previous_);
  }
  void made(TZpEntity* entity, Text previous) {
    entity_ = entity;
    previous_ = std::move(previous);
  }
  void keep() { kept_ = true; }

 private:
  TZpEntity* entity_ = nullptr;
  Text previous_;
  bool kept_ = false;
};

// The root pointer file's name next to the export file: never the export
// file itself (an export named "x.ptr" gets "x_root.ptr").
Text rootPointerName(const Text& exportFile) {
  const Text stem = GetFileDir(exportFile) + LowerCase(GetFileNameNoExt(exportFile));
  const Text name = stem + Text(ConstAxExt::PTR);
  const bool same = toFsPath(name).lexically_normal() == toFsPath(exportFile).lexically_normal();
  return same ? stem + u"_root" + Text(ConstAxExt::PTR) : name;
}

}  // namespace

bool TZpWorkspace::buildNewExportFile(const Text& fileName) {
  MadePointerFile madePointer;
  std::unique_ptr<TDerozev> file;
  try {
    file = std::make_unique<TDerozev>(fileName);
  } catch (const std::bad_alloc&) {
    setLastError(MLDBGetMessage("Workspace.Common.OutMem", u"Out of Memory"));
    return false;
  }
  const auto refused = [&] {
    setLastError(file->getErrorMessage());
    return false;
  };
  auto generalList = std::make_unique<TDerozevStringList>();
  TDerozevStringList* general = generalList.get();
  general->writeString(u"Name", getName());
  general->writeString(u"Label", getLabel());
  general->writeString(u"Author", getAuthor());
  general->writeString(u"OpenPassWord", getOpenPassword());
  general->writeInteger(u"Entities", 0);
  general->writeInteger(u"Variables", 0);
  general->writeString(u"Created", getCreatedDate());
  general->writeString(u"Updated", getUpdatedDate());
  general->writeString(u"Version", fromUtf8(fmt::format("{}.{}.{}.{}", 7, 0, 0, 0)));
  if (!file->addSection(generalList, u"General")) return refused();

  int entityCount = 0;
  int variableCount = 0;
  for (TZpEntity* entity = getRootEntity(); entity != nullptr; entity = entity->preOrderNext()) {
    if (entity->getParent() == nullptr && !entity->getLabel().empty() && getLabel().empty())
      general->writeString(u"Label", entity->getLabel());
    if (!entity->getIsVirtual() && entity->getParent() == nullptr && entity->getPointerFileName().empty()) {
      // The root's one-element pointer file goes next to the export file
      // (a free name is chosen, so nothing existing is overwritten).
      entity->setPointerFileName(rootPointerName(fileName));
      if (!createEmptyPointerFile(entity)) {
        setLastError(entity->getLastError());
        entity->setPointerFileName({});
        return false;
      }
      madePointer.made(entity, {});
    }
    auto section = entitySection(*entity, SectionLayout::kExport);
    if (!file->addSection(section, u"Entity" + ToString(++entityCount))) return refused();

    for (TZpBaseObject* item : entity->getVariables()) {
      auto* variable = static_cast<TZpVariable*>(item);
      if (variable == nullptr) {
        setLastError(MLDBGetMessage("Workspace.Common.VarNULL", u"System Error. Variable NULL"));
        return false;
      }
      const bool key = entity->getSelectable() &&
                       (variable == entity->getCodeVariable() || variable == entity->getLabelVariable());
      if (!variable->getReferred() && !key) continue;
      Text ignored;
      auto vs = variableSection(*variable, SectionLayout::kExport, ignored);
      if (!file->addSection(vs, u"Variable" + ToString(++variableCount))) return refused();
    }
  }
  general->writeInteger(u"Entities", entityCount);
  general->writeInteger(u"Variables", variableCount);
  if (!file->updateFile()) return refused();
  madePointer.keep();
  return true;
}

}  // namespace zpdb
