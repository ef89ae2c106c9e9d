#include <windows.h>

#include <filesystem>
#include <random>
#include <string>

#include "view/files.h"
#include "view/view_error.h"
#include "view/write_all_win32.h"

namespace quorvel::view {

std::string writeNewTemporary(const std::string& directory, const std::string& stem,
                              const std::string& contents, const std::string& path) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = directory + stem + std::to_string(random() % 1000000000u);
    // CREATE_NEW fails on any existing file or link, so nothing is opened through one.
    const HANDLE file = ::CreateFileW(std::filesystem::path(name).wstring().c_str(), GENERIC_WRITE,
                                      0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      break;
    }
    const bool written = writeAll(file, contents);
    const bool ok = ::CloseHandle(file) && written;
    if (ok) return name;
    ::DeleteFileW(std::filesystem::path(name).wstring().c_str());
    break;
  }
  throw ViewError(path,
                  "cannot be written (Windows error " + std::to_string(::GetLastError()) + ")");
}

}  // namespace quorvel::view
