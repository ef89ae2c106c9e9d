// The report reader of quorvel-view on arbitrary bytes, then the graph and every query and
// output over what it read. Bytes that are not a report must end in a ViewError, never in a
// crash; a report that was read must give a graph whose every call joins two of its nodes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "view/output/dot_output.h"
#include "view/front/report_front.h"
#include "view/model/graph.h"
#include "view/output/json_output.h"
#include "view/model/queries.h"
#include "view/front/report.h"
#include "view/output/text_output.h"
#include "view/view_error.h"

using namespace quorvel::view;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<Report> reports;
  try {
    reports.push_back(parseReport(bytes, "fuzz.XRF"));
  } catch (const ViewError&) {
    return 0;
  }
  // Read twice, so that every program is also a duplicate.
  reports.push_back(reports.front());
  std::vector<std::string> warnings;
  const Graph graph = graphOfReports(reports, warnings);
  if (warnings.size() < reports.front().programs.size()) std::abort();
  for (const Call& call : graph.calls()) {
    if (call.caller >= graph.nodes().size() || call.callee >= graph.nodes().size()) std::abort();
    if (call.count < 1 || call.count > 10) std::abort();
  }
  summaryText(graph);
  jsonText(graph);
  dotText(graph);
  unresolvedText(graph);
  for (std::size_t n = 0; n < graph.nodes().size() && n < 8; ++n) {
    for (Direction direction : {Direction::kCallers, Direction::kCallees}) {
      treeText(graph, tree(graph, n, direction, kAllDepths));
      if (reachable(graph, n, direction, 1).size() > graph.nodes().size()) std::abort();
    }
  }
  return 0;
}
