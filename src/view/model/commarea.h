#ifndef QUORVEL_VIEW_MODEL_COMMAREA_H
#define QUORVEL_VIEW_MODEL_COMMAREA_H

#include <cstddef>
#include <string>
#include <vector>

#include "view/model/facts.h"

// The COMMAREA across programs. A transfer through a field that a program receives from its
// callers (CommareaFact::received) takes the literals that those callers store in the same
// field, matched by copybook and field name without letter case, and that reach a statement of
// theirs handing the COMMAREA on to it. Its callers are the programs that reach it by CALL ...
// USING, LINK or XCTL ... COMMAREA, or RETURN TRANSID ... COMMAREA through a transaction the
// CSD gives it. A caller that transfers through the field itself hands on only the value that
// named this program. One level: what a caller was handed itself is not followed further back.
namespace quorvel::view {

// The values taken for one statement; past them, a warning.
constexpr std::size_t kCommareaValues = 64;

// Adds to `facts` one call per value a caller gives: of the statement's kind, certainty
// possible, its site naming the caller (`CDEMO-TO-PROGRAM(COMMAREA from COSGN00C)`) with the
// file and line that stored the value. A value the statement has of its own program is not
// added again; the statement's data name (no value of its own reached it) is left out once a
// caller gives one. Computed from the facts alone, so that it can be done again from them.
void addCommareaCalls(Facts& facts, std::vector<std::string>& warnings);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_MODEL_COMMAREA_H
