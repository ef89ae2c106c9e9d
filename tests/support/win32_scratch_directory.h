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
  // Everything goes: read-only files, which cannot be removed as they are, and paths beyond
  // MAX_PATH, which the C runtime's listing cannot reach.
  ~Win32ScratchDirectory() { removeTree(L"\\\\?\\" + path().wstring()); }
  Win32ScratchDirectory(const Win32ScratchDirectory&) = delete;
  Win32ScratchDirectory& operator=(const Win32ScratchDirectory&) = delete;

  // Removes `folder` (a path in the "\\\\?\\" form) with everything in it.
  static void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry;
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring child = folder + L"\\" + name;
        ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          ::RemoveDirectoryW(child.c_str());  // a link to a folder, not the folder
        } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          removeTree(child);
        } else {
          ::DeleteFileW(child.c_str());
        }
      } while (::FindNextFileW(search, &entry));
      ::FindClose(search);
    }
    ::RemoveDirectoryW(folder.c_str());
  }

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
