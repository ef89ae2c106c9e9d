#ifndef QUORVEL_VIEW_VIEW_ERROR_H
#define QUORVEL_VIEW_VIEW_ERROR_H

#include <cstddef>
#include <stdexcept>
#include <string>

namespace quorvel::view {

// Everything that stops quorvel-view: a file that is not a report, a usage error, a failed
// output. It carries the file and, where one applies, the 1-based line; `describe` turns it
// into the one line printed on stderr.
class ViewError : public std::runtime_error {
 public:
  explicit ViewError(const std::string& what) : std::runtime_error(what) {}
  ViewError(std::string file, const std::string& what)
      : std::runtime_error(what), file_(std::move(file)) {}
  ViewError(std::string file, std::size_t line, const std::string& what)
      : std::runtime_error(what), file_(std::move(file)), line_(line) {}

  const std::string& file() const { return file_; }
  // 0 when no line applies.
  std::size_t line() const { return line_; }

 private:
  std::string file_;
  std::size_t line_ = 0;
};

// "quorvel-view: FILE:LINE: what", "quorvel-view: FILE: what" or "quorvel-view: what",
// without a line end, control characters shown as \xHH (see visible).
std::string describe(const ViewError& error);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_VIEW_ERROR_H
