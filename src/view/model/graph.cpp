#include "view/model/graph.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

#include "view/front/report.h"
#include "view/model/commarea.h"
#include "view/model/names.h"
#include "view/model/patterns.h"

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
    case CallKind::kStep:
      return "step";
    case CallKind::kProcedure:
      return "procedure";
    case CallKind::kTransaction:
      return "transaction";
    case CallKind::kReturn:
      return "return";
    case CallKind::kStart:
      return "start";
    case CallKind::kCopy:
      return "copy";
    case CallKind::kFunction:
      return "function";
    case CallKind::kRun:
      return "run";
    case CallKind::kService:
      return "service";
    case CallKind::kBuild:
      return "build";
  }
  return "call";
}

const char* certaintyName(Certainty certainty) {
  switch (certainty) {
    case Certainty::kExact:
      return "exact";
    case Certainty::kResolved:
      return "resolved";
    case Certainty::kPossible:
      return "possible";
  }
  return "exact";
}

bool operator==(const ReportInfo& a, const ReportInfo& b) {
  return std::tie(a.path, a.date, a.programs, a.columns, a.tagJump) ==
         std::tie(b.path, b.date, b.programs, b.columns, b.tagJump);
}

bool operator==(const Site& a, const Site& b) {
  return std::tie(a.file, a.line, a.column, a.length, a.via, a.step, a.assignmentFile,
                  a.assignmentLine, a.copiedAtFile, a.copiedAtLine, a.certainty) ==
         std::tie(b.file, b.line, b.column, b.length, b.via, b.step, b.assignmentFile,
                  b.assignmentLine, b.copiedAtFile, b.copiedAtLine, b.certainty);
}

bool operator==(const ProgramFact& a, const ProgramFact& b) {
  return std::tie(a.name, a.source, a.line, a.report, a.row, a.entries, a.where, a.function) ==
         std::tie(b.name, b.source, b.line, b.report, b.row, b.entries, b.where, b.function);
}

bool operator==(const NodeFact& a, const NodeFact& b) {
  return std::tie(a.kind, a.name, a.file, a.line, a.group, a.where) ==
         std::tie(b.kind, b.name, b.file, b.line, b.group, b.where);
}

bool operator==(const DefinitionFact& a, const DefinitionFact& b) {
  return std::tie(a.name, a.group, a.file, a.line) == std::tie(b.name, b.group, b.file, b.line);
}

bool operator==(const CallFact& a, const CallFact& b) {
  return std::tie(a.caller, a.callerNode, a.callee, a.calleeKind, a.kind, a.dataName, a.count,
                  a.atLeast, a.line, a.sites, a.certainty) ==
         std::tie(b.caller, b.callerNode, b.callee, b.calleeKind, b.kind, b.dataName, b.count,
                  b.atLeast, b.line, b.sites, b.certainty);
}

bool operator==(const Facts& a, const Facts& b) {
  return std::tie(a.reports, a.sources, a.jclMembers, a.csdFiles, a.programs, a.nodes,
                  a.definitions, a.calls, a.columns, a.filesRead) ==
         std::tie(b.reports, b.sources, b.jclMembers, b.csdFiles, b.programs, b.nodes,
                  b.definitions, b.calls, b.columns, b.filesRead);
}

void appendFacts(Facts&& part, Facts& facts) {
  const std::size_t reports = facts.reports.size();
  const std::size_t programs = facts.programs.size();
  const std::size_t nodes = facts.nodes.size();
  const auto move = [](auto& from, auto& to) {
    if (to.empty()) {
      to = std::move(from);
      return;
    }
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  };
  facts.sources += part.sources;
  facts.jclMembers += part.jclMembers;
  facts.csdFiles += part.csdFiles;
  for (ProgramFact& program : part.programs) {
    if (program.report) *program.report += reports;
  }
  for (CallFact& call : part.calls) {
    call.caller += programs;
    if (call.callerNode) *call.callerNode += nodes;
  }
  move(part.reports, facts.reports);
  move(part.programs, facts.programs);
  move(part.nodes, facts.nodes);
  move(part.definitions, facts.definitions);
  move(part.calls, facts.calls);
  move(part.columns, facts.columns);
  move(part.filesRead, facts.filesRead);
  part = Facts();
}

