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

std::string dotText(const Graph& graph) {
  // Each node is known by its index, so that names that look alike (control bytes shown
  // visibly) stay apart; the name is the label. Names are Latin-1 bytes; Graphviz converts
  // them and writes UTF-8.
  std::string text = "digraph calls {\n  charset=\"latin1\";\n  node [shape=box];\n";
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
    text += "  " + dotNodeId(n) + " [label=" + dotQuoted(graph.nodes()[n].name);
    if (!graph.isProgram(n)) text += ", shape=ellipse, style=dashed";
    text += "];\n";
  }
  for (const Call& call : graph.calls()) {
    text += "  " + dotNodeId(call.caller) + " -> " + dotNodeId(call.callee) + " [label=\"" +
            countText(call) + "\"];\n";
  }
  return text + "}\n";
}

}  // namespace quorvel::view
