// Sources the build must not read as they are described (see the header).
#include "source_check.hpp"

#include <string_view>

#include "zpdb/loaders/source_loader.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/paths.hpp"

namespace zpdb::build {

namespace {

// What to do with data that has several record types in another form than text.
constexpr char16_t kExportAsText[] =
    u"export its data as a fixed-column text file (from CSPro: a text data file) and build that with its "
    u"dictionary: zpdb new DATA.dat --dictionary DICT.dcf";

}  // namespace

Text textSourceProblem(const Text& dataFile) {
  File file = File::open(toFsPath(dataFile), OpenMode::Read);
  if (!file) return {};
  char head[16] = {};
  if (!opensSqliteFile(std::string_view(head, file.read(head, sizeof head)))) return {};
  return MLDBGetMessage("Build.source.sqlite",
                        u"[%1] is an SQLite file (such as CSPro data in its .csdb container), not text data; "
                        u"[%2]",
                        dataFile, kExportAsText);
}

Text multiRecordLoaderProblem(const Text& dataFile) {
  return MLDBGetMessage("Build.run.loaderMultiple",
                        u"[%1] holds several record types, which a build reads only from fixed-column text; [%2]",
                        dataFile, kExportAsText);
}

}  // namespace zpdb::build
