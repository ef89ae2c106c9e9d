#ifndef QUORVEL_COBOL_COPYBOOKS_H
#define QUORVEL_COBOL_COPYBOOKS_H

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cobol/lexer.h"

namespace quorvel::cobol {

// The caller's way to find and read copybooks: the library does no I/O of its own. Both
// calls may come from several threads at once.
class CopybookSource {
 public:
  virtual ~CopybookSource() = default;
  // The file that `COPY member [OF library]` names, seen from `includingFile` (the source or
  // copybook holding the COPY); none when there is no such member. `member` is the name or
  // literal as written (quotes removed); `library` is empty without OF/IN.
  virtual std::optional<std::string> locate(std::string_view member, std::string_view library,
                                            const std::string& includingFile) const = 0;
  // The bytes of a file that locate() gave; none when it cannot be read.
  virtual std::optional<std::string> read(const std::string& path) const = 0;

  // What the expander asks: the file of `member`, seen from `expanding` (the files being
  // expanded, outermost first, the including file last). A source that knows of other
  // candidates takes one of them over a file being expanded, which it gives only when there
  // is no other (the expander then warns of a cycle). `warning`, when not empty, says why no
  // file was taken though one of that name is there, or what is doubtful about the one taken.
  // By default, locate() from the including file.
  struct Lookup {
    std::optional<std::string> path;
    std::string warning;
  };
  virtual Lookup find(std::string_view member, std::string_view library,
                      const std::vector<std::string>& expanding) const {
    return {locate(member, library, expanding.empty() ? std::string() : expanding.back()), {}};
  }
};

// Lexed copybooks, each read and lexed once per run whatever the number of programs that copy
// it. Safe to share between threads; it holds its texts until it is destroyed.
class CopybookCache {
 public:
  explicit CopybookCache(const CopybookSource& source) : source_(source) {}

  const CopybookSource& source() const { return source_; }

  // The copybook at `path` lexed as starting in `format`; null when it cannot be read.
  std::shared_ptr<const LexedFile> get(const std::string& path, SourceFormat format);

 private:
  struct Entry;
  using Formats = std::array<std::shared_ptr<Entry>, 2>;  // fixed, free
  const CopybookSource& source_;
  // Shared while looking up a copybook asked for before, the common case on every thread;
  // exclusive only to add one.
  std::shared_mutex mutex_;
  std::map<std::string, Formats> entries_;
};

}  // namespace quorvel::cobol

#endif  // QUORVEL_COBOL_COPYBOOKS_H
