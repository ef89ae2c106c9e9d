#ifndef QUORVEL_VIEW_OUTPUT_SVG_RENDER_H
#define QUORVEL_VIEW_OUTPUT_SVG_RENDER_H

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace quorvel::view {

// Layout time grows fast with tangled graphs, so drawing is refused above this many edges
// unless the user asks for more.
constexpr std::size_t kDefaultMaxEdges = 1000;
// How long Graphviz may take to draw one graph.
constexpr std::chrono::seconds kDotTimeLimit{60};

struct SvgResult {
  std::optional<std::string> svg;  // the drawing, when it succeeded
  std::string error;               // otherwise what went wrong, one sentence
};

// Draws the DOT text `dot` as SVG by running Graphviz's `dot -Tsvg`, looked for on PATH now.
// Stops it when it takes longer than `limit`. Never throws for a missing or failing `dot`.
SvgResult renderSvg(const std::string& dot, std::chrono::milliseconds limit);

// For the runner of each system: the message for a drawing stopped after `limit`, and the first
// line of Graphviz's complaints (at most 200 characters when it has no line end).
std::string timedOutMessage(std::chrono::milliseconds limit);
std::string firstLine(const std::string& text);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_OUTPUT_SVG_RENDER_H
