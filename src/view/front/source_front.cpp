#include "view/front/source_front.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "view/files.h"
#include "view/model/names.h"
#include "view/view_error.h"

namespace quorvel::view {

namespace fs = std::filesystem;

namespace {

// Tried after the name as it is, in this order.
constexpr const char* kCopybookExtensions[] = {"cpy", "cob", "cbl", "copy"};
// The bytes of sources being read at once, whatever the number of threads: a thread waits
// for the others to finish before it takes a source past what is left. One source is always
// let through, so that every source is read.
class ByteBudget {
 public:
  explicit ByteBudget(std::size_t bytes) : free_(bytes) {}

  std::size_t take(std::size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return held_ == 0 || bytes <= free_; });
    bytes = std::min(bytes, free_);
    free_ -= bytes;
    ++held_;
    return bytes;
  }

  void give(std::size_t bytes) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      free_ += bytes;
      --held_;
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::size_t free_;
  std::size_t held_ = 0;  // sources being read
};

// The size a source will take of the budget; the limit for what cannot be told.
std::size_t sizeOf(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(pathOf(path), error);
  return error || size > kLargestSource ? kLargestSource : static_cast<std::size_t>(size);
}

// The extension of `name` without its dot, in lower case; "" when it has none.
std::string extensionOf(const fs::path& name) {
  const std::string ext = textOf(name.extension());
  return ext.empty() ? ext : lowerCase(ext.substr(1));
}

bool isHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

class FolderCopybooks : public cobol::CopybookSource {
 public:
  FolderCopybooks(std::vector<std::string> folders, const std::vector<std::string>& programs)
      : folders_(std::move(folders)) {
    for (const std::string& program : programs) programs_.insert(normalKey(program));
  }

  std::optional<std::string> locate(std::string_view member, std::string_view library,
                                    const std::string& includingFile) const override {
    return find(member, library, {includingFile}).path;
  }

  // The first candidate in search order that is neither being expanded nor a program source;
  // else the first program source, with a warning; else the first file being expanded, which
  // the expander takes for a cycle. A program is never read for a copybook of its name while a
  // copybook of that name is anywhere in the search: programs and their COMMAREA copybooks
  // often share one.
  Lookup find(std::string_view member, std::string_view library,
              const std::vector<std::string>& expanding) const override {
    Lookup found;
    if (member.empty()) return found;
    const fs::path memberPath = pathOf(member);
    if (memberPath.has_root_path() || memberPath.has_root_name() ||
        std::any_of(memberPath.begin(), memberPath.end(),
                    [](const fs::path& part) { return part == ".."; })) {
      found.warning = "names a file outside every copybook folder: it is not read";
      return found;
    }
    // Most lookups take their first candidate: the files being expanded are put in the
    // same form only once a regular candidate needs them, and candidates are tried as found.
    std::vector<std::string> open;
    bool openMade = false;
    std::optional<std::string> program;
    std::optional<std::string> cycle;
    std::optional<std::string> irregular;
    const auto take = [&](std::string path, bool regular) {
      if (!regular) {
        if (!irregular) irregular = std::move(path);
        return false;
      }
      if (!openMade) {
        for (const std::string& file : expanding) open.push_back(normalKey(file));
        openMade = true;
      }
      const std::string key = normalKey(path);
      if (std::find(open.begin(), open.end(), key) != open.end()) {
        if (!cycle) cycle = std::move(path);
      } else if (programs_.count(key) != 0) {
        if (!program) program = std::move(path);
      } else {
        found.path = std::move(path);
        return true;
      }
      return false;
    };
    const auto inEach = [&](const std::string& folder) {
      return (!library.empty() &&
              inFolder(joinPath(folder, std::string(library)), memberPath, take)) ||
             inFolder(folder, memberPath, take);
    };
    if (inEach(expanding.empty() ? std::string() : directoryOf(expanding.back()))) return found;
    for (const std::string& folder : folders_) {
      if (inEach(folder)) return found;
    }
    if (program) {
      found.path = program;
      found.warning = "is taken from the program source " + visible(*program) +
                      ": no copybook of that name is in the copybook folders";
    } else if (cycle) {
      found.path = cycle;
    } else if (irregular) {
      found.warning = "is " + visible(*irregular) + ", not a regular file: it is not read";
    }
    return found;
  }

