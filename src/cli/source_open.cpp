// Opening a source file through its loader (see the header).
#include "cli/source_open.hpp"

#include <filesystem>
#include <system_error>

#include "cli/commands.hpp"
#include "zpdb/core/loader_registry.hpp"
#include "zpdb/loaders/builtin_loaders.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb::cli {

namespace {

bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::string loaderFailure(TDataImport& loader, const std::string& file, const char* fallback) {
  auto* source = dynamic_cast<TSourceLoader*>(&loader);
  // The loader's own error text is preferred when it has one; otherwise the message is the file
  // name plus fallback.
  return source != nullptr && !source->lastError().empty() ? toUtf8(source->lastError()) : file + ": " + fallback;
}

TDataImport* openSourceLoader(const SourceRequest& request, std::unique_ptr<TSourceLoader>& own, int& status,
                              std::string& message) {
  // Every failure sets message and status and returns null, so callers test only the pointer.
  const auto failWith = [&](std::string text, int code) -> TDataImport* {
    message = std::move(text);
    status = code;
    return nullptr;
  };
  if (!fileExists(request.file)) return failWith(request.file + ": no such file", kExitError);
  // The dictionary and layout files are checked only when given.
  for (const std::string* companion : {&request.dictionary, &request.layout})
    if (!companion->empty() && !fileExists(*companion)) return failWith(*companion + ": no such file", kExitError);
  TDataImport* loader = nullptr;
  Text type = fromUtf8(request.type);
  // A layout with no type, or with either layout type, gets a new layout loader owned through own.
  // A layout given with any other type falls to the registry.
  if (!request.layout.empty() && (type.empty() || SameText(type, u"ASCIIM") || SameText(type, u"ASCII1"))) {
    own = CreateLayoutLoader();
    loader = own.get();
  } else {
    // The type is guessed only when --type is absent.
    if (type.empty()) type = GuessSourceType(fromUtf8(request.file));
    if (type.empty()) return failWith(request.file + ": cannot tell the type of the file; give --type", kExitUsage);
    if (SameText(type, u"ASCIIM") || SameText(type, u"ASCII1"))
      return failWith("type " + toUtf8(type) + " needs --layout", kExitUsage);
    if (!IsTypeRegister(type)) return failWith("no loader reads the type " + toUtf8(type), kExitUsage);
    loader = GetDataClassLoader(type);
  }
  // Stopping on a bad record lets printHead notice it through lastError.
  if (auto* source = dynamic_cast<TSourceLoader*>(loader)) source->setStopOnBadRecord(true);
  // When both are given, the layout names the structure rather than the dictionary.
  const std::string& description = !request.layout.empty() ? request.layout : request.dictionary;
  loader->setSourceName(description.empty() ? Text() : fromUtf8(description));
  loader->setDataSourceName(fromUtf8(request.file));
  if (!loader->loadDictionary())
    return failWith(loaderFailure(*loader, request.file, "the loader cannot read the file's structure"), kExitError);
  // openSource is called only if loadDictionary left the source closed.
  if (!loader->isSourceOpen() && !loader->openSource())
    return failWith(loaderFailure(*loader, request.file, "the loader cannot open the file"), kExitError);
  status = kExitOk;
  return loader;
}

}  // namespace zpdb::cli
