#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "view/cli.h"

#ifdef _WIN32
#include "view/console_win32.h"
#endif

namespace {

// runView with what escapes it (no memory, no thread to be had) told as an error, exit 2, not
// left to abort with a core dump.
int guarded(const std::vector<std::string>& args) {
  try {
    return quorvel::view::runView(args, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "quorvel-view: not enough memory\n";
  } catch (const std::exception& e) {
    std::cerr << "quorvel-view: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "quorvel-view: an unknown error\n";
  }
  return quorvel::view::kBadInput;
}

}  // namespace

#ifdef _WIN32
// The command line as Windows holds it, in UTF-16: the narrow argv of main would be in the ANSI
// code page, which has no room for most names.
int wmain(int argc, wchar_t** argv) {
  const quorvel::view::Utf8Console console;
  return guarded(quorvel::view::utf8Arguments(argc, argv));
}
#else
int main(int argc, char** argv) { return guarded(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
