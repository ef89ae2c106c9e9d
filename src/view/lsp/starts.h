#ifndef QUORVEL_VIEW_LSP_STARTS_H
#define QUORVEL_VIEW_LSP_STARTS_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "view/model/facts.h"

// What the workspace's JCL and CSD input start, as the JCL front reads it for the other
// commands: the jobs, procedures and transactions, and each step or transaction definition
// that starts a program or runs a procedure.
namespace quorvel::view::lsp {

// A job, procedure or transaction where it is defined.
struct StartNode {
  NodeKind kind = NodeKind::kJob;
  std::string name;
  std::string file;
  unsigned line = 0;
};

// One step that runs a program or a procedure, or one transaction's program.
struct Start {
  std::size_t from = 0;  // index into Starts::nodes()
  std::string to;        // the program or procedure, as written
  bool procedure = false;
  CallKind kind = CallKind::kStep;  // kStep, kProcedure or kTransaction
  // The name of the program or procedure in the step or in PROGRAM(): columns 1-based.
  std::string file;
  unsigned line = 0;
  unsigned column = 0;
  unsigned length = 0;
  std::string step;  // empty for a transaction
};

// A job, procedure or transaction that starts a program, at the step or the CSD line that
// does; of a procedure, the jobs that run it too.
struct Starter {
  NodeKind kind = NodeKind::kJob;
  std::string name;
  const Start* start = nullptr;
  std::vector<std::string> jobs;  // of a procedure: the jobs that run it, sorted
};

class Starts {
 public:
  Starts() = default;
  Starts(const Starts&) = delete;  // its starters point into it
  Starts& operator=(const Starts&) = delete;

  // Takes what the JCL front made of the JCL and CSD input; what was there before goes.
  void read(const Facts& facts);

  const std::vector<StartNode>& nodes() const { return nodes_; }
  // The first definition of a job, procedure or transaction by name key; null when none.
  const StartNode* node(NodeKind kind, const std::string& key) const;
  // What starts the program (NodeKind::kProgram) or runs the procedure of name key `key`, in
  // the order of the input.
  std::vector<const Start*> into(NodeKind kind, const std::string& key) const;
  // What the job, procedure or transaction of name key `key` starts or runs.
  std::vector<const Start*> from(NodeKind kind, const std::string& key) const;
  // The starters of the program of name key `key`; empty when no JCL or CSD input names it.
  const std::vector<Starter>& startersOf(const std::string& key) const;

 private:
  std::vector<StartNode> nodes_;
  std::vector<Start> starts_;
  std::map<std::string, std::vector<Starter>> starters_;  // program key -> its starters
};

}  // namespace quorvel::view::lsp

#endif  // QUORVEL_VIEW_LSP_STARTS_H
