#include "view/front/source_cache.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "view/files.h"
#include "view/front/source_record.h"
#include "view/view_error.h"

namespace quorvel::view {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSchema = "quorvel-cache/1";
// A file changed within this long before it was stamped may change again within the same
// tick of its clock: its stamp is not trusted, and its hash decides next time.
constexpr auto kRecentEnough = std::chrono::seconds(2);
// A second run waits this long for another that is writing the same cache.
constexpr int kBusyMilliseconds = 10000;

// `work(i)` for each i below `count`, on up to `threads` threads.
template <class Work>
void eachInParallel(std::size_t count, unsigned threads, const Work& work) {
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  const std::size_t wanted = std::max<std::size_t>(1, std::min<std::size_t>(threads, count));
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      pool.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // those made do the work all the same
    }
  }
  run();
  for (std::thread& thread : pool) thread.join();
}

// The size and time of the file at `path`, without its hash; size -1 when it cannot be seen.
FileStamp statFile(const std::string& path) {
  FileStamp stamp;
  std::error_code error;
  const fs::path at = pathOf(path);
  const std::uintmax_t size = fs::file_size(at, error);
  if (error) return stamp;
  const fs::file_time_type time = fs::last_write_time(at, error);
  if (error) return stamp;
  stamp.size = static_cast<std::int64_t>(size);
  stamp.mtime = static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count());
  if (stamp.mtime == 0 || fs::file_time_type::clock::now() - time < kRecentEnough) {
    stamp.mtime = 0;
  }
  return stamp;
}

// The modification time of the folder `folder` as a stamp takes it; -1 when it cannot be seen.
std::int64_t folderTime(const std::string& folder) {
  std::error_code error;
  const fs::file_time_type time = fs::last_write_time(pathOf(folder.empty() ? "." : folder), error);
  if (error) return -1;
  const auto mtime = static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count());
  return fs::file_time_type::clock::now() - time < kRecentEnough ? 0 : mtime;
}

// The folder of a file, as a key of the folders' table.
std::string folderOf(const std::string& file) { return directoryOf(file); }

// The folders that a lookup reads the listing of: the including file's own, and when it names
// a library or a member below a folder, those below the folders of `search`; each of these
// folders' own are checked by the caller.
void lookupFolders(const CopyLookup& lookup, const std::vector<std::string>& search,
                   std::vector<std::string>& out) {
  // Most members are bare names: no path to take apart.
  const bool bare = lookup.member.find_first_of("/\\") == std::string::npos;
  const std::string parent = bare ? std::string() : textOf(pathOf(lookup.member).parent_path());
  if (lookup.library.empty() && parent.empty()) {
    out.push_back(lookup.expanding.empty() ? std::string() : folderOf(lookup.expanding.back()));
    return;
  }
  const auto add = [&](const std::string& folder) {
    const std::string& below = folder;
    if (!lookup.library.empty()) {
      const std::string library = joinPath(below, lookup.library);
      out.push_back(parent.empty() ? library : joinPath(library, parent));
    }
    if (!parent.empty()) out.push_back(joinPath(below, parent));
  };
  const std::string own =
      lookup.expanding.empty() ? std::string() : folderOf(lookup.expanding.back());
  out.push_back(own);
  add(own);
  for (const std::string& folder : search) add(folder);
}

