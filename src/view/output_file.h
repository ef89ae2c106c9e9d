#ifndef QUORVEL_VIEW_OUTPUT_FILE_H
#define QUORVEL_VIEW_OUTPUT_FILE_H

#include <string>
#include <vector>

#include "view/model/graph.h"

// Where an answer written with -o (or --svg) goes.
namespace quorvel::view {

// Every file the answer was made from: the inputs given, the reports, each file the fronts read
// (sources, copybooks, JCL members, procedures, INCLUDE groups, CSD files), and each file the
// graph points into.
std::vector<std::string> inputFilesOf(const std::vector<std::string>& given, const Graph& graph);

// Writes `contents` to the output `path`:
// - into an existing FIFO, terminal or other character device, or the standard stream that a
//   name such as /dev/stdout stands for, as they are (nothing is created or replaced);
// - in place of a regular file, whole or not at all, keeping its permissions; through a link,
//   in place of the file at its end;
// - as a new file where there is none.
// Throws ViewError naming `path` for a directory, a socket or block device, a link to nothing,
// and a file that is one of `inputs` (which is never replaced by an answer about itself).
void writeOutputFile(const std::string& path, const std::string& contents,
                     const std::vector<std::string>& inputs);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_OUTPUT_FILE_H
