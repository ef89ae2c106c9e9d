/*
 * Works out, from the facts of all programs together, which targets a transfer through a received
 * field can have, and rewrites the call list to say so. One pass indexes programs and transactions
 * by name key, the next collects for each program the calls that hand it literals, and a third
 * groups the calls through received fields by statement. Each statement is then matched against
 * what its program was handed. New calls and the marks of those to leave out are kept aside until
 * the end, because the passes hold indices and references into the call list.
 */
#include "view/model/commarea.h"

#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "view/model/names.h"

namespace quorvel::view {

namespace {

// For these kinds the callee is a transaction, so reaching a program takes one more lookup, and a
// call derived from one must have its callee marked as a transaction.
bool namesTransaction(CallKind kind) {
  return kind == CallKind::kReturn || kind == CallKind::kStart || kind == CallKind::kRun;
}

bool sameField(const FieldName& a, const FieldName& b) {
  return nameKey(a.copybook) == nameKey(b.copybook) && nameKey(a.field) == nameKey(b.field);
}

// `via` told where the value came from: "X(COMMAREA from P)", inside the parentheses that say
// more of the site.
std::string viaFrom(const std::string& via, const std::string& caller) {
  const std::string from = "COMMAREA from " + caller;
  // With caller P, "X" becomes "X(COMMAREA from P)", and "X(1:8)" becomes "X(1:8; COMMAREA from
  // P)".
  if (!via.empty() && via.back() == ')' && via.find('(') != std::string::npos) {
    return via.substr(0, via.size() - 1) + "; " + from + ")";
  }
  return via + "(" + from + ")";
}

// The data item of a statement's site, without what its parentheses say.
std::string itemOf(const CallFact& call) {
  if (call.sites.empty()) return {};
  const std::string& via = call.sites.front().via;
  return nameKey(via.substr(0, via.find('(')));
}

}  // namespace

void addCommareaCalls(Facts& facts, std::vector<std::string>& warnings) {
  // Programs by name, the first of a name as the graph keeps it; an ENTRY name stands for its
  // program.
  std::unordered_map<std::string, std::size_t> programOf;
  for (std::size_t p = 0; p < facts.programs.size(); ++p) {
    if (!facts.programs[p].function) programOf.emplace(nameKey(facts.programs[p].name), p);
  }
  for (std::size_t p = 0; p < facts.programs.size(); ++p) {
    if (facts.programs[p].function) continue;
    // Entries go in after every program name, since emplace keeps what is there: a program wins
    // over an entry of the same name, whatever their order in the facts.
    for (const std::string& entry : facts.programs[p].entries) programOf.emplace(nameKey(entry), p);
  }
  const auto program = [&](const std::string& name) -> const std::size_t* {
    const auto found = programOf.find(nameKey(name));
    return found == programOf.end() ? nullptr : &found->second;
  };
  // The programs of each transaction, from the CSD.
  std::unordered_map<std::string, std::vector<std::size_t>> programsOf;
  bool received = false;
  for (const CallFact& call : facts.calls) {
    received = received || call.commarea.received.has_value();
    if (call.kind != CallKind::kTransaction || !call.callerNode) continue;
    const NodeFact& from = facts.nodes[*call.callerNode];
    if (from.kind != NodeKind::kTransaction) continue;
    if (const std::size_t* to = program(call.callee)) programsOf[nameKey(from.name)].push_back(*to);
  }
  // Without a received field no statement could gain a target, so the facts stay as they are.
  if (!received) return;
  // What each program is handed: by which program, the values that reach the statement.
  struct Handed {
    std::size_t from;
    std::size_t call;  // into facts.calls
  };
  std::vector<std::vector<Handed>> handed(facts.programs.size());
  for (std::size_t c = 0; c < facts.calls.size(); ++c) {
    const CallFact& call = facts.calls[c];
    // With a caller node, `caller` is no index into the programs; with a data name, the program
    // that gets the values is not known.
    if (call.callerNode || call.dataName || !call.commarea.handsOver) continue;
    if (call.commarea.values.empty()) continue;
    if (namesTransaction(call.kind)) {
      // Of the kinds that name a transaction, only RETURN passes its values on to the
      // transaction's programs.
      if (call.kind != CallKind::kReturn) continue;
      const auto found = programsOf.find(nameKey(call.callee));
      if (found == programsOf.end()) continue;
      for (const std::size_t to : found->second) handed[to].push_back({call.caller, c});
    } else if (call.kind != CallKind::kFunction) {
      if (const std::size_t* to = program(call.callee)) handed[*to].push_back({call.caller, c});
    }
  }
  // Each statement through a received field once: its calls, by program and place.
  struct Statement {
    std::vector<std::size_t> calls;
    std::set<std::string> own;  // the targets its own program gives
  };
  std::map<std::tuple<std::size_t, std::string, unsigned, unsigned>, Statement> statements;
  for (std::size_t c = 0; c < facts.calls.size(); ++c) {
    const CallFact& call = facts.calls[c];
    if (call.callerNode || !call.commarea.received || call.sites.empty()) continue;
    const Site& site = call.sites.front();
    // The caller is part of the key because a copybook can bring the same file, line and column
    // into several programs. The ordered map also fixes the order in which calls are added.
    Statement& statement = statements[{call.caller, site.file, site.line, site.column}];
    statement.calls.push_back(c);
    if (!call.dataName) statement.own.insert(nameKey(call.callee));
  }
  std::vector<CallFact> added;
  std::vector<bool> dropped(facts.calls.size(), false);
  for (auto& [key, statement] : statements) {
    const CallFact& first = facts.calls[statement.calls.front()];
    const FieldName& field = *first.commarea.received;
    const std::size_t to = first.caller;
    std::set<std::string> taken = statement.own;
    std::size_t given = 0;
    std::size_t more = 0;
    for (const Handed& from : handed[to]) {
      const CallFact& by = facts.calls[from.call];
      // A caller that transfers through the field itself hands on the value that named this
      // program, none of the others.
      const bool through = itemOf(by) == nameKey(field.field);
      for (const FieldValueFact& value : by.commarea.values) {
        if (!sameField(value.field, field)) continue;
        const std::string valueKey = nameKey(value.value);
        // If A and B both reach a transfer through the field, its call to A hands A only the value
        // A.
        if (through && valueKey != nameKey(by.callee)) continue;
        if (taken.count(valueKey) != 0) continue;
        // Past the limit, values are only counted: 70 different ones, each given once, make 64
        // calls and a warning that says 70.
        if (given == kCommareaValues) {
          ++more;
          continue;
        }
        taken.insert(valueKey);
        ++given;
        CallFact call;
        call.caller = to;
        call.callee = value.value;
        // The new target comes from a data item, so a plain or system CALL turns dynamic; LINK,
        // XCTL and the others keep their kind.
        call.kind = first.kind == CallKind::kSystem || first.kind == CallKind::kCall
                        ? CallKind::kDynamic
                        : first.kind;
        if (namesTransaction(call.kind)) call.calleeKind = NodeKind::kTransaction;
        call.line = first.line;
        Site site = first.sites.front();
        site.via = viaFrom(site.via, facts.programs[from.from].name);
        site.assignmentFile = value.file;
        site.assignmentLine = value.line;
        site.certainty = Certainty::kPossible;
        call.certainty = Certainty::kPossible;
        call.sites.push_back(std::move(site));
        added.push_back(std::move(call));
      }
    }
    if (more > 0) {
      const Site& site = first.sites.front();
      warnings.push_back("quorvel-view: warning: " + site.file + ":" + std::to_string(site.line) +
                         ": " + site.via + " is given " + std::to_string(given + more) +
                         " values by the programs that transfer to " + facts.programs[to].name +
                         "; the first " + std::to_string(kCommareaValues) + " are taken");
    }
    if (given == 0) continue;
    for (const std::size_t c : statement.calls) {
      if (facts.calls[c].dataName) dropped[c] = true;
    }
  }
  // A call is dropped only where a value was added, so nothing is marked here either.
  if (added.empty()) return;
  std::size_t kept = 0;
  for (std::size_t c = 0; c < facts.calls.size(); ++c) {
    if (dropped[c]) continue;
    // Closes the gaps in place and in order: with call 1 of 0 to 3 dropped, 2 moves to 1 and 3 to
    // 2. The test avoids moving a call onto itself.
    if (kept != c) facts.calls[kept] = std::move(facts.calls[c]);
    ++kept;
  }
  facts.calls.resize(kept);
  for (CallFact& call : added) facts.calls.push_back(std::move(call));
}

}  // namespace quorvel::view
