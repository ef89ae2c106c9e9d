#ifndef QUORVEL_PLATFORM_RECORD_FILE_H
#define QUORVEL_PLATFORM_RECORD_FILE_H

#include <cstddef>
#include <string_view>

#include "platform/file_status.h"
#include "platform/system.h"

namespace quorvel {

// A text file seen as a sequence of fixed-length records. Reading turns lines into records
// (LF ends a line, CR is dropped, tabs expand to the next multiple of 8, Ctrl-Z ends the file,
// NUL escapes the byte after it, a long line is split, never cut); writing stores a record as
// one CR LF line without trailing spaces, with a NUL before every byte below 0x20.
//
// A file opened for output is written to a temporary file beside the target, which replaces
// the target only when every write and the close succeeded; otherwise the target stays as it
// was and the temporary file is removed.
//
// No operation stops the run or writes to the console: each returns a FileStatus.
class RecordFile {
 public:
  // One buffer per open file, allocated with it. Its size is measured, not derived: 64 KiB
  // reads ran fastest on a page-cached corpus, against 16 KiB to 256 KiB.
  static constexpr std::size_t kBufferSize = 64 * 1024;
  static constexpr std::size_t kMaxRecordLength = 1600;
  // A written record of control bytes doubles with its escapes, and must fit the buffer.
  static_assert(2 * kMaxRecordLength + 2 <= kBufferSize);

  // `system` must outlive the file. `recordLength` is at most kMaxRecordLength.
  RecordFile(System& system, std::size_t recordLength);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // `path` is the OS path, used exactly as given up to a NUL.
  FileStatus openInput(std::string_view path);
  FileStatus openOutput(std::string_view path);
  // Fills all recordLength characters of `recordArea` on "00", "04" and "10".
  FileStatus readNext(char* recordArea);
  // Takes recordLength characters from `recordArea`, which is left unchanged.
  FileStatus writeRecord(const char* recordArea);
  FileStatus closeFile();

  bool isOpen() const { return mode_ != Mode::kClosed; }
  FileStatus fileStatus() const { return status_; }
  // For a file opened for output: the first failure since the open, "00" when none. Stays
  // readable after the close, which reports a refused replacement here too.
  FileStatus firstOutputFailure() const { return firstOutputFailure_; }

  // The name a name field holds: its characters before the first space or NUL.
  static std::string_view nameInField(std::string_view field);

 private:
  enum class Mode { kClosed, kInput, kOutput };

  FileStatus finish(FileStatus status);
  // The general reading, byte rule by byte rule; kept apart so that the fast path stays small.
  FileStatus readRecord(char* recordArea);
  bool storePath(std::string_view path);
  // Makes at least `wanted` unread bytes available unless the file ends first; returns 0 or
  // an error code of the system.
  int fill(std::size_t wanted);
  // Pads the record and settles whether later reads are blocked.
  static void fillWithSpaces(char* to, std::size_t count);
  FileStatus endRead(char* recordArea, std::size_t stored, FileStatus status) {
    fillWithSpaces(recordArea + stored, recordLength_ - stored);
    readBlocked_ = !status.isSuccessful();
    return finish(status);
  }
  FileStatus failRead(char* recordArea, int errorNumber);
  int flushOutput();
  void noteOutputFailure(FileStatus status);
  void discardTemporary();

  System& system_;
  const std::size_t recordLength_;
  Mode mode_ = Mode::kClosed;
  FileStatus status_;
  FileStatus firstOutputFailure_;
  int handle_ = -1;
  bool readBlocked_ = false;  // the last read did not give a record: later reads get "46"
  bool physicalEnd_ = false;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  char buffer_[kBufferSize];
  char path_[kMaxPath];
  char temporaryPath_[kMaxPath];
};

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_RECORD_FILE_H
