#ifndef QUORVEL_VIEW_OUTPUT_HTML_OUTPUT_H
#define QUORVEL_VIEW_OUTPUT_HTML_OUTPUT_H

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/model/graph.h"
#include "view/output/warnings.h"

namespace quorvel::view {

// {path} is the absolute path as a URL path, with a leading "/": "/home/x/A.CBL", or
// "/C:/x/A.CBL" on Windows. Where the template already has a "/" right before {path}, other
// than the "//" of a bare "scheme://", that "/" is not repeated: "file://{path}" gives
// file:///home/x/A.CBL and file:///C:/x/A.CBL, "vscode://file/{path}:{line}" gives
// vscode://file/home/x/A.CBL:52.
constexpr std::string_view kDefaultLinkTemplate = "file://{path}";

// What the page holds beside the graph's own document.
struct PageOptions {
  // A link to a call: {path} becomes the caller's absolute source path, percent-encoded by the
  // page (see kDefaultLinkTemplate for the "/" before it), {line} the first-call line.
  std::string linkTemplate{kDefaultLinkTemplate};
  // Each program's source as an absolute path, by program name; absent when unknown.
  std::map<std::string, std::string> paths;
  std::optional<std::string> svg;      // the graph drawn by Graphviz
  std::string graphNote;               // why there is no svg; empty when there is one
  std::vector<WarningGroup> warnings;  // of reading the inputs
};

// The page: the graph's JSON document with a "page" member from `options`, the graph's entry
// programs and cycles, and the run's warnings ("warnings": one entry per message, `message`,
// `count`, `places`), inside the page's data element.
std::string htmlPage(const Graph& graph, const PageOptions& options);

// `json` made safe inside a <script> element: every '<' written as \u003c, so the text can
// never close the element or open a comment. Requires JSON text, where '<' only occurs inside
// strings.
std::string scriptSafeJson(std::string_view json);

// Every program's source as an absolute path with "/" as separator, by program name.
std::map<std::string, std::string> absoluteSources(const Graph& graph);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_OUTPUT_HTML_OUTPUT_H
