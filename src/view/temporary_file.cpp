#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "view/files.h"
#include "view/view_error.h"
#include "view/write_all.h"

namespace quorvel::view {

namespace {

constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

struct InterruptHold::Mask {
  sigset_t signals;
};

InterruptHold::InterruptHold() : before_(std::make_unique<Mask>()) {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : kHeldSignals) sigaddset(&held, signal);
  pthread_sigmask(SIG_BLOCK, &held, &before_->signals);
}

InterruptHold::~InterruptHold() { pthread_sigmask(SIG_SETMASK, &before_->signals, nullptr); }

bool InterruptHold::interrupted() const {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (const int signal : kHeldSignals) {
    if (sigismember(&pending, signal) == 1 && sigismember(&before_->signals, signal) == 0) {
      return true;
    }
  }
  return false;
}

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
