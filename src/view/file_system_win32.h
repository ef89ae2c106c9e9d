#ifndef QUORVEL_VIEW_FILE_SYSTEM_WIN32_H
#define QUORVEL_VIEW_FILE_SYSTEM_WIN32_H

// Internal to the Windows files of quorvel-view.

#include <windows.h>

#include <string>
#include <string_view>

namespace quorvel::view {

// UTF-8 and UTF-16, both ways; what is not valid becomes U+FFFD.
std::wstring wideOf(std::string_view utf8);
std::string utf8Of(std::wstring_view wide);

// `path` as the system calls take it: as it is while it is short, and in the "\\?\" form of
// its full path (or "\\?\UNC\" for a share) once it is as long as the old limit allows (260
// characters, 248 for a directory), which no call then applies.
std::wstring longPathForm(const std::wstring& path);
// longPathForm of the UTF-8 path `utf8`.
std::wstring systemPath(std::string_view utf8);

// The text of a Win32 error code, in the words the POSIX build uses where there are such.
std::string errorText(DWORD error);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_FILE_SYSTEM_WIN32_H
