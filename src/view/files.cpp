#include "view/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "view/view_error.h"

namespace quorvel::view {

namespace fs = std::filesystem;

std::string readWholeFile(const std::string& path, std::size_t limit) {
  std::error_code error;
  if (fs::is_directory(path, error)) throw ViewError(path, "is a directory, not a report");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ViewError(path, std::string("cannot open: ") + std::strerror(errno));
  std::string contents;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    contents.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (contents.size() > limit) {
      throw ViewError(path, "larger than " + std::to_string(limit) + " bytes: not a report");
    }
  }
  if (in.bad()) throw ViewError(path, "cannot be read");
  return contents;
}

std::string readSourceFile(const std::string& path, std::size_t limit) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error) throw ViewError(path, "cannot open: " + error.message());
  if (!fs::is_regular_file(status)) throw ViewError(path, "is not a regular file");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw ViewError(path, std::string("cannot open: ") + std::strerror(errno));
  // One read of the whole size: the fastest way through a large system. A file that grows
  // meanwhile is read to its end in further steps.
  std::string contents;
  const std::uintmax_t size = fs::file_size(path, error);
  if (!error && size <= limit) contents.resize(static_cast<std::size_t>(size));
  std::size_t have = std::fread(contents.data(), 1, contents.size(), file);
  contents.resize(have);
  char buffer[65536];
  for (std::size_t got; have == contents.size() && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    contents.append(buffer, got);
    have = contents.size();
    if (contents.size() > limit) {
      std::fclose(file);
      throw ViewError(path, "larger than " + std::to_string(limit) + " bytes");
    }
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw ViewError(path, "cannot be read");
  return contents;
}

std::string directoryOf(const std::string& path) {
  // Windows also separates with "\" and ends a drive with ":".
  const bool windows = fs::path::preferred_separator == '\\';
  const std::size_t slash = path.find_last_of(windows ? "/\\:" : "/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool isRegularFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::vector<std::string> listDirectory(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator it(directory.empty() ? "." : directory, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

std::string relativePath(const std::string& path, const std::string& base) {
  const fs::path from = fs::absolute(base.empty() ? "." : base).lexically_normal();
  const fs::path to = fs::absolute(path).lexically_normal();
  const fs::path relative = to.lexically_relative(from);
  return relative.empty() ? path : relative.string();
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

void writeFileAtomically(const std::string& path, const std::string& contents) {
  const fs::path target(path);
  const fs::path directory = target.parent_path();
  const std::string temporary =
      writeNewTemporary(directory.empty() ? std::string() : (directory / "").string(),
                        "." + target.filename().string() + ".", contents, path);
  // std::filesystem::rename replaces an existing file on Windows too, where std::rename refuses.
  std::error_code renamed;
  fs::rename(temporary, target, renamed);
  if (renamed) {
    std::remove(temporary.c_str());
    throw ViewError(path, "cannot be written: " + renamed.message());
  }
}

std::string absolutePath(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

}  // namespace quorvel::view
