#ifndef QUORVEL_VIEW_MODEL_GRAPH_H
#define QUORVEL_VIEW_MODEL_GRAPH_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "view/model/facts.h"

namespace quorvel::view {

// A node: one per kind and name, names compared by nameKey. Programs, modules and system
// routines share one name space; data names, jobs (build jobs among them), procedures,
// transactions, copybooks, functions and services each have their own, so that a data name, a job
// and a program may have one name and stay three nodes.
struct Node {
  std::string name;  // at full length as an input holds it, trimmed
  NodeKind kind = NodeKind::kModule;
  std::optional<std::size_t> program;  // index into programs() when it is a program
  bool module = false;                 // something calls it, or a report has a column of it
  std::string columnName;              // the first spelling a call gave it, when it is a module
  // A job, procedure or transaction the inputs define, or a copybook found: where (the first
  // place, of several; a copybook's file).
  bool defined = false;
  std::string file;
  unsigned line = 0;
  std::string group;  // a transaction's CSD group
  std::string where;  // "FILE:LINE"
};

struct Program {
  std::size_t node;
  std::optional<std::size_t> report;  // index into reports(); none when read from a source
  std::size_t row;                    // 1-based line of its matrix row in that report
  std::optional<std::string> source;  // a path that opens from the current directory
  std::optional<unsigned> line;       // of its PROGRAM-ID, when read from a source
  std::vector<std::string> entries;   // alternate entry points
  std::string where;                  // "FILE:LINE" of its row or PROGRAM-ID
};

// One caller, callee and kind: the marked matrix cells, the transfer statements, the steps or
// the definitions between them, combined.
struct Call {
  std::size_t caller;  // nodes
  std::size_t callee;
  std::string calleeName;  // the (first) name the caller used, trimmed
  CallKind kind = CallKind::kCall;
  unsigned count = 0;  // statements; from a report 1 to 9, or 10 with atLeast
  bool atLeast = false;
  std::optional<unsigned> line;             // the first statement's
  std::vector<Site> sites;                  // sorted by file, line and column
  Certainty certainty = Certainty::kExact;  // of its surest statement
};

// The call graph of the facts of reports, sources, JCL and CSDs read as one system.
class Graph {
 public:
  // Builds the graph of `facts`. When a program name comes twice, the first wins and a
  // warning line (without line end) naming both goes to `warnings`; a job, procedure or
  // transaction defined in two places is one node, with a warning naming both. A call of an
  // alternate entry point's name reaches its program. The statements that `filter` does not
  // keep are left out first: a call left without one is no edge, and a name that only such
  // calls give is no node.
  static Graph build(Facts facts, std::vector<std::string>& warnings,
                     const CertaintyFilter& filter = {});

  const std::vector<ReportInfo>& reports() const { return reports_; }
  std::size_t sources() const { return sources_; }
  std::size_t jclMembers() const { return jclMembers_; }
  std::size_t csdFiles() const { return csdFiles_; }
  // Every file the fronts read (see Facts::filesRead), sorted, each once.
  const std::vector<std::string>& filesRead() const { return filesRead_; }
  // The programs a CSD defines (DEFINE PROGRAM), in the order read.
  const std::vector<DefinitionFact>& definitions() const { return definitions_; }
  // Sorted by the byte values of their names.
  const std::vector<Node>& nodes() const { return nodes_; }
  // In the order of their nodes.
  const std::vector<Program>& programs() const { return programs_; }
  // One per edge, sorted by caller, then callee (node order). COPY edges are not among them.
  const std::vector<Call>& calls() const { return calls_; }
  // The COPY and EXEC SQL INCLUDE edges (kind kCopy), from a program or a copybook to a
  // copybook, sorted as calls() is. They are kept apart from the calls: no count, fan, cycle
  // or reach of programs takes them in.
  const std::vector<Call>& copies() const { return copies_; }

  // The node a COBOL name stands for, compared without letter case and trailing spaces: a
  // program or called name first, else a data name. Jobs, procedures and transactions are not
  // looked at (see findAll).
  std::optional<std::size_t> find(std::string_view name) const;
  // The node of `name` and `kind`; kProgram, kModule and kSystem ask for a node of that kind,
  // and kJob finds a build job too.
  std::optional<std::size_t> find(std::string_view name, NodeKind kind) const;
  // The node a call of `name` reaches: the program or called name, and for an alternate entry
  // point's name (no program having that name) its program.
  std::optional<std::size_t> findCalled(std::string_view name) const;
  // The node that `call` reaches, as build() joins calls to nodes; none when the graph has no
  // such node (the call was not among its facts).
  std::optional<std::size_t> callee(const CallFact& call) const;
  // Every node of `name`, in node order: the program or called name, the job, the procedure,
  // the transaction and the copybook of that name; the data name only when there is none of
  // those.
  std::vector<std::size_t> findAll(std::string_view name) const;

  // A program of the inputs, or a function (FUNCTION-ID) of the inputs.
  bool isProgram(std::size_t node) const { return nodes_[node].program.has_value(); }
  // A module is resolved when a program of its name, or of an entry point of that name, is in
  // some input; a job, procedure or transaction when an input defines it.
  bool isResolved(std::size_t node) const { return isProgram(node) || nodes_[node].defined; }
  // Whether jobs or transactions are among the inputs: then they, not the programs that no
  // program calls, are where the system starts.
  bool knowsStarts() const { return knowsStarts_; }

  // Indices into calls(): the calls of `node`, in callee order.
  const std::vector<std::size_t>& callsFrom(std::size_t node) const { return out_[node]; }
  // The calls into `node`, in caller order.
  const std::vector<std::size_t>& callsInto(std::size_t node) const { return in_[node]; }
  // Indices into copies(): what `node` copies, in callee order, and what copies it, in caller
  // order.
  const std::vector<std::size_t>& copiesFrom(std::size_t node) const { return copiesOut_[node]; }
  const std::vector<std::size_t>& copiesInto(std::size_t node) const { return copiesIn_[node]; }

  // The number of transfer statements (one per target of a dynamic one), "*" counted as 10.
  std::size_t callStatements() const;
  bool anyAtLeast() const;
  // COPY and EXEC SQL INCLUDE statements.
  std::size_t copyStatements() const;
  // Distinct caller-callee pairs: calls().size().
  std::size_t edgeCount() const { return calls_.size(); }

 private:
  std::vector<ReportInfo> reports_;
  std::size_t sources_ = 0;
  std::size_t jclMembers_ = 0;
  std::size_t csdFiles_ = 0;
  std::vector<DefinitionFact> definitions_;
  std::vector<std::string> filesRead_;
  bool knowsStarts_ = false;
  std::vector<Node> nodes_;
  std::vector<Program> programs_;
  std::vector<Call> calls_;
  std::vector<Call> copies_;
  std::vector<std::vector<std::size_t>> out_;
  std::vector<std::vector<std::size_t>> in_;
  std::vector<std::vector<std::size_t>> copiesOut_;
  std::vector<std::vector<std::size_t>> copiesIn_;
  std::unordered_map<std::string, std::size_t> byKey_;
  std::unordered_map<std::string, std::string> entryOf_;  // entry point key -> program key
};

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_MODEL_GRAPH_H
