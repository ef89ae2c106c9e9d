#ifndef QUORVEL_PLATFORM_CONSOLE_H
#define QUORVEL_PLATFORM_CONSOLE_H

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/fixed_text.h"
#include "platform/system.h"

namespace quorvel {

using CommandLineText = Text<128>;
using DateDigits = Text<6>;

// Console lines built from fixed-width pieces, the command-line text and today's date.
class Console {
 public:
  // `arguments` are the words after the command name, as the OS delivers them.
  Console(System& system, int argumentCount, const char* const* arguments);

  // Writes the whole piece, trailing spaces included, and leaves the line open.
  void displayPart(std::string_view piece);
  // The same for pieces shown side by side, written to the console at once.
  void displayParts(std::initializer_list<std::string_view> pieces);
  // Writes the piece without its trailing spaces and ends the line with CR LF.
  void displayLine(std::string_view piece);

  // The argument text: the words joined with single spaces, leading spaces removed, cut or
  // padded to 128 characters.
  CommandLineText readCommandLine() const;

  // Six digits yymmdd, read from the clock at each call.
  DateDigits todayYymmdd();

 private:
  System& system_;
  int argumentCount_;
  const char* const* arguments_;
};

// The exit status of the process for a run's 32-bit return code: its low 16 bits when they
// are at most 255, otherwise 255.
int exitStatusFor(std::int32_t returnCode);

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_CONSOLE_H
