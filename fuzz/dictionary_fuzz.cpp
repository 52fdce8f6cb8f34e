// The dictionary reader over load dictionaries and export files. The input
// may hold several files ("@@@ name" lines, see fuzz_support.hpp): the first
// is the dictionary, the others the layout or data files it names.
#include "fuzz_support.hpp"
#include "zpdb/dictionary/dictionary_reader.hpp"
#include "zpdb/model/workspace.hpp"

ZPDB_FUZZ_TARGET(dictionary) {
  using namespace zpdb;
  fuzz::startCore();
  fuzz::InputScope scope;
  const std::vector<std::string> names = fuzz::writeWorkFiles(fuzz::bytes(data, size), "input.dic");
  TZpWorkspace workspace;
  const DictionaryReadResult result = readDictionaryFile(fuzz::workText(names.front()), workspace);
  for (const DictionaryProblem& problem : result.problems) (void)describeProblem(problem);
  return 0;
}
