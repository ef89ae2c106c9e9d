#ifndef QUORVEL_VIEW_WRITE_ALL_H
#define QUORVEL_VIEW_WRITE_ALL_H

// Internal to the POSIX files of quorvel-view.

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace quorvel::view {

// Writes all of `text` to `fd`, again after an interrupted or short write. False with errno
// set when a write fails; a write that takes nothing fails too (EIO) rather than loop for ever.
inline bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_WRITE_ALL_H
