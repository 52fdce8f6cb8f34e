#pragma once
// Opening a source file through its loader, shared by the commands that read
// sources (zpdb source, zpdb scan).
#include <memory>
#include <string>

#include "zpdb/loaders/source_loader.hpp"

namespace zpdb::cli {

struct SourceRequest {
  std::string file;
  std::string type;        // data-provider type; guessed from the file when empty
  std::string dictionary;  // CSPro dictionary of the data (optional)
  std::string layout;      // layout file of fixed-column data (optional)
};

// The loader that reads the request's file (a layout loader of its own in
// `own`, else a registered one), its structure loaded and the file open.
// Null with the exit status and a message for stderr otherwise. The loader
// registry must be started and the built-in loaders registered.
TDataImport* openSourceLoader(const SourceRequest& request, std::unique_ptr<TSourceLoader>& own, int& status,
                              std::string& message);

// The loader's own account of its last failure, else `fallback` about the file.
std::string loaderFailure(TDataImport& loader, const std::string& file, const char* fallback);

}  // namespace zpdb::cli
