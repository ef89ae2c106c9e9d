#ifndef QUORVEL_VIEW_OUTPUT_TEXT_OUTPUT_H
#define QUORVEL_VIEW_OUTPUT_TEXT_OUTPUT_H

#include <string>
#include <vector>

#include "view/model/graph.h"
#include "view/model/queries.h"

// The plain-text answers of the commands, each ending with a line end ("\n").
namespace quorvel::view {

// Counts (the possible edges among the edges, where there are any), entry and leaf programs,
// cycles and the top 10 by fan-in and fan-out; with copybooks, their count, the COPY
// statements and the top 10 by programs that include them.
std::string summaryText(const Graph& graph);

// One line per tree line, indented two spaces a level: the label (see labelText), then the
// call between it and its parent as "(COUNT, line LINE)" or "(COUNT)" (10 or more as "10+")
// and its kind (see kindText), then "[seen]", "[cycle]" or "[own transaction]".
// A statement that stands in a copybook names the copybook's file and line and the COPY that
// brought it in: "COACTUPC (1, CSUTLDPY.cpy:293, copied at COACTUPC.cbl:4232)". Past
// kDeepestIndent levels the indentation stops growing and the line says its depth:
// "[depth 120] NAME".
std::string treeText(const Graph& graph, const std::vector<TreeLine>& lines);
// One line of treeText, for an answer written as it is found.
std::string treeLineText(const Graph& graph, const TreeLine& line);
constexpr std::size_t kDeepestIndent = 40;

// The names of `nodes`, one a line, bare whatever their kind.
std::string namesText(const Graph& graph, const std::vector<std::size_t>& nodes);
// The labels of `nodes`, one a line.
std::string labelsText(const Graph& graph, const std::vector<std::size_t>& nodes);

// A node's name, after its kind for a job, procedure, transaction, copybook, function, service
// or build job: "job POSTTRAN", "function get-config".
std::string labelText(const Graph& graph, std::size_t node);

// The entry points (see entryPoints), one label a line; then, apart, the build jobs under the
// line "build jobs, which compile and bind, run nothing and are no entry: N", indented.
std::string entryText(const Graph& graph);
// The unreached programs (see unreachedPrograms), one name a line, with " (defined in the CSD:
// group G, FILE:LINE)" after one that a DEFINE PROGRAM names; then, apart, the programs only
// compiled or bound, under "only compiled or bound, never run, so left out: N", indented.
std::string unreachedText(const Graph& graph);

// Each unresolved module with its callers, indented below it; then each missing copybook
// ("copybook DFHAID") with what copies it.
std::string unresolvedText(const Graph& graph);

// One line per cycle: its programs separated by spaces.
std::string cyclesText(const Graph& graph, const std::vector<std::vector<std::size_t>>& cycles);

// "" for a call of a literal; otherwise the kind after a space, with the JCL step, and the
// data item or symbol and the line that gave the target: " dynamic via WS-CALC-MODULE
// (line 59)", " xctl", " step STEP15", " procedure in step STEP05R". A possible edge ends in
// its certaintyMark.
std::string kindText(const Call& call);
// The same for one statement of a call of `kind`.
std::string siteText(CallKind kind, const Site& site);

// " [possible]" for what a pattern or another program's value gave, "" for the others: the
// lines of exact and resolved edges read as they always have, a `via` saying where the data
// gave a resolved one.
std::string certaintyMark(Certainty certainty);

// One statement of `call` in words, for an editor's list: "PAYMAIN calls PAYCALC dynamic via
// WS-CALC-MODULE (line 59)", "job POSTTRAN runs CBTRN02C in step STEP15", "transaction CC00
// starts COSGN00C", "COSGN00C returns to transaction CC00 via WS-TRANID (line 37)"; a
// possible statement ends in its certaintyMark.
std::string transferText(const Graph& graph, const Call& call, const Site& site);

// "3" or "10+".
std::string countText(const Call& call);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_OUTPUT_TEXT_OUTPUT_H