  std::optional<std::string> read(const std::string& path) const override {
    try {
      return readSourceFile(path, kLargestSource);
    } catch (const ViewError&) {
      return std::nullopt;
    }
  }

 private:
  // A folder's names but its folders by their lower-case form; of names alike but for letter
  // case, the first in byte order.
  struct Entry {
    std::string name;
    bool regular = true;  // else a FIFO, a device or a socket, which is never read
  };
  // Only looked up, a handful of times a COPY: hashed, where a tree took a dozen compares.
  using Listing = std::unordered_map<std::string, Entry>;

  // The same path as `path` is, however written.
  static std::string normalKey(const std::string& path) {
    return textOf(pathOf(path).lexically_normal());
  }

  // The files of `member` in `folder`, each given to `take` (its path, whether it is a regular
  // file) until `take` says it is the one: as named, then with each copybook extension, in any
  // letter case. A member written as a path ("sub/x.cpy") is found below the folder.
  template <typename Take>
  bool inFolder(const std::string& folder, const fs::path& memberPath, Take& take) const {
    const std::string parent = textOf(memberPath.parent_path());
    const std::string dir = parent.empty() ? folder : joinPath(folder, parent);
    const Listing& names = listing(dir);
    std::string key = lowerCase(textOf(memberPath.filename()));
    const auto hit = [&] {
      const auto found = names.find(key);
      return found != names.end() && take(joinPath(dir, found->second.name), found->second.regular);
    };
    if (hit()) return true;
    const std::size_t stem = key.size();
    for (const char* ext : kCopybookExtensions) {
      key.resize(stem);
      key.append(".").append(ext);
      if (hit()) return true;
    }
    return false;
  }

  const Listing& listing(const std::string& folder) const {
    {
      // Every program of a folder asks for it: readers share the lock.
      std::shared_lock<std::shared_mutex> reading(mutex_);
      const auto cached = listings_.find(folder);
      if (cached != listings_.end()) return cached->second;
    }
    std::unique_lock<std::shared_mutex> lock(mutex_);
    const auto cached = listings_.find(folder);
    if (cached != listings_.end()) return cached->second;
    Listing names;
    std::vector<std::string> all = listDirectory(folder);
    std::sort(all.begin(), all.end());
    for (const std::string& name : all) {
      const std::string path = joinPath(folder, name);
      if (isRegularFile(path)) {
        names.emplace(lowerCase(name), Entry{name, true});
      } else if (std::error_code error; !fs::is_directory(pathOf(path), error) && !error) {
        names.emplace(lowerCase(name), Entry{name, false});
      }
    }
    return listings_.emplace(folder, std::move(names)).first->second;
  }

  std::vector<std::string> folders_;
  std::set<std::string> programs_;  // the program sources of the inputs, by normalKey
  mutable std::shared_mutex mutex_;
  mutable std::map<std::string, Listing> listings_;  // nodes stay put as the map grows
};

