#ifndef QUORVEL_VIEW_OUTPUT_JSON_OUTPUT_H
#define QUORVEL_VIEW_OUTPUT_JSON_OUTPUT_H

#include <nlohmann/json.hpp>
#include <string>

#include "view/model/graph.h"

namespace quorvel::view {

// The graph as one document, "format": "quorvel-view/7"; every name and path as UTF-8 (bytes
// that are not valid UTF-8 taken as Latin-1). doc/view-json.md documents each field.
nlohmann::ordered_json graphJson(const Graph& graph);

// graphJson indented by two spaces, with a line end.
std::string jsonText(const Graph& graph);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_OUTPUT_JSON_OUTPUT_H
