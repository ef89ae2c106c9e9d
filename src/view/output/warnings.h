#ifndef QUORVEL_VIEW_OUTPUT_WARNINGS_H
#define QUORVEL_VIEW_OUTPUT_WARNINGS_H

#include <string>
#include <vector>

// The warnings of a run as a maintainer reads them: one message of many places (18 steps
// that run one missing procedure) is one line, not eighteen.
namespace quorvel::view {

struct WarningGroup {
  std::string message;              // after the place; the whole line when it has no place
  std::vector<std::string> places;  // "FILE:LINE", in the order met; empty without a place
  std::vector<std::string> lines;   // the warnings as they were given
};

// `warnings` ("quorvel-view: warning: PLACE: MESSAGE" lines, without line ends) grouped by
// message, in the order each message is first met.
std::vector<WarningGroup> groupWarnings(const std::vector<std::string>& warnings);

// A group met at more than three places as one line: "quorvel-view: warning: MESSAGE (at 18
// places: A:1, B:2, C:3 and 15 more; --verbose lists them all)"; a smaller one as its lines.
std::vector<std::string> warningLines(const WarningGroup& group);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_OUTPUT_WARNINGS_H