// The COPY statements of `source` as copy facts: from the program whose text holds the
// statement, or from the copybook that does, to the member; a member found is a copybook
// node with its file. The programs of `source` are facts.programs from `first` on.
void addCopyFacts(const ScannedSource& source, std::size_t first, Facts& facts) {
  const std::vector<cobol::ProgramUnit>& units = source.result.programs;
  if (units.empty()) return;
  std::map<std::string, std::size_t> nodeOfFile;  // copybook file -> index into facts.nodes
  for (const cobol::CopyUse& use : source.result.copies) {
    const std::string& file = use.where.file.empty() ? source.path : use.where.file;
    CallFact call;
    if (file == source.path) {
      // The program whose PROGRAM-ID comes last before the statement.
      std::size_t unit = 0;
      for (std::size_t u = 1; u < units.size(); ++u) {
        if (units[u].definition.file == source.path && units[u].definition.line <= use.where.line &&
            units[u].definition.line >= units[unit].definition.line) {
          unit = u;
        }
      }
      call.caller = first + unit;
    } else {
      const auto holder = nodeOfFile.find(file);
      if (holder == nodeOfFile.end()) continue;  // no COPY of this source found it
      call.callerNode = holder->second;
    }
    call.callee = copybookName(use.member);
    call.calleeKind = NodeKind::kCopybook;
    call.kind = CallKind::kCopy;
    call.line = use.where.line;
    Site site;
    site.file = file;
    site.line = use.where.line;
    site.column = use.where.column;
    site.length = use.where.length;
    call.sites.push_back(std::move(site));
    if (use.path && nodeOfFile.count(*use.path) == 0) {
      nodeOfFile.emplace(*use.path, facts.nodes.size());
      NodeFact node;
      node.kind = NodeKind::kCopybook;
      node.name = call.callee;
      node.file = *use.path;
      node.where = *use.path;
      facts.nodes.push_back(std::move(node));
    }
    facts.calls.push_back(std::move(call));
  }
}

}  // namespace

std::uint64_t contentHash(std::string_view bytes) {
  // Four lanes of 64-bit multiply-rotate rounds, as the well-known fast hashes take them, so
  // that hashing keeps up with reading; the length and a final mix end it.
  constexpr std::uint64_t k1 = 0x9E3779B185EBCA87ULL;
  constexpr std::uint64_t k2 = 0xC2B2AE3D27D4EB4FULL;
  const auto rotl = [](std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); };
  const auto round = [&](std::uint64_t acc, std::uint64_t word) {
    return rotl(acc + word * k2, 31) * k1;
  };
  const auto word = [&](std::size_t at) {
    std::uint64_t w = 0;
    std::memcpy(&w, bytes.data() + at, sizeof w);
    return w;
  };
  std::uint64_t lanes[4] = {k1 + k2, k2, 0, 0 - k1};
  std::size_t at = 0;
  for (; at + 32 <= bytes.size(); at += 32) {
    for (int lane = 0; lane < 4; ++lane) lanes[lane] = round(lanes[lane], word(at + 8 * lane));
  }
  std::uint64_t h = rotl(lanes[0], 1) + rotl(lanes[1], 7) + rotl(lanes[2], 12) + rotl(lanes[3], 18);
  h += bytes.size();
  for (; at + 8 <= bytes.size(); at += 8) h = rotl(h ^ round(0, word(at)), 27) * k1 + k2;
  for (; at < bytes.size(); ++at) {
    h = rotl(h ^ (static_cast<unsigned char>(bytes[at]) * k2), 11) * k1;
  }
  h ^= h >> 33;
  h *= k2;
  h ^= h >> 29;
  h *= k1;
  return h ^ (h >> 32);
}

std::string copybookName(const std::string& member) {
  const fs::path path = pathOf(member);
  std::string name = textOf(path.filename());
  const std::string ext = extensionOf(path.filename());
  if (!ext.empty() && std::find(std::begin(kCopybookExtensions), std::end(kCopybookExtensions),
                                ext) != std::end(kCopybookExtensions)) {
    name.resize(name.size() - ext.size() - 1);
  }
  return name.empty() ? member : name;
}

CallKind callKind(cobol::TransferKind kind) {
  switch (kind) {
    case cobol::TransferKind::kCall:
      return CallKind::kCall;
    case cobol::TransferKind::kDynamic:
      return CallKind::kDynamic;
    case cobol::TransferKind::kLink:
      return CallKind::kLink;
    case cobol::TransferKind::kXctl:
      return CallKind::kXctl;
    case cobol::TransferKind::kSystem:
      return CallKind::kSystem;
    case cobol::TransferKind::kReturn:
      return CallKind::kReturn;
    case cobol::TransferKind::kStart:
      return CallKind::kStart;
    case cobol::TransferKind::kRun:
      return CallKind::kRun;
    case cobol::TransferKind::kFunction:
      return CallKind::kFunction;
  }
  return CallKind::kCall;
}

