#ifndef QUORVEL_VIEW_LSP_COPIES_H
#define QUORVEL_VIEW_LSP_COPIES_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "view/lsp/index.h"

// Which sources and copybooks include which copybooks, from the COPY statements that the
// COBOL library met in each scanned source, kept up to date file by file as the call index is.
namespace quorvel::view::lsp {

// One COPY or EXEC SQL INCLUDE statement that a scanned source met, in its own text or in a
// copybook it includes.
struct CopyRef {
  const FileModel* file = nullptr;
  std::size_t copy = 0;

  const cobol::CopyUse& get() const { return file->result.copies[copy]; }
};

// The key of a COPY member, or of a copybook's file: the name without folder, extension or
// letter case, so that `COPY X`, `COPY 'x.cpy'` and the file X.cpy are one copybook.
std::string memberKey(std::string_view member);

// The unit of `model` whose text holds `line` of its own file: the last that starts at or
// before it, else the first.
std::size_t unitAt(const FileModel& model, unsigned line);

class CopyIndex {
 public:
  void add(const FileModel& model);
  // Before the model is changed or dropped.
  void remove(const FileModel& model);
  void clear();

  // Every COPY of the member, one per place (a copybook's COPY is met by each source that
  // includes it), by file and line.
  std::vector<CopyRef> sites(const std::string& key) const;
  // The COPY statements written in the file `path`, one per place, by line.
  std::vector<CopyRef> writtenIn(const std::string& path) const;
  // The file of the member, as its COPY statements found it; none when they all missed it.
  std::optional<std::string> path(const std::string& key) const;

  // A program unit or a copybook that holds COPY statements of a member in its own text.
  struct Includer {
    std::optional<UnitRef> program;  // none for a copybook
    std::string copybook;            // the copybook's member key
    std::vector<CopyRef> sites;
  };
  // What includes the member directly: programs in the order of their names, then copybooks
  // in the order of theirs.
  std::vector<Includer> includers(const std::string& key) const;
  // Every program unit that includes the member, directly or through other copybooks.
  std::vector<UnitRef> including(const std::string& key) const;

 private:
  std::unordered_map<std::string, std::vector<CopyRef>> byMember_;
  std::unordered_map<std::string, std::vector<CopyRef>> byFile_;  // by the file written in
};

}  // namespace quorvel::view::lsp

#endif  // QUORVEL_VIEW_LSP_COPIES_H
