#include "view/model/queries.h"

#include <algorithm>
#include <functional>

#include "view/model/names.h"

namespace quorvel::view {

namespace {

const std::vector<std::size_t>& stepsOf(const Graph& graph, std::size_t node, Direction direction) {
  return direction == Direction::kCallers ? graph.callsInto(node) : graph.callsFrom(node);
}

const std::vector<std::size_t>& copiesOf(const Graph& graph, std::size_t node,
                                         Direction direction) {
  return direction == Direction::kCallers ? graph.copiesInto(node) : graph.copiesFrom(node);
}

// The steps of a walk from `node`: its calls, then its copies (kCopy edges), as step numbers
// 0 to count() - 1.
struct Steps {
  const std::vector<std::size_t>& calls;
  const std::vector<std::size_t>& copies;
  Steps(const Graph& graph, std::size_t node, Direction direction)
      : calls(stepsOf(graph, node, direction)), copies(copiesOf(graph, node, direction)) {}
  std::size_t count() const { return calls.size() + copies.size(); }
  bool isCopy(std::size_t step) const { return step >= calls.size(); }
  std::size_t edge(std::size_t step) const {
    return isCopy(step) ? copies[step - calls.size()] : calls[step];
  }
};

std::size_t across(const Call& c, Direction direction) {
  return direction == Direction::kCallers ? c.caller : c.callee;
}

const Call& edgeOf(const Graph& graph, const Steps& steps, std::size_t step) {
  return steps.isCopy(step) ? graph.copies()[steps.edge(step)] : graph.calls()[steps.edge(step)];
}

}  // namespace

std::vector<std::size_t> distances(const Graph& graph, std::size_t start, Direction direction,
                                   std::size_t maxDepth) {
  std::vector<std::size_t> distance(graph.nodes().size(), kUnreached);
  std::vector<std::size_t> frontier{start};
  distance[start] = 0;
  for (std::size_t depth = 1; !frontier.empty() && depth <= maxDepth; ++depth) {
    std::vector<std::size_t> next;
    for (std::size_t node : frontier) {
      const Steps steps(graph, node, direction);
      for (std::size_t step = 0; step < steps.count(); ++step) {
        const std::size_t other = across(edgeOf(graph, steps, step), direction);
        if (distance[other] != kUnreached) continue;
        distance[other] = depth;
        next.push_back(other);
      }
    }
    frontier.swap(next);
    if (depth == kAllDepths) break;
  }
  return distance;
}

std::vector<std::size_t> reachable(const Graph& graph, std::size_t start, Direction direction,
                                   std::size_t maxDepth) {
  const std::vector<std::size_t> distance = distances(graph, start, direction, maxDepth);
  std::vector<std::size_t> nodes;
  for (std::size_t n = 0; n < distance.size(); ++n) {
    if (n != start && distance[n] != kUnreached) nodes.push_back(n);
  }
  return nodes;
}

void walkTree(const Graph& graph, std::size_t start, Direction direction, std::size_t maxDepth,
              const std::function<void(const TreeLine&)>& visit) {
  const std::vector<std::size_t> distance = distances(graph, start, direction, maxDepth);
  std::vector<bool> expanded(graph.nodes().size(), false);
  std::vector<bool> onPath(graph.nodes().size(), false);
  visit({0, start, std::nullopt, TreeLine::Mark::kNone, false});
  // An explicit stack: a chain of thousands of programs must not overflow the call stack.
  struct Frame {
    std::size_t node;
    std::size_t depth;
    std::size_t next;  // the next step to look at
  };
  std::vector<Frame> stack{{start, 0, 0}};
  expanded[start] = true;
  onPath[start] = true;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const Steps steps(graph, frame.node, direction);
    if (frame.depth == maxDepth || frame.next == steps.count()) {
      onPath[frame.node] = false;
      stack.pop_back();
      continue;
    }
    const std::size_t step = frame.next++;
    const bool copy = steps.isCopy(step);
    const std::size_t call = steps.edge(step);
    const std::size_t child = across(edgeOf(graph, steps, step), direction);
    const std::size_t depth = frame.depth + 1;
    if (onPath[child]) {
      // Program, its transaction, the program again: the transaction is its own.
      const bool own = stack.size() >= 2 && stack[stack.size() - 2].node == child &&
                       graph.nodes()[frame.node].kind == NodeKind::kTransaction;
      visit({depth, child, call, own ? TreeLine::Mark::kOwn : TreeLine::Mark::kCycle, copy});
    } else if (expanded[child] || distance[child] < depth) {
      visit({depth, child, call, TreeLine::Mark::kSeen, copy});
    } else {
      visit({depth, child, call, TreeLine::Mark::kNone, copy});
      expanded[child] = true;
      onPath[child] = true;
      stack.push_back({child, depth, 0});  // `frame` is not used after this
    }
  }
}

