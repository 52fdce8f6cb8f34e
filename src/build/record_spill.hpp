#pragma once
// Records of a loader source kept on disk, so that a build can write them in
// another order than the loader gives them (a loader reads its records once,
// front to back). Per record the spill keeps what loading a variable reads of
// each loader field the build uses: its raw text, its parsed numbers and how
// the loader classed the value (missing, not applicable, blank). Replayed,
// those fields stand in for the loader's own: the values go through the same
// loadInputData as when they are read in order. Memory holds one block of
// records; the file is removed when the spill goes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "held_fields.hpp"
#include "zpdb/loaders/source_loader.hpp"
#include "zpdb/platform/file_system.hpp"

namespace zpdb::build {

class RecordSpill {
 public:
  // A run of records kept together: where it lies in the file.
  struct Run {
    std::uint64_t offset = 0;
    std::uint32_t bytes = 0;
  };

  RecordSpill() = default;
  ~RecordSpill();
  RecordSpill(const RecordSpill&) = delete;
  RecordSpill& operator=(const RecordSpill&) = delete;

  // Creates `file` for the records of `fields` (fields of the source's
  // loader; one kept field each, named alike); false with `error`.
  bool open(const std::filesystem::path& file, const std::vector<TGenericField*>& fields, Text& error);
  // Keeps the loader fields' current values as record number `record`,
  // appended to the run being written (`startRun`: a new run begins).
  bool append(long long record, bool startRun, Text& error);
  // Every run written, in the order they came; valid after finish().
  const std::vector<Run>& runs() const { return runs_; }
  // Writes what is still buffered; false with `error`.
  bool finish(Text& error);

  // Reads run `index` back; then nextRecord() gives its records in turn.
  bool readRun(std::size_t index, Text& error);
  // Loads the next record of the run read into the kept fields; false when
  // the run has no more. `record`: its number.
  bool nextRecord(long long& record);
  // The stand-in of a loader field given to open() (null for another).
  TGenericField* keptField(const TGenericField* loaderField) const;
  // The loader whose fields are the kept ones (for variables to read from).
  TDataImport& keptFields() { return kept_; }

 private:
  class KeptFields final : public HeldFields {
   public:
    KeptFields() : HeldFields(u"KEPT") {}
  };

  bool flush(Text& error);

  std::filesystem::path path_;
  File file_;
  std::vector<TGenericField*> sources_;
  std::vector<TGenericField*> standIns_;  // by position in sources_
  KeptFields kept_;
  std::string buffer_;
  std::uint64_t written_ = 0;
  std::vector<Run> runs_;
  std::string run_;  // the run read back
  std::size_t at_ = 0;
};

}  // namespace zpdb::build
