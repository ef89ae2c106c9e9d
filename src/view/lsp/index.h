#ifndef QUORVEL_VIEW_LSP_INDEX_H
#define QUORVEL_VIEW_LSP_INDEX_H

#include <algorithm>
#include <cstddef>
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

// Takes the refs into `file` out of `map[key]`, and the key out once none is left: how the
// indexes forget a file.
template <typename Ref>
void eraseFile(std::unordered_map<std::string, std::vector<Ref>>& map, const std::string& key,
               const FileModel* file) {
  const auto found = map.find(key);
  if (found == map.end()) return;
  std::vector<Ref>& list = found->second;
  list.erase(
      std::remove_if(list.begin(), list.end(), [file](const Ref& ref) { return ref.file == file; }),
      list.end());
  if (list.empty()) map.erase(found);
}

// A node of the call hierarchy, known by its name key in its name space: programs, modules and
// system routines share one; data names, transactions, jobs, procedures and copybooks each
// have their own, as in the graph of the other commands.
struct NodeId {
  enum class Space { kName, kData, kTransaction, kJob, kProcedure, kCopybook };
  std::string key;
  Space space = Space::kName;

  bool data() const { return space == Space::kData; }
  bool operator==(const NodeId& other) const { return key == other.key && space == other.space; }
  bool operator!=(const NodeId& other) const { return !(*this == other); }
  bool operator<(const NodeId& other) const {
    return space != other.space ? space < other.space : key < other.key;
  }
};

// Whether a transfer of `kind` reaches a program (a CICS RETURN or START names a transaction).
bool reachesProgram(cobol::TransferKind kind);
// Whether the index holds `transfer`: a transfer to a program, or a RETURN or START of a
// transaction whose name is known.
bool indexed(const cobol::Transfer& transfer);
// Whether the target of `transfer` is a pattern of a built name, not a name: the editor keeps
// it with the data names whose targets are not known, never as a program of that name.
bool patternTarget(const cobol::Transfer& transfer);

// Who calls whom among the scanned files, and which programs RETURN or START a transaction,
// kept up to date file by file: adding or removing a file costs its own transfers only,
// whatever the size of the system. It reads as the graph
// of the same sources would: of programs of one name the first by path is kept, an ENTRY name
// reaches its program unless a program has that name, a name a runtime routine call reaches is
// a system routine unless it is a program.
class CallIndex {
 public:
  void add(const FileModel& model);
  // Before the model is changed or dropped.
  void remove(const FileModel& model);
  void clear();

  // The unit kept for a program name key.
  std::optional<UnitRef> program(const std::string& key) const;
  bool kept(const UnitRef& unit) const;
  // The node that a transfer reaches: a transaction for a RETURN or START.
  NodeId target(const cobol::Transfer& transfer) const;
  // The node of a name: a program, module or routine when the name is one, else a data name
  // that some transfer names; none when no transfer or program has the name.
  std::optional<NodeId> find(const std::string& name) const;
  NodeKind kind(const NodeId& node) const;
  // The kept units whose transfers reach `node`, in the order of their names.
  std::vector<UnitRef> callers(const NodeId& node) const;
  // The transfers of `unit` that reach `node`.
  std::vector<TransferRef> transfers(const UnitRef& unit, const NodeId& node) const;
  // The distinct nodes the transfers of `unit` reach, programs before transactions, each in
  // name order.
  std::vector<NodeId> callees(const UnitRef& unit) const;
  // Every program that reaches `node` through calls, at any depth, `node` left out.
  std::size_t impact(const NodeId& node) const;
  // Every kept program unit, in name order.
  std::vector<UnitRef> programs() const;
  // The sources that copy the copybook `path`, sorted.
  std::vector<std::string> copiers(const std::string& path) const;
  // The files where transfers to one of `keys` (names, not data names) stand.
  std::set<std::string> siteFiles(const std::set<std::string>& keys) const;

 private:
  std::vector<std::string> reaching(const NodeId& node) const;

  // Units by PROGRAM-ID key and by ENTRY key, each list in path order.
  std::unordered_map<std::string, std::vector<UnitRef>> definitions_;
  std::unordered_map<std::string, std::vector<UnitRef>> entries_;
  // The units with a transfer whose target has this key (data names under a prefix).
  std::unordered_map<std::string, std::vector<UnitRef>> callers_;
  std::unordered_map<std::string, std::size_t> systemCalls_;  // runtime routine calls of a key
  std::unordered_map<std::string, std::vector<std::string>> copiers_;  // copybook -> sources
};

}  // namespace quorvel::view::lsp

#endif  // QUORVEL_VIEW_LSP_INDEX_H
