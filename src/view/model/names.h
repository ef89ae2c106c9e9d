#ifndef QUORVEL_VIEW_MODEL_NAMES_H
#define QUORVEL_VIEW_MODEL_NAMES_H

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::view {

// The key under which names are compared: letter case folded (ASCII letters only, as the
// compilers compare COBOL words) and trailing spaces dropped.
std::string nameKey(std::string_view name);

// `text` with ASCII letters in lower case: file names and extensions compared without case.
std::string lowerCase(std::string_view text);

// The Latin-1 bytes of `text` as UTF-8.
std::string latin1ToUtf8(std::string_view text);

// Names and paths as text, the one rule of every output: bytes that are valid UTF-8 (as
// `quorvel` writes names on every system) are UTF-8 and stay as they are; any other bytes are
// taken as Latin-1. The result is always valid UTF-8.
std::string pathToUtf8(std::string_view path);
std::string nameToUtf8(std::string_view name);

// A name as a report holds it, cut to `width` bytes, as text: as nameToUtf8, except that a
// name of `width` bytes that is UTF-8 but for a character cut at its end (the report cut a
// longer name inside it) loses that piece of a character and stays UTF-8.
std::string reportNameToUtf8(std::string_view name, std::size_t width);

// `text` with every control character written as \xHH, so that a name or path cannot break a
// line or a field of a text output, nor reach the terminal as a command: bytes below 0x20,
// 0x7F, the C1 controls U+0080 to U+009F of UTF-8 text (as \x80 to \x9F), and a byte 0x80 to
// 0x9F that is no part of a UTF-8 character (Latin-1 text, where it is a C1 control itself).
// Everything else is kept byte for byte.
std::string visible(std::string_view text);

// `text` for a message: as it is up to `longest` bytes, past that its first 16 and its length
// ("ABCDEFGHIJKLMNOP... (1048576 characters)"), so that a runaway name never fills a screen.
std::string abbreviated(std::string_view text, std::size_t longest);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_MODEL_NAMES_H
