#pragma once
// Sources the build can tell it must not read as they are described, found
// before anything is written.
#include "zpdb/platform/text.hpp"

namespace zpdb::build {

// Why `dataFile`, described as fixed-column text, cannot be read as such (an
// SQLite file: CSPro data in its SQLite container, whose bytes would be read
// as records of unknown type); empty when nothing says so. A file that cannot
// be opened is left to the pass that reads it.
Text textSourceProblem(const Text& dataFile);

// The refusal of a source whose loader gives several record types, which the
// build reads only from fixed-column text.
Text multiRecordLoaderProblem(const Text& dataFile);

}  // namespace zpdb::build
