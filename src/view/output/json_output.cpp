#include "view/output/json_output.h"

#include "view/model/names.h"

namespace quorvel::view {

namespace {

using Json = nlohmann::ordered_json;

// Names and paths are bytes: UTF-8 where they are valid UTF-8, Latin-1 otherwise.
Json text(const std::string& bytes) { return pathToUtf8(bytes); }

template <typename T>
Json orNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json siteJson(const Site& site) {
  Json json{{"file", text(site.file)}, {"line", site.line}};
  if (site.column > 0) json["column"] = site.column;
  if (!site.via.empty()) {
    json["via"] = text(site.via);
    json["assignment"] =
        site.assignmentLine
            ? Json{{"file", text(site.assignmentFile.value_or(site.file))},
                   {"line", *site.assignmentLine}}
            : Json(nullptr);
  }
  return json;
}

}  // namespace

nlohmann::ordered_json graphJson(const Graph& graph) {
  Json reports = Json::array();
  for (const ReportInfo& report : graph.reports()) {
    reports.push_back({{"path", text(report.path)},
                       {"date", report.date},
                       {"programs", report.programs},
                       {"columns", report.columns},
                       {"tagJump", report.tagJump}});
  }
  Json programs = Json::array();
  for (const Program& program : graph.programs()) {
    Json entries = Json::array();
    for (const std::string& entry : program.entries) entries.push_back(text(entry));
    programs.push_back({{"name", text(graph.nodes()[program.node].name)},
                        {"kind", kindName(NodeKind::kProgram)},
                        {"source", program.source ? text(*program.source) : Json(nullptr)},
                        {"line", orNull(program.line)},
                        {"report", orNull(program.report)},
                        {"entries", std::move(entries)}});
  }
  Json modules = Json::array();
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
    const Node& node = graph.nodes()[n];
    if (!node.module) continue;
    modules.push_back({{"name", text(node.columnName)},
                       {"kind", kindName(node.kind)},
                       {"resolved", graph.isResolved(n)}});
  }
  Json calls = Json::array();
  for (const Call& call : graph.calls()) {
    Json sites = Json::array();
    for (const Site& site : call.sites) sites.push_back(siteJson(site));
    calls.push_back({{"caller", text(graph.nodes()[call.caller].name)},
                     {"callee", text(call.calleeName)},
                     {"kind", kindName(call.kind)},
                     {"count", call.count},
                     {"atLeast", call.atLeast},
                     {"line", orNull(call.line)},
                     {"sites", std::move(sites)}});
  }
  return Json{{"format", "quorvel-view/2"},
              {"reports", std::move(reports)},
              {"sources", graph.sources()},
              {"programs", std::move(programs)},
              {"modules", std::move(modules)},
              {"calls", std::move(calls)}};
}

std::string jsonText(const Graph& graph) { return graphJson(graph).dump(2) + "\n"; }

}  // namespace quorvel::view
