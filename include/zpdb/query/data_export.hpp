#pragma once
// Data export: one row per element of an entity, with variables of the
// entity and of its ancestors, optionally restricted to an area and a
// selection expression, written as CSV (UTF-8, a header line), SPSS (.sav) or
// Stata (.dta) files.
//
// CSV cells hold the values as stored, missing and not-applicable values as
// empty cells (with `codes`, their stored codes). SPSS files keep variable
// labels, value labels, the dictionary's display width and decimals, and the
// missing and not-applicable codes as user-missing values with the stored
// codes in the data (a code the dictionary labels keeps its label). Stata
// files keep variable and value labels; whole numbers take the narrowest
// integer type that holds their valid values (byte, int, long); missing values
// become the extended missing value .a and not-applicable values .b, both
// labelled. In both, a text with whole-number value labels whose values are
// all whole numbers (a level code such as "03") is written as its number with
// the labels, and a text column is as wide as its longest value in UTF-8.
//
// The file is written through the file-system seam under a temporary name
// beside the output, synced and renamed when complete; a failure leaves no
// file under the output name. Where the output may be a file of the database,
// the caller refuses it first.
#include <vector>

#include "zpdb/query/database.hpp"

namespace zpdb::query {

enum class ExportFormat { Csv, Sav, Dta };

struct ExportRequest {
  Text entity;
  std::vector<Text> variables;  // empty: every variable of the entity and its ancestors, top level first
  std::vector<Text> areas;      // ENTITY=CODE each, their union; none for the whole database
  Text where;
  ExportFormat format = ExportFormat::Csv;
  bool codes = false;  // CSV: stored codes for missing and not-applicable values, not empty cells
  Text output;
};

// False with `error`; `rows` receives the number of rows written.
bool exportData(Database& db, const ExportRequest& request, long long& rows, Text& error);

}  // namespace zpdb::query
