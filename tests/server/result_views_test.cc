// The table form of a scan row: an outcome on a wear edge marks the row,
// which keeps nothing of its outcomes otherwise.
#include "server/result_views.h"

#include <gtest/gtest.h>

namespace orv::server {
namespace {

TEST(ScanTableRow, AnOutcomeOnAWearEdgeMarksTheRow) {
  struct Case {
    const char* label;
    const char* outputs;
    bool edge;
  } cases[] = {
      {"one outcome of two on an edge", R"([{"name": "a"}, {"name": "b", "edge": {"wears": ["FN", "MW"], "worse_value": 1.5}}])", true},
      {"no outcome on an edge", R"([{"name": "a"}, {"name": "b"}])", false},
      {"an edge left null", R"([{"name": "a", "edge": null}])", false},
      {"no outcomes", R"([])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Json row = parse_json(R"({"spec": [], "inputs": [], "profit": 1.0})");
    row["outputs"] = parse_json(c.outputs);
    const Json table = scan_table_row(row);
    EXPECT_FALSE(table.contains("outputs"));
    EXPECT_EQ(table.contains("edge"), c.edge);
    if (c.edge) EXPECT_EQ(table["edge"], true);
  }
}

}  // namespace
}  // namespace orv::server
