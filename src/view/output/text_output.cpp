#include "view/output/text_output.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "view/model/names.h"

namespace quorvel::view {

namespace {

// Names in text are UTF-8 (see nameToUtf8), shown with their control characters visible: a line
// is one answer, and nothing of a name reaches the terminal as a command.
std::string shown(const Graph& graph, std::size_t node) { return labelText(graph, node); }

bool ownSpace(NodeKind kind) {
  return kind == NodeKind::kJob || kind == NodeKind::kProcedure || kind == NodeKind::kTransaction ||
         kind == NodeKind::kCopybook || kind == NodeKind::kFunction || kind == NodeKind::kService ||
         kind == NodeKind::kBuild;
}

// " via ITEM (line N)" for a target a data item or a JCL symbol gave; "" for a literal.
std::string viaText(const Site& site) {
  if (site.via.empty()) return "";
  std::string text = " via " + visible(nameToUtf8(site.via));
  if (site.assignmentLine) {
    text += " (line " + std::to_string(*site.assignmentLine);
    if (site.assignmentFile && *site.assignmentFile != site.file) {
      text += " of " + visible(*site.assignmentFile);
    }
    text += ")";
  }
  return text;
}

// The file the caller's own statements stand in: a program's source, a copybook's file; none
// for the others (reports without sources, JCL, CSDs), whose sites keep today's form.
std::optional<std::string> ownFile(const Graph& graph, std::size_t node) {
  const Node& n = graph.nodes()[node];
  if (n.program) return graph.programs()[*n.program].source;
  if (n.kind == NodeKind::kCopybook && n.defined) return n.file;
  return std::nullopt;
}

std::string fileName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return visible(slash == std::string::npos ? path : path.substr(slash + 1));
}

// " (2, line 76)", or for a call whose statements all stand in copybooks, the first of them
// as " (1, CSUTLDPY.cpy:293, copied at COACTUPC.cbl:4232)".
std::string callText(const Graph& graph, const Call& call) {
  std::string text = " (" + countText(call);
  const std::optional<std::string> own = ownFile(graph, call.caller);
  std::optional<unsigned> ownLine;
  const Site* elsewhere = nullptr;
  for (const Site& site : call.sites) {
    if (own && !site.file.empty() && site.file != *own) {
      if (elsewhere == nullptr) elsewhere = &site;
    } else if (!ownLine || site.line < *ownLine) {
      ownLine = site.line;
    }
  }
  if (elsewhere != nullptr && !ownLine) {
    text += ", " + fileName(elsewhere->file) + ":" + std::to_string(elsewhere->line);
    if (elsewhere->copiedAtLine) {
      text += ", copied at " + fileName(elsewhere->copiedAtFile.value_or(*own)) + ":" +
              std::to_string(*elsewhere->copiedAtLine);
    }
  } else if (elsewhere != nullptr) {
    text += ", line " + std::to_string(*ownLine);
  } else if (call.line) {
    text += ", line " + std::to_string(*call.line);
  }
  return text + ")" + kindText(call);
}

void appendList(std::string& text, const std::string& title, const Graph& graph,
                const std::vector<std::size_t>& nodes) {
  text += title + ": " + std::to_string(nodes.size()) + "\n";
  for (std::size_t node : nodes) text += "  " + shown(graph, node) + "\n";
}

void appendFans(std::string& text, const std::string& title, const Graph& graph,
                const std::vector<Fan>& fans) {
  text += title + ":\n";
  const std::size_t width = fans.empty() ? 0 : std::to_string(fans.front().count).size();
  for (const Fan& fan : fans) {
    const std::string count = std::to_string(fan.count);
    text += "  " + std::string(width - count.size(), ' ') + count + "  " + shown(graph, fan.node) +
            "\n";
  }
}

// "  dynamic: 2" for each kind, when any other kind than plain calls is there.
void appendKinds(std::string& text, const Graph& graph) {
  // COPY edges are no calls: they are counted apart.
  const CallKind kinds[] = {CallKind::kCall,      CallKind::kDynamic,     CallKind::kLink,
                            CallKind::kXctl,      CallKind::kSystem,      CallKind::kStep,
                            CallKind::kProcedure, CallKind::kTransaction, CallKind::kReturn,
                            CallKind::kStart,     CallKind::kFunction,    CallKind::kRun,
                            CallKind::kService,   CallKind::kBuild};
  std::size_t counts[std::size(kinds)] = {};
  for (const Call& call : graph.calls()) {
    const auto at = std::find(std::begin(kinds), std::end(kinds), call.kind);
    if (at != std::end(kinds)) counts[at - std::begin(kinds)] += call.count;
  }
  if (counts[0] == graph.callStatements()) return;
  for (std::size_t k = 0; k < std::size(kinds); ++k) {
    if (counts[k] > 0)
      text += std::string("  ") + kindName(kinds[k]) + ": " + std::to_string(counts[k]) + "\n";
  }
}

// The kind, with the JCL step and what gave the target; "" for a call of a literal.
std::string siteWords(CallKind kind, const Site& site) {
  if (kind == CallKind::kCall) return "";
  std::string text = std::string(" ") + kindName(kind);
  if (!site.step.empty()) {
    if (kind == CallKind::kStep) text += " " + visible(nameToUtf8(site.step));
    if (kind == CallKind::kProcedure) text += " in step " + visible(nameToUtf8(site.step));
  }
  return text + viaText(site);
}

// One statement in words (see transferText), without its certainty.
std::string transferWords(const Graph& graph, const Call& call, const Site& site) {
  const std::string caller = labelText(graph, call.caller);
  const std::string callee = visible(nameToUtf8(call.calleeName));
  const std::string step = site.step.empty() ? "" : " in step " + visible(nameToUtf8(site.step));
  switch (call.kind) {
    case CallKind::kStep:
      return caller + " runs " + callee + step + viaText(site);
    case CallKind::kProcedure:
      return caller + " runs procedure " + callee + step + viaText(site);
    case CallKind::kTransaction:
      return caller + " starts " + callee;
    case CallKind::kReturn:
      return caller + " returns to " + labelText(graph, call.callee) + viaText(site);
    case CallKind::kStart:
      return caller + " starts " + labelText(graph, call.callee) + viaText(site);
    case CallKind::kCopy:
      return caller + " copies " + callee;
    case CallKind::kFunction:
      return caller + " invokes " + labelText(graph, call.callee);
    case CallKind::kRun:
      return caller + " runs " + labelText(graph, call.callee) + viaText(site);
    case CallKind::kService:
      return graph.nodes()[call.caller].kind == NodeKind::kService
                 ? caller + " runs " + callee
                 : caller + " sets up " + labelText(graph, call.callee) + step;
    case CallKind::kBuild:
      return caller + " compiles or binds " + callee + step + viaText(site);
    case CallKind::kCall:
    case CallKind::kDynamic:
    case CallKind::kLink:
    case CallKind::kXctl:
    case CallKind::kSystem:
      break;
  }
  return caller + " calls " + callee + siteWords(call.kind, site);
}

// " (defined in the CSD: group CARDDEMO, csd/CARDDEMO.CSD:12)" for a program a DEFINE PROGRAM
// names, the first of several; "" for the others.
std::string definedText(const Graph& graph, std::size_t node) {
  const std::vector<const DefinitionFact*> found = csdDefinitions(graph, node);
  if (found.empty()) return "";
  const DefinitionFact& first = *found.front();
  std::string text = " (defined in the CSD: ";
  if (!first.group.empty()) text += "group " + visible(nameToUtf8(first.group)) + ", ";
  return text + visible(first.file) + ":" + std::to_string(first.line) + ")";
}

}  // namespace

