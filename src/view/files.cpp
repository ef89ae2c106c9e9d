#include "view/files.h"

#include <algorithm>
#include <system_error>

#include "view/view_error.h"

namespace quorvel::view {

namespace fs = std::filesystem;

namespace {

// The bytes of `read`, or a ViewError naming `path` that says why there are none, in the words
// of `what` ("a report"; "" for a source).
std::string bytesOf(FileBytes read, const std::string& path, std::size_t limit,
                    const std::string& what) {
  const std::string notOne = what.empty() ? std::string() : ", not " + what;
  switch (read.outcome) {
    case FileBytes::Outcome::kRead:
      return std::move(read.bytes);
    case FileBytes::Outcome::kCannotOpen:
      throw ViewError(path, "cannot open: " + read.error);
    case FileBytes::Outcome::kDirectory:
      throw ViewError(path, "is a directory" + notOne);
    case FileBytes::Outcome::kNotRegular:
      throw ViewError(path, "is not a regular file" + notOne);
    case FileBytes::Outcome::kTooLarge:
      throw ViewError(path, "larger than " + std::to_string(limit) + " bytes" +
                                (what.empty() ? std::string() : ": not " + what));
    case FileBytes::Outcome::kReadFailed:
      break;
  }
  throw ViewError(path, "cannot be read" + (read.error.empty() ? "" : ": " + read.error));
}

}  // namespace

std::string readWholeFile(const std::string& path, std::size_t limit) {
  return bytesOf(readRegularFile(path, limit), path, limit, "a report");
}

std::string readSourceFile(const std::string& path, std::size_t limit) {
  FileBytes read = readRegularFile(path, limit);
  // A directory is no more a source than a FIFO is.
  if (read.outcome == FileBytes::Outcome::kDirectory)
    read.outcome = FileBytes::Outcome::kNotRegular;
  return bytesOf(std::move(read), path, limit, "");
}

std::string directoryOf(const std::string& path) {
  // Windows also separates with "\" and ends a drive with ":".
  const bool windows = fs::path::preferred_separator == '\\';
  const std::size_t slash = path.find_last_of(windows ? "/\\:" : "/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const fs::path below = pathOf(name);
  if (below.has_root_path()) return textOf(pathOf(folder) / below);
  const bool windows = fs::path::preferred_separator == '\\';
  char separator = '/';
  std::string rest = name;
  if (windows) {
    const bool slashes = folder.find('/') != std::string::npos;
    separator = slashes && folder.find('\\') == std::string::npos ? '/' : '\\';
    std::replace(rest.begin(), rest.end(), separator == '/' ? '\\' : '/', separator);
  }
  const char last = folder.back();
  const bool ends = last == '/' || (windows && (last == '\\' || last == ':'));
  return ends ? folder + rest : folder + separator + rest;
}

std::string relativePath(const std::string& path, const std::string& base) {
  std::error_code error;
  const fs::path from = fs::absolute(pathOf(base.empty() ? "." : base), error).lexically_normal();
  const fs::path to = fs::absolute(pathOf(path), error).lexically_normal();
  const fs::path relative = to.lexically_relative(from);
  if (relative.empty()) return path;
  std::string text = textOf(relative);
  // On Windows a path written with "/" alone stays so, as joinPath keeps it.
  if (fs::path::preferred_separator == '\\' && path.find('\\') == std::string::npos &&
      path.find('/') != std::string::npos) {
    std::replace(text.begin(), text.end(), '\\', '/');
  }
  return text;
}

std::string absolutePath(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(pathOf(path), error);
  return error ? path : textOf(absolute.lexically_normal());
}

void writeFileAtomically(const std::string& path, const std::string& contents, bool keepMode) {
  const std::string directory = directoryOf(path);
  const std::string name = path.substr(directory.size());
  const InterruptHold hold;
  const std::string temporary = writeNewTemporary(directory, "." + name + ".", contents, path);
  // Interrupted meanwhile: the old file stays, and the signal acts as the hold ends.
  if (hold.interrupted()) {
    removeFile(temporary);
    throw ViewError(path, "is not written: the run was interrupted");
  }
  if (keepMode) keepPermissions(temporary, path);
  const std::string failure = replaceFile(temporary, path);
  if (!failure.empty()) {
    removeFile(temporary);
    throw ViewError(path, "cannot be written: " + failure);
  }
}

}  // namespace quorvel::view
