#pragma once
// Sources the build can tell it must not read as they are described, found
// before anything is written.
#include "zpdb/build/build.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb::build {

// The refusal of a source whose loader gives several record types, which the
// build reads only from fixed-column text.
Text multiRecordLoaderProblem(const Text& dataFile);

}  // namespace zpdb::build
