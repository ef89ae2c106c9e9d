#include "view/front/inputs.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "view/front/report_front.h"
#include "view/view_error.h"

namespace quorvel::view {

namespace fs = std::filesystem;

namespace {

struct Input {
  enum class Kind { kReport, kSource, kFolder } kind;
  std::string path;
  std::vector<std::size_t> files;  // indices into the list of sources to scan
};

std::string extensionList(const std::vector<std::string>& extensions) {
  std::string list;
  for (const std::string& ext : extensions) list += (list.empty() ? "." : ", .") + ext;
  return list;
}

}  // namespace

Facts loadInputs(const std::vector<std::string>& inputs, const SourceOptions& options,
                 std::vector<std::string>& warnings) {
  std::vector<Input> plan;
  std::vector<std::string> reportPaths;
  std::vector<std::string> files;
  std::set<std::string> copybookFolders;
  // A file is known by its canonical path, so that a second way to it reads nothing more.
  std::set<std::string> seen;
  const auto firstTime = [&](const std::string& path) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(path, error);
    return seen.insert(error ? path : canonical.string()).second;
  };
  for (const std::string& path : inputs) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) throw ViewError(path, "no such file or folder");
    if (fs::is_directory(status)) {
      Input input{Input::Kind::kFolder, path, {}};
      const SourceSet found = findSources(path, options.extensions);
      if (found.files.empty()) {
        throw ViewError(path, "holds no COBOL source (" + extensionList(options.extensions) +
                                  "; see --ext)");
      }
      for (const std::string& file : found.files) {
        if (!firstTime(file)) continue;
        input.files.push_back(files.size());
        files.push_back(file);
      }
      copybookFolders.insert(found.copybookFolders.begin(), found.copybookFolders.end());
      plan.push_back(std::move(input));
    } else if (isReportPath(path)) {
      reportPaths.push_back(path);
      plan.push_back({Input::Kind::kReport, path, {}});
    } else {
      Input input{Input::Kind::kSource, path, {}};
      if (firstTime(path)) {
        input.files.push_back(files.size());
        files.push_back(path);
      } else {
        warnings.push_back("quorvel-view: warning: " + path + " is given twice; it is read once");
      }
      plan.push_back(std::move(input));
    }
  }

  // Reports as before: one read of each, in the order given.
  const std::vector<std::string> distinct = distinctReports(reportPaths, warnings);
  const std::set<std::string> readOnce(distinct.begin(), distinct.end());
  const std::vector<ScannedSource> scanned = scanSources(
      files, std::vector<std::string>(copybookFolders.begin(), copybookFolders.end()), options);

  Facts facts;
  std::set<std::string> reportsDone;
  for (const Input& input : plan) {
    if (input.kind == Input::Kind::kReport) {
      if (readOnce.count(input.path) == 0 || !reportsDone.insert(input.path).second) continue;
      addReportFacts(loadReports({input.path}).front(), options.scan.system, facts, warnings);
      continue;
    }
    // A source named on the command line must be read; one of a folder may be passed over.
    if (input.kind == Input::Kind::kSource && !input.files.empty() &&
        !scanned[input.files.front()].read) {
      throw ViewError(input.path, scanned[input.files.front()].error);
    }
    std::size_t programs = 0;
    for (std::size_t file : input.files) programs += addSourceFacts(scanned[file], facts, warnings);
    if (programs == 0 && !input.files.empty()) {
      throw ViewError(input.path, input.kind == Input::Kind::kFolder
                                      ? "holds no program: no source in it has a PROGRAM-ID"
                                      : "holds no program: it has no PROGRAM-ID");
    }
  }
  return facts;
}

}  // namespace quorvel::view
