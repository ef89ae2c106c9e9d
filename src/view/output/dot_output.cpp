#include "view/output/dot_output.h"

#include <vector>

#include "view/model/names.h"
#include "view/output/text_output.h"

namespace quorvel::view {

std::string dotQuoted(std::string_view name) {
  std::string quoted = "\"";
  for (char c : visible(nameToUtf8(name))) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string dotNodeId(std::size_t node) { return "n" + std::to_string(node); }

namespace {

// One look per kind, the same on the page's legend.
const char* nodeStyle(NodeKind kind) {
  switch (kind) {
    case NodeKind::kProgram:
      return "";
    case NodeKind::kModule:
      return ", shape=ellipse, style=dashed";
    case NodeKind::kSystem:
      return ", shape=ellipse, style=\"dashed,filled\", fillcolor=\"#e8e8e8\"";
    case NodeKind::kDataName:
      return ", shape=note, style=dotted";
    case NodeKind::kJob:
      return ", shape=cds, style=filled, fillcolor=\"#fde9c8\"";
    case NodeKind::kProcedure:
      return ", shape=component";
    case NodeKind::kTransaction:
      return ", shape=hexagon, style=filled, fillcolor=\"#dcebfa\"";
    case NodeKind::kCopybook:
      return ", shape=tab, style=filled, fillcolor=\"#f3f0d8\"";
    case NodeKind::kFunction:
      return ", shape=box, style=rounded";
    case NodeKind::kService:
      return ", shape=house, style=filled, fillcolor=\"#e2f2e2\"";
    case NodeKind::kBuild:
      return ", shape=cds, style=\"filled,dashed\", fillcolor=\"#eeeeee\"";
  }
  return "";
}

const char* edgeStyle(CallKind kind) {
  switch (kind) {
    case CallKind::kCall:
      return "";
    case CallKind::kDynamic:
      return ", style=dashed";
    case CallKind::kLink:
      return ", color=\"#1f5fbf\"";
    case CallKind::kXctl:
      return ", color=\"#1f8f3f\", style=bold";
    case CallKind::kSystem:
      return ", color=\"#808080\", style=dotted";
    case CallKind::kStep:
      return ", color=\"#a05a00\"";
    case CallKind::kProcedure:
      return ", color=\"#a05a00\", style=dashed";
    case CallKind::kTransaction:
      return ", color=\"#1f5fbf\", style=bold";
    case CallKind::kReturn:
      return ", color=\"#1f8f3f\", style=dashed";
    case CallKind::kStart:
      return ", color=\"#1f8f3f\", style=dotted";
    case CallKind::kCopy:
      return ", color=\"#8a7a20\", style=dotted, arrowhead=empty";
    case CallKind::kFunction:
      return ", arrowhead=open";
    case CallKind::kRun:
      return ", color=\"#1f8f3f\", style=\"dotted,bold\"";
    case CallKind::kService:
      return ", color=\"#2f7f2f\"";
    case CallKind::kBuild:
      return ", color=\"#909090\", style=dashed, arrowhead=empty";
  }
  return "";
}

}  // namespace

std::string dotText(const Graph& graph, DotNodes nodes) {
  // Each node is known by its index, so that names that look alike (control bytes shown
  // visibly) stay apart; the name is the label, as UTF-8 text (see nameToUtf8).
  std::vector<bool> drawn(graph.nodes().size(), nodes == DotNodes::kAll);
  for (const Call& call : graph.calls()) {
    drawn[call.caller] = true;
    drawn[call.callee] = true;
  }
  std::string text = "digraph calls {\n  charset=\"UTF-8\";\n  node [shape=box];\n";
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
    if (!drawn[n]) continue;
    text += "  " + dotNodeId(n) + " [label=" + dotQuoted(graph.nodes()[n].name) +
            nodeStyle(graph.nodes()[n].kind) + "];\n";
  }
  for (const Call& call : graph.calls()) {
    text += "  " + dotNodeId(call.caller) + " -> " + dotNodeId(call.callee) + " [label=\"" +
            countText(call) + "\"" + edgeStyle(call.kind) + "];\n";
  }
  return text + "}\n";
}

}  // namespace quorvel::view
