#ifndef QUORVEL_TESTS_SUPPORT_FAKE_SYSTEM_H
#define QUORVEL_TESTS_SUPPORT_FAKE_SYSTEM_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "platform/system.h"

namespace quorvel::testing {

// An in-memory directory tree with a fixed date and a captured console, for running the whole
// tool without touching the disk. Entries are listed in the order they were added. Failures
// can be injected per path and per operation, with the errno the OS would give.
class FakeSystem final : public System {
 public:
  enum class Kind { kFile, kDirectory, kOther, kLink };

  FakeSystem();

  // Adds a file (and every missing directory above it). A path is relative to the current
  // directory unless it begins with "/".
  void addFile(const std::string& path, const std::string& contents);
  void addDirectory(const std::string& path);
  // A FIFO, socket or device: listed, but neither a file nor a directory.
  void addOther(const std::string& path);
  void addLink(const std::string& path, const std::string& target);
  void setDate(int year, int month, int day) { date_ = {year, month, day}; }

  // Faults. Each applies to every later call on the path until cleared.
  void failOpen(const std::string& path, int errorNumber);
  // Reads of `path` succeed for the first `afterBytes` bytes, then fail.
  void failRead(const std::string& path, int errorNumber, std::size_t afterBytes = 0);
  // Writes to any created file fail once `afterBytes` bytes in all have been written.
  void failWrites(int errorNumber, std::size_t afterBytes = 0);
  void failClose(int errorNumber) { closeError_ = errorNumber; }
  void failCreate(int errorNumber) { createError_ = errorNumber; }
  void failRename(int errorNumber) { renameError_ = errorNumber; }
  // The listing of `directory` fails after `afterEntries` entries.
  void failListing(const std::string& directory, int errorNumber, std::size_t afterEntries);
  // Reads deliver at most this many bytes, to cross buffer boundaries at odd places.
  void setReadChunk(std::size_t bytes) { readChunk_ = bytes; }
  // Listings tell each entry's kind, as a real directory mostly does (links excepted); by
  // default they do not, and every kind is asked of kindOf.
  void tellKindsInListings() { kindsInListings_ = true; }
  // The file vanishes right after the search has seen it as a regular file, before the open.
  void vanishAfterSearch(const std::string& path) { vanishing_.push_back(normalize(path)); }

  // What the run left behind.
  const std::string& console() const { return console_; }
  // How many writes brought the console its bytes.
  int consoleWrites() const { return consoleWrites_; }
  // The paths kindOf was asked about, in order.
  const std::vector<std::string>& kindQueries() const { return kindQueries_; }
  void clearConsole() { console_.clear(); }
  bool exists(const std::string& path) const;
  std::string contents(const std::string& path) const;
  // Every path in the tree, in insertion order.
  std::vector<std::string> paths() const;
  int openFiles() const;

  // System.
  void writeConsole(const char* bytes, std::size_t count) override;
  CalendarDate today() override { return date_; }
  int openForReading(const char* path, int* handle) override;
  int readBytes(int handle, char* buffer, std::size_t capacity, std::size_t* count) override;
  int createTemporaryBeside(const char* targetPath, char (&temporaryPath)[kMaxPath],
                            int* handle) override;
  int writeBytes(int handle, const char* bytes, std::size_t count) override;
  int closeFile(int handle) override;
  int renameFile(const char* from, const char* to) override;
  int removeFile(const char* path) override;
  int openDirectory(const char* path, int* handle) override;
  int readDirectory(int handle, DirectoryEntry* entry, bool* found) override;
  void closeDirectory(int handle) override;
  FileKind kindOf(const char* path) override;

  static std::string normalize(const std::string& path);
  static std::string parentOf(const std::string& path);

 private:
  struct Node {
    std::string path;
    Kind kind;
    std::string contents;  // or the link target
  };
  struct OpenFile {
    std::string path;
    std::size_t position = 0;
    bool writing = false;
    bool open = false;
  };
  struct Listing {
    std::vector<std::string> names;
    std::vector<FileKind> kindHints;  // beside names
    std::size_t next = 0;
    std::string directory;
    bool open = false;
  };

  Node* find(const std::string& path);
  const Node* find(const std::string& path) const;
  const Node* resolve(const std::string& path) const;
  void ensureDirectory(const std::string& path);
  void add(const std::string& path, Kind kind, const std::string& contents);

  std::vector<Node> nodes_;
  std::vector<OpenFile> files_;
  std::vector<Listing> listings_;
  std::string console_;
  int consoleWrites_ = 0;
  CalendarDate date_{2026, 12, 22};
  std::map<std::string, int> openErrors_;
  struct ReadFault {
    int errorNumber;
    std::size_t afterBytes;
  };
  std::map<std::string, ReadFault> readFaults_;
  struct ListingFault {
    int errorNumber;
    std::size_t afterEntries;
  };
  std::map<std::string, ListingFault> listingFaults_;
  std::vector<std::string> vanishing_;
  int writeError_ = 0;
  std::size_t writeBudget_ = 0;
  std::size_t written_ = 0;
  int closeError_ = 0;
  int createError_ = 0;
  int renameError_ = 0;
  std::size_t readChunk_ = 0;
  bool kindsInListings_ = false;
  std::vector<std::string> kindQueries_;
  int temporaryCounter_ = 0;
};

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_FAKE_SYSTEM_H
