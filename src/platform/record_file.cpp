#include "platform/record_file.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {
namespace {

constexpr unsigned char kNul = 0x00;
constexpr unsigned char kTab = 0x09;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kEndOfFileMark = 0x1A;  // Ctrl-Z
constexpr std::size_t kTabStop = 8;

#if defined(__SSE2__)
// The control bytes (below 0x20) among 16 bytes, as a bit mask: a byte is one when the larger
// of it and 0x1F is 0x1F.
unsigned controlMask(__m128i chunk) {
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(chunk, lastControl), lastControl)));
}
#endif

// Copies the leading run of `from` that holds no control byte, where every rule of the
// reader starts, and returns its length. Text lines hold hardly any control byte but their
// line end, so the run is found many bytes at a time. Bytes after the run, up to `length`,
// may be copied too: the caller overwrites or pads them.
std::size_t copyPlainRun(const char* from, char* to, std::size_t length) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= length; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), chunk);
    if (const unsigned controls = controlMask(chunk)) {
      return i + static_cast<std::size_t>(__builtin_ctz(controls));
    }
  }
#endif
  for (; i < length; ++i) {
    if (static_cast<unsigned char>(from[i]) < 0x20) return i;
    to[i] = from[i];
  }
  return length;
}

// The length of the line end at `at` (LF, or CR LF), 0 when there is none; `available` bytes
// can be looked at.
std::size_t lineEndLength(const char* at, std::size_t available) {
  if (available >= 1 && static_cast<unsigned char>(at[0]) == kLineFeed) return 1;
  if (available >= 2 && static_cast<unsigned char>(at[0]) == kCarriageReturn &&
      static_cast<unsigned char>(at[1]) == kLineFeed) {
    return 2;
  }
  return 0;
}

// The length of `record` without its trailing spaces.
std::size_t trimmedLength(const char* record, std::size_t length) {
  constexpr std::uint64_t kSpaces = 0x2020202020202020u;
  while (length >= 8) {
    std::uint64_t word;
    std::memcpy(&word, record + length - 8, 8);
    if (word != kSpaces) break;
    length -= 8;
  }
  while (length > 0 && record[length - 1] == ' ') --length;
  return length;
}

#if defined(__SSE2__)
// Source lines (80-character records) take a fast path when a whole line of plain text, ended
// by LF or CR LF, is in the buffer with room after its start for a full record and the two
// bytes of a line end after it.
constexpr std::size_t kPlainRecordLength = 80;
constexpr std::size_t kPlainWindow = kPlainRecordLength + 2;
struct KeptBytes {
  unsigned char bytes[2 * kPlainRecordLength];
  constexpr KeptBytes() : bytes() {
    for (std::size_t i = 0; i < kPlainRecordLength; ++i) bytes[i] = 0xFF;
  }
};
constexpr KeptBytes kKeptBytes;

// The fast path for source records: reads the line at `from` into the record and returns the
// bytes it took, or 0 when the line needs the general reading (which then starts over).
std::size_t takePlainLine(const char* from, char* recordArea) {
  constexpr std::size_t kChunks = kPlainRecordLength / 16;
  __m128i chunks[kChunks];
  std::uint64_t controls = 0;  // of the first 64 bytes
  for (std::size_t c = 0; c < kChunks; ++c) {
    chunks[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * c));
    if (c < 4) controls |= std::uint64_t{controlMask(chunks[c])} << (16 * c);
  }
  // The first control byte, or the record length when the record holds none. No branch on
  // the line's length: lines of every length come mixed, and a mispredicted branch costs
  // more than the whole line.
  const unsigned lastControls = controlMask(chunks[kChunks - 1]) | 1u << 16;
  const std::size_t first = controls != 0
                                ? static_cast<std::size_t>(__builtin_ctzll(controls))
                                : 64 + static_cast<std::size_t>(__builtin_ctz(lastControls));
  // A line end there: after a short line it ends the record; after a full record it belongs
  // to it, and anything else is left for the next read.
  const bool lineFeed = from[first] == '\n';
  const bool crLineFeed = from[first] == '\r' && from[first + 1] == '\n';
  const std::size_t lineEnd = std::size_t{lineFeed} + 2 * std::size_t{crLineFeed};
  if (lineEnd == 0 && first < kPlainRecordLength) {
    return 0;  // a tab, an escape or another rule: the general reading starts over
  }
  // The record: the line's bytes up to `first`, spaces after them. The bytes to keep are
  // picked by a mask cut from a row of 80 ones and 80 zeros, at the line's length.
  const __m128i spaces = _mm_set1_epi8(' ');
  const unsigned char* keep = kKeptBytes.bytes + kPlainRecordLength - first;
  for (std::size_t c = 0; c < kChunks; ++c) {
    const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + 16 * c));
    // Bytes where `kept` is zero become spaces: (byte ^ ' ') & 0 ^ ' '.
    const __m128i merged =
        _mm_xor_si128(_mm_and_si128(_mm_xor_si128(chunks[c], spaces), kept), spaces);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(recordArea + 16 * c), merged);
  }
  return first + lineEnd;
}
#endif

}  // namespace