std::string kindText(const Call& call) {
  if (call.sites.empty()) {
    return (call.kind == CallKind::kCall ? "" : std::string(" ") + kindName(call.kind)) +
           certaintyMark(call.certainty);
  }
  return siteWords(call.kind, call.sites.front()) + certaintyMark(call.certainty);
}

std::string siteText(CallKind kind, const Site& site) {
  return siteWords(kind, site) + certaintyMark(site.certainty);
}

std::string certaintyMark(Certainty certainty) {
  return certainty == Certainty::kPossible ? " [possible]" : "";
}

std::string transferText(const Graph& graph, const Call& call, const Site& site) {
  return transferWords(graph, call, site) + certaintyMark(site.certainty);
}

std::string labelText(const Graph& graph, std::size_t node) {
  const Node& n = graph.nodes()[node];
  const std::string name = visible(nameToUtf8(n.name));
  return ownSpace(n.kind) ? std::string(kindName(n.kind)) + " " + name : name;
}

std::string countText(const Call& call) {
  return call.atLeast ? std::to_string(call.count) + "+" : std::to_string(call.count);
}

std::string summaryText(const Graph& graph) {
  std::size_t modules = 0;
  std::size_t resolved = 0;
  std::size_t jobs = 0;
  std::size_t procedures = 0;
  std::size_t transactions = 0;
  std::size_t copybooks = 0;
  std::size_t missing = 0;  // copybooks
  std::size_t functions = 0;
  std::size_t services = 0;
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
    const Node& node = graph.nodes()[n];
    if (node.kind == NodeKind::kCopybook) {
      ++copybooks;
      missing += node.defined ? 0 : 1;
      continue;
    }
    jobs += node.kind == NodeKind::kJob || node.kind == NodeKind::kBuild ? 1 : 0;
    functions += node.kind == NodeKind::kFunction && node.program ? 1 : 0;
    services += node.kind == NodeKind::kService ? 1 : 0;
    procedures += node.kind == NodeKind::kProcedure && node.defined ? 1 : 0;
    transactions += node.kind == NodeKind::kTransaction && node.defined ? 1 : 0;
    if (!node.module || ownSpace(node.kind)) continue;
    ++modules;
    if (graph.isResolved(n)) ++resolved;
  }
  const auto rings = cycles(graph);
  std::string text;
  if (!graph.reports().empty() ||
      (graph.sources() == 0 && graph.jclMembers() == 0 && graph.csdFiles() == 0)) {
    text += "reports: " + std::to_string(graph.reports().size()) + "\n";
  }
  if (graph.sources() > 0) text += "sources: " + std::to_string(graph.sources()) + "\n";
  if (graph.jclMembers() > 0) text += "JCL members: " + std::to_string(graph.jclMembers()) + "\n";
  if (graph.csdFiles() > 0) text += "CSD files: " + std::to_string(graph.csdFiles()) + "\n";
  text += "programs: " + std::to_string(graph.programs().size() - functions) + "\n";
  if (jobs > 0 || procedures > 0) {
    text += "jobs: " + std::to_string(jobs) + "\nprocedures: " + std::to_string(procedures) + "\n";
  }
  if (transactions > 0) text += "transactions: " + std::to_string(transactions) + "\n";
  if (services > 0) text += "services: " + std::to_string(services) + "\n";
  if (functions > 0) text += "functions: " + std::to_string(functions) + "\n";
  text += "modules: " + std::to_string(modules) + " (" + std::to_string(resolved) + " resolved, " +
          std::to_string(modules - resolved) + " unresolved)\n";
  text += std::string("calls: ") + (graph.anyAtLeast() ? "at least " : "") +
          std::to_string(graph.callStatements()) + "\n";
  appendKinds(text, graph);
  text += "edges: " + std::to_string(graph.edgeCount()) + "\n";
  // Said only where there are any: --exact would leave them out.
  const auto possible =
      std::count_if(graph.calls().begin(), graph.calls().end(),
                    [](const Call& c) { return c.certainty == Certainty::kPossible; });
  if (possible > 0) text += "  possible: " + std::to_string(possible) + "\n";
  if (copybooks > 0) {
    text += "copybooks: " + std::to_string(copybooks) + " (" + std::to_string(missing) +
            " missing)\ncopy statements: " + std::to_string(graph.copyStatements()) + "\n";
  }
  appendList(text, graph.knowsStarts() ? "entry points" : "entry programs", graph,
             entryPoints(graph));
  const std::vector<std::size_t> builds = buildJobs(graph);
  if (!builds.empty()) appendList(text, "build jobs", graph, builds);
  if (graph.knowsStarts()) {
    const std::vector<std::size_t> unreached = unreachedPrograms(graph);
    text += "unreached programs: " + std::to_string(unreached.size()) + "\n";
    for (std::size_t node : unreached)
      text += "  " + shown(graph, node) + definedText(graph, node) + "\n";
  }
  appendList(text, "leaf programs", graph, leafPrograms(graph));
  text += "cycles: " + std::to_string(rings.size()) + "\n";
  for (const auto& ring : rings) text += "  " + cyclesText(graph, {ring});
  appendFans(text, "top fan-in", graph, topFan(graph, Direction::kCallers, 10));
  appendFans(text, "top fan-out", graph, topFan(graph, Direction::kCallees, 10));
  if (copybooks > 0) {
    appendFans(text, "top copybooks by including programs", graph, topIncluded(graph, 10));
  }
  return text;
}

