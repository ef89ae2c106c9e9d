#include "enumeration/source_file_search.h"

#include <cstring>
#include <string_view>

#include "enumeration/wildcard.h"
#include "platform/os_path.h"

namespace quorvel {
namespace {

// The failures that end the run.
constexpr std::string_view kTargetNotFound = ">>>>> Tirget File not Found";
constexpr std::string_view kSearchError = ">>>>> error at c_getfname";

// A name ending in ".XRF", in any letter case, is a report this tool writes, never a source:
// "*.*" would otherwise read yesterday's report as a program, or replace a source by its
// own report.
bool isReportName(std::string_view name) { return matchesWildcard("*.XRF", name); }

}  // namespace

SourceFileSearch::SourceFileSearch(System& system, Console& console)
    : system_(system), console_(console) {}

SourceFileSearch::~SourceFileSearch() { endListing(); }

std::string_view SourceFileSearch::directoryPrefix() const {
  return pattern_.upToFirstSpace().substr(0, directoryLength_);
}

void SourceFileSearch::endListing() {
  if (listing_) system_.closeDirectory(directory_);
  listing_ = false;
}

SourceFileSearch::Match SourceFileSearch::findNextMatch(DirectoryEntry& name) {
  const std::string_view prefix = directoryPrefix();
  const std::string_view lastComponent = pattern_.upToFirstSpace().substr(directoryLength_);
  DirectoryEntry candidate{};
  char path[kMaxPath];
  for (;;) {
    bool found = false;
    if (system_.readDirectory(directory_, &candidate, &found) != 0) return Match::kFailed;
    if (!found) return Match::kEnd;
    const std::string_view entryName(candidate.name);
    // A leading "." hides a name on POSIX; it also covers "." and "..".
    if (entryName.empty() || entryName[0] == '.') continue;
    if (isReportName(entryName)) continue;
    if (!matchesWildcard(lastComponent, entryName, system_.sameLetter())) continue;
    if (!makeOsPath(system_.pathStyle(), prefix, entryName, path)) continue;
    // The listing's own word saves a status query per file; without it, ask.
    const FileKind kind =
        candidate.kindHint != FileKind::kMissing ? candidate.kindHint : system_.kindOf(path);
    if (kind != FileKind::kRegular) continue;
    name = candidate;
    return Match::kFound;
  }
}

void SourceFileSearch::c_GETFNAME(const SearchPattern& pattern, const SearchFlag& mode,
                                  DirectoryEntry& name, SearchFlag& status) {
  if (mode[0] == '0') {
    endListing();
    pattern_ = pattern;
    directoryLength_ = directoryPrefixLength(pattern_.upToFirstSpace());
    char directoryPath[kMaxPath];
    if (!makeOsPath(system_.pathStyle(), directoryPrefix(), "", directoryPath) ||
        system_.openDirectory(directoryPath, &directory_) != 0) {
      status[0] = '9';
      return;
    }
    listing_ = true;
    if (findNextMatch(name) == Match::kFound) {
      status[0] = '0';
    } else {
      endListing();
      status[0] = '9';
    }
    return;
  }
  const Match match = listing_ ? findNextMatch(name) : Match::kEnd;
  if (match == Match::kFound) {
    status[0] = '0';
    return;
  }
  endListing();
  // A listing that breaks off is a failure of the search, not its end.
  status[0] = match == Match::kEnd ? '1' : '8';
}

SourceFileSearch::Next SourceFileSearch::nextSourceFile(const SearchPattern& targetGroup) {
  // The whole group is the pattern: a cut one would search other files than those named.
  const SearchPattern pattern(targetGroup.upToFirstSpace());
  const SearchFlag mode(firstRequest_ ? "0" : "1");
  firstRequest_ = false;
  SearchFlag status;
  c_GETFNAME(pattern, mode, entry_, status);
  switch (status[0]) {
    case '0': {
      const std::string_view name(entry_.name);
      foundName_.assign(name);
      if (!makeOsPath(system_.pathStyle(), directoryPrefix(), name, sourcePath_))
        sourcePath_[0] = '\0';
      return Next::kFile;
    }
    case '1':
      moreFiles_ = false;
      return Next::kNoMoreFiles;
    case '9':
      console_.displayLine(kTargetNotFound);
      return Next::kEndsRun;
    default:
      console_.displayLine(kSearchError);
      return Next::kEndsRun;
  }
}

}  // namespace quorvel