std::vector<TreeLine> tree(const Graph& graph, std::size_t start, Direction direction,
                           std::size_t maxDepth) {
  std::vector<TreeLine> lines;
  walkTree(graph, start, direction, maxDepth,
           [&lines](const TreeLine& line) { lines.push_back(line); });
  return lines;
}

std::vector<std::size_t> includers(const Graph& graph, std::size_t copybook) {
  std::vector<bool> seen(graph.nodes().size(), false);
  std::vector<std::size_t> frontier{copybook};
  seen[copybook] = true;
  std::vector<std::size_t> programs;
  while (!frontier.empty()) {
    const std::size_t node = frontier.back();
    frontier.pop_back();
    for (std::size_t copy : graph.copiesInto(node)) {
      const std::size_t caller = graph.copies()[copy].caller;
      if (seen[caller]) continue;
      seen[caller] = true;
      if (graph.isProgram(caller)) {
        programs.push_back(caller);
      } else {
        frontier.push_back(caller);
      }
    }
  }
  std::sort(programs.begin(), programs.end());
  return programs;
}

std::vector<Fan> topIncluded(const Graph& graph, std::size_t limit) {
  std::vector<Fan> fans;
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
    if (graph.nodes()[n].kind != NodeKind::kCopybook) continue;
    const std::size_t count = includers(graph, n).size();
    if (count > 0) fans.push_back({n, count});
  }
  std::stable_sort(fans.begin(), fans.end(),
                   [](const Fan& a, const Fan& b) { return a.count > b.count; });
  if (fans.size() > limit) fans.resize(limit);
  return fans;
}

std::vector<std::size_t> entryPrograms(const Graph& graph) {
  std::vector<std::size_t> entries;
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
    if (!graph.isProgram(n)) continue;
    const auto& into = graph.callsInto(n);
    const bool calledByOther = std::any_of(into.begin(), into.end(), [&](std::size_t call) {
      return graph.calls()[call].caller != n;
    });
    if (!calledByOther) entries.push_back(n);
  }
  return entries;
}

namespace {

// Where work starts: a job that runs something, a transaction the inputs define, a web service.
bool startsWork(const Node& node) {
  return node.kind == NodeKind::kJob || node.kind == NodeKind::kService ||
         (node.kind == NodeKind::kTransaction && node.defined);
}

// Whether a compile or link-edit step names `node`.
bool isBuilt(const Graph& graph, std::size_t node) {
  const auto& into = graph.callsInto(node);
  return std::any_of(into.begin(), into.end(), [&](std::size_t call) {
    return graph.calls()[call].kind == CallKind::kBuild;
  });
}

// The nodes that the starts of work reach, through any number of calls; a program that is only
// compiled or bound is not run by that.
std::vector<bool> reachedFromStarts(const Graph& graph) {
  std::vector<bool> reached(graph.nodes().size(), false);
  std::vector<std::size_t> frontier;
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
    if (!startsWork(graph.nodes()[n])) continue;
    reached[n] = true;
    frontier.push_back(n);
  }
  while (!frontier.empty()) {
    const std::size_t node = frontier.back();
    frontier.pop_back();
    for (std::size_t call : graph.callsFrom(node)) {
      const Call& c = graph.calls()[call];
      if (c.kind == CallKind::kBuild || reached[c.callee]) continue;
      reached[c.callee] = true;
      frontier.push_back(c.callee);
    }
  }
  return reached;
}

}  // namespace

