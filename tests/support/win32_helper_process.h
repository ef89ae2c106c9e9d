#ifndef QUORVEL_TESTS_SUPPORT_WIN32_HELPER_PROCESS_H
#define QUORVEL_TESTS_SUPPORT_WIN32_HELPER_PROCESS_H

#include <windows.h>

#include <string>

namespace quorvel::testing {

// The path of the running test program, which win32_test_main.cpp lets stand in for others.
inline std::wstring thisProgram() {
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::wstring(self, length);
}

// Another process holding a file: `held` once the hold has begun.
struct Holder {
  HANDLE process = INVALID_HANDLE_VALUE;
  bool held = false;
  // Waits for the process to end; its exit status, 0 when it held the file as asked.
  DWORD finish() {
    DWORD status = 1;
    if (process == INVALID_HANDLE_VALUE) return status;
    ::WaitForSingleObject(process, INFINITE);
    ::GetExitCodeProcess(process, &status);
    ::CloseHandle(process);
    process = INVALID_HANDLE_VALUE;
    return status;
  }
};

// Another process that holds `file` (a path of ASCII characters) open, sharing nothing, for
// `milliseconds`. Returns once the hold has begun, or after a minute without (Wine may take
// long to start a process while many tests start theirs).
inline Holder holdInAnotherProcess(const std::string& file, unsigned milliseconds) {
  std::wstring commandLine = L"\"" + thisProgram() + L"\" --hold \"" +
                             std::wstring(file.begin(), file.end()) + L"\" " +
                             std::to_wstring(milliseconds);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return Holder{};
  }
  ::CloseHandle(process.hThread);
  Holder holder{process.hProcess, false};
  const std::wstring path(file.begin(), file.end());
  // The hold has begun when an open that shares everything is refused as a sharing violation.
  for (int tries = 0; tries < 6000; ++tries) {
    const HANDLE probe = ::CreateFileW(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION) {
      holder.held = true;
      break;
    }
    if (probe != INVALID_HANDLE_VALUE) ::CloseHandle(probe);
    ::Sleep(10);
  }
  return holder;
}

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_WIN32_HELPER_PROCESS_H
