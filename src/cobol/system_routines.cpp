#include "cobol/system_routines.h"

#include <algorithm>
#include <utility>

#include "cobol/token.h"

namespace quorvel::cobol {

namespace {

// The routines of the runtime and of the subsystems a program runs under. A program names
// them in CALL like its own subprograms, but no application holds them, so a call graph
// shows them apart. "NAME" is one routine, "PREFIX*" a family, "*SUFFIX" a family by ending.
constexpr const char* kRoutines[] = {
    // The COBOL runtime's library routines and the shell escape.
    "CBL_*",
    "C$*",
    "SYSTEM",
    // Language Environment callable services (CEEDAYS, CEELOCT, CEE3ABD, ...).
    "CEE*",
    // CICS and DB2 interfaces (DFHEI1, DSNTIAR, DSNHLI, ...).
    "DFH*",
    "DSN*",
    // The IMS DL/I entries, one per language: CBLTDLI, AIBTDLI, PLITDLI, ASMTDLI, ...
    "*TDLI",
    // The MQI verbs.
    "MQCONN",
    "MQCONNX",
    "MQDISC",
    "MQOPEN",
    "MQCLOSE",
    "MQGET",
    "MQPUT",
    "MQPUT1",
    "MQINQ",
    "MQSET",
    "MQBEGIN",
    "MQCMIT",
    "MQBACK",
    "MQSUB",
    "MQSUBRQ",
    "MQCB",
    "MQCTL",
    "MQSTAT",
    "MQCRTMH",
    "MQDLTMH",
    "MQSETMP",
    "MQINQMP",
    "MQDLTMP",
    "MQMHBUF",
    "MQBUFMH",
    // The compiler's own runtime entries, current and of the old compilers.
    "IGZ*",
    "ILBO*",
};

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

SystemRoutines::SystemRoutines() {
  for (const char* pattern : kRoutines) add(pattern);
}

std::string SystemRoutines::key() const {
  std::string key;
  for (const auto& [list, mark] :
       {std::pair{&names_, "="}, std::pair{&prefixes_, "<"}, std::pair{&suffixes_, ">"}}) {
    for (const std::string& each : *list) key.append(mark).append(each).push_back(' ');
  }
  return key;
}

void SystemRoutines::add(std::string_view pattern) {
  if (pattern.empty()) return;
  std::string upper = toUpper(pattern);
  std::vector<std::string>* list = &names_;
  if (upper.back() == '*') {
    upper.pop_back();
    list = &prefixes_;
  } else if (upper.front() == '*') {
    upper.erase(0, 1);
    list = &suffixes_;
  }
  // A bare "*" would claim every program: it says nothing a caller could mean.
  if (upper.empty()) return;
  if (std::find(list->begin(), list->end(), upper) == list->end()) list->push_back(upper);
}

bool SystemRoutines::contains(std::string_view name) const {
  // Program names are short; an upper-case copy on the stack keeps this free of allocation.
  char buffer[64];
  if (name.empty() || name.size() > sizeof buffer) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    buffer[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view upper(buffer, name.size());
  for (const std::string& exact : names_) {
    if (upper == exact) return true;
  }
  for (const std::string& prefix : prefixes_) {
    if (startsWith(upper, prefix)) return true;
  }
  for (const std::string& suffix : suffixes_) {
    if (endsWith(upper, suffix)) return true;
  }
  return false;
}

}  // namespace quorvel::cobol
