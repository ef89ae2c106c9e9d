#include "cobol/copybooks.h"

#include <atomic>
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
  std::shared_ptr<Entry> entry;
  std::shared_ptr<Entry> sibling;  // the same file in the other format, if asked for before
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<Entry>& slot = entries_[{path, format}];
    if (!slot) {
      slot = std::make_shared<Entry>();
      SourceFormat other =
          format == SourceFormat::kFixed ? SourceFormat::kFree : SourceFormat::kFixed;
      auto it = entries_.find({path, other});
      if (it != entries_.end()) sibling = it->second;
    }
    entry = slot;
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
