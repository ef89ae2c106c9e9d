#ifndef QUORVEL_VIEW_OUTPUT_EDITOR_OUTPUT_H
#define QUORVEL_VIEW_OUTPUT_EDITOR_OUTPUT_H

#include <string>
#include <vector>

#include "view/model/graph.h"

// Files for editors: quickfix lines and a tags file.
namespace quorvel::view {

// One line per call with a line number, "PATH:LINE:1: PROGRAM calls MODULE (N)", sorted by
// path and line. Throws ViewError when a report has no tag-jump rows; a program whose source
// is unknown adds a warning line to `warnings` instead of its calls.
std::string quickfixText(const Graph& graph, std::vector<std::string>& warnings);

// A tags file in the format of Exuberant and Universal Ctags: the sorted "!_TAG_" lines, then
// one tag per program, in upper case and also as the report holds it when that differs, to
// its source by a path relative to `tagsDirectory` ("" for the current one), sorted by byte
// value. A program whose source is unknown adds a warning line instead.
std::string tagsText(const Graph& graph, const std::string& tagsDirectory,
                     std::vector<std::string>& warnings);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_OUTPUT_EDITOR_OUTPUT_H