void RecordFile::fillWithSpaces(char* to, std::size_t count) {
#if defined(__SSE2__)
  // Inline stores rather than a call: this runs once per record, for a few bytes.
  if (count >= 16) {
    const __m128i spaces = _mm_set1_epi8(' ');
    for (std::size_t i = 0; i + 16 <= count; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), spaces);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + count - 16), spaces);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) to[i] = ' ';
#else
  std::memset(to, ' ', count);
#endif
}

RecordFile::RecordFile(System& system, std::size_t recordLength)
    : system_(system), recordLength_(recordLength) {
  assert(recordLength > 0 && recordLength <= kMaxRecordLength);
  path_[0] = '\0';
  temporaryPath_[0] = '\0';
}

RecordFile::~RecordFile() {
  if (mode_ == Mode::kOutput) {
    // Never completed: the target must stay as it was.
    system_.closeFile(handle_);
    discardTemporary();
  } else if (mode_ == Mode::kInput) {
    system_.closeFile(handle_);
  }
}

std::string_view RecordFile::nameInField(std::string_view field) {
  const std::size_t end = field.find_first_of(std::string_view(" \0", 2));
  return field.substr(0, end);
}

FileStatus RecordFile::finish(FileStatus status) {
  status_ = status;
  return status;
}

bool RecordFile::storePath(std::string_view path) {
  path = path.substr(0, path.find('\0'));
  if (path.size() >= kMaxPath) return false;
  std::memcpy(path_, path.data(), path.size());
  path_[path.size()] = '\0';
  return true;
}

FileStatus RecordFile::openInput(std::string_view path) {
  if (mode_ != Mode::kClosed) return finish(FileStatus::alreadyOpen());
  if (!storePath(path)) return finish(FileStatus::systemFailure(FileStatus::kNameTooLong));
  const int error = system_.openForReading(path_, &handle_);
  if (error != 0) return finish(system_.fileStatusOf(error, false));
  mode_ = Mode::kInput;
  readBlocked_ = false;
  physicalEnd_ = false;
  position_ = end_ = 0;
  return finish(FileStatus::success());
}

FileStatus RecordFile::openOutput(std::string_view path) {
  if (mode_ != Mode::kClosed) return finish(FileStatus::alreadyOpen());
  firstOutputFailure_ = FileStatus::success();
  FileStatus status = FileStatus::systemFailure(FileStatus::kNameTooLong);
  if (storePath(path)) {
    const int error = system_.createTemporaryBeside(path_, temporaryPath_, &handle_);
    status = system_.fileStatusOf(error, true);
  }
  if (status != FileStatus::success()) {
    noteOutputFailure(status);
    return finish(status);
  }
  mode_ = Mode::kOutput;
  position_ = end_ = 0;
  return finish(status);
}

int RecordFile::fill(std::size_t wanted) {
  while (end_ - position_ < wanted && !physicalEnd_) {
    if (position_ > 0) {
      std::memmove(buffer_, buffer_ + position_, end_ - position_);
      end_ -= position_;
      position_ = 0;
    }
    std::size_t got = 0;
    const int error = system_.readBytes(handle_, buffer_ + end_, kBufferSize - end_, &got);
    if (error != 0) return error;
    if (got == 0) physicalEnd_ = true;
    end_ += got;
  }
  return 0;
}

FileStatus RecordFile::failRead(char* recordArea, int errorNumber) {
  return endRead(recordArea, 0, system_.fileStatusOf(errorNumber, false));
}

FileStatus RecordFile::readNext(char* recordArea) {
#if defined(__SSE2__)
  if (recordLength_ == kPlainRecordLength && end_ - position_ >= kPlainWindow &&
      mode_ == Mode::kInput && !readBlocked_) {
    if (const std::size_t taken = takePlainLine(buffer_ + position_, recordArea)) {
      position_ += taken;
      return finish(FileStatus::success());
    }
  }
#endif
  return readRecord(recordArea);
}

