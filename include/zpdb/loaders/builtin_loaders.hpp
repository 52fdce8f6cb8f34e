#pragma once
// Registration of the built-in loaders.
//
// The core library does not know the loaders: whoever starts the library for
// real work (the zpdb command, a host program, the tests) calls
// RegisterBuiltinLoaders once after InitSystemCore. Each built-in loader is
// then one shared instance in the loader registry under its data-provider
// type, found with GetDataClassLoader(type).
#include <memory>
#include <vector>

#include "zpdb/loaders/source_loader.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

class TZpDataProvider;

// Registers one instance of every built-in loader whose type is not yet
// registered, and adds each type to the data-provider type table. Returns the
// number registered by this call. Raises ZpErrorManager ("DataImport", 106)
// when the registry does not exist (the library is not started).
int RegisterBuiltinLoaders();

// The type names of the built-in loaders, in registration order.
std::vector<Text> BuiltinLoaderTypes();

// A new, unregistered instance of the built-in loader of `type` (ignoring
// letter case); null for a type no built-in loader reads. For callers that
// need a loader of their own (a second source of the same type at once).
std::unique_ptr<TSourceLoader> CreateBuiltinLoader(TextView type);

// The loader of fixed-column text described by a layout file ("ASCIIM",
// "ASCII1"). Not registered: set its source name to the layout file and its
// data source name to the data file, then loadDictionary and openSource.
std::unique_ptr<TSourceLoader> CreateLayoutLoader();

// The provider a CSPro dictionary file (text or JSON form) describes, as the
// "CSPRO" loader reads it: the conversion to a layout, with each record's
// minNumber from "Required" and maxNumber from "MaxRecords". For a
// QuestionnaireReader over CSPro data. Null with the reason in `error`.
std::unique_ptr<TZpDataProvider> ReadCsproDictionary(const Text& dictionary, Text& error);

// The data-provider type of a source file guessed from its first bytes
// (SQLite, SPSS and dBASE signatures) and then its extension (.csv .tsv .txt
// CSV, .dat CSPRO, .csdb CSDB, .dbf DBASE, .sav .zsav SPSS, .dta STATA);
// empty text when neither tells.
Text GuessSourceType(const Text& file);

}  // namespace zpdb
