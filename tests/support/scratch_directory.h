#ifndef QUORVEL_TESTS_SUPPORT_SCRATCH_DIRECTORY_H
#define QUORVEL_TESTS_SUPPORT_SCRATCH_DIRECTORY_H

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace quorvel::testing {

// A fresh directory of the real file system for one test, removed with everything in it
// afterwards. Names are UTF-8, as the core's are.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // Tests run in parallel processes: a name another one took is skipped for the next.
    std::random_device seed;
    for (unsigned n = seed(); directory_.empty(); ++n) {
      const std::filesystem::path candidate = base / ("quorvel-test-" + std::to_string(n));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) {
        directory_ = candidate;
      } else if (error) {
        throw std::filesystem::filesystem_error("scratch directory", candidate, error);
      }
    }
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return directory_; }
  // The UTF-8 path of `name` inside, with the system's separators.
  std::string path(const std::string& name) const { return toUtf8(at(name)); }
  std::filesystem::path at(const std::string& name) const {
    return directory_ / std::filesystem::u8path(name);
  }

  void writeFile(const std::string& name, const std::string& contents) const {
    std::ofstream out(at(name), std::ios::binary);
    out << contents;
  }
  std::string readFile(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
  }
  // The UTF-8 names of the entries, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
      all.push_back(toUtf8(entry.path().filename()));
    }
    std::sort(all.begin(), all.end());
    return all;
  }

  static std::string toUtf8(const std::filesystem::path& path) { return path.u8string(); }

 private:
  std::filesystem::path directory_;
};

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_SCRATCH_DIRECTORY_H
