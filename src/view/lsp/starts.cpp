#include "view/lsp/starts.h"

#include <set>

#include "view/model/names.h"

namespace quorvel::view::lsp {

void Starts::read(const Facts& facts) {
  nodes_.clear();
  starts_.clear();
  starters_.clear();
  for (const NodeFact& node : facts.nodes) {
    nodes_.push_back({node.kind, node.name, node.file, node.line});
  }
  for (const CallFact& call : facts.calls) {
    // A compile or link-edit step builds a program; it starts nothing.
    if (!call.callerNode || call.kind == CallKind::kBuild) continue;
    // A program, or a procedure; a utility a step runs (IDCAMS, SORT) is no part of the
    // call hierarchy.
    const bool procedure = call.calleeKind == NodeKind::kProcedure;
    if (call.calleeKind && !procedure) continue;
    Start start;
    start.from = *call.callerNode;
    start.to = call.callee;
    start.procedure = procedure;
    start.kind = call.kind;
    const NodeFact& from = facts.nodes[start.from];
    start.file = call.sites.empty() ? from.file : call.sites.front().file;
    start.line = call.sites.empty() ? from.line : call.sites.front().line;
    if (!call.sites.empty()) {
      start.column = call.sites.front().column;
      start.length = call.sites.front().length;
      start.step = call.sites.front().step;
    }
    starts_.push_back(std::move(start));
  }
  std::map<std::string, std::set<std::string>> runners;  // procedure key -> jobs that run it
  for (const Start& start : starts_) {
    if (start.procedure) runners[nameKey(start.to)].insert(nodes_[start.from].name);
  }
  for (const Start& start : starts_) {
    if (start.procedure) continue;
    const StartNode& from = nodes_[start.from];
    Starter starter{from.kind, from.name, &start, {}};
    if (from.kind == NodeKind::kProcedure) {
      const std::set<std::string>& jobs = runners[nameKey(from.name)];
      starter.jobs.assign(jobs.begin(), jobs.end());
    }
    starters_[nameKey(start.to)].push_back(std::move(starter));
  }
}

const StartNode* Starts::node(NodeKind kind, const std::string& key) const {
  for (const StartNode& node : nodes_) {
    if (node.kind == kind && nameKey(node.name) == key) return &node;
  }
  return nullptr;
}

std::vector<const Start*> Starts::into(NodeKind kind, const std::string& key) const {
  std::vector<const Start*> out;
  for (const Start& start : starts_) {
    if (start.procedure == (kind == NodeKind::kProcedure) && nameKey(start.to) == key) {
      out.push_back(&start);
    }
  }
  return out;
}

std::vector<const Start*> Starts::from(NodeKind kind, const std::string& key) const {
  std::vector<const Start*> out;
  for (const Start& start : starts_) {
    const StartNode& node = nodes_[start.from];
    if (node.kind == kind && nameKey(node.name) == key) out.push_back(&start);
  }
  return out;
}

const std::vector<Starter>& Starts::startersOf(const std::string& key) const {
  static const std::vector<Starter> kNone;
  const auto found = starters_.find(key);
  return found == starters_.end() ? kNone : found->second;
}

}  // namespace quorvel::view::lsp