// The hash of the file's bytes now; none when it cannot be read.
std::optional<std::uint64_t> hashFile(const std::string& path) {
  try {
    return contentHash(readSourceFile(path, kLargestSource));
  } catch (const ViewError&) {
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Whether a file stamped `recorded` is the same now that stat gives `now`: by its size and
// time, or on doubt by its hash, which then goes into `now`.
bool unchanged(const std::string& path, const FileStamp& recorded, FileStamp& now) {
  if (recorded.size < 0 || now.size < 0) return recorded.size < 0 && now.size < 0;
  if (recorded.size != now.size) return false;
  if (recorded.mtime != 0 && recorded.mtime == now.mtime) {
    now.hash = recorded.hash;
    return true;
  }
  const std::optional<std::uint64_t> hash = hashFile(path);
  if (!hash || *hash != recorded.hash) return false;
  now.hash = *hash;
  return true;
}

// The copybook source of a scan, passing each question on and noting it, with each
// copybook's stamp as it is read, so that the records can say what they depend on.
class RecordingCopybooks : public cobol::CopybookSource {
 public:
  explicit RecordingCopybooks(const cobol::CopybookSource& inner) : inner_(inner) {}

  std::optional<std::string> locate(std::string_view member, std::string_view library,
                                    const std::string& includingFile) const override {
    return inner_.locate(member, library, includingFile);
  }

  Lookup find(std::string_view member, std::string_view library,
              const std::vector<std::string>& expanding) const override {
    Lookup found = inner_.find(member, library, expanding);
    if (expanding.empty()) return found;
    CopyLookup noted{std::string(member), std::string(library), expanding, found.path,
                     found.warning};
    std::lock_guard<std::mutex> lock(mutex_);
    lookups_[expanding.front()].push_back(std::move(noted));
    return found;
  }

  std::optional<std::string> read(const std::string& path) const override {
    FileStamp stamp = statFile(path);  // before the bytes: a later change shows next time
    std::optional<std::string> bytes = inner_.read(path);
    if (bytes) {
      stamp.hash = contentHash(*bytes);
    } else {
      stamp = FileStamp();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    stamps_.emplace(path, stamp);
    return bytes;
  }

  // The questions the scan of the source `path` asked, and the stamps of what they found.
  void fill(const std::string& path, SourceRecord& record) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto asked = lookups_.find(path);
    if (asked == lookups_.end()) return;
    record.lookups = asked->second;
    std::set<std::string> done;
    for (const CopyLookup& lookup : record.lookups) {
      if (!lookup.path || !done.insert(*lookup.path).second) continue;
      const auto stamp = stamps_.find(*lookup.path);
      record.copybooks.emplace_back(*lookup.path,
                                    stamp == stamps_.end() ? FileStamp() : stamp->second);
    }
  }

 private:
  const cobol::CopybookSource& inner_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, std::vector<CopyLookup>> lookups_;
  mutable std::unordered_map<std::string, FileStamp> stamps_;
};

// The copybooks of kept records, each looked at once however many records name it.
class CopybookCheck {
 public:
  bool unchanged(const std::string& path, const FileStamp& recorded) {
    FileStamp now = current(path);
    if (recorded.size < 0 || now.size < 0) return recorded.size < 0 && now.size < 0;
    if (recorded.size != now.size) return false;
    if (recorded.mtime != 0 && recorded.mtime == now.mtime) return true;
    return hash(path) == recorded.hash;
  }

 private:
  FileStamp current(const std::string& path) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto known = stamps_.find(path);
      if (known != stamps_.end()) return known->second;
    }
    const FileStamp stamp = statFile(path);
    std::lock_guard<std::mutex> lock(mutex_);
    return stamps_.emplace(path, stamp).first->second;
  }

  std::optional<std::uint64_t> hash(const std::string& path) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto known = hashes_.find(path);
      if (known != hashes_.end()) return known->second;
    }
    const std::optional<std::uint64_t> hash = hashFile(path);
    std::lock_guard<std::mutex> lock(mutex_);
    return hashes_.emplace(path, hash).first->second;
  }

  std::mutex mutex_;
  std::unordered_map<std::string, FileStamp> stamps_;
  std::unordered_map<std::string, std::optional<std::uint64_t>> hashes_;
};

// One item of a key: its name and its length-prefixed value, so that no value can pass for
// another's.
void keyItem(std::string& key, const char* name, const std::string& value) {
  key.append(name).append("=").append(std::to_string(value.size())).append(":").append(value);
  key.push_back('\n');
}

void keyList(std::string& key, const char* name, const std::vector<std::string>& values) {
  keyItem(key, name, std::to_string(values.size()));
  for (const std::string& value : values) keyItem(key, name, value);
}

std::string hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

