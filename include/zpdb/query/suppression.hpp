#pragma once
// Protection of a table by cell suppression.
//
// A figure of the table (a cell, a margin, a cell of the layers' total) is
// sensitive when it is built from at least one and fewer than `threshold`
// elements (unweighted); empty figures are not. Sensitive figures are
// suppressed, then complementary ones, until an audit holds: for every
// suppressed figure, the values it can take given every figure still shown
// (a linear program over the suppressed cells, which are not negative and,
// in unweighted tables, not empty since empty cells are always shown) must
//   - for a sensitive figure, reach down to the lowest value the rules allow
//     and up to the threshold: the published figures can neither tell its
//     count among the small values nor tell that it is below the threshold;
//   - for any other suppressed figure, span at least one element: its value
//     cannot be derived.
// The cheap rule "no row or column with a single suppressed figure" is
// applied first; further figures are chosen among those that cost least: the
// smallest non-empty cells shown in the lines of a figure that fails, then
// those lines' margins. With layers, the lines run along the rows, columns
// and layers, and the layers' total (the table without its layer variable)
// is audited together with the layers.
#include <vector>

#include "zpdb/query/tabulate.hpp"

namespace zpdb::query {

// Fills table.layerTotals from the layers when the table has several.
void addLayerTotals(Table& table);

// Suppresses the sensitive figures of the table and the complementary ones
// that protect them (flags of withTotals and layerTotals).
void suppressCells(Table& table, int threshold);

// What the figures shown in a table leave of one suppressed figure: the
// lowest and highest values it can take (high is infinite when nothing
// bounds it). layer == table.layers() for a cell of layerTotals.
struct SuppressedRange {
  int layer = 0;
  int row = 0;
  int column = 0;
  double low = 0;
  double high = 0;
  bool sensitive = false;  // built from 1 to threshold - 1 elements
  bool protectedEnough = false;
};

// The audit of the table's current suppression, one range per suppressed
// figure (a margin that is the same figure as a row or column is listed once).
std::vector<SuppressedRange> auditSuppression(const Table& table, int threshold);

}  // namespace zpdb::query