Certainty certaintyOf(cobol::Certainty certainty) {
  switch (certainty) {
    case cobol::Certainty::kExact:
      return Certainty::kExact;
    case cobol::Certainty::kResolved:
      return Certainty::kResolved;
    case cobol::Certainty::kPossible:
      return Certainty::kPossible;
  }
  return Certainty::kExact;
}

bool isReportPath(const std::string& path) {
  return path.size() >= 4 && lowerCase(path.substr(path.size() - 4)) == ".xrf";
}

std::string lowerExtension(const std::string& name) { return extensionOf(pathOf(name).filename()); }

SourceSet findSources(const std::string& folder, const std::vector<std::string>& extensions) {
  SourceOptions options;
  options.extensions = extensions;
  options.jclExtensions.clear();
  options.procExtensions.clear();
  options.csdExtensions.clear();
  return findInputs(folder, options).sources;
}

InputSet findInputs(const std::string& folder, const SourceOptions& options) {
  const auto lowered = [](const std::vector<std::string>& list) {
    std::set<std::string> out;
    for (const std::string& ext : list) out.insert(lowerCase(ext));
    return out;
  };
  const std::set<std::string> sourceExtensions = lowered(options.extensions);
  const std::set<std::string> jclExtensions = lowered(options.jclExtensions);
  const std::set<std::string> procExtensions = lowered(options.procExtensions);
  const std::set<std::string> csdExtensions = lowered(options.csdExtensions);
  std::set<std::string> copybookExtensions{"cpy", "copy"};
  for (const char* ext : kCopybookExtensions) {
    if (sourceExtensions.count(ext) == 0) copybookExtensions.insert(ext);
  }
  InputSet set;
  std::set<std::string> copybookFolders;
  // Each folder is searched once. Links to folders are followed after the folders themselves,
  // so that a folder reached both ways is read under its own path; a link back to a folder
  // searched already (a loop among them) is noted and not followed. A folder is known by what
  // the file system says it is, so that on Windows another letter case is the same folder.
  std::map<FileIdentity, std::string> searched;  // -> the path searched
  std::vector<std::string> folders{folder};
  std::vector<std::string> links;
  std::vector<std::string> files;
  const auto search = [&](const std::string& at, bool link) {
    const std::optional<FileIdentity> identity = fileIdentity(at);
    if (!identity) return;
    const auto [known, added] = searched.emplace(*identity, at);
    if (!added) {
      if (link) {
        set.notes.push_back(at + ": a link to the folder " + known->second +
                            ", which is searched already; it is not followed");
      }
      return;
    }
    std::vector<FolderEntry> entries = listFolder(at);
    // The reverse of byte order, as the folders are taken from the back.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name > b.name; });
    for (const FolderEntry& entry : entries) {
      if (isHidden(entry.name)) continue;
      const std::string path = joinPath(at, entry.name);
      switch (entry.kind) {
        case FolderEntry::Kind::kFile:
          files.push_back(path);
          break;
        case FolderEntry::Kind::kFolder:
          folders.push_back(path);
          break;
        case FolderEntry::Kind::kFolderLink:
          links.push_back(path);
          break;
      }
    }
  };
  while (!folders.empty() || !links.empty()) {
    const bool link = folders.empty();
    std::vector<std::string>& from = link ? links : folders;
    const std::string next = std::move(from.back());
    from.pop_back();
    search(next, link);
  }
  for (const std::string& path : files) {
    const fs::path name = pathOf(path).filename();
    const std::string ext = extensionOf(name);
    if (sourceExtensions.count(ext) != 0) {
      set.sources.files.push_back(path);
    } else if (copybookExtensions.count(ext) != 0) {
      copybookFolders.insert(textOf(pathOf(path).parent_path()));
    } else if (jclExtensions.count(ext) != 0) {
      set.jcl.push_back(path);
    } else if (procExtensions.count(ext) != 0) {
      set.procedures.push_back(path);
    } else if (csdExtensions.count(ext) != 0) {
      set.csd.push_back(path);
    }
  }
  for (auto* list : {&set.sources.files, &set.jcl, &set.procedures, &set.csd}) {
    std::sort(list->begin(), list->end());
  }
  set.sources.copybookFolders.assign(copybookFolders.begin(), copybookFolders.end());
  return set;
}

