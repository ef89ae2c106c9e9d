#ifndef QUORVEL_TESTS_SUPPORT_WIN32_SCRATCH_DIRECTORY_H
#define QUORVEL_TESTS_SUPPORT_WIN32_SCRATCH_DIRECTORY_H

#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "scratch_directory.h"

namespace quorvel::testing {

// A scratch directory on Windows, whose files may carry DOS attributes.
class Win32ScratchDirectory : public ScratchDirectory {
 public:
  Win32ScratchDirectory() = default;
  // A read-only file cannot be removed.
  ~Win32ScratchDirectory() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path(), ignored)) {
      ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
  }
  Win32ScratchDirectory(const Win32ScratchDirectory&) = delete;
  Win32ScratchDirectory& operator=(const Win32ScratchDirectory&) = delete;

  // Sets `attributes` on `name` and returns whether the file system kept them (Wine keeps
  // DOS attributes only where the file system has extended attributes).
  bool setAttributes(const std::string& name, DWORD attributes) const {
    const std::wstring wide = at(name).wstring();
    return ::SetFileAttributesW(wide.c_str(), attributes) &&
           (::GetFileAttributesW(wide.c_str()) & attributes) == attributes;
  }
};

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_WIN32_SCRATCH_DIRECTORY_H
