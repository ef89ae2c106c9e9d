#include "view/console_win32.h"

#include <atomic>

#include "view/file_system_win32.h"

namespace quorvel::view {

namespace {

// The code page to give back (0: none). The control handler runs on a thread of its own and is
// given no context, so this one value lives here; nothing else does.
std::atomic<UINT>& savedCodePage() {
  static std::atomic<UINT> page{0};
  return page;
}

bool isConsole(DWORD stream) {
  const HANDLE handle = ::GetStdHandle(stream);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

}  // namespace

std::vector<std::string> utf8Arguments(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(utf8Of(argv[i]));
  return arguments;
}

Utf8Console::Utf8Console() {
  if (!isConsole(STD_OUTPUT_HANDLE) && !isConsole(STD_ERROR_HANDLE)) return;
  const UINT page = ::GetConsoleOutputCP();
  if (page == CP_UTF8 || !::SetConsoleOutputCP(CP_UTF8)) return;
  savedCodePage() = page;
  changed_ = true;
  ::SetConsoleCtrlHandler(onControl, TRUE);
}

Utf8Console::~Utf8Console() {
  if (!changed_) return;
  ::SetConsoleCtrlHandler(onControl, FALSE);
  const UINT page = savedCodePage().exchange(0);
  if (page != 0) ::SetConsoleOutputCP(page);
}

BOOL WINAPI Utf8Console::onControl(DWORD) {
  const UINT page = savedCodePage().exchange(0);
  if (page != 0) ::SetConsoleOutputCP(page);
  return FALSE;
}

}  // namespace quorvel::view
