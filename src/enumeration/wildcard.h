#ifndef QUORVEL_ENUMERATION_WILDCARD_H
#define QUORVEL_ENUMERATION_WILDCARD_H

#include <string_view>

#include "platform/system.h"

namespace quorvel {

// True when `name` matches `pattern`: "*" matches any run of characters (none included), "?"
// exactly one character (a whole UTF-8 character, or one byte that is no part of one), and
// letters match either case as `sameLetter` says: by default ASCII letters only, as POSIX file
// systems tell "é" from "É"; Windows passes the rule of its file system. A pattern ending in
// ".*" also matches a name without a dot, as "AA*.*" matches "AA".
bool matchesWildcard(std::string_view pattern, std::string_view name,
                     SameLetterRule sameLetter = sameAsciiLetter);

}  // namespace quorvel

#endif  // QUORVEL_ENUMERATION_WILDCARD_H
