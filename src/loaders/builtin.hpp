#pragma once
// Factories of the built-in loaders (one per loader file) and the table that
// RegisterBuiltinLoaders walks. A new loader adds its factory here and one
// line to the table in builtin_loaders.cpp.
#include <memory>

#include "zpdb/loaders/source_loader.hpp"

namespace zpdb {

std::unique_ptr<TSourceLoader> makeCsvLoader();
std::unique_ptr<TSourceLoader> makeCsproLoader();
std::unique_ptr<TSourceLoader> makeCsdbLoader();
std::unique_ptr<TSourceLoader> makeDbaseLoader();
std::unique_ptr<TSourceLoader> makeSpssLoader();
std::unique_ptr<TSourceLoader> makeStataLoader();

}  // namespace zpdb
