#ifndef QUORVEL_VIEW_OUTPUT_SQLITE_OUTPUT_H
#define QUORVEL_VIEW_OUTPUT_SQLITE_OUTPUT_H

#include <string>
#include <vector>

#include "view/model/graph.h"

namespace quorvel::view {

// The schema's name, in the table meta under the key "format".
constexpr const char* kDatabaseFormat = "quorvel-db/1";

// The bytes of an SQLite database that holds the whole graph in the schema quorvel-db/1, which
// doc/view-sqlite.md documents: nodes, edges and their sites, programs, reports, the CSD's
// program definitions, the files read and `warnings` (the reading's warning lines, without line
// ends), with views for the common questions. Every name and path is UTF-8 text, as in the
// json. Throws ViewError when SQLite fails (out of memory).
std::string sqliteDatabase(const Graph& graph, const std::vector<std::string>& warnings);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_OUTPUT_SQLITE_OUTPUT_H
