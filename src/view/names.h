#ifndef QUORVEL_VIEW_NAMES_H
#define QUORVEL_VIEW_NAMES_H

#include <string>
#include <string_view>

namespace quorvel::view {

// The key under which names are compared: letter case folded (ASCII letters only; report
// bytes are Latin-1 and COBOL names are ASCII) and trailing spaces dropped.
std::string nameKey(std::string_view name);

// The Latin-1 bytes of `text` as UTF-8.
std::string latin1ToUtf8(std::string_view text);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_NAMES_H
