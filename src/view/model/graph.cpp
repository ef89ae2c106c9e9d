#include "view/model/graph.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "view/front/report.h"
#include "view/model/names.h"

namespace quorvel::view {

const char* kindName(CallKind kind) {
  switch (kind) {
    case CallKind::kCall:
      return "call";
    case CallKind::kDynamic:
      return "dynamic";
    case CallKind::kLink:
      return "link";
    case CallKind::kXctl:
      return "xctl";
    case CallKind::kSystem:
      return "system";
  }
  return "call";
}

const char* kindName(NodeKind kind) {
  switch (kind) {
    case NodeKind::kProgram:
      return "program";
    case NodeKind::kModule:
      return "module";
    case NodeKind::kSystem:
      return "system";
    case NodeKind::kDataName:
      return "data";
  }
  return "module";
}

namespace {

// Data names live beside program names under keys no name can have.
std::string dataKey(std::string_view name) { return std::string(1, '\x01') + nameKey(name); }

bool siteBefore(const Site& a, const Site& b) {
  return std::tie(a.file, a.line, a.column, a.via, a.assignmentLine) <
         std::tie(b.file, b.line, b.column, b.via, b.assignmentLine);
}

// Calls of one caller, callee and kind, adjacent in `calls`, become one: the counts added (at
// least 10 once either is, or the sum is, for report counts), the lower first line, the sites
// of both.
std::vector<Call> mergeEdges(std::vector<Call> calls, const std::vector<bool>& reportCaller) {
  std::vector<Call> merged;
  merged.reserve(calls.size());
  for (Call& call : calls) {
    if (merged.empty() || merged.back().caller != call.caller ||
        merged.back().callee != call.callee || merged.back().kind != call.kind) {
      merged.push_back(std::move(call));
      continue;
    }
    Call& edge = merged.back();
    const unsigned sum = edge.count + call.count;
    // A report counts no further than 10; a source counts every statement.
    const bool fromReport = reportCaller[edge.caller];
    edge.atLeast = edge.atLeast || call.atLeast || (fromReport && sum >= xrf::kAtLeastTen);
    edge.count = edge.atLeast ? xrf::kAtLeastTen : sum;
    if (call.line && (!edge.line || *call.line < *edge.line)) edge.line = call.line;
    edge.sites.insert(edge.sites.end(), std::make_move_iterator(call.sites.begin()),
                      std::make_move_iterator(call.sites.end()));
  }
  for (Call& edge : merged) {
    std::sort(edge.sites.begin(), edge.sites.end(), siteBefore);
    // A report knows the first statement of a call only: of columns merged, the first.
    if (reportCaller[edge.caller] && edge.sites.size() > 1) edge.sites.resize(1);
  }
  return merged;
}

}  // namespace

Graph Graph::build(const Facts& facts, std::vector<std::string>& warnings) {
  Graph graph;
  graph.reports_ = facts.reports;
  graph.sources_ = facts.sources;
  // Every name under its key, with the name first seen for it; a program's own name wins over
  // the names its callers use.
  std::map<std::string, std::string> names;
  std::map<std::string, std::size_t> programOf;  // key -> index into facts.programs
  std::vector<bool> kept(facts.programs.size(), false);
  for (std::size_t p = 0; p < facts.programs.size(); ++p) {
    const ProgramFact& program = facts.programs[p];
    const std::string key = nameKey(program.name);
    const auto [first, inserted] = programOf.emplace(key, p);
    if (inserted) {
      names[key] = program.name;
      kept[p] = true;
      continue;
    }
    warnings.push_back("quorvel-view: warning: " + program.where + ": program " + program.name +
                       " is left out: " + facts.programs[first->second].where + " has it first");
  }
  // An alternate entry point's name stands for its program, unless a program has that name.
  std::map<std::string, std::string> entryOf;  // entry key -> program key
  for (std::size_t p = 0; p < facts.programs.size(); ++p) {
    if (!kept[p]) continue;
    for (const std::string& entry : facts.programs[p].entries) {
      const std::string key = nameKey(entry);
      if (programOf.count(key) == 0) entryOf.emplace(key, nameKey(facts.programs[p].name));
    }
  }
  const auto calleeKey = [&](const CallFact& call) {
    if (call.dataName) return dataKey(call.callee);
    std::string key = nameKey(call.callee);
    const auto entry = entryOf.find(key);
    return entry == entryOf.end() ? key : entry->second;
  };
  std::vector<std::string> callKeys;
  callKeys.reserve(facts.calls.size());
  for (const CallFact& call : facts.calls) {
    callKeys.push_back(calleeKey(call));
    names.emplace(callKeys.back(), call.callee);
  }
  for (const std::string& column : facts.columns) names.emplace(nameKey(column), column);

  std::vector<std::pair<std::string, std::string>> sorted;  // name, key
  sorted.reserve(names.size());
  for (const auto& [key, name] : names) sorted.emplace_back(name, key);
  std::sort(sorted.begin(), sorted.end());
  graph.nodes_.resize(sorted.size());
  for (std::size_t n = 0; n < sorted.size(); ++n) {
    graph.nodes_[n].name = sorted[n].first;
    graph.nodes_[n].kind = sorted[n].second[0] == '\x01' ? NodeKind::kDataName : NodeKind::kModule;
    graph.byKey_.emplace(sorted[n].second, n);
  }
  for (const std::string& column : facts.columns) {
    Node& node = graph.nodes_[graph.byKey_.at(nameKey(column))];
    if (!node.module) node.columnName = column;
    node.module = true;
  }

  std::vector<std::optional<std::size_t>> callerNode(facts.programs.size());
  for (std::size_t n = 0; n < graph.nodes_.size(); ++n) {
    const auto origin = programOf.find(sorted[n].second);
    if (origin == programOf.end()) continue;
    const ProgramFact& program = facts.programs[origin->second];
    graph.nodes_[n].program = graph.programs_.size();
    graph.nodes_[n].kind = NodeKind::kProgram;
    graph.programs_.push_back({n, program.report, program.row, program.source, program.line,
                               program.entries, program.where});
    callerNode[origin->second] = n;
  }
  for (std::size_t c = 0; c < facts.calls.size(); ++c) {
    const CallFact& fact = facts.calls[c];
    if (!callerNode[fact.caller]) continue;  // its program was left out
    const std::size_t callee = graph.byKey_.at(callKeys[c]);
    Node& node = graph.nodes_[callee];
    if (!node.module) node.columnName = fact.callee;
    node.module = true;
    if (fact.kind == CallKind::kSystem && node.kind == NodeKind::kModule) {
      node.kind = NodeKind::kSystem;
    }
    graph.calls_.push_back({*callerNode[fact.caller], callee, fact.callee, fact.kind, fact.count,
                            fact.atLeast, fact.line, fact.sites});
  }
  // Stable: within a report's row, columns are in the report's order, which is by padded name
  // and may differ from node order for names below the space.
  std::stable_sort(graph.calls_.begin(), graph.calls_.end(), [](const Call& a, const Call& b) {
    return std::tie(a.caller, a.callee, a.kind) < std::tie(b.caller, b.callee, b.kind);
  });
  std::vector<bool> reportCaller(graph.nodes_.size(), false);
  for (const Program& program : graph.programs_) reportCaller[program.node] = program.report.has_value();
  graph.calls_ = mergeEdges(std::move(graph.calls_), reportCaller);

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
  auto it = byKey_.find(nameKey(name));
  if (it == byKey_.end()) it = byKey_.find(dataKey(name));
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