std::vector<std::size_t> startingCalls(const Graph& graph, std::size_t node) {
  std::vector<std::size_t> out;
  for (std::size_t call : graph.callsInto(node)) {
    const Call& c = graph.calls()[call];
    if (c.kind != CallKind::kBuild && !graph.isProgram(c.caller)) out.push_back(call);
  }
  return out;
}

std::vector<std::size_t> startedCalls(const Graph& graph, std::size_t node) {
  std::vector<std::size_t> out;
  if (graph.isProgram(node)) return out;
  for (std::size_t call : graph.callsFrom(node)) {
    if (graph.calls()[call].kind != CallKind::kBuild) out.push_back(call);
  }
  return out;
}

std::vector<std::size_t> entryPoints(const Graph& graph) {
  if (!graph.knowsStarts()) return entryPrograms(graph);
  std::vector<std::size_t> entries;
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
    const Node& node = graph.nodes()[n];
    if (startsWork(node)) {
      entries.push_back(n);
      continue;
    }
    if (!graph.isProgram(n)) continue;
    const auto& into = graph.callsInto(n);
    const bool reached = std::any_of(into.begin(), into.end(), [&](std::size_t call) {
      const Call& c = graph.calls()[call];
      return c.caller != n && c.kind != CallKind::kBuild;
    });
    if (!reached && !isBuilt(graph, n)) entries.push_back(n);
  }
  return entries;
}

std::vector<std::size_t> buildJobs(const Graph& graph) {
  std::vector<std::size_t> jobs;
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
    if (graph.nodes()[n].kind == NodeKind::kBuild) jobs.push_back(n);
  }
  return jobs;
}

std::vector<std::size_t> unreachedPrograms(const Graph& graph) {
  const std::vector<bool> reached = reachedFromStarts(graph);
  std::vector<std::size_t> unreached;
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
    if (graph.isProgram(n) && !reached[n] && !isBuilt(graph, n)) unreached.push_back(n);
  }
  return unreached;
}

std::vector<std::size_t> builtOnlyPrograms(const Graph& graph) {
  const std::vector<bool> reached = reachedFromStarts(graph);
  std::vector<std::size_t> built;
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
    if (graph.isProgram(n) && !reached[n] && isBuilt(graph, n)) built.push_back(n);
  }
  return built;
}

std::vector<const DefinitionFact*> csdDefinitions(const Graph& graph, std::size_t node) {
  std::vector<const DefinitionFact*> found;
  const std::string key = nameKey(graph.nodes()[node].name);
  for (const DefinitionFact& definition : graph.definitions()) {
    if (nameKey(definition.name) == key) found.push_back(&definition);
  }
  return found;
}

std::vector<UnresolvedGroup> unresolvedGroups(const Graph& graph) {
  enum : std::size_t { kPrograms, kSystem, kCopybooks, kStarters, kData };
  std::vector<UnresolvedGroup> groups = {
      {"programs", "missing programs (no source in the inputs)", {}},
      {"system", "system routines and utilities", {}},
      {"copybooks", "missing copybooks", {}},
      {"starters", "procedures and transactions that no input defines", {}},
      {"data", "data names that matched nothing (dynamic calls of a target not known)", {}},
  };
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
    const Node& node = graph.nodes()[n];
    if (node.kind == NodeKind::kCopybook) {
      if (!node.defined) groups[kCopybooks].nodes.push_back(n);
      continue;
    }
    if (!node.module || graph.isResolved(n)) continue;
    switch (node.kind) {
      case NodeKind::kSystem:
        groups[kSystem].nodes.push_back(n);
        break;
      case NodeKind::kDataName:
        groups[kData].nodes.push_back(n);
        break;
      case NodeKind::kProcedure:
      case NodeKind::kTransaction:
      case NodeKind::kJob:
      case NodeKind::kBuild:
      case NodeKind::kService:
        groups[kStarters].nodes.push_back(n);
        break;
      default:  // a module, or a function only invoked
        groups[kPrograms].nodes.push_back(n);
        break;
    }
  }
  return groups;
}

