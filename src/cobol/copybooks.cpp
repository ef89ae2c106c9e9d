#include "cobol/copybooks.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace quorvel::cobol {

// One copybook in one starting format. The first thread to ask reads and lexes it inside
// call_once; any other thread asking meanwhile waits there, and the cache-wide mutex is free
// all the while, so other copybooks go on being read.
struct CopybookCache::Entry {
  std::once_flag once;
  std::shared_ptr<const LexedFile> file;
  std::atomic<bool> ready{false};  // `file` is set: the bytes may be borrowed for another format
};

std::shared_ptr<const LexedFile> CopybookCache::get(const std::string& path, SourceFormat format) {
  const std::size_t index = format == SourceFormat::kFixed ? 0 : 1;
  std::shared_ptr<Entry> entry;
  std::shared_ptr<Entry> sibling;  // the same file in the other format, if asked for before
  {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const auto found = entries_.find(path);
    if (found != entries_.end()) entry = found->second[index];
  }
  if (!entry) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    Formats& slots = entries_[path];
    if (!slots[index]) {
      slots[index] = std::make_shared<Entry>();
      sibling = slots[1 - index];
    }
    entry = slots[index];
  }
  std::call_once(entry->once, [&] {
    // A copybook copied under both formats is read once: the second lexing takes the bytes
    // the first one holds.
    std::optional<std::string> bytes;
    if (sibling && sibling->ready.load(std::memory_order_acquire) && sibling->file) {
      bytes = sibling->file->bytes;
    } else {
      bytes = source_.read(path);
    }
    if (bytes) {
      entry->file =
          lexFile(std::move(*bytes), path,
                  format == SourceFormat::kFixed ? FormatOption::kFixed : FormatOption::kFree);
    }
    entry->ready.store(true, std::memory_order_release);
  });
  return entry->file;
}

}  // namespace quorvel::cobol
