#ifndef QUORVEL_VIEW_FRONT_INPUTS_H
#define QUORVEL_VIEW_FRONT_INPUTS_H

#include <string>
#include <vector>

#include "view/front/source_cache.h"
#include "view/front/source_front.h"
#include "view/model/facts.h"

namespace quorvel::view {

// The facts of every input, taken in the order given: a path ending in ".XRF" (any letter
// case) is a report, a folder is searched for sources, any other file is a source. A file met
// twice is read once. Throws ViewError for an input that does not exist, is not a report, or
// holds no program. Warnings (without line end, each once) go to `warnings`. With a `cache`,
// sources whose records in it still hold are not read again.
Facts loadInputs(const std::vector<std::string>& inputs, const SourceOptions& options,
                 std::vector<std::string>& warnings, SourceCache* cache = nullptr);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_FRONT_INPUTS_H
