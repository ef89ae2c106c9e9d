#include "view/output/json_output.h"

#include "view/model/names.h"
#include "view/model/queries.h"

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
  if (!site.step.empty()) json["step"] = text(site.step);
  if (!site.via.empty()) {
    json["via"] = text(site.via);
    json["assignment"] = site.assignmentLine
                             ? Json{{"file", text(site.assignmentFile.value_or(site.file))},
                                    {"line", *site.assignmentLine}}
                             : Json(nullptr);
  }
  if (site.copiedAtLine) {
    json["copiedAt"] = {{"file", text(site.copiedAtFile.value_or(site.file))},
                        {"line", *site.copiedAtLine}};
  }
  json["certainty"] = certaintyName(site.certainty);
  return json;
}

Json callJson(const Graph& graph, const Call& call) {
  Json sites = Json::array();
  for (const Site& site : call.sites) sites.push_back(siteJson(site));
  Json entry{{"caller", text(graph.nodes()[call.caller].name)},
             {"callee", text(call.calleeName)},
             {"kind", kindName(call.kind)},
             {"certainty", certaintyName(call.certainty)},
             {"count", call.count},
             {"atLeast", call.atLeast},
             {"line", orNull(call.line)},
             {"sites", std::move(sites)},
             {"callerKind", kindName(graph.nodes()[call.caller].kind)}};
  if (graph.nodes()[call.callee].kind != NodeKind::kProgram) {
    entry["calleeKind"] = kindName(graph.nodes()[call.callee].kind);
  }
  return entry;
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
                        {"kind", kindName(graph.nodes()[program.node].kind)},
                        {"source", program.source ? text(*program.source) : Json(nullptr)},
                        {"line", orNull(program.line)},
                        {"report", orNull(program.report)},
                        {"entries", std::move(entries)}});
  }
  Json modules = Json::array();
  // Jobs, procedures and transactions, each kind in a list of its own.
  Json jobs = Json::array();
  Json procedures = Json::array();
  Json transactions = Json::array();
  Json services = Json::array();
  Json copybooks = Json::array();
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
    const Node& node = graph.nodes()[n];
    if (node.kind == NodeKind::kJob || node.kind == NodeKind::kBuild ||
        node.kind == NodeKind::kProcedure || node.kind == NodeKind::kTransaction ||
        node.kind == NodeKind::kService) {
      Json entry{{"name", text(node.name)},
                 {"kind", kindName(node.kind)},
                 {"source", node.defined ? text(node.file) : Json(nullptr)},
                 {"line", node.defined ? Json(node.line) : Json(nullptr)}};
      // Build jobs among the jobs, told apart by their kind.
      if (node.kind == NodeKind::kJob || node.kind == NodeKind::kBuild) {
        jobs.push_back(std::move(entry));
        continue;
      }
      if (node.kind == NodeKind::kService) {
        // The jobs and procedures whose steps set the service up.
        Json by = Json::array();
        for (std::size_t call : graph.callsInto(n)) {
          by.push_back(text(graph.nodes()[graph.calls()[call].caller].name));
        }
        entry["jobs"] = std::move(by);
        services.push_back(std::move(entry));
        continue;
      }
      entry["resolved"] = graph.isResolved(n);
      if (node.kind == NodeKind::kProcedure) {
        procedures.push_back(std::move(entry));
      } else {
        entry["group"] = node.defined ? text(node.group) : Json(nullptr);
        transactions.push_back(std::move(entry));
      }
      continue;
    }
    if (node.kind == NodeKind::kCopybook) {
      copybooks.push_back({{"name", text(node.name)},
                           {"kind", kindName(node.kind)},
                           {"source", node.defined ? text(node.file) : Json(nullptr)}});
      continue;
    }
    if (!node.module) continue;
    modules.push_back({{"name", text(node.columnName)},
                       {"kind", kindName(node.kind)},
                       {"resolved", graph.isResolved(n)}});
  }
  Json calls = Json::array();
  for (const Call& call : graph.calls()) calls.push_back(callJson(graph, call));
  // The COPY edges after the transfers, so that a reader of transfers only may stop at the
  // first entry of kind "copy".
  for (const Call& copy : graph.copies()) calls.push_back(callJson(graph, copy));
  Json definitions = Json::array();
  for (const DefinitionFact& definition : graph.definitions()) {
    definitions.push_back({{"name", text(definition.name)},
                           {"group", text(definition.group)},
                           {"source", text(definition.file)},
                           {"line", definition.line}});
  }
  // What `unresolved` lists, by group: each name with its kind, as modules[] and copybooks[]
  // spell it.
  Json unresolved = Json::object();
  for (const UnresolvedGroup& group : unresolvedGroups(graph)) {
    Json names = Json::array();
    for (std::size_t n : group.nodes) {
      const Node& node = graph.nodes()[n];
      const bool called = node.module && !node.columnName.empty();
      names.push_back(
          {{"name", text(called ? node.columnName : node.name)}, {"kind", kindName(node.kind)}});
    }
    unresolved[group.key] = std::move(names);
  }
  return Json{{"format", "quorvel-view/7"},
              {"reports", std::move(reports)},
              {"sources", graph.sources()},
              {"programs", std::move(programs)},
              {"modules", std::move(modules)},
              {"calls", std::move(calls)},
              {"jclMembers", graph.jclMembers()},
              {"csdFiles", graph.csdFiles()},
              {"jobs", std::move(jobs)},
              {"procedures", std::move(procedures)},
              {"transactions", std::move(transactions)},
              {"services", std::move(services)},
              {"definitions", std::move(definitions)},
              {"copybooks", std::move(copybooks)},
              {"unresolved", std::move(unresolved)}};
}

std::string jsonText(const Graph& graph) { return graphJson(graph).dump(2) + "\n"; }

}  // namespace quorvel::view
