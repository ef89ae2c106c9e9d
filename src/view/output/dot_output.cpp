#include "view/output/dot_output.h"

#include "view/model/names.h"
#include "view/output/text_output.h"

namespace quorvel::view {

std::string dotQuoted(std::string_view name) {
  std::string quoted = "\"";
  for (char c : visible(name)) {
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
  }
  return "";
}

}  // namespace

std::string dotText(const Graph& graph) {
  // Each node is known by its index, so that names that look alike (control bytes shown
  // visibly) stay apart; the name is the label. Names are Latin-1 bytes; Graphviz converts
  // them and writes UTF-8.
  std::string text = "digraph calls {\n  charset=\"latin1\";\n  node [shape=box];\n";
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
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
