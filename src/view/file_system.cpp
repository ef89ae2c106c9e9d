// POSIX: paths are the bytes as they are.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "view/files.h"
#include "view/write_all.h"

namespace quorvel::view {

namespace fs = std::filesystem;

namespace {

// Closes a descriptor when it goes.
struct Closer {
  int fd;
  ~Closer() { ::close(fd); }
};

OutputTarget::Kind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return OutputTarget::Kind::kRegular;
  if (S_ISDIR(mode)) return OutputTarget::Kind::kDirectory;
  if (S_ISFIFO(mode) || S_ISCHR(mode)) return OutputTarget::Kind::kStream;
  return OutputTarget::Kind::kOther;
}

// The descriptor that a standard stream's name stands for; -1 for any other name.
int standardStreamOf(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::size_t length = std::strlen(prefix);
    if (path.compare(0, length, prefix) != 0 || path.size() == length || path.size() - length > 6 ||
        path.find_first_not_of("0123456789", length) != std::string::npos) {
      continue;
    }
    return std::atoi(path.c_str() + length);
  }
  return -1;
}

}  // namespace

fs::path pathOf(std::string_view text) { return fs::path(std::string(text)); }

std::string textOf(const fs::path& path) { return path.string(); }

std::string genericTextOf(const fs::path& path) { return path.generic_string(); }

FileBytes readRegularFile(const std::string& path, std::size_t limit) {
  FileBytes result;
  // Without blocking, so that a FIFO put where a file belongs never waits for a writer; its
  // kind is then seen through the open file, so that nothing can be swapped in between.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    result.outcome = FileBytes::Outcome::kCannotOpen;
    result.error = std::strerror(errno);
    return result;
  }
  const Closer closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    result.outcome = FileBytes::Outcome::kReadFailed;
    result.error = std::strerror(errno);
    return result;
  }
  if (S_ISDIR(info.st_mode)) {
    result.outcome = FileBytes::Outcome::kDirectory;
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.outcome = FileBytes::Outcome::kNotRegular;
    return result;
  }
  const auto size = static_cast<std::uintmax_t>(info.st_size);
  if (size > limit) {
    result.outcome = FileBytes::Outcome::kTooLarge;
    return result;
  }
  // One read of the whole size: the fastest way through a large system. A file that grows
  // meanwhile is read to its end in further steps.
  std::string& bytes = result.bytes;
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t have = 0;
  char more[65536];
  for (;;) {
    char* into = have < bytes.size() ? bytes.data() + have : more;
    const std::size_t room = have < bytes.size() ? bytes.size() - have : sizeof more;
    const ssize_t got = ::read(fd, into, room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.outcome = FileBytes::Outcome::kReadFailed;
      result.error = std::strerror(errno);
      result.bytes.clear();
      return result;
    }
    if (got == 0) break;
    if (into == more) bytes.append(more, static_cast<std::size_t>(got));
    have += static_cast<std::size_t>(got);
    if (have > limit) {
      result.outcome = FileBytes::Outcome::kTooLarge;
      result.bytes.clear();
      return result;
    }
  }
  bytes.resize(have);
  return result;
}

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<FolderEntry> listFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    // An entry that cannot be looked at (a dangling link) is passed over, not the end.
    std::error_code kind;
    std::string name = it->path().filename().string();
    if (it->is_directory(kind)) {
      entries.push_back(
          {it->is_symlink(kind) ? FolderEntry::Kind::kFolderLink : FolderEntry::Kind::kFolder,
           std::move(name)});
    } else if (it->is_regular_file(kind)) {
      entries.push_back({FolderEntry::Kind::kFile, std::move(name)});
    }
  }
  return entries;
}

std::string storedSpelling(const std::string& path) { return path; }

bool pathWithin(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

std::vector<std::string> listDirectory(const std::string& directory) {
  std::vector<std::string> names;
  DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}

std::optional<std::string> environmentText(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

void keepPermissions(const std::string& temporary, const std::string& replaced) {
  struct stat info {};
  if (::stat(replaced.c_str(), &info) == 0) ::chmod(temporary.c_str(), info.st_mode & 07777);
}

std::string replaceFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? std::string() : std::strerror(errno);
}

OutputTarget outputTargetOf(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) return {OutputTarget::Kind::kMissing, path};
  if (!S_ISLNK(link.st_mode)) return {kindOfMode(link.st_mode), path};
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) {
    // A link to nothing is not written through: what it names could be anywhere.
    return {errno == ENOENT ? OutputTarget::Kind::kDanglingLink : OutputTarget::Kind::kMissing,
            path};
  }
  const OutputTarget::Kind kind = kindOfMode(target.st_mode);
  if (kind != OutputTarget::Kind::kRegular) return {kind, path};
  // The file at the end of the chain is the one replaced, beside itself.
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return {kind, path};
  return {kind, resolved};
}

bool isStandardStreamName(const std::string& path) { return standardStreamOf(path) >= 0; }

std::string writeInto(const std::string& path, const std::string& contents) {
  const int stream = standardStreamOf(path);
  if (stream >= 0) return writeAll(stream, contents) ? std::string() : std::strerror(errno);
  // No O_CREAT: only what is there is written into. A FIFO waits for its reader, as the shell's
  // redirection does.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::strerror(errno);
  struct stat info {};
  std::string failure;
  if (::fstat(fd, &info) != 0) {
    failure = std::strerror(errno);
  } else if (kindOfMode(info.st_mode) != OutputTarget::Kind::kStream) {
    failure = "it is no longer a FIFO or a device";
  } else if (!writeAll(fd, contents)) {
    failure = std::strerror(errno);
  }
  if (::close(fd) != 0 && failure.empty()) failure = std::strerror(errno);
  return failure;
}

}  // namespace quorvel::view