bool damaged(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// A statement run to its end; its SQLite result code.
int execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// One prepared statement, finalized when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    code_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int code() const { return code_; }
  sqlite3_stmt* get() const { return statement_; }

  // Binds the text `text` to the 1-based parameter `at`.
  void text(int at, const std::string& text) {
    if (code_ == SQLITE_OK) {
      code_ = sqlite3_bind_text(statement_, at, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT);
    }
  }
  void blob(int at, const std::string& bytes) {
    if (code_ == SQLITE_OK) {
      code_ = sqlite3_bind_blob(statement_, at, bytes.data(), static_cast<int>(bytes.size()),
                                SQLITE_TRANSIENT);
    }
  }
  void integer(int at, std::uint64_t value) {
    if (code_ == SQLITE_OK) {
      code_ = sqlite3_bind_int64(statement_, at, static_cast<sqlite3_int64>(value));
    }
  }

  // The next row: SQLITE_ROW, SQLITE_DONE or an error.
  int step() {
    if (code_ != SQLITE_OK) return code_;
    const int code = sqlite3_step(statement_);
    if (code != SQLITE_ROW && code != SQLITE_DONE) code_ = code;
    return code;
  }

  // Runs it to its end with the values bound, and makes it ready for the next ones.
  int run() {
    const int code = step();
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    return code == SQLITE_DONE || code == SQLITE_ROW ? SQLITE_OK : code;
  }

  std::string column(int at) const {
    const void* bytes = sqlite3_column_blob(statement_, at);
    const int size = sqlite3_column_bytes(statement_, at);
    return bytes == nullptr
               ? std::string()
               : std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
  int code_ = SQLITE_OK;
};

}  // namespace

SourceCache::SourceCache(std::string path) : path_(std::move(path)) {}

SourceCache::~SourceCache() { close(); }

void SourceCache::close() {
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
}

void SourceCache::giveUp(const std::string& why, std::vector<std::string>& warnings) {
  close();
  if (failed_) return;
  failed_ = true;
  warnings.push_back("quorvel-view: warning: the cache " + path_ + " cannot be used (" + why +
                     "); every source is read without it");
}

bool SourceCache::open(std::vector<std::string>& warnings) {
  if (failed_) return false;
  if (db_ != nullptr) return true;
  const std::string folder = directoryOf(path_);
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(pathOf(folder), error);
    if (error) {
      giveUp(isDirectory(folder) || !fileIdentity(folder)
                 ? "its folder cannot be made: " + error.message()
                 : folder + " is not a folder",
             warnings);
      return false;
    }
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    int code =
        sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code == SQLITE_OK) {
      sqlite3_busy_timeout(db_, kBusyMilliseconds);
      // WAL lets one run write while others read, and leaves the database whole when a run
      // is killed half way through its transaction.
      code = execute(db_, "PRAGMA journal_mode=WAL");
      // A commit is whole without waiting for the disk; what a power cut takes is only time,
      // for every record is checked before it is used.
      if (code == SQLITE_OK) code = execute(db_, "PRAGMA synchronous=NORMAL");
    }
    if (code == SQLITE_OK) {
      code = execute(db_,
                     "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                     "CREATE TABLE IF NOT EXISTS source(path TEXT PRIMARY KEY, record BLOB NOT "
                     "NULL, checksum INTEGER NOT NULL);"
                     "CREATE TABLE IF NOT EXISTS folder(path TEXT PRIMARY KEY, mtime INTEGER NOT "
                     "NULL)");
    }
    if (code == SQLITE_OK) return true;
    const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    close();
    if (!damaged(code) || attempt > 0) {
      giveUp(why, warnings);
      return false;
    }
    // Not a database, or a damaged one: it holds nothing worth keeping.
    warnings.push_back("quorvel-view: warning: the cache " + path_ + " is damaged (" + why +
                       "); it is made anew");
    for (const char* suffix : {"", "-wal", "-shm"}) removeFile(path_ + suffix);
  }
  return false;
}

