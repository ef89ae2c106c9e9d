#include "view/output/svg_render.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "view/write_all.h"

namespace quorvel::view {

namespace {

using Clock = std::chrono::steady_clock;

const char kNotFound[] =
    "Graphviz 'dot' was not found on PATH; install Graphviz (Debian package graphviz)";

std::optional<std::string> findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string entries = path;
  std::size_t start = 0;
  while (start <= entries.size()) {
    std::size_t end = entries.find(':', start);
    if (end == std::string::npos) end = entries.size();
    const std::string directory = entries.substr(start, end - start);
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
    // A directory named dot is executable too, but cannot be run.
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// An unlinked temporary file holding `text`, positioned at its start; -1 on failure.
int anonymousFileWith(const std::string& text) {
  const char* tmp = std::getenv("TMPDIR");
  std::string name =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quorvel-view-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return -1;
  unlink(name.c_str());
  if (!writeAll(fd, text) || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

SvgResult renderSvg(const std::string& dot, std::chrono::milliseconds limit) {
  const std::optional<std::string> program = findOnPath("dot");
  if (!program) return {std::nullopt, kNotFound};
  const int input = anonymousFileWith(dot);
  if (input < 0) return {std::nullopt, std::string("no temporary file: ") + std::strerror(errno)};
  int out[2];
  int err[2];
  if (pipe(out) != 0) {
    close(input);
    return {std::nullopt, std::string("no pipe: ") + std::strerror(errno)};
  }
  if (pipe(err) != 0) {
    close(input);
    close(out[0]);
    close(out[1]);
    return {std::nullopt, std::string("no pipe: ") + std::strerror(errno)};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(input, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd : {input, out[0], out[1], err[0], err[1]}) close(fd);
    char* const argv[] = {const_cast<char*>("dot"), const_cast<char*>("-Tsvg"), nullptr};
    execv(program->c_str(), argv);
    _exit(127);
  }
  close(input);
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return {std::nullopt, std::string("cannot start Graphviz 'dot': ") + std::strerror(errno)};
  }

  std::string svg;
  std::string messages;
  const Clock::time_point deadline = Clock::now() + limit;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  bool timedOut = false;
  bool pollFailed = false;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) {
      pollFailed = true;
      break;
    }
    for (pollfd& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(p.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        continue;
      }
      std::string& into = &p == &fds[0] ? svg : messages;
      if (&into == &svg || messages.size() < 4096) into.append(buffer, static_cast<std::size_t>(n));
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  // Unread, dot could block on a full pipe for ever: it is stopped before waiting for it.
  if (timedOut || pollFailed) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) return {std::nullopt, timedOutMessage(limit)};
  if (pollFailed) return {std::nullopt, "cannot read from Graphviz 'dot'"};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string why = firstLine(messages);
    return {std::nullopt, "Graphviz 'dot' failed" + (why.empty() ? std::string() : ": " + why)};
  }
  return {std::move(svg), ""};
}

}  // namespace quorvel::view
