#include "view/model/graph.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "view/model/names.h"

namespace quorvel::view {

namespace {

// Where the row of the program that counts stands.
struct Origin {
  std::size_t report;
  std::size_t program;  // index into that report's programs
};

std::string where(const Report& report, const ReportProgram& program) {
  return report.path + ":" + std::to_string(program.row);
}

// Two columns whose names differ only in letter case are one module: their cells, adjacent in
// `calls`, become one call with the counts added (at least 10 once either is, or the sum is),
// and the lower first-call line.
std::vector<Call> mergeEdges(std::vector<Call> calls) {
  std::vector<Call> merged;
  merged.reserve(calls.size());
  for (Call& call : calls) {
    if (merged.empty() || merged.back().caller != call.caller ||
        merged.back().callee != call.callee) {
      merged.push_back(std::move(call));
      continue;
    }
    Call& edge = merged.back();
    const unsigned sum = edge.count + call.count;
    edge.atLeast = edge.atLeast || call.atLeast || sum >= xrf::kAtLeastTen;
    edge.count = edge.atLeast ? xrf::kAtLeastTen : sum;
    if (call.line && (!edge.line || *call.line < *edge.line)) edge.line = call.line;
  }
  return merged;
}

}  // namespace

Graph Graph::build(const std::vector<Report>& reports, std::vector<std::string>& warnings) {
  Graph graph;
  // Every name, under its key, with the name first seen for it; a program's own name wins
  // over the column names of its callers.
  std::map<std::string, std::string> names;
  std::map<std::string, Origin> programOf;
  for (std::size_t r = 0; r < reports.size(); ++r) {
    const Report& report = reports[r];
    graph.reports_.push_back(
        {report.path, report.date, report.programs.size(), report.columns, report.tagJump});
    // The writer keeps 500 columns of a wider report; the header still counts them all.
    if (report.columns == xrf::kMaxColumns && report.headerColumns != xrf::kMaxColumns) {
      warnings.push_back("quorvel-view: warning: " + report.path + ": the header counts " +
                         std::to_string(report.headerColumns) +
                         " columns (of every 1000) but the report holds 500: the columns after "
                         "the 500th are missing");
    }
    for (std::size_t p = 0; p < report.programs.size(); ++p) {
      const ReportProgram& program = report.programs[p];
      const std::string key = nameKey(program.name);
      const auto [first, inserted] = programOf.emplace(key, Origin{r, p});
      if (inserted) {
        names[key] = program.name;
        continue;
      }
      const Report& firstReport = reports[first->second.report];
      warnings.push_back(
          "quorvel-view: warning: " + where(report, program) + ": program " + program.name +
          " is left out: " + where(firstReport, firstReport.programs[first->second.program]) +
          " has it first");
    }
  }
  // Each column's key, by report, computed once.
  std::vector<std::vector<std::string>> columnKeys(reports.size());
  for (std::size_t r = 0; r < reports.size(); ++r) {
    for (const std::string& column : reports[r].columnNames) {
      columnKeys[r].push_back(nameKey(column));
      names.emplace(columnKeys[r].back(), column);
    }
  }

  std::vector<std::pair<std::string, std::string>> sorted;  // name, key
  sorted.reserve(names.size());
  for (const auto& [key, name] : names) sorted.emplace_back(name, key);
  std::sort(sorted.begin(), sorted.end());
  graph.nodes_.resize(sorted.size());
  for (std::size_t n = 0; n < sorted.size(); ++n) {
    graph.nodes_[n].name = sorted[n].first;
    graph.byKey_.emplace(sorted[n].second, n);
  }
  // Each column's node, by report.
  std::vector<std::vector<std::size_t>> columnNodes(reports.size());
  for (std::size_t r = 0; r < reports.size(); ++r) {
    for (std::size_t c = 0; c < columnKeys[r].size(); ++c) {
      columnNodes[r].push_back(graph.byKey_.at(columnKeys[r][c]));
      Node& node = graph.nodes_[columnNodes[r].back()];
      if (!node.module) node.columnName = reports[r].columnNames[c];
      node.module = true;
    }
  }

  for (std::size_t n = 0; n < graph.nodes_.size(); ++n) {
    const auto origin = programOf.find(sorted[n].second);
    if (origin == programOf.end()) continue;
    const std::size_t r = origin->second.report;
    const ReportProgram& row = reports[r].programs[origin->second.program];
    graph.nodes_[n].program = graph.programs_.size();
    graph.programs_.push_back({n, r, row.row, row.source});
    for (const ReportCall& cell : row.calls) {
      graph.calls_.push_back({n, columnNodes[r][cell.column], reports[r].columnNames[cell.column],
                              cell.count, cell.atLeast, cell.line});
    }
  }
  // Programs come in node order; within one, columns are in the report's order, which is
  // by padded name and may differ from node order for names below the space.
  std::stable_sort(graph.calls_.begin(), graph.calls_.end(), [](const Call& a, const Call& b) {
    return std::tie(a.caller, a.callee) < std::tie(b.caller, b.callee);
  });
  graph.calls_ = mergeEdges(std::move(graph.calls_));

  graph.out_.resize(graph.nodes_.size());
  graph.in_.resize(graph.nodes_.size());
  for (std::size_t c = 0; c < graph.calls_.size(); ++c) {
    const Call& call = graph.calls_[c];
    graph.out_[call.caller].push_back(c);
    graph.in_[call.callee].push_back(c);  // callers come in node order as the calls do
  }
  return graph;
}

std::optional<std::size_t> Graph::find(std::string_view name) const {
  const auto it = byKey_.find(nameKey(name));
  if (it == byKey_.end()) return std::nullopt;
  return it->second;
}

std::size_t Graph::callStatements() const {
  std::size_t total = 0;
  for (const Call& call : calls_) total += call.count;
  return total;
}

bool Graph::anyAtLeast() const {
  return std::any_of(calls_.begin(), calls_.end(), [](const Call& call) { return call.atLeast; });
}

}  // namespace quorvel::view