std::unique_ptr<cobol::CopybookSource> folderCopybooks(std::vector<std::string> folders,
                                                       const std::vector<std::string>& programs) {
  return std::make_unique<FolderCopybooks>(std::move(folders), programs);
}

CallFact callFact(std::size_t caller, const cobol::Transfer& transfer) {
  CallFact call;
  call.caller = caller;
  call.callee = transfer.target;
  call.kind = callKind(transfer.kind);
  call.dataName = !transfer.resolved;
  call.pattern =
      transfer.resolved && !transfer.pattern.empty() && transfer.pattern == transfer.target;
  // RETURN, START and RUN name a transaction, and FUNCTION a function: nodes of their own
  // name spaces.
  if (transfer.resolved && cobol::namesTransaction(transfer.kind)) {
    call.calleeKind = NodeKind::kTransaction;
  } else if (transfer.kind == cobol::TransferKind::kFunction) {
    call.calleeKind = NodeKind::kFunction;
  }
  call.line = transfer.site.line;
  Site site;
  site.file = transfer.site.file;
  site.line = transfer.site.line;
  site.column = transfer.site.column;
  site.length = transfer.site.length;
  site.via = transfer.via;
  // A table's VALUEs or a built name's pattern gave the target: the site says which.
  std::string said;
  for (const std::string& part :
       {transfer.table.empty() ? std::string() : "table " + transfer.table,
        transfer.pattern.empty() ? std::string() : "pattern " + transfer.pattern, transfer.note}) {
    if (part.empty()) continue;
    said += (said.empty() ? "" : "; ") + part;
  }
  if (!said.empty()) site.via += "(" + said + ")";
  if (transfer.assignment) {
    site.assignmentFile = transfer.assignment->file;
    site.assignmentLine = transfer.assignment->line;
  }
  if (transfer.copiedAt) {
    site.copiedAtFile = transfer.copiedAt->file;
    site.copiedAtLine = transfer.copiedAt->line;
  }
  site.certainty = certaintyOf(transfer.certainty);
  call.certainty = site.certainty;
  call.commarea.handsOver = transfer.commarea;
  for (const cobol::FieldValue& value : transfer.passes) {
    call.commarea.values.push_back(
        {{value.field.copybook, value.field.name}, value.value, value.at.file, value.at.line});
  }
  if (transfer.received) {
    call.commarea.received = FieldName{transfer.received->copybook, transfer.received->name};
  }
  call.sites.push_back(std::move(site));
  return call;
}

ScannedSource scanSourceText(const std::string& path, std::string bytes,
                             const cobol::ScanOptions& options, cobol::CopybookCache& copybooks,
                             bool keepResult) {
  ScannedSource source;
  source.path = path;
  source.result = cobol::scanSource(std::move(bytes), path, options, copybooks);
  source.read = true;
  source.programs = addSourceFacts(source, source.facts, source.warnings);
  if (!keepResult) source.result = cobol::SourceResult();
  return source;
}

std::vector<std::string> copybookSearch(const std::vector<std::string>& copybookFolders,
                                        const SourceOptions& options) {
  std::vector<std::string> folders = options.includeDirs;
  folders.insert(folders.end(), options.cobcpy.begin(), options.cobcpy.end());
  folders.insert(folders.end(), copybookFolders.begin(), copybookFolders.end());
  return folders;
}

std::vector<ScannedSource> scanSources(const std::vector<std::string>& files,
                                       const std::vector<std::string>& copybookFolders,
                                       const SourceOptions& options) {
  const std::unique_ptr<cobol::CopybookSource> copybooks =
      folderCopybooks(copybookSearch(copybookFolders, options), files);
  return scanSources(files, *copybooks, options);
}

