#include "view/front/report_front.h"

#include <map>
#include <optional>
#include <unordered_map>

#include "view/files.h"
#include "view/model/names.h"

namespace quorvel::view {

namespace {

// No report is larger: 2107 rows (999 programs with tag-jump rows) of 1600 characters, each
// byte escaped at worst, and CR LF.
constexpr std::size_t kLargestReport =
    (2 * xrf::kRecordLength + 2) * (1 + xrf::kNameRows + xrf::kSeparatorRows + 2 * 999);

// Whether the tag-jump row's file name `field` names a file of the report's own folder: a bare
// name, as the tool writes it. A path (absolute, or with "..") could point anywhere, and the
// editor outputs would then link to that file.
bool isBareName(const std::string& field) {
  const bool windows = std::filesystem::path::preferred_separator == '\\';
  return !field.empty() && field != "." && field != ".." &&
         field.find_first_of(windows ? std::string_view("/\\:\0", 4)
                                     : std::string_view("/\0", 2)) == std::string::npos;
}

}  // namespace

void resolveSources(Report& report) {
  const std::string directory = directoryOf(report.path);
  std::optional<std::vector<std::string>> listing;
  for (ReportProgram& program : report.programs) {
    if (!program.sourceField || !isBareName(*program.sourceField)) continue;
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
  // Each report by its path and by the file it is, so that many reports take one look each.
  std::unordered_map<std::string, std::size_t> byPath;
  std::map<FileIdentity, std::size_t> byFile;
  for (const std::string& path : paths) {
    if (byPath.count(path) != 0) {
      warnings.push_back("quorvel-view: warning: " + path + " is given twice; it is read once");
      continue;
    }
    const std::optional<FileIdentity> file = fileIdentity(path);
    const auto same = file ? byFile.find(*file) : byFile.end();
    if (same != byFile.end()) {
      warnings.push_back("quorvel-view: warning: " + path + " is the same file as " +
                         distinct[same->second] + "; it is read once");
      byPath.emplace(path, same->second);
      continue;
    }
    byPath.emplace(path, distinct.size());
    if (file) byFile.emplace(*file, distinct.size());
    distinct.push_back(path);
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
  // Names are text from here on: UTF-8 where the report holds UTF-8, else Latin-1 (see
  // reportNameToUtf8), each cut to the width of its field.
  std::vector<std::string> columns;
  columns.reserve(report.columnNames.size());
  for (const std::string& name : report.columnNames) {
    columns.push_back(reportNameToUtf8(name, xrf::kNameRows));
  }
  facts.columns.insert(facts.columns.end(), columns.begin(), columns.end());
  for (const ReportProgram& row : report.programs) {
    const std::size_t caller = facts.programs.size();
    ProgramFact program;
    program.name = reportNameToUtf8(row.name, xrf::kProgramNameWidth);
    program.source = row.source;
    program.report = index;
    program.row = row.row;
    program.where = report.path + ":" + std::to_string(row.row);
    facts.programs.push_back(std::move(program));
    for (const ReportCall& cell : row.calls) {
      CallFact call;
      call.caller = caller;
      call.callee = columns[cell.column];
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
  return Graph::build(std::move(facts), warnings);
}

}  // namespace quorvel::view
