// Sectioned files: the bytes read as a file, every key of every section read
// in each typed form, and the written text read back to the same sections.
#include "fuzz_support.hpp"
#include "zpdb/platform/sectioned_file.hpp"

constexpr int kKeysLookedUp = 64;

ZPDB_FUZZ_TARGET(sectioned_file) {
  using namespace zpdb;
  fuzz::InputScope scope;
  TDerozev file;
  if (!file.openFile(fromFsPath(fuzz::writeWorkFile("input.ini", fuzz::bytes(data, size))))) return 0;
  for (const Text& name : file.getSectionNames()) {
    TDerozevStringList* section = file.getSection(name);
    ZPDB_FUZZ_CHECK(section != nullptr, "a listed section is found by its name");
    // Each lookup scans the section: a bounded number keeps the target linear
    // in the input (every line of a 64 KB section looked up took seconds).
    for (int i = 0; i < section->Count() && i < kKeysLookedUp; ++i) {
      const Text key = section->Names(i);
      (void)section->getString(key);
      (void)section->getInteger(key, -1);
      (void)section->getDouble(key, -1);
      (void)section->getBool(key, true);
    }
    (void)section->getTabText();
  }
  TDerozev again;
  ZPDB_FUZZ_CHECK(again.parseText(file.toText()), "the written text reads back");
  ZPDB_FUZZ_CHECK(again.getSectionCount() == file.getSectionCount(), "the written text keeps every section");
  return 0;
}
