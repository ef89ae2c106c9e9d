#include "view/output/dot_output.h"

#include <string_view>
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

// How an edge of a kind is drawn; empty for the default. The page's legend shows the same.
struct EdgeLook {
  std::string_view color;
  std::string_view style;  // one or more of dashed, dotted, bold, comma-separated
  std::string_view arrowhead;
};

EdgeLook edgeLook(CallKind kind) {
  switch (kind) {
    case CallKind::kCall:
      return {};
    case CallKind::kDynamic:
      return {"", "dashed", ""};
    case CallKind::kLink:
      return {"#1f5fbf", "", ""};
    case CallKind::kXctl:
      return {"#1f8f3f", "bold", ""};
    case CallKind::kSystem:
      return {"#808080", "dotted", ""};
    case CallKind::kStep:
      return {"#a05a00", "", ""};
    case CallKind::kProcedure:
      return {"#a05a00", "dashed", ""};
    case CallKind::kTransaction:
      return {"#1f5fbf", "bold", ""};
    case CallKind::kReturn:
      return {"#1f8f3f", "dashed", ""};
    case CallKind::kStart:
      return {"#1f8f3f", "dotted", ""};
    case CallKind::kCopy:
      return {"#8a7a20", "dotted", "empty"};
    case CallKind::kFunction:
      return {"", "", "open"};
    case CallKind::kRun:
      return {"#1f8f3f", "dotted,bold", ""};
    case CallKind::kService:
      return {"#2f7f2f", "", ""};
    case CallKind::kBuild:
      return {"#909090", "dashed", "empty"};
  }
  return {};
}

// The attributes after an edge's label: its kind's look, except that a possible edge is
// dotted (bold where its kind is), its colour and arrow those of its kind. The kinds already
// use dashes, so an exact and a resolved edge look alike: json and the page tell them apart.
std::string edgeAttributes(const Call& call) {
  const EdgeLook look = edgeLook(call.kind);
  std::string style(look.style);
  if (call.certainty == Certainty::kPossible) {
    style = style.find("bold") == std::string::npos ? "dotted" : "dotted,bold";
  }
  std::string text;
  if (!look.color.empty()) text += ", color=\"" + std::string(look.color) + "\"";
  if (!style.empty()) {
    text += style.find(',') == std::string::npos ? ", style=" + style : ", style=\"" + style + "\"";
  }
  if (!look.arrowhead.empty()) text += ", arrowhead=" + std::string(look.arrowhead);
  return text;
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
            countText(call) + (call.certainty == Certainty::kPossible ? "?" : "") + "\"" +
            edgeAttributes(call) + "];\n";
  }
  return text + "}\n";
}

}  // namespace quorvel::view