std::vector<std::size_t> leafPrograms(const Graph& graph) {
  std::vector<std::size_t> leaves;
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
    if (!graph.isProgram(n)) continue;
    const auto& from = graph.callsFrom(n);
    const bool callsOther = std::any_of(from.begin(), from.end(), [&](std::size_t call) {
      const std::size_t callee = graph.calls()[call].callee;
      return callee != n && graph.isProgram(callee);
    });
    if (!callsOther) leaves.push_back(n);
  }
  return leaves;
}

std::vector<std::vector<std::size_t>> cycles(const Graph& graph) {
  // The steps between programs: a call, or a program's transaction and that transaction's
  // programs but itself.
  const std::size_t count = graph.nodes().size();
  std::vector<std::vector<std::size_t>> next(count);
  for (std::size_t n = 0; n < count; ++n) {
    if (!graph.isProgram(n)) continue;
    for (std::size_t call : graph.callsFrom(n)) {
      const std::size_t callee = graph.calls()[call].callee;
      if (graph.isProgram(callee)) {
        next[n].push_back(callee);
      } else if (graph.nodes()[callee].kind == NodeKind::kTransaction) {
        for (std::size_t started : graph.callsFrom(callee)) {
          const std::size_t program = graph.calls()[started].callee;
          if (program != n && graph.isProgram(program)) next[n].push_back(program);
        }
      }
    }
  }
  // Tarjan's algorithm without recursion.
  std::vector<std::size_t> index(count, kUnreached);
  std::vector<std::size_t> low(count, 0);
  std::vector<bool> onStack(count, false);
  std::vector<std::size_t> stack;
  std::vector<std::vector<std::size_t>> found;
  std::size_t nextIndex = 0;
  struct Frame {
    std::size_t node;
    std::size_t next;
  };
  for (std::size_t root = 0; root < count; ++root) {
    if (index[root] != kUnreached) continue;
    std::vector<Frame> frames{{root, 0}};
    index[root] = low[root] = nextIndex++;
    stack.push_back(root);
    onStack[root] = true;
    while (!frames.empty()) {
      const std::size_t node = frames.back().node;
      const std::vector<std::size_t>& out = next[node];
      if (frames.back().next < out.size()) {
        const std::size_t callee = out[frames.back().next++];
        if (index[callee] == kUnreached) {
          index[callee] = low[callee] = nextIndex++;
          stack.push_back(callee);
          onStack[callee] = true;
          frames.push_back({callee, 0});
        } else if (onStack[callee]) {
          low[node] = std::min(low[node], index[callee]);
        }
        continue;
      }
      frames.pop_back();
      if (!frames.empty()) low[frames.back().node] = std::min(low[frames.back().node], low[node]);
      if (low[node] != index[node]) continue;
      std::vector<std::size_t> component;
      std::size_t member;
      do {
        member = stack.back();
        stack.pop_back();
        onStack[member] = false;
        component.push_back(member);
      } while (member != node);
      const bool ring =
          component.size() > 1 || std::find(out.begin(), out.end(), node) != out.end();
      if (!ring) continue;
      std::sort(component.begin(), component.end());
      found.push_back(std::move(component));
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<Fan> topFan(const Graph& graph, Direction direction, std::size_t limit) {
  std::vector<Fan> fans;
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
    const std::size_t count = stepsOf(graph, n, direction).size();
    if (count > 0) fans.push_back({n, count});
  }
  std::stable_sort(fans.begin(), fans.end(),
                   [](const Fan& a, const Fan& b) { return a.count > b.count; });
  if (fans.size() > limit) fans.resize(limit);
  return fans;
}

}  // namespace quorvel::view