SourceCache::Contents SourceCache::load(const std::string& key,
                                        std::vector<std::string>& warnings) {
  Contents contents;
  std::vector<Row>& rows = contents.rows;
  sameKey_ = false;
  for (int attempt = 0; attempt < 2 && open(warnings); ++attempt) {
    rows.clear();
    contents.folders.clear();
    int code = SQLITE_OK;
    {
      Statement meta(db_, "SELECT value FROM meta WHERE key = 'reading'");
      std::string stored;
      if (meta.step() == SQLITE_ROW) stored = meta.column(0);
      code = meta.code();
      if (code == SQLITE_OK && stored == key) {
        sameKey_ = true;
        Statement select(db_, "SELECT path, record, checksum FROM source");
        while (select.step() == SQLITE_ROW) {
          Row row;
          row.path = select.column(0);
          row.record = select.column(1);
          row.checksum = static_cast<std::uint64_t>(sqlite3_column_int64(select.get(), 2));
          rows.push_back(std::move(row));
        }
        code = select.code();
      }
      if (code == SQLITE_OK && sameKey_) {
        Statement select(db_, "SELECT path, mtime FROM folder");
        while (select.step() == SQLITE_ROW) {
          contents.folders.emplace(select.column(0), sqlite3_column_int64(select.get(), 1));
        }
        code = select.code();
      }
    }
    if (code == SQLITE_OK) return contents;
    rows.clear();
    contents.folders.clear();
    sameKey_ = false;
    const std::string why = sqlite3_errmsg(db_);
    if (!damaged(code) || attempt > 0) {
      giveUp(why, warnings);
      break;
    }
    close();
    warnings.push_back("quorvel-view: warning: the cache " + path_ + " is damaged (" + why +
                       "); it is made anew");
    for (const char* suffix : {"", "-wal", "-shm"}) removeFile(path_ + suffix);
  }
  return contents;
}

void SourceCache::store(const std::string& key, const std::vector<std::string>& gone,
                        const std::vector<Row>& fresh, const Folders* folders,
                        std::vector<std::string>& warnings) {
  // Nothing changed: nothing is written, and the run takes no lock.
  if (failed_ || (sameKey_ && gone.empty() && fresh.empty() && folders == nullptr)) return;
  if (!open(warnings)) return;
  // IMMEDIATE takes the write lock at once, so that two runs never both read and then both
  // try to write; the second waits for the first.
  int code = execute(db_, "BEGIN IMMEDIATE");
  if (code == SQLITE_OK) {
    Statement meta(db_, "SELECT value FROM meta WHERE key = 'reading'");
    std::string stored;
    if (meta.step() == SQLITE_ROW) stored = meta.column(0);
    code = meta.code();
    if (code == SQLITE_OK && stored != key) {
      // Another version or other options wrote it: nothing of theirs is kept.
      code = execute(db_, "DELETE FROM source; DELETE FROM folder");
      if (code == SQLITE_OK) {
        Statement set(db_,
                      "INSERT OR REPLACE INTO meta(key, value) VALUES ('reading', ?1), "
                      "('schema', ?2)");
        set.text(1, key);
        set.text(2, kSchema);
        code = set.run();
      }
    }
  }
  if (code == SQLITE_OK && !gone.empty()) {
    Statement remove(db_, "DELETE FROM source WHERE path = ?1");
    for (const std::string& path : gone) {
      remove.text(1, path);
      if ((code = remove.run()) != SQLITE_OK) break;
    }
  }
  if (code == SQLITE_OK && !fresh.empty()) {
    Statement insert(db_,
                     "INSERT OR REPLACE INTO source(path, record, checksum) VALUES (?1, ?2, ?3)");
    for (const Row& row : fresh) {
      insert.text(1, row.path);
      insert.blob(2, row.record);
      insert.integer(3, row.checksum);
      if ((code = insert.run()) != SQLITE_OK) break;
    }
  }
  if (code == SQLITE_OK && folders != nullptr) {
    code = execute(db_, "DELETE FROM folder");
    Statement insert(db_, "INSERT INTO folder(path, mtime) VALUES (?1, ?2)");
    for (const auto& [path, mtime] : *folders) {
      if (code != SQLITE_OK) break;
      insert.text(1, path);
      insert.integer(2, static_cast<std::uint64_t>(mtime));
      code = insert.run();
    }
  }
  if (code == SQLITE_OK) code = execute(db_, "COMMIT");
  if (code != SQLITE_OK) {
    const std::string why = sqlite3_errmsg(db_);
    execute(db_, "ROLLBACK");
    giveUp(why, warnings);
    return;
  }
  sameKey_ = true;
}

std::uint64_t recordChecksum(const std::string& path, const std::string& record) {
  // The record's path is part of it, without a copy of the record to say so.
  return contentHash(record) * 0x9E3779B97F4A7C15ULL + contentHash(path);
}

