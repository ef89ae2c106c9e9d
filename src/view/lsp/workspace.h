#ifndef QUORVEL_VIEW_LSP_WORKSPACE_H
#define QUORVEL_VIEW_LSP_WORKSPACE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "cobol/scan.h"
#include "view/front/source_front.h"
#include "view/lsp/copies.h"
#include "view/lsp/index.h"
#include "view/lsp/starts.h"
#include "view/lsp/text.h"

// The language server's model of the workspace: one scanned result per source file, the index
// of who calls whom over them, and the lookups an editor's questions need. A change rescans
// only the file it touches (and, for a copybook, the sources that copy it) and updates the
// index by that file's transfers alone.
namespace quorvel::view::lsp {

struct Diagnostic {
  std::string file;
  Span span;
  int severity = 2;  // LSP: 1 error, 2 warning, 3 information, 4 hint
  std::string code;
  std::string message;

  bool operator<(const Diagnostic& other) const;
  bool operator==(const Diagnostic& other) const;
};

// What stands at a place of a file.
struct Hit {
  enum class Kind {
    kNone,
    kProgram,  // a PROGRAM-ID's name
    kSite,     // the target of a transfer statement, or a data name that names targets
    kCopy,     // the member of a COPY statement
    kName,     // a word or literal that names a program or module
  };
  Kind kind = Kind::kNone;
  std::optional<NodeId> node;          // kProgram, kName
  std::vector<TransferRef> transfers;  // kSite
  std::optional<std::string> copy;     // kCopy: the copybook, none when it is missing
  std::string member;                  // kCopy
  Span span;                           // what the place stands on
};

// `path` absolute and without "." or ".." parts, so that one file has one name here.
std::string normalPath(const std::string& path);

// The span of a library place; a place known only by its line spans the whole line.
Span spanOf(const cobol::Location& where);

// A call's kind in words: "call", "dynamic call", "CICS LINK", ...
const char* callKindText(CallKind kind);

class Workspace {
 public:
  // The transfers that `certainty` does not keep are left out of every file as it is scanned.
  explicit Workspace(SourceOptions options, CertaintyFilter certainty = {});
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // The folders whose sources are the inputs, as absolute paths. `search` false reads no
  // folder: only the documents opened in them are scanned.
  void setRoots(std::vector<std::string> roots, bool search = true);
  const std::vector<std::string>& roots() const { return roots_; }

  // Finds and scans every source of the roots on the option's threads; `progress(done,
  // total)` is called from this thread now and then while they run.
  void scanAll(const std::function<void(std::size_t, std::size_t)>& progress);
  bool scanned() const { return scanned_; }

  bool inWorkspace(const std::string& path) const;
  bool isSourcePath(const std::string& path) const;

  // The editor's text of a document is what the model reads in place of its file until it
  // is closed. Each call only notes the change; flush() rescans.
  void open(const std::string& path, std::string text);
  void change(const std::string& path, std::string text);
  void close(const std::string& path);
  // A file changed outside the editor: created, changed or deleted.
  enum class FileEvent { kCreated, kChanged, kDeleted };
  void fileChanged(const std::string& path, FileEvent event);

  // Rescans what changed and updates the index. Returns the files whose diagnostics may
  // differ now (empty when nothing was pending).
  std::set<std::string> flush();
  bool dirty() const;

  const CallIndex& index() const { return index_; }
  const CopyIndex& copies() const { return copies_; }
  // What the workspace's JCL and CSD input start.
  const Starts& starts() const { return starts_; }
  const std::map<std::string, FileModel>& files() const { return files_; }
  const FileModel* file(const std::string& path) const;

  // What stands at the 1-based line and byte column of `path`.
  Hit at(const std::string& path, std::uint32_t line, std::uint32_t column) const;

  // What starts the program of name key `key`; empty when no JCL or CSD input names it.
  const std::vector<Starter>& startersOf(const std::string& key) const {
    return starts_.startersOf(key);
  }

  // The diagnostics of `path`, sorted, each once.
  std::vector<Diagnostic> diagnostics(const std::string& path) const;
  // Every file that has diagnostics or may have.
  std::set<std::string> diagnosedFiles() const;

  // The text of 1-based `line` of `path`: the editor's when it is open, else the file's.
  std::string lineText(const std::string& path, std::uint32_t line) const;
  // The editor column of the 1-based byte `column` of `line` in `path`.
  std::uint32_t editorColumn(const std::string& path, std::uint32_t line, std::uint32_t column,
                             bool utf16) const;
  // The 1-based byte column of the editor's `column`.
  std::uint32_t byteColumn(const std::string& path, std::uint32_t line, std::uint32_t column,
                           bool utf16) const;
  // The editor's text of an open document; null when it is not open.
  const TextLines* document(const std::string& path) const;

  // A file's text as the model reads it (an open document's, else the file's), kept until
  // that file changes; null when it cannot be read.
  std::shared_ptr<const TextLines> text(const std::string& path) const;

 private:
  class Copybooks;
  FileModel scanFile(const std::string& path, std::string bytes) const;
  std::vector<FileModel> scanFiles(
      const std::vector<std::string>& paths,
      const std::function<void(std::size_t, std::size_t)>& progress) const;
  // Puts scanned models in place of the files' old ones, in the index too.
  void install(std::vector<FileModel> models);
  void drop(const FileModel& model);
  void newCopybookReader();
  void readJcl();
  bool isJclPath(const std::string& path) const;
  void forget(const std::string& path);
  bool usedAsCopybook(const std::string& path) const;
  std::vector<const FileModel*> modelsTouching(const std::string& path) const;
  void addDiagnostics(const FileModel& model, const std::string& path,
                      std::vector<Diagnostic>& out) const;

  SourceOptions options_;
  CertaintyFilter certainty_;
  std::vector<std::string> roots_;
  bool search_ = true;
  bool scanned_ = false;
  std::vector<std::string> copybookFolders_;  // found in the roots
  // The JCL members, cataloged procedures and CSD input of the roots, and what they start.
  std::set<std::string> jcl_;
  std::set<std::string> procedures_;
  std::set<std::string> csd_;
  Starts starts_;
  bool jclStale_ = false;
  std::unique_ptr<Copybooks> copybooks_;
  std::unique_ptr<cobol::CopybookCache> cache_;

  std::map<std::string, FileModel> files_;
  std::map<std::string, std::shared_ptr<const TextLines>> documents_;
  // Texts read for places in files that are not open: copybooks, mostly.
  mutable std::mutex textsMutex_;
  mutable std::map<std::string, std::shared_ptr<const TextLines>> texts_;

  // Pending work for flush().
  std::set<std::string> rescan_;            // sources to scan again
  std::set<std::string> changedCopybooks_;  // their users to scan again
  bool listingsStale_ = false;              // a file came or went: copybooks are sought anew

  CallIndex index_;
  CopyIndex copies_;
  // The models whose places or diagnostics are in a file other than their own, by that file.
  std::unordered_map<std::string, std::vector<const FileModel*>> touchers_;
};

}  // namespace quorvel::view::lsp

#endif  // QUORVEL_VIEW_LSP_WORKSPACE_H
