#pragma once
// The "STATA" loader: Stata data files (.dta, formats 114 to 119) through the
// shared ReadStat layer. Value labels (also on extended missing codes),
// extended missing values .a to .z reported as missing (their text is ".a"),
// the system-missing value as blank, strL values, and text of files before
// format 118 read as Windows-1252 unless the caller names an encoding.
// Dates (%td) give the integer YYYYMMDD; other numbers keep their value.
#include "loaders/stat_loader.hpp"

namespace zpdb {

class TStataLoader : public TStatLoader {
 public:
  TStataLoader() : TStatLoader(StatFormat::Stata) {}
  Text getDataSetType() override { return u"STATA"; }

 protected:
  StatFieldShape shapeOf(const StatVariable& variable) const override;
  Text notOfFormatMessage(const Text& file, const Text& reason) const override;
};

}  // namespace zpdb