bool keeps(const CertaintyFilter& filter, Certainty certainty) {
  return !filter.exact || certainty != Certainty::kPossible;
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
    case NodeKind::kJob:
      return "job";
    case NodeKind::kProcedure:
      return "procedure";
    case NodeKind::kTransaction:
      return "transaction";
    case NodeKind::kCopybook:
      return "copybook";
    case NodeKind::kFunction:
      return "function";
    case NodeKind::kService:
      return "service";
    case NodeKind::kBuild:
      return "build";
  }
  return "module";
}

namespace {

// Each name space but that of programs has its keys begin with a byte no name can have.
constexpr char kDataSpace = '\x01';
constexpr char kJobSpace = '\x02';
constexpr char kProcedureSpace = '\x03';
constexpr char kTransactionSpace = '\x04';
constexpr char kCopybookSpace = '\x05';
constexpr char kFunctionSpace = '\x06';
constexpr char kServiceSpace = '\x07';
constexpr char kLastSpace = kServiceSpace;

char spaceOf(NodeKind kind) {
  switch (kind) {
    case NodeKind::kDataName:
      return kDataSpace;
    case NodeKind::kJob:
    case NodeKind::kBuild:  // a build job is a job
      return kJobSpace;
    case NodeKind::kFunction:
      return kFunctionSpace;
    case NodeKind::kService:
      return kServiceSpace;
    case NodeKind::kProcedure:
      return kProcedureSpace;
    case NodeKind::kTransaction:
      return kTransactionSpace;
    case NodeKind::kCopybook:
      return kCopybookSpace;
    case NodeKind::kProgram:
    case NodeKind::kModule:
    case NodeKind::kSystem:
      break;
  }
  return '\0';
}

// The key of `name` in the name space of `kind`.
std::string keyOf(NodeKind kind, std::string_view name) {
  const char space = spaceOf(kind);
  return space == '\0' ? nameKey(name) : std::string(1, space) + nameKey(name);
}

std::string dataKey(std::string_view name) { return keyOf(NodeKind::kDataName, name); }

// The kind a node of `key` starts as: a module in the name space of programs.
NodeKind kindOfKey(const std::string& key) {
  if (key.empty()) return NodeKind::kModule;
  switch (key[0]) {
    case kDataSpace:
      return NodeKind::kDataName;
    case kJobSpace:
      return NodeKind::kJob;
    case kProcedureSpace:
      return NodeKind::kProcedure;
    case kTransactionSpace:
      return NodeKind::kTransaction;
    case kCopybookSpace:
      return NodeKind::kCopybook;
    case kFunctionSpace:
      return NodeKind::kFunction;
    case kServiceSpace:
      return NodeKind::kService;
    default:
      return NodeKind::kModule;
  }
}

bool ownSpace(NodeKind kind) { return spaceOf(kind) != '\0'; }

bool siteBefore(const Site& a, const Site& b) {
  return std::tie(a.file, a.line, a.column, a.via, a.assignmentLine) <
         std::tie(b.file, b.line, b.column, b.via, b.assignmentLine);
}

// A call of one caller, callee and kind joins the edge before it: the counts added (at least
// 10 once either is, or the sum is, for report counts), the lower first line, the sites of both.
void mergeInto(Call& edge, CallFact&& call, bool fromReport) {
  const unsigned sum = edge.count + call.count;
  // A report counts no further than 10; a source counts every statement.
  edge.atLeast = edge.atLeast || call.atLeast || (fromReport && sum >= xrf::kAtLeastTen);
  edge.count = edge.atLeast ? xrf::kAtLeastTen : sum;
  if (call.line && (!edge.line || *call.line < *edge.line)) edge.line = call.line;
  edge.certainty = std::min(edge.certainty, call.certainty);
  edge.sites.insert(edge.sites.end(), std::make_move_iterator(call.sites.begin()),
                    std::make_move_iterator(call.sites.end()));
}

// Leaves out the statements that `filter` does not keep. A call with statements keeps the
// others, its count, first line and certainty theirs; a call with none left, or without any
// and not kept itself, is gone.
void filterCalls(std::vector<CallFact>& calls, const CertaintyFilter& filter) {
  if (!filter.exact) return;
  const auto gone = [&](CallFact& call) {
    if (call.sites.empty()) return !keeps(filter, call.certainty);
    const std::size_t before = call.sites.size();
    call.sites.erase(
        std::remove_if(call.sites.begin(), call.sites.end(),
                       [&](const Site& site) { return !keeps(filter, site.certainty); }),
        call.sites.end());
    if (call.sites.empty()) return true;
    const std::size_t removed = before - call.sites.size();
    if (removed == 0) return false;
    if (!call.atLeast) {
      call.count = static_cast<unsigned>(
          std::max(call.sites.size(), call.count > removed ? call.count - removed : 0));
    }
    call.certainty = call.sites.front().certainty;
    unsigned first = call.sites.front().line;
    for (const Site& site : call.sites) {
      call.certainty = std::min(call.certainty, site.certainty);
      first = std::min(first, site.line);
    }
    if (call.line) call.line = first;
    return false;
  };
  calls.erase(std::remove_if(calls.begin(), calls.end(), gone), calls.end());
}

}  // namespace

