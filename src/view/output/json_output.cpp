#include "view/output/json_output.h"

#include "view/model/names.h"

namespace quorvel::view {

nlohmann::ordered_json graphJson(const Graph& graph) {
  using Json = nlohmann::ordered_json;
  Json reports = Json::array();
  for (const ReportInfo& report : graph.reports()) {
    reports.push_back({{"path", pathToUtf8(report.path)},
                       {"date", report.date},
                       {"programs", report.programs},
                       {"columns", report.columns},
                       {"tagJump", report.tagJump}});
  }
  Json programs = Json::array();
  for (const Program& program : graph.programs()) {
    programs.push_back(
        {{"name", latin1ToUtf8(graph.nodes()[program.node].name)},
         {"source", program.source ? Json(pathToUtf8(*program.source)) : Json(nullptr)},
         {"report", program.report}});
  }
  Json modules = Json::array();
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
    if (!graph.nodes()[n].module) continue;
    modules.push_back(
        {{"name", latin1ToUtf8(graph.nodes()[n].columnName)}, {"resolved", graph.isResolved(n)}});
  }
  Json calls = Json::array();
  for (const Call& call : graph.calls()) {
    calls.push_back({{"caller", latin1ToUtf8(graph.nodes()[call.caller].name)},
                     {"callee", latin1ToUtf8(call.calleeName)},
                     {"count", call.count},
                     {"atLeast", call.atLeast},
                     {"line", call.line ? Json(*call.line) : Json(nullptr)}});
  }
  return Json{{"format", "quorvel-view/1"},
              {"reports", std::move(reports)},
              {"programs", std::move(programs)},
              {"modules", std::move(modules)},
              {"calls", std::move(calls)}};
}

std::string jsonText(const Graph& graph) { return graphJson(graph).dump(2) + "\n"; }

}  // namespace quorvel::view
