#ifndef QUORVEL_VIEW_MODEL_QUERIES_H
#define QUORVEL_VIEW_MODEL_QUERIES_H

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "view/model/graph.h"

namespace quorvel::view {

enum class Direction { kCallers, kCallees };

// No depth limit.
constexpr std::size_t kAllDepths = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kUnreached = std::numeric_limits<std::size_t>::max();

// The walks below step along calls and along COPY edges (copies()): the callers of a
// copybook are what copies it, the callees of a program include its copybooks.

// The fewest steps from `start` to every node (kUnreached beyond `maxDepth`); 0 for `start`.
std::vector<std::size_t> distances(const Graph& graph, std::size_t start, Direction direction,
                                   std::size_t maxDepth);

// The nodes within `maxDepth` steps of `start`, without `start` itself, in node order.
std::vector<std::size_t> reachable(const Graph& graph, std::size_t start, Direction direction,
                                   std::size_t maxDepth);

struct TreeLine {
  // kOwn: a program met again through the transaction it returns to (or starts), right below
  // that transaction; not a cycle of distinct programs.
  enum class Mark { kNone, kSeen, kCycle, kOwn };
  std::size_t depth;  // 0 for the root
  std::size_t node;
  std::optional<std::size_t> call;  // the call between it and its parent; none for the root
  Mark mark;
  bool copy = false;  // `call` indexes copies(), not calls()
};

// The tree of callers or callees of `start`, children in node order. Each node is expanded
// once, where it is nearest to the root (so the tree shows exactly the reachable set of that
// depth); met elsewhere it is marked seen, and a node on its own path is marked a cycle.
std::vector<TreeLine> tree(const Graph& graph, std::size_t start, Direction direction,
                           std::size_t maxDepth);
// The same lines, each given to `visit` as it is found, none kept: memory stays that of the
// graph whatever the size of the tree.
void walkTree(const Graph& graph, std::size_t start, Direction direction, std::size_t maxDepth,
              const std::function<void(const TreeLine&)>& visit);

// The programs whose text includes `copybook`, directly or through other copybooks, in node
// order.
std::vector<std::size_t> includers(const Graph& graph, std::size_t copybook);

// Programs that no other program calls, in node order.
std::vector<std::size_t> entryPrograms(const Graph& graph);
// Where the system starts, in node order: without jobs and transactions in the inputs, the
// entry programs; with them, every job, every transaction the inputs define, every web service,
// and the programs that nothing else (no program, job, procedure, transaction or service)
// reaches. Build jobs start no work, and a program that a compile or link-edit step names is
// built, not run: neither is an entry.
std::vector<std::size_t> entryPoints(const Graph& graph);
// Indices into calls(): the calls that start `node` or run it, in caller order: a job's or a
// procedure's steps, a transaction's definition, a web service's program. A compile or
// link-edit step builds a program and starts nothing, and a program's calls are not starts.
std::vector<std::size_t> startingCalls(const Graph& graph, std::size_t node);
// Indices into calls(): what the job, procedure, transaction or service `node` starts or runs,
// in callee order (its build steps left out).
std::vector<std::size_t> startedCalls(const Graph& graph, std::size_t node);
// The build jobs (kind kBuild), in node order: shown apart from the entry points.
std::vector<std::size_t> buildJobs(const Graph& graph);
// The programs that no job, defined transaction or service reaches, through any number of
// steps, in node order; the programs that are only compiled or bound are left out. Meaningful
// only when graph.knowsStarts().
std::vector<std::size_t> unreachedPrograms(const Graph& graph);
// The programs that are left out of unreachedPrograms because a compile or link-edit step names
// them and nothing runs them, in node order.
std::vector<std::size_t> builtOnlyPrograms(const Graph& graph);
// The CSD's DEFINE PROGRAMs of `node`'s name, in the order read.
std::vector<const DefinitionFact*> csdDefinitions(const Graph& graph, std::size_t node);
// The names that the inputs call, start or copy but do not hold, by what each is, in the order
// `unresolved` lists them; each group in node order.
struct UnresolvedGroup {
  const char* key;      // the json's name of the group: "programs", "system", ...
  const char* heading;  // the text's
  std::vector<std::size_t> nodes;
};
// Missing programs (modules and functions with no source in the inputs), system routines and
// utilities, missing copybooks, procedures and transactions that no input defines, and the
// data names of dynamic calls whose target nothing gave. Every group is there, empty or not.
std::vector<UnresolvedGroup> unresolvedGroups(const Graph& graph);
// Programs that call no other program (they may call unresolved modules), in node order.
std::vector<std::size_t> leafPrograms(const Graph& graph);
// The strongly connected sets of programs that call one another in a ring, a program that
// calls itself included: each in node order, the sets ordered by their first node. A program
// reaches the programs of a transaction it returns to or starts, unless it is that program
// itself: returning to its own transaction is no ring.
std::vector<std::vector<std::size_t>> cycles(const Graph& graph);

struct Fan {
  std::size_t node;
  std::size_t count;
};
// The `limit` nodes with the most distinct callers (kCallers) or callees (kCallees), most
// first, ties in node order; nodes with none are left out.
std::vector<Fan> topFan(const Graph& graph, Direction direction, std::size_t limit);
// The `limit` copybooks that the most programs include (see includers), most first, ties in
// node order.
std::vector<Fan> topIncluded(const Graph& graph, std::size_t limit);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_MODEL_QUERIES_H
