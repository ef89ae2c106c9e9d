// The main of the Windows test programs. Besides running the tests, the program can stand in
// for another process that a test needs (see win32_helper_process.h):
//   PROGRAM --hold FILE MILLISECONDS   holds FILE open, sharing nothing, for that long;
//   PROGRAM -Tsvg                      answers as Graphviz's dot would: "<svg>" and its own path.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int hold(const char* file, const char* milliseconds) {
  const std::wstring path(file, file + std::strlen(file));
  // The test looks for the hold by opening the file now and then; such a look may be open at
  // the moment of this open, which then waits for it to close.
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int tries = 0; tries < 10000 && handle == INVALID_HANDLE_VALUE; ++tries) {
    handle = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_SHARING_VIOLATION) return 3;
    if (handle == INVALID_HANDLE_VALUE) ::Sleep(1);
  }
  if (handle == INVALID_HANDLE_VALUE) return 3;
  ::Sleep(static_cast<DWORD>(std::atol(milliseconds)));
  ::CloseHandle(handle);
  return 0;
}

int answerAsDot() {
  char buffer[4096];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  char narrow[4 * MAX_PATH];
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, self, static_cast<int>(length), narrow,
                                          sizeof narrow, nullptr, nullptr);
  std::printf("<svg>%.*s</svg>", bytes, narrow);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--hold") == 0) return hold(argv[2], argv[3]);
  if (argc == 2 && std::strcmp(argv[1], "-Tsvg") == 0) return answerAsDot();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