Graph Graph::build(Facts facts, std::vector<std::string>& warnings, const CertaintyFilter& filter) {
  // What callers hand over gives possible edges only: with --exact the statement keeps its
  // data name instead.
  if (!filter.exact) addCommareaCalls(facts, warnings);
  // A pattern's calls are those of its matches: what --exact keeps is told of them.
  expandPatterns(facts);
  filterCalls(facts.calls, filter);
  Graph graph;
  graph.reports_ = facts.reports;
  graph.sources_ = facts.sources;
  graph.jclMembers_ = facts.jclMembers;
  graph.csdFiles_ = facts.csdFiles;
  graph.definitions_ = facts.definitions;
  graph.filesRead_ = std::move(facts.filesRead);
  std::sort(graph.filesRead_.begin(), graph.filesRead_.end());
  graph.filesRead_.erase(std::unique(graph.filesRead_.begin(), graph.filesRead_.end()),
                         graph.filesRead_.end());
  // Every name under its key, with the name first seen for it; a program's own name wins over
  // the names its callers use.
  std::unordered_map<std::string, std::string> names;
  std::unordered_map<std::string, std::size_t> programOf;  // key -> index into facts.programs
  std::vector<bool> kept(facts.programs.size(), false);
  for (std::size_t p = 0; p < facts.programs.size(); ++p) {
    const ProgramFact& program = facts.programs[p];
    const std::string key =
        program.function ? keyOf(NodeKind::kFunction, program.name) : nameKey(program.name);
    const auto [first, inserted] = programOf.emplace(key, p);
    if (inserted) {
      names[key] = program.name;
      kept[p] = true;
      continue;
    }
    warnings.push_back("quorvel-view: warning: " + program.where + ": program " + program.name +
                       " is left out: " + facts.programs[first->second].where + " has it first");
  }
  // Jobs, procedures and transactions by their keys: of several facts of one, the first says
  // where it is.
  std::map<std::string, std::size_t> nodeOf;  // key -> index into facts.nodes
  for (std::size_t f = 0; f < facts.nodes.size(); ++f) {
    const NodeFact& fact = facts.nodes[f];
    const std::string key = keyOf(fact.kind, fact.name);
    const auto [first, inserted] = nodeOf.emplace(key, f);
    if (inserted) {
      names[key] = fact.name;
      continue;
    }
    const NodeFact& earlier = facts.nodes[first->second];
    // Copybooks of one name in several folders are the rule where a nested COPY names the
    // next one down: the node is the name, its file the first found.
    if (fact.where != earlier.where && fact.kind != NodeKind::kCopybook) {
      warnings.push_back("quorvel-view: warning: " + fact.where + ": " + kindName(fact.kind) + " " +
                         fact.name + " is also at " + earlier.where + "; both are shown as one");
    }
  }
  // An alternate entry point's name stands for its program, unless a program has that name.
  std::unordered_map<std::string, std::string>& entryOf = graph.entryOf_;
  for (std::size_t p = 0; p < facts.programs.size(); ++p) {
    if (!kept[p]) continue;
    if (facts.programs[p].function) continue;  // a function's ENTRY is no name to call
    for (const std::string& entry : facts.programs[p].entries) {
      const std::string key = nameKey(entry);
      if (programOf.count(key) == 0) entryOf.emplace(key, nameKey(facts.programs[p].name));
    }
  }
  const auto calleeKey = [&](const CallFact& call) {
    if (call.dataName) return dataKey(call.callee);
    if (call.calleeKind && ownSpace(*call.calleeKind)) return keyOf(*call.calleeKind, call.callee);
    std::string key = nameKey(call.callee);
    const auto entry = entryOf.find(key);
    return entry == entryOf.end() ? key : entry->second;
  };
  std::vector<std::string> callKeys;
  callKeys.reserve(facts.calls.size());
  // A compile or link-edit step names members of many kinds (copy libraries, stubs, object
  // decks): only the programs of the inputs are kept as built.
  std::vector<bool> dropped(facts.calls.size(), false);
  for (std::size_t c = 0; c < facts.calls.size(); ++c) {
    const CallFact& call = facts.calls[c];
    callKeys.push_back(calleeKey(call));
    if (call.kind == CallKind::kBuild && programOf.count(callKeys.back()) == 0) {
      dropped[c] = true;
      continue;
    }
    names.try_emplace(callKeys.back(), call.callee);
  }
  for (const std::string& column : facts.columns) names.try_emplace(nameKey(column), column);

  std::vector<std::pair<std::string, std::string>> sorted;  // name, key
  sorted.reserve(names.size());
  for (const auto& [key, name] : names) sorted.emplace_back(name, key);
  // By name; of names alike, the data name first, then the program or called name, the job,
  // the procedure, the transaction, the copybook, the function and the service.
  const auto rank = [](const std::string& key) {
    return key.empty() || key[0] > kLastSpace ? 1 : key[0] == kDataSpace ? 0 : key[0];
  };
  std::sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    if (rank(a.second) != rank(b.second)) return rank(a.second) < rank(b.second);
    return a.second < b.second;
  });
  graph.nodes_.resize(sorted.size());
  for (std::size_t n = 0; n < sorted.size(); ++n) {
    graph.nodes_[n].name = sorted[n].first;
    graph.nodes_[n].kind = kindOfKey(sorted[n].second);
    graph.byKey_.emplace(sorted[n].second, n);
  }
  for (const auto& [key, f] : nodeOf) {
    const NodeFact& fact = facts.nodes[f];
    Node& node = graph.nodes_[graph.byKey_.at(key)];
    if (fact.kind == NodeKind::kBuild) node.kind = NodeKind::kBuild;
    node.defined = true;
    node.file = fact.file;
    node.line = fact.line;
    node.group = fact.group;
    node.where = fact.where;
    if (fact.kind == NodeKind::kJob || fact.kind == NodeKind::kBuild ||
        fact.kind == NodeKind::kTransaction || fact.kind == NodeKind::kService) {
      graph.knowsStarts_ = true;
    }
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
    graph.nodes_[n].kind = program.function ? NodeKind::kFunction : NodeKind::kProgram;
    graph.programs_.push_back({n, program.report, program.row, program.source, program.line,
                               program.entries, program.where});
    callerNode[origin->second] = n;
  }
  // Each call's place, sorted by caller, callee and kind; of equal ones, in the facts' order:
  // within a report's row, columns are in the report's order, which is by padded name and may
  // differ from node order for names below the space.
  struct Placed {
    std::size_t caller;
    std::size_t callee;
    CallKind kind;
    std::size_t fact;
  };
  std::vector<Placed> placed;
  std::vector<Placed> copies;  // kept apart: a COPY is no transfer of control
  placed.reserve(facts.calls.size());
  for (std::size_t c = 0; c < facts.calls.size(); ++c) {
    const CallFact& fact = facts.calls[c];
    if (dropped[c]) continue;
    std::size_t caller = 0;
    if (fact.callerNode) {
      const NodeFact& from = facts.nodes[*fact.callerNode];
      caller = graph.byKey_.at(keyOf(from.kind, from.name));
    } else if (callerNode[fact.caller]) {
      caller = *callerNode[fact.caller];
    } else {
      continue;  // its program was left out
    }
    const std::size_t callee = graph.byKey_.at(callKeys[c]);
    if (fact.kind == CallKind::kCopy) {
      copies.push_back({caller, callee, fact.kind, c});
      continue;
    }
    Node& node = graph.nodes_[callee];
    if (!node.module) node.columnName = fact.callee;
    node.module = true;
    const bool system = fact.kind == CallKind::kSystem || fact.calleeKind == NodeKind::kSystem;
    if (system && node.kind == NodeKind::kModule) node.kind = NodeKind::kSystem;
    placed.push_back({caller, callee, fact.kind, c});
  }
  std::vector<bool> reportCaller(graph.nodes_.size(), false);
  for (const Program& program : graph.programs_) {
    reportCaller[program.node] = program.report.has_value();
  }
  const auto join = [&](std::vector<Placed>& list, std::vector<Call>& edges) {
    std::sort(list.begin(), list.end(), [](const Placed& a, const Placed& b) {
      return std::tie(a.caller, a.callee, a.kind, a.fact) <
             std::tie(b.caller, b.callee, b.kind, b.fact);
    });
    edges.reserve(list.size());
    for (const Placed& at : list) {
      CallFact& fact = facts.calls[at.fact];
      if (!edges.empty() && edges.back().caller == at.caller && edges.back().callee == at.callee &&
          edges.back().kind == at.kind) {
        mergeInto(edges.back(), std::move(fact), reportCaller[at.caller]);
        continue;
      }
      edges.push_back({at.caller, at.callee, std::move(fact.callee), at.kind, fact.count,
                       fact.atLeast, fact.line, std::move(fact.sites), fact.certainty});
    }
    for (Call& edge : edges) {
      if (edge.sites.size() < 2) continue;
      std::sort(edge.sites.begin(), edge.sites.end(), siteBefore);
      // A report knows the first statement of a call only: of columns merged, the first.
      if (reportCaller[edge.caller]) edge.sites.resize(1);
      if (edge.kind != CallKind::kCopy) continue;
      // A COPY in a copybook is met by every source that copies the copybook: one statement.
      edge.sites.erase(std::unique(edge.sites.begin(), edge.sites.end(),
                                   [](const Site& a, const Site& b) {
                                     return a.file == b.file && a.line == b.line &&
                                            a.column == b.column;
                                   }),
                       edge.sites.end());
      edge.count = static_cast<unsigned>(edge.sites.size());
    }
  };
  join(placed, graph.calls_);
  join(copies, graph.copies_);

  graph.out_.resize(graph.nodes_.size());
  graph.in_.resize(graph.nodes_.size());
  for (std::size_t c = 0; c < graph.calls_.size(); ++c) {
    const Call& call = graph.calls_[c];
    graph.out_[call.caller].push_back(c);
    graph.in_[call.callee].push_back(c);  // callers come in node order as the calls do
  }
  graph.copiesOut_.resize(graph.nodes_.size());
  graph.copiesIn_.resize(graph.nodes_.size());
  for (std::size_t c = 0; c < graph.copies_.size(); ++c) {
    graph.copiesOut_[graph.copies_[c].caller].push_back(c);
    graph.copiesIn_[graph.copies_[c].callee].push_back(c);
  }
  return graph;
}

