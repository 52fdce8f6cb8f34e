#pragma once
// The "SPSS" loader: SPSS system files (.sav, uncompressed, bytecode- or
// zlib-compressed) through the shared ReadStat layer. Variable and value
// labels, user-missing values (discrete and ranges) reported as missing, the
// system-missing value as blank, long strings whole (up to the field limit),
// text in the file's declared encoding. Date formats (DATE, ADATE, EDATE,
// SDATE, JDATE) give the integer YYYYMMDD; other numbers keep their value.
#include "loaders/stat_loader.hpp"

namespace zpdb {

class TSpssLoader : public TStatLoader {
 public:
  TSpssLoader() : TStatLoader(StatFormat::Spss) {}
  Text getDataSetType() override { return u"SPSS"; }

 protected:
  StatFieldShape shapeOf(const StatVariable& variable) const override;
  Text notOfFormatMessage(const Text& file, const Text& reason) const override;
};

}  // namespace zpdb
