#ifndef QUORVEL_VIEW_DOT_OUTPUT_H
#define QUORVEL_VIEW_DOT_OUTPUT_H

#include <string>
#include <string_view>

#include "view/graph.h"

namespace quorvel::view {

// The call graph in Graphviz's DOT language: programs as boxes, unresolved modules as dashed
// ellipses, one edge per caller and callee labelled with the count ("10+" for 10 or more).
// Nodes are named by their names, so that an SVG drawn from it titles each node with it.
std::string dotText(const Graph& graph);

// `name` as a quoted DOT string: quotes and backslashes escaped, control bytes (which DOT
// cannot carry) as '?'.
std::string dotQuoted(std::string_view name);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_DOT_OUTPUT_H
