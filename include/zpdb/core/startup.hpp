#pragma once
// Library start-up and shut-down: type tables, number registry, loader
// registry, registry settings and message catalogue.
#include <cstdint>
#include <vector>

#include "zpdb/platform/text.hpp"

namespace zpdb {

// Problems reported by the registry start-up; empty when it succeeded.
using TProblemList = std::vector<Text>;

// The registry's default string size, copied by InitDefaultEngine().
extern std::int32_t _InitEngine;

// Starts the library: tables, registry settings (from `path`, created with
// `flag`), then the message catalogue in the configured language (the default
// language when the registry reported problems). Returns the registry problems.
TProblemList InitSystemCore(const Text& path, bool flag);
// First half of InitSystemCore: InitializeStructures() then the registry settings.
TProblemList InitSystemCoreRegistry(const Text& path, bool flag);
// Builds the type tables, clears the number registry and creates the loader registry.
void InitializeStructures();
// Shut-down: CloseSystemCoreRegistry() then the message catalogue.
void CloseSystemCore();
// Closes the registry settings and frees the type tables.
void CloseSystemCoreRegistry();
// Copy registry settings to the compiler's start-up record / _InitEngine.
void InitSystemCompiler();
void InitDefaultEngine();

}  // namespace zpdb