std::string treeLineText(const Graph& graph, const TreeLine& line) {
  std::string text;
  if (line.depth > kDeepestIndent) {
    text = std::string(2 * kDeepestIndent, ' ') + "[depth " + std::to_string(line.depth) + "] ";
  } else {
    text = std::string(2 * line.depth, ' ');
  }
  text += shown(graph, line.node);
  if (line.call) {
    text += callText(graph, line.copy ? graph.copies()[*line.call] : graph.calls()[*line.call]);
  }
  if (line.mark == TreeLine::Mark::kSeen) text += " [seen]";
  if (line.mark == TreeLine::Mark::kCycle) text += " [cycle]";
  if (line.mark == TreeLine::Mark::kOwn) text += " [own transaction]";
  return text + "\n";
}

std::string treeText(const Graph& graph, const std::vector<TreeLine>& lines) {
  std::string text;
  for (const TreeLine& line : lines) text += treeLineText(graph, line);
  return text;
}

std::string namesText(const Graph& graph, const std::vector<std::size_t>& nodes) {
  std::string text;
  for (std::size_t node : nodes) text += visible(nameToUtf8(graph.nodes()[node].name)) + "\n";
  return text;
}

std::string labelsText(const Graph& graph, const std::vector<std::size_t>& nodes) {
  std::string text;
  for (std::size_t node : nodes) text += shown(graph, node) + "\n";
  return text;
}

