#pragma once
// A built database opened for answers: the export dictionary read into a
// workspace, every pointer file and data file it names checked to be present
// and of exactly the size the element counts imply (a pointer file starting
// at 0; a data file of any other size, even one word more or less, is another
// file), the build report beside the dictionary, where there is one, agreeing
// with the element counts and storage; pointer entries loaded on first use,
// and the slots of an entity under a range of slots of one of its ancestors.
//
// A database is opened read-only; nothing is ever written into it. The
// identity of every file (device, inode, size and modification time) is noted
// when it is opened, before anything is read from it, and `unchanged()` tells
// whether any of them is another file since: a rebuild swapped the database
// under a running reader, which may then have read from both.
//
// The settings a build stored with the database (the report names the file)
// hold for every query of it: its protection settings win over the settings
// of whoever asks.
//
// Where the database is: a folder holding one export dictionary ("*.dic"; when
// it holds several, the one named "database.dic"), or the export dictionary
// itself.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/registry.hpp"

#include "zpdb/platform/text.hpp"

namespace zpdb {
class TZpWorkspace;
class TZpEntity;
class TZpVariable;
}  // namespace zpdb

namespace zpdb::query {

// Slots first..last of one entity (empty when last < first).
struct SlotRange {
  long long first = 1;
  long long last = 0;
  long long size() const { return last >= first ? last - first + 1 : 0; }
};

class Database {
 public:
  Database();
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // False with lastError() naming the file at fault.
  bool open(const Text& path);
  const Text& lastError() const { return error_; }
  const Text& dictionaryFile() const { return dictionary_; }

  TZpWorkspace& workspace() { return *workspace_; }
  // The settings the database was built with; null when its build stored none.
  const SettingsLayer* storedSettings() const;
  // Whether answers are protected (the safety setting): the database's own
  // setting where it stores one, else the setting in force (the installed
  // file or the built-in default; a user's own settings file never lowers it).
  bool safety() const;
  TZpEntity* root() const;

  // The entity whose slots an entity shares: itself, or for a virtual entity
  // its nearest non-virtual ancestor.
  static TZpEntity* slotsOwner(TZpEntity* entity);
  // The non-virtual entities from the top level down to `entity` (root excluded).
  static std::vector<TZpEntity*> pathTo(TZpEntity* entity);

  // Elements of the entity (the root has one).
  long long population(TZpEntity* entity) const;
  // Slots of `to` (a descendant of `from`, or `from` itself) under the slots
  // `range` of `from`. False with lastError when a pointer file cannot be read.
  bool descend(TZpEntity* from, SlotRange range, TZpEntity* to, SlotRange& out);
  // For the slots `range` of `entity`, the slot of `ancestor` each belongs to.
  bool ancestorSlots(TZpEntity* ancestor, TZpEntity* entity, SlotRange range, std::vector<long long>& out);

  // The variable a name stands for: ENTITY.VARIABLE, or a bare name that one
  // entity alone holds. Null with lastError otherwise; for a name the database
  // does not have, lastError names the nearest ones ("did you mean SEX?") and
  // unknownName() is true until the next failure.
  TZpVariable* findVariable(const Text& name);
  TZpEntity* findEntity(const Text& name);
  bool unknownName() const { return unknownName_; }
  // Opens a variable for reading once; false with lastError.
  bool openVariable(TZpVariable* variable);

  // False (with lastError naming the file) when a file of the database was
  // replaced or changed since it was opened, or vanished. Called after the
  // last read, it proves every read came from the files noted at opening.
  bool unchanged();
  // A failure as the user should see it: when a file of the database changed
  // or vanished since it was opened, that change (the failure came from
  // reading across a rebuild, not from a damaged database); else `failure`.
  Text failureText(const Text& failure) const;

 private:
  struct Stamp {
    std::filesystem::path path;
    FileIdentity identity;
  };
  bool fail(const Text& message);
  // Fails on a name the database does not have ("unknown variable X; did you
  // mean A or B?" with the `near` names).
  void failUnknown(const Text& what, const Text& name, const std::vector<Text>& near);
  // False when every noted file is the one noted; else true with `why`.
  bool changedFile(Text& why) const;
  bool checkFiles();
  // Notes the file's identity; false when it is missing or its size is not `exact`.
  bool checkFile(const Text& path, std::optional<std::uintmax_t> exact, const Text& what);
  // False when the build report beside the dictionary disagrees with the files.
  bool checkBuildReport();
  // Reads the settings file the report names (`name`).
  bool readStoredSettings(const Text& name);
  const std::vector<std::int32_t>* entries(TZpEntity* entity);
  // Entry `index` (from 0) of a pointer file, read alone until an entity needs many.
  bool entryAt(TZpEntity* child, long long index, std::int32_t& out);
  bool childRange(TZpEntity* child, SlotRange parent, SlotRange& out);

  std::unique_ptr<TZpWorkspace> workspace_;
  Text dictionary_;
  Text error_;
  std::vector<Stamp> stamps_;
  std::map<const TZpEntity*, long long> populations_;
  std::map<const TZpEntity*, std::vector<std::int32_t>> entries_;
  std::map<const TZpEntity*, int> singleReads_;
  std::vector<TZpVariable*> opened_;
  bool unknownName_ = false;
  std::unique_ptr<SettingsLayer> stored_;
};

}  // namespace zpdb::query