FileStatus RecordFile::readRecord(char* recordArea) {
  if (mode_ != Mode::kInput) return finish(FileStatus::notOpenForInput());
  if (readBlocked_) return finish(FileStatus::readAfterEnd());

  std::size_t stored = 0;
  for (;;) {
    if (stored == recordLength_) {
      // A full record: a line end right after it belongs to it. The record is complete, so
      // a failure to look further is left for the next read to report.
      if (end_ - position_ < 2) fill(2);
      position_ += lineEndLength(buffer_ + position_, end_ - position_);
      return endRead(recordArea, stored, FileStatus::success());
    }
    if (position_ == end_) {
      if (const int error = fill(1)) return failRead(recordArea, error);
      if (position_ == end_) {
        return endRead(recordArea, stored,
                       stored > 0 ? FileStatus::success() : FileStatus::endOfFile());
      }
    }

    // Copy the run of ordinary bytes at once.
    const std::size_t limit = std::min(end_ - position_, recordLength_ - stored);
    const std::size_t run = copyPlainRun(buffer_ + position_, recordArea + stored, limit);
    stored += run;
    position_ += run;
    if (run == limit) continue;

    if (const std::size_t lineEnd = lineEndLength(buffer_ + position_, end_ - position_)) {
      position_ += lineEnd;
      return endRead(recordArea, stored, FileStatus::success());
    }
    switch (static_cast<unsigned char>(buffer_[position_])) {
      case kCarriageReturn:  // dropped wherever it stands
        ++position_;
        break;
      case kTab: {
        ++position_;
        const std::size_t next = (stored / kTabStop + 1) * kTabStop;
        if (next >= recordLength_) {
          // The spaces fill the record: it ends here, the byte after the tab is left.
          std::memset(recordArea + stored, ' ', recordLength_ - stored);
          return endRead(recordArea, recordLength_, FileStatus::success());
        }
        std::memset(recordArea + stored, ' ', next - stored);
        stored = next;
        break;
      }
      case kEndOfFileMark:  // not consumed: nothing after it is ever read
        return endRead(recordArea, stored,
                       stored > 0 ? FileStatus::success() : FileStatus::endOfFile());
      case kNul:
        if (const int error = fill(2)) return failRead(recordArea, error);
        ++position_;
        if (position_ == end_) {
          return endRead(recordArea, stored, FileStatus::loneEscapeAtEnd());
        }
        recordArea[stored++] = buffer_[position_++];
        break;
      default:  // any other control byte is stored as it is
        recordArea[stored++] = buffer_[position_++];
        break;
    }
  }
}

int RecordFile::flushOutput() {
  const int error = end_ > 0 ? system_.writeBytes(handle_, buffer_, end_) : 0;
  end_ = 0;  // on a failure the report is lost anyway; later writes are still attempted
  return error;
}

void RecordFile::noteOutputFailure(FileStatus status) {
  if (firstOutputFailure_ == FileStatus::success()) firstOutputFailure_ = status;
}

FileStatus RecordFile::writeRecord(const char* recordArea) {
  if (mode_ != Mode::kOutput) return finish(FileStatus::notOpenForOutput());
  const std::size_t length = trimmedLength(recordArea, recordLength_);

  FileStatus status = FileStatus::success();
  if (end_ + 2 * length + 2 > kBufferSize) {
    if (const int error = flushOutput()) status = system_.fileStatusOf(error, false);
  }
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(recordArea[i]);
    if (byte < 0x20) buffer_[end_++] = static_cast<char>(kNul);
    buffer_[end_++] = static_cast<char>(byte);
  }
  buffer_[end_++] = static_cast<char>(kCarriageReturn);
  buffer_[end_++] = static_cast<char>(kLineFeed);
  if (status != FileStatus::success()) noteOutputFailure(status);
  return finish(status);
}

void RecordFile::discardTemporary() {
  if (temporaryPath_[0] != '\0') system_.removeFile(temporaryPath_);
  temporaryPath_[0] = '\0';
}

FileStatus RecordFile::closeFile() {
  if (mode_ == Mode::kClosed) return finish(FileStatus::notOpen());
  const Mode mode = mode_;
  mode_ = Mode::kClosed;
  if (mode == Mode::kInput) {
    return finish(system_.fileStatusOf(system_.closeFile(handle_), false));
  }

  FileStatus status = system_.fileStatusOf(flushOutput(), false);
  noteOutputFailure(status);
  const FileStatus closed = system_.fileStatusOf(system_.closeFile(handle_), false);
  noteOutputFailure(closed);
  if (status == FileStatus::success()) status = closed;
  if (firstOutputFailure_ == FileStatus::success()) {
    const int error = system_.renameFile(temporaryPath_, path_);
    status = system_.fileStatusOf(error, true);
    noteOutputFailure(status);
  }
  if (firstOutputFailure_ == FileStatus::success()) {
    temporaryPath_[0] = '\0';  // it is the report now
  } else {
    discardTemporary();
    status = firstOutputFailure_;
  }
  return finish(status);
}

}  // namespace quorvel
