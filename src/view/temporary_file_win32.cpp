#include <windows.h>

#include <random>
#include <string>

#include "view/file_system_win32.h"
#include "view/files.h"
#include "view/view_error.h"
#include "view/write_all_win32.h"

namespace quorvel::view {

// The temporary file is hidden until it takes the output's place; nothing is held off.
struct InterruptHold::Mask {};

InterruptHold::InterruptHold() = default;

InterruptHold::~InterruptHold() = default;

bool InterruptHold::interrupted() const { return false; }

std::string writeNewTemporary(const std::string& directory, const std::string& stem,
                              const std::string& contents, const std::string& path) {
  std::random_device random;
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
    const std::string name = directory + stem + std::to_string(random() % 1000000000u);
    const std::wstring wide = systemPath(name);
    // CREATE_NEW fails on any existing file or link, so nothing is opened through one. Hidden
    // until it takes the output's place, so that a crash leaves nothing in sight in Explorer.
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      error = ::GetLastError();
      continue;
    }
    const bool written = writeAll(file, contents);
    error = written ? ERROR_SUCCESS : ::GetLastError();
    if (!::CloseHandle(file) && error == ERROR_SUCCESS) error = ::GetLastError();
    if (error == ERROR_SUCCESS) return name;
    ::DeleteFileW(wide.c_str());
  }
  throw ViewError(path, "cannot be written: " + errorText(error));
}

}  // namespace quorvel::view
