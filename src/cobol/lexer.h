#ifndef QUORVEL_COBOL_LEXER_H
#define QUORVEL_COBOL_LEXER_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "cobol/diagnostic.h"
#include "cobol/token.h"

namespace quorvel::cobol {

// One source or copybook file turned into tokens, the reference format undone: sequence and
// indicator areas, comments, continuation lines and format directives are gone. It owns the
// text its tokens point to, so it is neither copied nor moved: it lives behind a shared_ptr.
struct LexedFile {
  LexedFile() = default;
  LexedFile(const LexedFile&) = delete;
  LexedFile& operator=(const LexedFile&) = delete;

  std::string path;               // as the caller named the file; every token's `file` points here
  std::string bytes;              // the file's contents; most token texts point into it
  std::deque<std::string> extra;  // texts that had to be built: joined continuations
  std::vector<Token> tokens;
  std::uint32_t lines = 0;                          // physical lines
  SourceFormat startFormat = SourceFormat::kFixed;  // the format the file began in
  SourceFormat endFormat = SourceFormat::kFixed;    // the format in force at its end
  Diagnostics diagnostics;  // one "comment-indicator" warning at most, and the like
};

// Lexes `bytes`. `format` says how a file without a format directive is laid out; kAuto
// decides by the rule of detectFormat. A copybook passes the format in force where it is
// copied; a directive inside it holds to its end only.
// Token columns are byte columns of the physical line (a tab counts one), though tabs stop
// every 8 columns when finding the fixed-format areas. `,` and `;` give no token.
// >>SOURCE and $SET SOURCEFORMAT switch the format from the next line and give no token;
// other >> and $ directive lines give one kDirective token each.
std::shared_ptr<const LexedFile> lexFile(std::string bytes, std::string path, FormatOption format);

// The auto rule: a file is fixed format unless its first line holding anything but blanks
// shows free-format text (see lexer.cpp for the exact rule).
SourceFormat detectFormat(std::string_view bytes);

}  // namespace quorvel::cobol

#endif  // QUORVEL_COBOL_LEXER_H
