#ifndef QUORVEL_VIEW_CONSOLE_WIN32_H
#define QUORVEL_VIEW_CONSOLE_WIN32_H

// Windows only: how quorvel-view.exe meets the system at its start.

#include <windows.h>

#include <string>
#include <vector>

namespace quorvel::view {

// The arguments after the program name, from the UTF-16 words of wmain, as UTF-8: the one
// place where they change encoding, so that every name reaches the rest as the system holds it.
std::vector<std::string> utf8Arguments(int argc, wchar_t** argv);

// While it lives, a console window that shows the output or the errors shows UTF-8 (65001);
// its code page is set back at the end, and also when Ctrl+C, Ctrl+Break or the window's
// closing ends the process.
class Utf8Console {
 public:
  Utf8Console();
  ~Utf8Console();
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

  // What the console control handler does: sets the saved code page back. Returns FALSE, so
  // that the next handler (the system's, which ends the process) runs too.
  static BOOL WINAPI onControl(DWORD event);

 private:
  bool changed_ = false;
};

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_CONSOLE_WIN32_H
