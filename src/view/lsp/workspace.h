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
#include "view/lsp/text.h"
#include "view/model/facts.h"
#include "view/model/graph.h"

// The language server's model of the workspace: per source file its scanned result and the
// facts the source front makes of it, the JCL and CSD input's facts, and the graph that every
// other command builds, built from them all joined in the command line's order. A change
// rescans only the file it touches (and, for a copybook, the sources that copy it); the graph
// is built again once per batch of changes, before the next answer.
namespace quorvel::view::lsp {

// Where one transfer statement stands, found in its file's text.
struct TransferPlace {
  Span target;     // the literal or data name that names the target
  Span statement;  // from the verb to the end of the target
};

// One source file as last scanned.
struct FileModel {
  std::string path;
  bool read = false;
  std::string error;  // when not read
  cobol::SourceResult result;
  Facts facts;  // what the source front makes of it, for the graph
  std::vector<std::vector<TransferPlace>> places;  // per unit, per transfer
  WideLines wide;                                  // of the text scanned
  std::size_t hash = 0;                            // of the text scanned
  std::vector<std::string> touched;  // other files its places and diagnostics are in, sorted
  // What of it stands in those other files: transfers (unit, transfer) and diagnostics.
  std::vector<std::pair<std::size_t, std::size_t>> transfersElsewhere;
  std::vector<std::size_t> diagnosticsElsewhere;
};

// A program unit of a scanned file.
struct UnitRef {
  const FileModel* file = nullptr;
  std::size_t unit = 0;

  const cobol::ProgramUnit& get() const { return file->result.programs[unit]; }
  bool operator==(const UnitRef& other) const { return file == other.file && unit == other.unit; }
  bool operator!=(const UnitRef& other) const { return !(*this == other); }
};

// One transfer of a scanned unit.
struct TransferRef {
  const FileModel* file = nullptr;
  std::size_t unit = 0;
  std::size_t transfer = 0;

  const cobol::Transfer& get() const { return file->result.programs[unit].transfers[transfer]; }
  const TransferPlace& place() const { return file->places[unit][transfer]; }
};

// Whether a transfer of `kind` reaches a program (a CICS RETURN or START names a transaction).
bool reachesProgram(cobol::TransferKind kind);
// Whether the editor shows `transfer` as a call: a transfer to a program, or a RETURN or START
// of a transaction whose name is known.
bool shown(const cobol::Transfer& transfer);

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
  std::optional<std::size_t> node;     // kProgram, kName: a node of the graph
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

  // Rescans what changed and builds the graph again. Returns the files whose diagnostics may
  // differ now (empty when nothing was pending).
  std::set<std::string> flush();
  bool dirty() const;

  // The model every answer comes from: the graph of the workspace's files as they stand.
  const Graph& graph() const { return graph_; }
  const std::map<std::string, FileModel>& files() const { return files_; }
  const FileModel* file(const std::string& path) const;

  // The unit of a program node, read from a source of the workspace; none for any other node.
  std::optional<UnitRef> unitOf(std::size_t node) const;
  // The node of a unit the graph keeps; none for a program left out as a duplicate.
  std::optional<std::size_t> nodeOf(const UnitRef& unit) const;
  // The node a transfer reaches in the graph.
  std::optional<std::size_t> target(const cobol::Transfer& transfer) const;
  // The transfers of `unit` the editor shows that reach `node`.
  std::vector<TransferRef> transfers(const UnitRef& unit, std::size_t node) const;
  // The copybook node of a COPY member, named as the model names it.
  std::optional<std::size_t> copybook(const std::string& member) const;
  // The node a word names: a program or called name (an entry point's name its program), or a
  // data name; none when the graph has none of that name.
  std::optional<std::size_t> find(const std::string& name) const;

  // What stands at the 1-based line and byte column of `path`.
  Hit at(const std::string& path, std::uint32_t line, std::uint32_t column) const;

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
  // Every reading of sources goes through here: the files' texts (an open document's, else
  // the file's) scanned by the source front, on the option's threads.
  std::vector<FileModel> scanSources(
      const std::vector<std::string>& paths,
      const std::function<void(std::size_t, std::size_t)>& progress) const;
  // Puts scanned models in place of the files' old ones.
  void install(std::vector<FileModel> models);
  void drop(const FileModel& model);
  // Joins the facts of every file and builds the graph from them.
  void rebuild();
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
  Facts jclFacts_;  // what the JCL front made of them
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

  // The models whose places or diagnostics are in a file other than their own, by that file.
  std::unordered_map<std::string, std::vector<const FileModel*>> touchers_;
  // The sources that copy a copybook file: what a change to it scans again.
  std::unordered_map<std::string, std::set<std::string>> copiers_;
  Graph graph_;
};

}  // namespace quorvel::view::lsp

#endif  // QUORVEL_VIEW_LSP_WORKSPACE_H
