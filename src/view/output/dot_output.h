#ifndef QUORVEL_VIEW_OUTPUT_DOT_OUTPUT_H
#define QUORVEL_VIEW_OUTPUT_DOT_OUTPUT_H

#include <cstddef>
#include <string>
#include <string_view>

#include "view/model/graph.h"

namespace quorvel::view {

// The call graph in Graphviz's DOT language: programs as boxes, unresolved modules as dashed
// ellipses, one edge per caller and callee labelled with the count ("10+" for 10 or more);
// a possible edge is dotted, with "?" after its count.
// Node i of the graph is the DOT node dotNodeId(i), labelled with its name; an SVG drawn from it
// titles each node with that id. With kConnected, a node that calls nothing and that nothing
// calls is left out, as a drawing of a whole system is no place for a row of lone boxes.
enum class DotNodes { kAll, kConnected };
std::string dotText(const Graph& graph, DotNodes nodes = DotNodes::kAll);

// "n" and the index of a node.
std::string dotNodeId(std::size_t node);

// `name` as a quoted DOT string: control bytes shown as \xHH text (DOT cannot carry them),
// then quotes and backslashes escaped.
std::string dotQuoted(std::string_view name);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_OUTPUT_DOT_OUTPUT_H
