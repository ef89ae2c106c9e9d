#ifndef QUORVEL_VIEW_FRONT_REPORT_FRONT_H
#define QUORVEL_VIEW_FRONT_REPORT_FRONT_H

#include <string>
#include <vector>

#include "cobol/system_routines.h"
#include "view/front/report.h"
#include "view/model/facts.h"
#include "view/model/graph.h"

namespace quorvel::view {

// Fills in the source of every program that has a tag-jump row: the file of that name in the
// report's own directory (the report is written beside its sources). A name of 15 characters
// may have been cut, so it stands for the one file whose name begins with it; with none or
// several the source stays unknown.
void resolveSources(Report& report);

// `paths` without a second mention of a file (the same path, or another path to the same
// file); a warning line (without line end) for each goes to `warnings`.
std::vector<std::string> distinctReports(const std::vector<std::string>& paths,
                                         std::vector<std::string>& warnings);

// Reads and resolves each report in turn. Throws ViewError at the first that is not a report.
std::vector<Report> loadReports(const std::vector<std::string>& paths);

// Adds the programs and calls of `report` to `facts`. A call of a runtime routine (as `system`
// knows them) is a system call; every other call is a call of a literal, as the report cannot
// tell a data name from a program. Warnings (without line end) go to `warnings`.
void addReportFacts(const Report& report, const cobol::SystemRoutines& system, Facts& facts,
                    std::vector<std::string>& warnings);

// The graph of `reports` alone, taken in the order given.
Graph graphOfReports(const std::vector<Report>& reports, std::vector<std::string>& warnings);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_FRONT_REPORT_FRONT_H
