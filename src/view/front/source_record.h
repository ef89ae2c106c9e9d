#ifndef QUORVEL_VIEW_FRONT_SOURCE_RECORD_H
#define QUORVEL_VIEW_FRONT_SOURCE_RECORD_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/front/source_front.h"

// One source's scan kept between runs: its facts and warnings, and what they depend on, in a
// compact encoding of its own.
namespace quorvel::view {

// What a file was when it was read: enough to tell next time whether it changed.
struct FileStamp {
  std::int64_t size = -1;  // -1: it could not be read
  std::int64_t mtime = 0;  // nanoseconds of the file clock; 0 when too recent to trust
  std::uint64_t hash = 0;  // contentHash of its bytes
};

// One question the scan asked of the copybook folders, and the answer. The same question
// answered alike next time means every COPY finds the file it found.
struct CopyLookup {
  std::string member;
  std::string library;
  std::vector<std::string> expanding;  // the files being expanded, outermost first
  std::optional<std::string> path;
  std::string warning;
};

struct SourceRecord {
  ScannedSource source;  // read; its result is empty
  FileStamp stamp;       // of the source itself
  std::vector<CopyLookup> lookups;
  // Every copybook the lookups found, each once, as it was when the scan read it.
  std::vector<std::pair<std::string, FileStamp>> copybooks;
};

// Bumped whenever a field is added to the record or to the facts it holds, and whenever the
// scanner reads a source differently: a cache written before is then read again from scratch.
inline constexpr unsigned kRecordVersion = 4;

std::string encodeRecord(const SourceRecord& record);
// None when `bytes` is not a whole record of this version.
std::optional<SourceRecord> decodeRecord(std::string_view bytes);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_FRONT_SOURCE_RECORD_H
