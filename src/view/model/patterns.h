#ifndef QUORVEL_VIEW_MODEL_PATTERNS_H
#define QUORVEL_VIEW_MODEL_PATTERNS_H

#include "view/model/facts.h"

namespace quorvel::view {

// Each call whose callee is a pattern (CallFact::pattern) becomes one call per program of
// the inputs whose name matches it, letter case ignored (for RETURN, START and RUN, per
// transaction the inputs define), each of certainty possible. A pattern that matches none
// stays a call of a data name, the pattern, whose target is not known (exact, as every data
// name not known): never a module named like it. Matching costs the names that share the pattern's
// literal start, not all names.
void expandPatterns(Facts& facts);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_MODEL_PATTERNS_H
