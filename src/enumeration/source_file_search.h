#ifndef QUORVEL_ENUMERATION_SOURCE_FILE_SEARCH_H
#define QUORVEL_ENUMERATION_SOURCE_FILE_SEARCH_H

#include "platform/console.h"
#include "platform/fixed_text.h"
#include "platform/system.h"
#include "tables/call_tables.h"

namespace quorvel {

// The group as typed: a path whose last component may hold "*" and "?".
using SearchPattern = Text<50>;
using SearchFlag = Text<1>;

// Expands the target group into source files, one per request, in the order the directory
// lists them. Only regular files (links followed) are offered; directories, FIFOs, sockets,
// devices, names beginning with "." and reports (names ending in ".XRF", any case) never are.
class SourceFileSearch {
 public:
  enum class Next {
    kFile,         // foundName() and sourcePath() name the next file
    kNoMoreFiles,  // the search is exhausted
    kEndsRun,      // nothing matched, or the search failed; its message has been shown
  };

  SourceFileSearch(System& system, Console& console);
  ~SourceFileSearch();
  SourceFileSearch(const SourceFileSearch&) = delete;
  SourceFileSearch& operator=(const SourceFileSearch&) = delete;

  // Starts the search on the first call of a run and continues it on every later one.
  Next nextSourceFile(const SearchPattern& targetGroup);

  bool moreFiles() const { return moreFiles_; }
  // The found file's name, cut to 32 characters; what the console and the tables show.
  const FoundName& foundName() const { return foundName_; }
  // The path the found file is opened by: the group's directory and the full name.
  const char* sourcePath() const { return sourcePath_; }

  // The directory search behind its fixed interface. Mode "0" starts a search for the
  // pattern, any other mode continues it. Status "0": `name` holds the next matching file;
  // "9": a starting search found nothing or could not be made; "1": no further file;
  // any other status: the listing broke off.
  // `name` is left as it was with "9" and "1".
  void c_GETFNAME(const SearchPattern& pattern, const SearchFlag& mode, DirectoryEntry& name,
                  SearchFlag& status);

 private:
  enum class Match { kFound, kEnd, kFailed };
  // Reads the listing on to the next file to offer.
  Match findNextMatch(DirectoryEntry& name);
  void endListing();
  // The pattern's directory part as typed, up to and including its last separator.
  std::string_view directoryPrefix() const;

  System& system_;
  Console& console_;
  bool moreFiles_ = true;
  bool firstRequest_ = true;
  bool listing_ = false;
  int directory_ = -1;
  SearchPattern pattern_;
  std::size_t directoryLength_ = 0;  // of the pattern's directory part
  DirectoryEntry entry_{};
  FoundName foundName_;
  char sourcePath_[kMaxPath] = {};
};

}  // namespace quorvel

#endif  // QUORVEL_ENUMERATION_SOURCE_FILE_SEARCH_H
