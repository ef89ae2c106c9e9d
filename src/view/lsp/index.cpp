#include "view/lsp/index.h"

#include <algorithm>
#include <deque>

#include "view/model/names.h"

namespace quorvel::view::lsp {

namespace {

// Data names and transactions live beside program names under keys no name can have.
std::string dataKey(const std::string& key) { return std::string(1, '\x01') + key; }
std::string transactionKey(const std::string& key) { return std::string(1, '\x02') + key; }

// RETURN, START and RUN TRANSID, as the source library tells them.
using cobol::namesTransaction;

bool before(const UnitRef& a, const UnitRef& b) {
  return a.file->path != b.file->path ? a.file->path < b.file->path : a.unit < b.unit;
}

void insertSorted(std::vector<UnitRef>& list, const UnitRef& ref) {
  list.insert(std::upper_bound(list.begin(), list.end(), ref, before), ref);
}

std::string targetKey(const cobol::Transfer& transfer) {
  const std::string key = nameKey(transfer.target);
  if (patternTarget(transfer)) return dataKey(key);
  if (namesTransaction(transfer.kind)) return transactionKey(key);
  return transfer.resolved ? key : dataKey(key);
}

}  // namespace

bool reachesProgram(cobol::TransferKind kind) {
  switch (kind) {
    case cobol::TransferKind::kCall:
    case cobol::TransferKind::kDynamic:
    case cobol::TransferKind::kLink:
    case cobol::TransferKind::kXctl:
    case cobol::TransferKind::kSystem:
    case cobol::TransferKind::kFunction:  // the editor keeps functions among the programs
      return true;
    default:
      return false;
  }
}

bool indexed(const cobol::Transfer& transfer) {
  return reachesProgram(transfer.kind) ||
         (namesTransaction(transfer.kind) && transfer.resolved && !patternTarget(transfer));
}

bool patternTarget(const cobol::Transfer& transfer) {
  return !transfer.pattern.empty() && transfer.pattern == transfer.target;
}

void CallIndex::add(const FileModel& model) {
  if (!model.read) return;
  for (std::size_t u = 0; u < model.result.programs.size(); ++u) {
    const cobol::ProgramUnit& unit = model.result.programs[u];
    const UnitRef ref{&model, u};
    insertSorted(definitions_[nameKey(unit.name)], ref);
    for (const cobol::EntryPoint& entry : unit.entries) {
      insertSorted(entries_[nameKey(entry.name)], ref);
    }
    std::set<std::string> keys;
    for (const cobol::Transfer& transfer : unit.transfers) {
      if (!indexed(transfer)) continue;
      keys.insert(targetKey(transfer));
      if (transfer.kind == cobol::TransferKind::kSystem) ++systemCalls_[nameKey(transfer.target)];
    }
    for (const std::string& key : keys) callers_[key].push_back(ref);
  }
  std::set<std::string> copied;
  for (const cobol::CopyUse& copy : model.result.copies) {
    if (copy.path) copied.insert(*copy.path);
  }
  for (const std::string& path : copied) {
    std::vector<std::string>& sources = copiers_[path];
    sources.insert(std::upper_bound(sources.begin(), sources.end(), model.path), model.path);
  }
}

void CallIndex::remove(const FileModel& model) {
  if (!model.read) return;
  for (const cobol::ProgramUnit& unit : model.result.programs) {
    eraseFile(definitions_, nameKey(unit.name), &model);
    for (const cobol::EntryPoint& entry : unit.entries) {
      eraseFile(entries_, nameKey(entry.name), &model);
    }
    for (const cobol::Transfer& transfer : unit.transfers) {
      if (!indexed(transfer)) continue;
      eraseFile(callers_, targetKey(transfer), &model);
      if (transfer.kind != cobol::TransferKind::kSystem) continue;
      const auto found = systemCalls_.find(nameKey(transfer.target));
      if (found != systemCalls_.end() && --found->second == 0) systemCalls_.erase(found);
    }
  }
  for (const cobol::CopyUse& copy : model.result.copies) {
    if (!copy.path) continue;
    const auto found = copiers_.find(*copy.path);
    if (found == copiers_.end()) continue;
    std::vector<std::string>& sources = found->second;
    sources.erase(std::remove(sources.begin(), sources.end(), model.path), sources.end());
    if (sources.empty()) copiers_.erase(found);
  }
}

void CallIndex::clear() {
  definitions_.clear();
  entries_.clear();
  callers_.clear();
  systemCalls_.clear();
  copiers_.clear();
}

std::optional<UnitRef> CallIndex::program(const std::string& key) const {
  const auto found = definitions_.find(key);
  if (found == definitions_.end() || found->second.empty()) return std::nullopt;
  return found->second.front();
}

bool CallIndex::kept(const UnitRef& unit) const {
  const std::optional<UnitRef> first = program(nameKey(unit.get().name));
  return first && *first == unit;
}

NodeId CallIndex::target(const cobol::Transfer& transfer) const {
  const std::string key = nameKey(transfer.target);
  if (patternTarget(transfer)) return {key, NodeId::Space::kData};
  if (namesTransaction(transfer.kind)) return {key, NodeId::Space::kTransaction};
  if (!transfer.resolved) return {key, NodeId::Space::kData};
  if (definitions_.count(key) != 0) return {key};
  const auto entry = entries_.find(key);
  if (entry != entries_.end()) {
    for (const UnitRef& ref : entry->second) {
      if (kept(ref)) return {nameKey(ref.get().name)};
    }
  }
  return {key};
}

std::optional<NodeId> CallIndex::find(const std::string& name) const {
  cobol::Transfer probe;
  probe.target = name;
  const NodeId node = target(probe);
  if (program(node.key) || callers_.count(node.key) != 0) return node;
  if (callers_.count(dataKey(node.key)) != 0) return NodeId{node.key, NodeId::Space::kData};
  return std::nullopt;
}

NodeKind CallIndex::kind(const NodeId& node) const {
  switch (node.space) {
    case NodeId::Space::kData:
      return NodeKind::kDataName;
    case NodeId::Space::kTransaction:
      return NodeKind::kTransaction;
    case NodeId::Space::kJob:
      return NodeKind::kJob;
    case NodeId::Space::kProcedure:
      return NodeKind::kProcedure;
    case NodeId::Space::kCopybook:
      return NodeKind::kCopybook;
    case NodeId::Space::kName:
      break;
  }
  if (const std::optional<UnitRef> unit = program(node.key)) {
    return unit->get().function ? NodeKind::kFunction : NodeKind::kProgram;
  }
  if (systemCalls_.count(node.key) != 0) return NodeKind::kSystem;
  return NodeKind::kModule;
}

std::vector<std::string> CallIndex::reaching(const NodeId& node) const {
  if (node.space == NodeId::Space::kData) return {dataKey(node.key)};
  if (node.space == NodeId::Space::kTransaction) return {transactionKey(node.key)};
  if (node.space != NodeId::Space::kName) return {};
  std::vector<std::string> keys{node.key};
  if (const std::optional<UnitRef> unit = program(node.key)) {
    for (const cobol::EntryPoint& entry : unit->get().entries) keys.push_back(nameKey(entry.name));
  }
  return keys;
}

std::vector<UnitRef> CallIndex::callers(const NodeId& node) const {
  std::vector<UnitRef> out;
  for (const std::string& key : reaching(node)) {
    const auto found = callers_.find(key);
    if (found == callers_.end()) continue;
    for (const UnitRef& ref : found->second) {
      if (!kept(ref) || std::find(out.begin(), out.end(), ref) != out.end()) continue;
      // An entry's name reaches its program only where no program has that name.
      if (transfers(ref, node).empty()) continue;
      out.push_back(ref);
    }
  }
  std::sort(out.begin(), out.end(), [](const UnitRef& a, const UnitRef& b) {
    return nameKey(a.get().name) < nameKey(b.get().name);
  });
  return out;
}

std::vector<TransferRef> CallIndex::transfers(const UnitRef& unit, const NodeId& node) const {
  std::vector<TransferRef> out;
  const std::vector<cobol::Transfer>& transfers = unit.get().transfers;
  for (std::size_t t = 0; t < transfers.size(); ++t) {
    if (!indexed(transfers[t])) continue;
    if (target(transfers[t]) == node) out.push_back({unit.file, unit.unit, t});
  }
  return out;
}

std::vector<NodeId> CallIndex::callees(const UnitRef& unit) const {
  std::set<NodeId> nodes;
  for (const cobol::Transfer& transfer : unit.get().transfers) {
    if (indexed(transfer)) nodes.insert(target(transfer));
  }
  return std::vector<NodeId>(nodes.begin(), nodes.end());
}

std::size_t CallIndex::impact(const NodeId& node) const {
  std::set<std::string> seen;
  std::deque<NodeId> next{node};
  while (!next.empty()) {
    const NodeId at = next.front();
    next.pop_front();
    for (const UnitRef& caller : callers(at)) {
      NodeId callerNode{nameKey(caller.get().name)};
      if (callerNode == node || !seen.insert(callerNode.key).second) continue;
      next.push_back(std::move(callerNode));
    }
  }
  return seen.size();
}

std::vector<UnitRef> CallIndex::programs() const {
  std::vector<std::pair<std::string, UnitRef>> sorted;
  sorted.reserve(definitions_.size());
  for (const auto& [key, units] : definitions_) {
    if (!units.empty()) sorted.emplace_back(key, units.front());
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<UnitRef> out;
  out.reserve(sorted.size());
  for (const auto& [key, unit] : sorted) out.push_back(unit);
  return out;
}

std::vector<std::string> CallIndex::copiers(const std::string& path) const {
  const auto found = copiers_.find(path);
  return found == copiers_.end() ? std::vector<std::string>() : found->second;
}

std::set<std::string> CallIndex::siteFiles(const std::set<std::string>& keys) const {
  std::set<std::string> files;
  for (const std::string& key : keys) {
    const auto found = callers_.find(key);
    if (found == callers_.end()) continue;
    for (const UnitRef& ref : found->second) {
      for (const cobol::Transfer& transfer : ref.get().transfers) {
        if (reachesProgram(transfer.kind) && transfer.resolved && nameKey(transfer.target) == key) {
          files.insert(transfer.site.file);
        }
      }
    }
  }
  return files;
}

}  // namespace quorvel::view::lsp
