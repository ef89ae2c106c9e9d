#ifndef QUORVEL_VIEW_WRITE_ALL_WIN32_H
#define QUORVEL_VIEW_WRITE_ALL_WIN32_H

// Internal to the Windows files of quorvel-view.

#include <windows.h>

#include <algorithm>
#include <string_view>

namespace quorvel::view {

// Writes all of `text` to `file` in pieces a DWORD can count. False when a write fails or
// takes nothing (which would otherwise loop for ever).
inline bool writeAll(HANDLE file, std::string_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
    if (!::WriteFile(file, text.data(), piece, &written, nullptr) || written == 0) return false;
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_WRITE_ALL_WIN32_H
