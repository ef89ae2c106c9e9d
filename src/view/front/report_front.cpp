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

void addReportFacts(const Report& report, const cobol::SystemRoutines& system, Facts& facts,
                    std::vector<std::string>& warnings) {
  const std::size_t index = facts.reports.size();
  facts.reports.push_back(
      {report.path, report.date, report.programs.size(), report.columns, report.tagJump});
  // The writer keeps 500 columns of a wider report; the header still counts them all.
  if (report.columns == xrf::kMaxColumns && report.headerColumns != xrf::kMaxColumns) {
    warnings.push_back("quorvel-view: warning: " + report.path + ": the header counts " +
                       std::to_string(report.headerColumns) +
                       " columns (of every 1000) but the report holds 500: the columns after "
                       "the 500th are missing");
  }
  facts.columns.insert(facts.columns.end(), report.columnNames.begin(), report.columnNames.end());
  for (const ReportProgram& row : report.programs) {
    const std::size_t caller = facts.programs.size();
    ProgramFact program;
    program.name = row.name;
    program.source = row.source;
    program.report = index;
    program.row = row.row;
    program.where = report.path + ":" + std::to_string(row.row);
    facts.programs.push_back(std::move(program));
    for (const ReportCall& cell : row.calls) {
      CallFact call;
      call.caller = caller;
      call.callee = report.columnNames[cell.column];
      call.kind = system.contains(call.callee) ? CallKind::kSystem : CallKind::kCall;
      call.count = cell.count;
      call.atLeast = cell.atLeast;
      call.line = cell.line;
      if (cell.line && row.source) {
        Site site;
        site.file = *row.source;
        site.line = *cell.line;
        call.sites.push_back(std::move(site));
      }
      facts.calls.push_back(std::move(call));
    }
  }
}

Graph graphOfReports(const std::vector<Report>& reports, std::vector<std::string>& warnings) {
  const cobol::SystemRoutines system;
  Facts facts;
  for (const Report& report : reports) addReportFacts(report, system, facts, warnings);
  return Graph::build(facts, warnings);
}

}  // namespace quorvel::view
