#include "view/dot_output.h"

#include "view/text_output.h"

namespace quorvel::view {

std::string dotQuoted(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      quoted += '?';
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string dotText(const Graph& graph) {
  // Names are Latin-1 bytes; Graphviz converts them and writes UTF-8.
  std::string text = "digraph calls {\n  charset=\"latin1\";\n  node [shape=box];\n";
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
    text += "  " + dotQuoted(graph.nodes()[n].name);
    if (!graph.isProgram(n)) text += " [shape=ellipse, style=dashed]";
    text += ";\n";
  }
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
    for (std::size_t c : graph.callsFrom(n)) {
      const Call& call = graph.calls()[c];
      text += "  " + dotQuoted(graph.nodes()[call.caller].name) + " -> " +
              dotQuoted(graph.nodes()[call.callee].name) + " [label=\"" + countText(call) +
              "\"];\n";
    }
  }
  return text + "}\n";
}

}  // namespace quorvel::view