std::vector<ScannedSource> scanSources(const std::vector<std::string>& files,
                                       const cobol::CopybookSource& copybooks,
                                       const SourceOptions& options) {
  cobol::CopybookCache cache(copybooks);

  std::vector<ScannedSource> scanned(files.size());
  std::atomic<std::size_t> next{0};
  ByteBudget budget(kLargestSource);
  const auto work = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      ScannedSource& source = scanned[i];
      source.path = files[i];
      const std::size_t taken = budget.take(sizeOf(files[i]));
      try {
        // Facts are made here, in parallel, and the scan's own result freed at once.
        std::string bytes = readSourceFile(files[i], kLargestSource);
        const std::uint64_t hash = contentHash(bytes);
        source = scanSourceText(files[i], std::move(bytes), options.scan, cache, false);
        source.hash = hash;
      } catch (const ViewError& e) {
        source.error = e.what();
      } catch (const std::bad_alloc&) {
        source.error = "not enough memory to read it";
      } catch (const std::exception& e) {
        // Whatever else went wrong with one source, the others are read.
        source.error = std::string("cannot be read: ") + e.what();
      }
      if (!source.error.empty()) {
        // Nothing of a source that failed half way is kept.
        source.read = false;
        source.result = cobol::SourceResult();
        source.facts = Facts();
        source.warnings.clear();
      }
      budget.give(taken);
    }
  };
  const std::size_t threads =
      std::max<std::size_t>(1, std::min<std::size_t>(options.threads, files.size()));
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the system makes no more threads: those made read every source all the same
    }
  }
  work();
  for (std::thread& thread : pool) thread.join();
  return scanned;
}

std::size_t appendSourceFacts(ScannedSource&& source, Facts& facts,
                              std::vector<std::string>& warnings) {
  if (!source.read) return addSourceFacts(source, facts, warnings);
  appendFacts(std::move(source.facts), facts);
  for (std::string& warning : source.warnings) warnings.push_back(std::move(warning));
  source.facts = Facts();
  return source.programs;
}

std::size_t addSourceFacts(const ScannedSource& source, Facts& facts,
                           std::vector<std::string>& warnings) {
  // A source passed over is no source read: it is not counted.
  if (!source.read) {
    warnings.push_back("quorvel-view: warning: " + source.path + ": " + source.error +
                       "; it is passed over");
    return 0;
  }
  ++facts.sources;
  facts.filesRead.push_back(source.path);
  for (const cobol::CopyUse& copy : source.result.copies) {
    if (copy.path) facts.filesRead.push_back(*copy.path);
  }
  for (const cobol::Diagnostic& diagnostic : source.result.diagnostics) {
    if (diagnostic.severity != cobol::Diagnostic::Severity::kWarning) continue;
    std::string where = diagnostic.where.file.empty() ? source.path : diagnostic.where.file;
    if (diagnostic.where.line > 0) where += ":" + std::to_string(diagnostic.where.line);
    warnings.push_back("quorvel-view: warning: " + visible(where) + ": " +
                       visible(diagnostic.message));
  }
  const std::size_t first = facts.programs.size();
  for (const cobol::ProgramUnit& unit : source.result.programs) {
    const std::size_t caller = facts.programs.size();
    ProgramFact program;
    program.name = unit.name;
    program.source = source.path;
    program.line = unit.definition.line;
    for (const cobol::EntryPoint& entry : unit.entries) program.entries.push_back(entry.name);
    program.where = source.path + ":" + std::to_string(unit.definition.line);
    program.function = unit.function;
    facts.programs.push_back(std::move(program));
    for (const cobol::Transfer& transfer : unit.transfers) {
      facts.calls.push_back(callFact(caller, transfer));
    }
  }
  addCopyFacts(source, first, facts);
  return source.result.programs.size();
}

}  // namespace quorvel::view
