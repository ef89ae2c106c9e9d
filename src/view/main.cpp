#include <iostream>
#include <string>
#include <vector>

#include "view/cli.h"

#ifdef _WIN32
#include "view/console_win32.h"

// The command line as Windows holds it, in UTF-16: the narrow argv of main would be in the ANSI
// code page, which has no room for most names.
int wmain(int argc, wchar_t** argv) {
  const quorvel::view::Utf8Console console;
  return quorvel::view::runView(quorvel::view::utf8Arguments(argc, argv), std::cout, std::cerr);
}
#else
int main(int argc, char** argv) {
  return quorvel::view::runView(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                std::cerr);
}
#endif
