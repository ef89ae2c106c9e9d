#ifndef QUORVEL_VIEW_FRONT_SOURCE_CACHE_H
#define QUORVEL_VIEW_FRONT_SOURCE_CACHE_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "view/front/source_front.h"

struct sqlite3;

// Scans kept between runs in an SQLite database, one record per source, so that a run reads
// only the sources that changed, or whose copybooks did. The answer is the same with it as
// without it. See doc/view-cache.md for the schema.
namespace quorvel::view {

class SourceCache {
 public:
  // The database at `path`, created with its folder when missing. A cache that cannot be
  // used is no error: the run goes on without it, after one warning in `warnings`.
  explicit SourceCache(std::string path);
  ~SourceCache();
  SourceCache(const SourceCache&) = delete;
  SourceCache& operator=(const SourceCache&) = delete;

  const std::string& path() const { return path_; }

  struct Row {
    std::string path;
    std::string record;  // encodeRecord's bytes
    std::uint64_t checksum = 0;
  };

  // The folders that COPY members were looked for in, with their modification times as the
  // last run saw them: while none changed, every lookup finds what it found.
  using Folders = std::map<std::string, std::int64_t>;

  struct Contents {
    std::vector<Row> rows;
    Folders folders;
  };

  // What is kept under `key` (the reader's version and the options that change reading);
  // nothing when the cache was written under another key or cannot be read. A database that
  // is damaged is set aside and made anew.
  Contents load(const std::string& key, std::vector<std::string>& warnings);

  // In one transaction: the records of `gone` removed, `fresh` put in, the folders replaced by
  // `folders` when given, and the cache marked as written under `key` (everything under
  // another key removed first).
  void store(const std::string& key, const std::vector<std::string>& gone,
             const std::vector<Row>& fresh, const Folders* folders,
             std::vector<std::string>& warnings);

 private:
  bool open(std::vector<std::string>& warnings);
  void close();
  // Says once per run that the cache is not used, and why.
  void giveUp(const std::string& why, std::vector<std::string>& warnings);

  std::string path_;
  sqlite3* db_ = nullptr;
  bool failed_ = false;
  bool sameKey_ = false;  // load found the records of this key
};

// The checksum kept beside each record.
std::uint64_t recordChecksum(const std::string& path, const std::string& record);

// The default database for the inputs `inputs`: in $XDG_CACHE_HOME/quorvel, else
// ~/.cache/quorvel (%LOCALAPPDATA%\quorvel on Windows), named by a hash of the inputs'
// absolute paths and of the current folder. None when the system says of no such folder.
std::optional<std::string> defaultCachePath(const std::vector<std::string>& inputs);

// What makes two runs read a source alike: the reader's and the tool's version, the current
// folder (the paths of facts are relative to it), and the options of reading.
std::string readingKey(const std::vector<std::string>& copybookFolders,
                       const SourceOptions& options);

// scanSources with a cache: each source whose record in `cache` is still right is taken from
// it, the others are read and scanned in parallel, and the cache gets what changed. The
// result is what scanSources would give, in the order of `files`. Without a cache it is
// scanSources. Warnings about the cache go to `warnings`.
std::vector<ScannedSource> readSourcesCached(const std::vector<std::string>& files,
                                             const std::vector<std::string>& copybookFolders,
                                             const SourceOptions& options, SourceCache* cache,
                                             std::vector<std::string>& warnings);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_FRONT_SOURCE_CACHE_H
