#include "view/front/report_front.h"

#include <algorithm>
#include <optional>

#include "view/files.h"

namespace quorvel::view {

namespace {

// No report is larger: 2107 rows (999 programs with tag-jump rows) of 1600 characters, each
// byte escaped at worst, and CR LF.
constexpr std::size_t kLargestReport =
    (2 * xrf::kRecordLength + 2) * (1 + xrf::kNameRows + xrf::kSeparatorRows + 2 * 999);

}  // namespace

void resolveSources(Report& report) {
  const std::string directory = directoryOf(report.path);
  std::optional<std::vector<std::string>> listing;
  for (ReportProgram& program : report.programs) {
    if (!program.sourceField || program.sourceField->empty()) continue;
    const std::string& field = *program.sourceField;
    if (isRegularFile(directory + field)) {
      program.source = directory + field;
      continue;
    }
    if (field.size() < xrf::kSourceNameWidth) continue;
    if (!listing) listing = listDirectory(directory);
    std::optional<std::string> match;
    bool unique = true;
    for (const std::string& name : *listing) {
      if (name.compare(0, field.size(), field) != 0 || !isRegularFile(directory + name)) continue;
      unique = !match;
      if (!unique) break;
      match = name;
    }
    if (match && unique) program.source = directory + *match;
  }
}

std::vector<std::string> distinctReports(const std::vector<std::string>& paths,
                                         std::vector<std::string>& warnings) {
  std::vector<std::string> distinct;
  for (const std::string& path : paths) {
    const auto first = std::find_if(distinct.begin(), distinct.end(), [&](const std::string& seen) {
      return seen == path || sameFile(seen, path);
    });
    if (first == distinct.end()) {
      distinct.push_back(path);
    } else if (*first == path) {
      warnings.push_back("quorvel-view: warning: " + path + " is given twice; it is read once");
    } else {
      warnings.push_back("quorvel-view: warning: " + path + " is the same file as " + *first +
                         "; it is read once");
    }
  }
  return distinct;
}

std::vector<Report> loadReports(const std::vector<std::string>& paths) {
  std::vector<Report> reports;
  reports.reserve(paths.size());
  for (const std::string& path : paths) {
    reports.push_back(parseReport(readWholeFile(path, kLargestReport), path));
    resolveSources(reports.back());
  }
  return reports;
}

}  // namespace quorvel::view