std::optional<std::size_t> Graph::find(std::string_view name) const {
  auto it = byKey_.find(nameKey(name));
  if (it == byKey_.end()) it = byKey_.find(dataKey(name));
  if (it == byKey_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::size_t> Graph::findCalled(std::string_view name) const {
  std::string key = nameKey(name);
  const auto entry = entryOf_.find(key);
  if (entry != entryOf_.end()) key = entry->second;
  const auto it = byKey_.find(key);
  if (it == byKey_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::size_t> Graph::callee(const CallFact& call) const {
  // A pattern's own node is the data name it stays when it matches nothing.
  if (call.pattern) {
    const auto it = byKey_.find(dataKey(call.callee));
    if (it == byKey_.end()) return std::nullopt;
    return it->second;
  }
  if (!call.dataName && !(call.calleeKind && ownSpace(*call.calleeKind))) {
    return findCalled(call.callee);
  }
  const auto it =
      byKey_.find(call.dataName ? dataKey(call.callee) : keyOf(*call.calleeKind, call.callee));
  if (it == byKey_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::size_t> Graph::find(std::string_view name, NodeKind kind) const {
  const auto it = byKey_.find(keyOf(kind, name));
  if (it == byKey_.end()) return std::nullopt;
  // A build job is a job too.
  const NodeKind found = nodes_[it->second].kind;
  if (found != kind && !(kind == NodeKind::kJob && found == NodeKind::kBuild)) return std::nullopt;
  return it->second;
}

std::vector<std::size_t> Graph::findAll(std::string_view name) const {
  std::vector<std::size_t> found;
  for (const NodeKind space :
       {NodeKind::kModule, NodeKind::kJob, NodeKind::kProcedure, NodeKind::kTransaction,
        NodeKind::kCopybook, NodeKind::kFunction, NodeKind::kService}) {
    const auto it = byKey_.find(keyOf(space, name));
    if (it != byKey_.end()) found.push_back(it->second);
  }
  if (found.empty()) {
    const auto it = byKey_.find(dataKey(name));
    if (it != byKey_.end()) found.push_back(it->second);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::size_t Graph::callStatements() const {
  std::size_t total = 0;
  for (const Call& call : calls_) total += call.count;
  return total;
}

std::size_t Graph::copyStatements() const {
  std::size_t total = 0;
  for (const Call& copy : copies_) total += copy.count;
  return total;
}

bool Graph::anyAtLeast() const {
  return std::any_of(calls_.begin(), calls_.end(), [](const Call& call) { return call.atLeast; });
}

}  // namespace quorvel::view
