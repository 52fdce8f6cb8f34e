#pragma once
// Data export: one row per element of an entity, with variables of the
// entity and of its ancestors, optionally restricted to an area and a
// selection expression, written as CSV (UTF-8, a header line), SPSS (.sav) or
// Stata (.dta) files.
//
// CSV cells hold the values as stored (missing and not-applicable codes
// included; an empty text for a missing text). SPSS files keep variable
// labels, value labels, and the missing and not-applicable codes as
// user-missing values with the stored codes in the data. Stata files keep
// variable and value labels; missing values become the extended missing value
// .a and not-applicable values .b, both labelled.
//
// The file is written under a temporary name beside the output and renamed
// when complete; a failure leaves no file under the output name.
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
  Text output;
};

// False with `error`; `rows` receives the number of rows written.
bool exportData(Database& db, const ExportRequest& request, long long& rows, Text& error);

}  // namespace zpdb::query
