/*
 * Replaces each call whose callee is a name pattern by one call per known program or transaction
 * that fits it. The names are first gathered from the facts into sorted tables, so that a pattern
 * looks only at the stretch of names sharing its literal prefix. Calls without a pattern pass
 * through unchanged, and the order of the statements is kept.
 */
#include "view/model/patterns.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cobol/pattern.h"
#include "view/model/names.h"

namespace quorvel::view {

namespace {

// Names by their keys, sorted, each once: the key and the name first met.
using Names = std::vector<std::pair<std::string, std::string>>;

void sortNames(Names& names) {
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Keeps the first of each run of equal keys, which the stable sort has left as the spelling met
  // first. A program given twice thus yields one call per pattern, not two.
  names.erase(std::unique(names.begin(), names.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              names.end());
}

}  // namespace

void expandPatterns(Facts& facts) {
  if (std::none_of(facts.calls.begin(), facts.calls.end(),
                   [](const CallFact& call) { return call.pattern; })) {
    return;
  }
  Names programs;
  for (const ProgramFact& program : facts.programs) {
    if (!program.function) programs.emplace_back(nameKey(program.name), program.name);
  }
  Names transactions;
  for (const NodeFact& node : facts.nodes) {
    if (node.kind == NodeKind::kTransaction) {
      transactions.emplace_back(nameKey(node.name), node.name);
    }
  }
  sortNames(programs);
  sortNames(transactions);
  std::vector<CallFact> calls;
  calls.reserve(facts.calls.size());
  for (CallFact& call : facts.calls) {
    if (!call.pattern) {
      calls.push_back(std::move(call));
      continue;
    }
    // Cleared before any copy is made, so that neither the expanded calls nor an unmatched one is
    // expanded again.
    call.pattern = false;
    const bool transaction = call.calleeKind == NodeKind::kTransaction;
    const Names& names = transaction ? transactions : programs;
    const std::string pattern = nameKey(call.callee);
    const std::string prefix(cobol::literalPrefix(pattern));
    bool matched = false;
    // With prefix "PAY" and keys ACCT, PAY01, PAYX, PRINT the walk starts at PAY01 and ends at
    // PRINT. An empty prefix walks the whole table.
    for (auto at = std::lower_bound(
             names.begin(), names.end(), prefix,
             [](const auto&name, const std::string&key) { return name.first < key; });
         at != names.end() && at->first.compare(0, prefix.size(), prefix) == 0; ++at) {
      if (!cobol::matchesNamePattern(pattern, at->first)) continue;
      matched = true;
      CallFact each = call;
      each.callee = at->second;
      each.certainty = Certainty::kPossible;
      for (Site& site : each.sites) site.certainty = Certainty::kPossible;
      calls.push_back(std::move(each));
    }
    if (matched) continue;
    // Nothing matches: what the statement calls is not known, and the pattern says of it. As
    // any data name not known, it is named for sure.
    call.dataName = true;
    call.calleeKind.reset();
    call.certainty = Certainty::kExact;
    for (Site& site : call.sites) site.certainty = Certainty::kExact;
    calls.push_back(std::move(call));
  }
  // The loop has moved calls out of the old list, so it must be replaced as a whole.
  facts.calls = std::move(calls);
}

}  // namespace quorvel::view
