#ifndef QUORVEL_VIEW_MODEL_NAMES_H
#define QUORVEL_VIEW_MODEL_NAMES_H

#include <string>
#include <string_view>

namespace quorvel::view {

// The key under which names are compared: letter case folded (ASCII letters only; report
// bytes are Latin-1 and COBOL names are ASCII) and trailing spaces dropped.
std::string nameKey(std::string_view name);

// The Latin-1 bytes of `text` as UTF-8.
std::string latin1ToUtf8(std::string_view text);

// A path as UTF-8: unchanged when it is valid UTF-8 already (as paths on this system are),
// otherwise its bytes taken as Latin-1.
std::string pathToUtf8(std::string_view path);

// `text` with each control byte (below 0x20, and 0x7F) written as \xHH, so that a name cannot
// break a line or a field of a text output.
std::string visible(std::string_view text);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_MODEL_NAMES_H