std::optional<std::string> defaultCachePath(const std::vector<std::string>& inputs) {
#ifdef _WIN32
  const std::optional<std::string> base = environmentText("LOCALAPPDATA");
  if (!base || base->empty()) return std::nullopt;
  const std::string folder = joinPath(*base, "quorvel");
#else
  std::string folder;
  const std::optional<std::string> xdg = environmentText("XDG_CACHE_HOME");
  if (xdg && !xdg->empty() && (*xdg)[0] == '/') {
    folder = joinPath(*xdg, "quorvel");
  } else if (const std::optional<std::string> home = environmentText("HOME");
             home && !home->empty()) {
    folder = joinPath(joinPath(*home, ".cache"), "quorvel");
  } else {
    return std::nullopt;
  }
#endif
  std::vector<std::string> paths;
  for (const std::string& input : inputs) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(pathOf(absolutePath(input)), error);
    paths.push_back(error ? absolutePath(input) : textOf(canonical));
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  std::string set = absolutePath(".");
  for (const std::string& path : paths) set += '\n' + path;
  return joinPath(folder, hex(contentHash(set)) + ".db");
}

std::string readingKey(const std::vector<std::string>& copybookFolders,
                       const SourceOptions& options) {
  std::string key;
  keyItem(key, "version", QUORVEL_VERSION);
  keyItem(key, "record", std::to_string(kRecordVersion));
  keyItem(key, "folder", absolutePath("."));
  keyItem(key, "format", std::to_string(static_cast<int>(options.scan.format)));
  std::vector<std::string> defines;
  for (const auto& [name, value] : options.scan.expand.defines) {
    defines.push_back(value ? name + "=" + *value : name);
  }
  keyList(key, "define", defines);
  keyItem(key, "copy-depth", std::to_string(options.scan.expand.maxCopyDepth));
  keyItem(key, "line-budget", std::to_string(options.scan.expand.lineBudget));
  keyItem(key, "replacement-budget", std::to_string(options.scan.expand.replacementBudget));
  keyItem(key, "system", options.scan.system.key());
  keyItem(key, "data", options.scan.keepData ? "1" : "0");
  keyList(key, "include", options.includeDirs);
  keyList(key, "cobcpy", options.cobcpy);
  keyList(key, "ext", options.extensions);
  keyList(key, "copybook-folders", copybookFolders);
  return key;
}

