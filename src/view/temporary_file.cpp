#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "view/files.h"
#include "view/view_error.h"
#include "view/write_all.h"

namespace quorvel::view {

std::string writeNewTemporary(const std::string& directory, const std::string& stem,
                              const std::string& contents, const std::string& path) {
  std::string name = directory + stem + "XXXXXX";
  // mkstemp creates the file exclusively (O_EXCL), so it never opens a planted link.
  const int fd = mkstemp(name.data());
  if (fd < 0) throw ViewError(path, std::string("cannot be written: ") + std::strerror(errno));
  int failure = writeAll(fd, contents) ? 0 : errno;
  // mkstemp makes the file private (0600); an output is as readable as any file the user writes.
  const mode_t mask = umask(0);
  umask(mask);
  if (failure == 0 && fchmod(fd, 0666 & ~mask) != 0) failure = errno;
  if (close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    unlink(name.c_str());
    throw ViewError(path, std::string("cannot be written: ") + std::strerror(failure));
  }
  return name;
}

}  // namespace quorvel::view
