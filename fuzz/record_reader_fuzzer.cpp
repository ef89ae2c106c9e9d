// The record reader on arbitrary bytes, at record lengths 80 and 1600 and with reads that
// deliver odd chunk sizes. Every record must match a plain byte-at-a-time reading of the
// same rules, fill exactly R characters, and the reading must end where the input ends or
// at a Ctrl-Z: every byte is stored, dropped by a rule, or left after Ctrl-Z.
//
// The first three bytes choose the case: the record length, the size of the reads (a few
// bytes, or sizes that move the buffer's boundaries), and whether lines of plain text lead
// up to the input so that it begins up to 127 bytes before the end of the first buffer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fake_system.h"
#include "platform/record_file.h"

namespace {

using quorvel::FileStatus;

struct ReferenceReader {
  const std::string& data;
  std::size_t position = 0;
  std::size_t length;

  // Returns the status; fills `record` with R characters.
  FileStatus readNext(std::string& record) {
    record.assign(length, ' ');
    std::size_t stored = 0;
    const std::size_t n = data.size();
    for (;;) {
      if (stored == length) {
        if (position < n && data[position] == '\n') {
          ++position;
        } else if (position + 1 < n && data[position] == '\r' && data[position + 1] == '\n') {
          position += 2;
        }
        return FileStatus::success();
      }
      if (position == n) return stored > 0 ? FileStatus::success() : FileStatus::endOfFile();
      const char byte = data[position];
      switch (byte) {
        case '\n':
          ++position;
          return FileStatus::success();
        case '\r':
          ++position;
          break;
        case '\t': {
          ++position;
          std::size_t next = (stored / 8 + 1) * 8;
          if (next >= length) return FileStatus::success();  // spaces already in place
          stored = next;
          break;
        }
        case '\x1a':
          return stored > 0 ? FileStatus::success() : FileStatus::endOfFile();
        case '\0':
          ++position;
          if (position == n) return FileStatus::loneEscapeAtEnd();
          record[stored++] = data[position++];
          break;
        default:
          record[stored++] = byte;
          ++position;
      }
    }
  }
};

// Plain lines of lengths 0 to 89 (some split into two records), ended by LF or CR LF; cut to
// length, the last one runs on into the input.
const std::string& leadIn() {
  static const std::string text = [] {
    std::string lines;
    for (std::size_t i = 0; lines.size() < quorvel::RecordFile::kBufferSize; ++i) {
      lines += std::string(i * 37 % 90, 'L') + (i % 2 == 0 ? "\n" : "\r\n");
    }
    return lines;
  }();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 3) return 0;
  constexpr std::size_t kBuffer = quorvel::RecordFile::kBufferSize;
  const std::size_t length = (bytes[0] & 1) ? 1600 : 80;
  // Without the lead-in: whole buffers (0) or 1 to 16 bytes at a time. After it, where the
  // buffer's boundaries matter: whole buffers or sizes that end reads at odd places of it.
  const bool nearBufferEnd = bytes[2] < 128;
  constexpr std::size_t kLargeChunks[] = {0, 4093, kBuffer / 2 + 1, kBuffer - 1, kBuffer - 83};
  const std::size_t chunk = nearBufferEnd ? kLargeChunks[bytes[1] % 5] : bytes[1] % 17;
  std::string data;
  if (nearBufferEnd) data = leadIn().substr(0, kBuffer - bytes[2]);
  data.append(reinterpret_cast<const char*>(bytes) + 3, size - 3);

  quorvel::testing::FakeSystem system;
  system.addFile("in.txt", data);
  system.setReadChunk(chunk);
  quorvel::RecordFile file(system, length);
  if (file.openInput("in.txt") != FileStatus::success()) std::abort();

  ReferenceReader reference{data, 0, length};
  std::string expected;
  std::string record(length + 1, '#');  // the extra byte must never be touched
  for (;;) {
    const FileStatus want = reference.readNext(expected);
    const FileStatus got = file.readNext(record.data());
    if (got != want) std::abort();
    if (record.compare(0, length, expected) != 0 || record[length] != '#') std::abort();
    if (!got.isSuccessful()) break;
  }
  // Every byte accounted for: the reading stopped at the end or at a Ctrl-Z.
  if (reference.position != data.size() && data[reference.position] != '\x1a') std::abort();
  if (file.readNext(record.data()) != FileStatus::readAfterEnd()) std::abort();
  if (file.closeFile() != FileStatus::success()) std::abort();
  return 0;
}
