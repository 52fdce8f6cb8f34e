#pragma once
// Reading a dictionary file (as saveDefinition writes it) or an export file
// (as buildNewExportFile writes it) back into a workspace.
//
// A load dictionary gives the workspace its General texts, one data provider
// per "DataSet" section (fields and records from the section's layout file;
// type from "DataSetFormat", else the layout's own type; relative names
// resolved against the dictionary's directory), the entity tree rebuilt from
// "Child" and "Brother" under the entity without "Parent" (entities those
// links miss go under their "Parent"; every disagreement is reported), the
// variables through the separated clause readers, value labels and
// documentation; then the variables are bound to their providers
// (checkSourceFields). An export file (no "Datasets" key) gives the entities
// their pointer files and the variables their data files and storage formats.
//
// A malformed file never stops the reader where it can go on: every problem is
// reported with its section and key, and the parts that could be read are kept.
#include <vector>

#include "zpdb/platform/text.hpp"

namespace zpdb {

class TZpWorkspace;

struct DictionaryProblem {
  Text section;  // section name, empty for the file as a whole
  Text key;      // key within the section, empty for the section as a whole
  Text message;
};

struct DictionaryReadOptions {
  // Bind variables to their providers after reading (variables whose binding
  // fails are removed and reported). Skipped when a provider could not be read,
  // so a missing layout file never costs variables.
  bool bindSources = true;
};

struct DictionaryReadResult {
  // The file was read and had a "General" section.
  bool opened = false;
  // The file is an export file (version 7 keys, pointer files of a database).
  bool exportFile = false;
  std::vector<DictionaryProblem> problems;
  bool ok() const { return opened && problems.empty(); }
};

// Reads `fileName` into `workspace`, which is emptied first. Variables come
// from the workspace's factory (a plain TZpVariable when it supplies none).
DictionaryReadResult readDictionaryFile(const Text& fileName, TZpWorkspace& workspace,
                                        const DictionaryReadOptions& options = {});

// "[Section] Key: message" (parts left out when empty).
Text describeProblem(const DictionaryProblem& problem);

}  // namespace zpdb
