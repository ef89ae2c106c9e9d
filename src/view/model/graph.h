#ifndef QUORVEL_VIEW_MODEL_GRAPH_H
#define QUORVEL_VIEW_MODEL_GRAPH_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "view/front/report.h"

namespace quorvel::view {

struct ReportInfo {
  std::string path;
  std::string date;      // yymmdd as stored
  std::size_t programs;  // matrix rows
  std::size_t columns;   // read from the name rows
  bool tagJump;
};

// A program or module: one per name, names compared by nameKey.
struct Node {
  std::string name;                    // as a report holds it, trimmed
  std::optional<std::size_t> program;  // index into programs() when it is a program
  bool module = false;                 // some report has a column of this name
  std::string columnName;              // the first column's spelling, when it is a module
};

struct Program {
  std::size_t node;
  std::size_t report;                 // index into reports()
  std::size_t row;                    // 1-based line of its matrix row
  std::optional<std::string> source;  // a path that opens from the current directory
};

// A caller-callee pair: one marked matrix cell, or the cells of columns whose names differ only
// in letter case, combined.
struct Call {
  std::size_t caller;  // nodes
  std::size_t callee;
  std::string calleeName;  // the (first) column's name as the report holds it, trimmed
  unsigned count;          // 1 to 9, or 10 with atLeast
  bool atLeast;
  std::optional<unsigned> line;
};

// The call graph of one or more reports read as one system.
class Graph {
 public:
  // Builds the graph of `reports`, taken in the order given. When a program name comes twice,
  // the first row wins and a warning line (without line end) naming both goes to `warnings`.
  static Graph build(const std::vector<Report>& reports, std::vector<std::string>& warnings);

  const std::vector<ReportInfo>& reports() const { return reports_; }
  // Sorted by the byte values of their names.
  const std::vector<Node>& nodes() const { return nodes_; }
  // In the order of their nodes.
  const std::vector<Program>& programs() const { return programs_; }
  // One per edge, sorted by caller, then callee (node order).
  const std::vector<Call>& calls() const { return calls_; }

  // The node of `name`, compared without letter case and trailing spaces.
  std::optional<std::size_t> find(std::string_view name) const;

  bool isProgram(std::size_t node) const { return nodes_[node].program.has_value(); }
  // A module is resolved when a program of its name is in some report.
  bool isResolved(std::size_t node) const { return isProgram(node); }

  // Indices into calls(): the calls of `node`, in callee order.
  const std::vector<std::size_t>& callsFrom(std::size_t node) const { return out_[node]; }
  // The calls into `node`, in caller order.
  const std::vector<std::size_t>& callsInto(std::size_t node) const { return in_[node]; }

  // The number of CALL statements, "*" counted as 10.
  std::size_t callStatements() const;
  bool anyAtLeast() const;
  // Distinct caller-callee pairs: calls().size().
  std::size_t edgeCount() const { return calls_.size(); }

 private:
  std::vector<ReportInfo> reports_;
  std::vector<Node> nodes_;
  std::vector<Program> programs_;
  std::vector<Call> calls_;
  std::vector<std::vector<std::size_t>> out_;
  std::vector<std::vector<std::size_t>> in_;
  std::unordered_map<std::string, std::size_t> byKey_;
};

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_MODEL_GRAPH_H
