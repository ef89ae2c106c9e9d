#ifndef QUORVEL_COBOL_SYSTEM_ROUTINES_H
#define QUORVEL_COBOL_SYSTEM_ROUTINES_H

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::cobol {

// The runtime's own routines, which a program calls but no application holds: CBL_*, C$*,
// SYSTEM, Language Environment CEE*, DFH*, DSN*, the IMS *TDLI entries, the MQI verbs
// (MQCONN, MQOPEN, MQPUT, ...), IGZ* and ILBO*; and what the user adds.
class SystemRoutines {
 public:
  SystemRoutines();
  // "NAME" for one routine, "PREFIX*" for a family; letter case is ignored.
  void add(std::string_view pattern);
  bool contains(std::string_view name) const;
  // Every name and pattern held, in the order added: two sets of routines with one key
  // classify every name alike, so a cache of scans compares them by it.
  std::string key() const;

 private:
  std::vector<std::string> names_;     // upper case
  std::vector<std::string> prefixes_;  // upper case, without the '*'
  std::vector<std::string> suffixes_;  // upper case, without the '*'
};

}  // namespace quorvel::cobol

#endif  // QUORVEL_COBOL_SYSTEM_ROUTINES_H
