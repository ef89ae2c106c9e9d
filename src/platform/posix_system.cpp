#include "platform/posix_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace quorvel {

namespace {

// The entry's type as the directory gives it. A symbolic link counts by its target, and some
// file systems give no type at all: those are left to a status query.
FileKind kindHintOf(unsigned char type) {
  switch (type) {
    case DT_REG:
      return FileKind::kRegular;
    case DT_DIR:
      return FileKind::kDirectory;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
      return FileKind::kOther;
    default:
      return FileKind::kMissing;
  }
}

}  // namespace

PosixSystem::PosixSystem() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // A run started with standard input, output or error closed would otherwise get those
  // numbers for its own files, and console lines would land in the report.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", O_RDWR);
  }
}

PosixSystem::~PosixSystem() {
  for (DIR*& directory : directories_) {
    if (directory != nullptr) closedir(directory);
    directory = nullptr;
  }
}

void PosixSystem::writeConsole(const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a closed or broken console must not stop the run
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

CalendarDate PosixSystem::today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

int PosixSystem::openForReading(const char* path, int* handle) {
  // Non-blocking, so that a FIFO put in place of a source never hangs the run.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  *handle = fd;
  return 0;
}

int PosixSystem::readBytes(int handle, char* buffer, std::size_t capacity, std::size_t* count) {
  for (;;) {
    const ssize_t got = ::read(handle, buffer, capacity);
    if (got >= 0) {
      *count = static_cast<std::size_t>(got);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int PosixSystem::createTemporaryBeside(const char* targetPath, char (&temporaryPath)[kMaxPath],
                                       int* handle) {
  const char* lastSlash = std::strrchr(targetPath, '/');
  const int directoryLength =
      lastSlash == nullptr ? 0 : static_cast<int>(lastSlash - targetPath + 1);
  // Hidden, so that a run over "*.*" in the same directory never takes it for a source.
  const int length =
      std::snprintf(temporaryPath, kMaxPath, "%.*s.quorvel-XXXXXX", directoryLength, targetPath);
  if (length < 0 || static_cast<std::size_t>(length) >= kMaxPath) return ENAMETOOLONG;
  const int fd = mkstemp(temporaryPath);
  if (fd < 0) return errno;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // mkstemp creates with 0600; give the report the mode a plain create would. The umask
  // can only be read by setting it, and is set back at once (the run has one thread).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporaryPath);
    return error;
  }
  *handle = fd;
  return 0;
}

int PosixSystem::writeBytes(int handle, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(handle, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return 0;
}

int PosixSystem::closeFile(int handle) { return ::close(handle) == 0 ? 0 : errno; }

int PosixSystem::renameFile(const char* from, const char* to) {
  return std::rename(from, to) == 0 ? 0 : errno;
}

int PosixSystem::removeFile(const char* path) { return ::unlink(path) == 0 ? 0 : errno; }

int PosixSystem::openDirectory(const char* path, int* handle) {
  for (int slot = 0; slot < kMaxDirectories; ++slot) {
    if (directories_[slot] != nullptr) continue;
    DIR* directory = ::opendir(path);
    if (directory == nullptr) return errno;
    directories_[slot] = directory;
    *handle = slot;
    return 0;
  }
  return EMFILE;
}

int PosixSystem::readDirectory(int handle, DirectoryEntry* entry, bool* found) {
  DIR* directory = directories_[handle];
  errno = 0;
  const struct dirent* next = ::readdir(directory);
  if (next == nullptr) {
    *found = false;
    return errno;
  }
  // A bounded copy that always ends the name (strncpy draws a truncation warning that
  // breaks the sanitizer build).
  const std::size_t length = ::strnlen(next->d_name, kMaxEntryName);
  std::memcpy(entry->name, next->d_name, length);
  entry->name[length] = '\0';
  entry->kindHint = kindHintOf(next->d_type);
  *found = true;
  return 0;
}

void PosixSystem::closeDirectory(int handle) {
  if (directories_[handle] != nullptr) ::closedir(directories_[handle]);
  directories_[handle] = nullptr;
}

FileKind PosixSystem::kindOf(const char* path) {
  struct stat info {};
  if (::stat(path, &info) != 0) return FileKind::kMissing;
  if (S_ISREG(info.st_mode)) return FileKind::kRegular;
  if (S_ISDIR(info.st_mode)) return FileKind::kDirectory;
  return FileKind::kOther;
}

}  // namespace quorvel