std::string entryText(const Graph& graph) {
  std::string text = labelsText(graph, entryPoints(graph));
  const std::vector<std::size_t> builds = buildJobs(graph);
  if (builds.empty()) return text;
  text += "build jobs, which compile and bind, run nothing and are no entry: " +
          std::to_string(builds.size()) + "\n";
  for (std::size_t node : builds) text += "  " + shown(graph, node) + "\n";
  return text;
}

std::string unreachedText(const Graph& graph) {
  std::string text;
  for (std::size_t node : unreachedPrograms(graph)) {
    text += visible(nameToUtf8(graph.nodes()[node].name)) + definedText(graph, node) + "\n";
  }
  const std::vector<std::size_t> built = builtOnlyPrograms(graph);
  if (built.empty()) return text;
  text += "only compiled or bound, never run, so left out: " + std::to_string(built.size()) + "\n";
  for (std::size_t node : built) text += "  " + shown(graph, node) + "\n";
  return text;
}

std::string unresolvedText(const Graph& graph) {
  std::string text;
  for (const UnresolvedGroup& group : unresolvedGroups(graph)) {
    if (group.nodes.empty()) continue;
    text += std::string(group.heading) + ": " + std::to_string(group.nodes.size()) + "\n";
    for (std::size_t n : group.nodes) {
      text += "  " + shown(graph, n) + "\n";
      const bool copybook = graph.nodes()[n].kind == NodeKind::kCopybook;
      for (std::size_t edge : copybook ? graph.copiesInto(n) : graph.callsInto(n)) {
        const Call& c = copybook ? graph.copies()[edge] : graph.calls()[edge];
        text += "    " + shown(graph, c.caller) + callText(graph, c) + "\n";
      }
    }
  }
  return text;
}

std::string cyclesText(const Graph& graph, const std::vector<std::vector<std::size_t>>& cycles) {
  std::string text;
  for (const auto& ring : cycles) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
      text += (i > 0 ? " " : "") + shown(graph, ring[i]);
    }
    text += "\n";
  }
  return text;
}

}  // namespace quorvel::view