std::vector<ScannedSource> readSourcesCached(const std::vector<std::string>& files,
                                             const std::vector<std::string>& copybookFolders,
                                             const SourceOptions& options, SourceCache* cache,
                                             std::vector<std::string>& warnings) {
  if (cache == nullptr || files.empty()) return scanSources(files, copybookFolders, options);
  const std::string key = readingKey(copybookFolders, options);
  SourceCache::Contents contents = cache->load(key, warnings);
  std::unordered_map<std::string, SourceCache::Row*> rowOf;
  for (SourceCache::Row& row : contents.rows) rowOf.emplace(row.path, &row);

  const std::vector<std::string> search = copybookSearch(copybookFolders, options);
  const std::unique_ptr<cobol::CopybookSource> folders = folderCopybooks(search, files);
  const RecordingCopybooks recorder(*folders);
  CopybookCheck copybooks;

  // The folders as they are before anything is read, so that a change while the run reads
  // shows next time: those the last run saw, the copybook folders and the sources' own.
  SourceCache::Folders now;
  for (const auto& [folder, mtime] : contents.folders) now.emplace(folder, folderTime(folder));
  for (const std::string& folder : search) now.emplace(folder, folderTime(folder));
  for (const std::string& file : files) {
    const std::string folder = folderOf(file);
    if (now.count(folder) == 0) now.emplace(folder, folderTime(folder));
  }
  const auto folderHolds = [&](const std::string& folder) {
    const auto before = contents.folders.find(folder);
    const auto after = now.find(folder);
    return before != contents.folders.end() && after != now.end() && before->second != 0 &&
           before->second == after->second;
  };
  const bool searchHolds = std::all_of(search.begin(), search.end(), folderHolds);

  // Which records still hold: the source as it was, each COPY finding the file it found, and
  // each of those files as it was. A lookup is asked again only when a folder it looks in
  // changed.
  std::vector<std::optional<SourceRecord>> kept(files.size());
  std::vector<FileStamp> stamps(files.size());
  std::vector<char> restamped(files.size(), 0);
  eachInParallel(files.size(), options.threads, [&](std::size_t i) {
    stamps[i] = statFile(files[i]);
    const auto row = rowOf.find(files[i]);
    if (row == rowOf.end()) return;
    SourceCache::Row& stored = *row->second;
    if (recordChecksum(stored.path, stored.record) != stored.checksum) return;
    std::optional<SourceRecord> record = decodeRecord(stored.record);
    std::string().swap(stored.record);  // decoded: its bytes are not wanted again
    if (!record || record->source.path != files[i] || !record->source.read) return;
    FileStamp stamp = stamps[i];
    if (!unchanged(files[i], record->stamp, stamp)) return;
    std::vector<std::string> looked;
    for (const CopyLookup& lookup : record->lookups) {
      looked.clear();
      lookupFolders(lookup, search, looked);
      if (searchHolds && std::all_of(looked.begin(), looked.end(), folderHolds)) continue;
      const cobol::CopybookSource::Lookup found =
          folders->find(lookup.member, lookup.library, lookup.expanding);
      if (found.path != lookup.path || found.warning != lookup.warning) return;
    }
    for (const auto& [path, copybook] : record->copybooks) {
      if (!copybooks.unchanged(path, copybook)) return;
    }
    if (stamp.size != record->stamp.size || stamp.mtime != record->stamp.mtime) {
      record->stamp = stamp;
      restamped[i] = 1;
    }
    kept[i] = std::move(record);
  });

  std::vector<std::string> stale;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!kept[i]) stale.push_back(files[i]);
  }
  std::vector<ScannedSource> scanned = scanSources(stale, recorder, options);

  std::vector<ScannedSource> sources(files.size());
  std::vector<std::size_t> toStore;
  std::vector<std::string> gone;
  for (std::size_t i = 0, next = 0; i < files.size(); ++i) {
    if (kept[i]) {
      sources[i] = std::move(kept[i]->source);
      if (restamped[i] != 0) toStore.push_back(i);
      continue;
    }
    sources[i] = std::move(scanned[next++]);
    if (sources[i].read) {
      toStore.push_back(i);
      kept[i].emplace();
      kept[i]->stamp = stamps[i];
      kept[i]->stamp.hash = sources[i].hash;
      recorder.fill(files[i], *kept[i]);
    } else if (rowOf.count(files[i]) != 0) {
      gone.push_back(files[i]);  // a source that cannot be read now is read again next time
    }
  }

  // The folders of every lookup of every record, with their times from before the run read;
  // one first met after it is not trusted, and its lookups are asked again next time.
  SourceCache::Folders seen;
  for (const std::string& folder : search) seen.emplace(folder, now[folder]);
  std::vector<std::string> looked;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!kept[i]) continue;
    for (const CopyLookup& lookup : kept[i]->lookups) {
      looked.clear();
      lookupFolders(lookup, search, looked);
      for (const std::string& folder : looked) {
        const auto known = now.find(folder);
        seen.emplace(folder, known == now.end() ? 0 : known->second);
      }
    }
  }

  std::vector<SourceCache::Row> fresh(toStore.size());
  eachInParallel(toStore.size(), options.threads, [&](std::size_t n) {
    const std::size_t i = toStore[n];
    SourceRecord& record = *kept[i];
    // Lent to the record while it is encoded, not copied.
    record.source = std::move(sources[i]);
    fresh[n].path = files[i];
    fresh[n].record = encodeRecord(record);
    fresh[n].checksum = recordChecksum(fresh[n].path, fresh[n].record);
    sources[i] = std::move(record.source);
  });
  const std::set<std::string> present(files.begin(), files.end());
  for (const SourceCache::Row& row : contents.rows) {
    if (present.count(row.path) == 0) gone.push_back(row.path);
  }
  cache->store(key, gone, fresh, seen == contents.folders ? nullptr : &seen, warnings);
  return sources;
}

}  // namespace quorvel::view
