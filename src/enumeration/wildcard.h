#ifndef QUORVEL_ENUMERATION_WILDCARD_H
#define QUORVEL_ENUMERATION_WILDCARD_H

#include <string_view>

namespace quorvel {

// True when `name` matches `pattern`: "*" matches any run of characters (none included), "?"
// exactly one, ASCII letters match either case. A pattern ending in ".*" also matches a name
// without a dot, as "AA*.*" matches "AA".
bool matchesWildcard(std::string_view pattern, std::string_view name);

}  // namespace quorvel

#endif  // QUORVEL_ENUMERATION_WILDCARD_H
