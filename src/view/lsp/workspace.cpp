#include "view/lsp/workspace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>

#include "view/files.h"
#include "view/front/jcl_front.h"
#include "view/model/names.h"
#include "view/model/queries.h"
#include "view/view_error.h"

namespace quorvel::view::lsp {

namespace fs = std::filesystem;

namespace {

// How often the first scan tells how far it is.
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

const char* verbOf(cobol::TransferKind kind) {
  switch (kind) {
    case cobol::TransferKind::kLink:
      return "EXEC CICS LINK";
    case cobol::TransferKind::kXctl:
      return "EXEC CICS XCTL";
    default:
      return "CALL";
  }
}

std::size_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

// The key of a copybook as the model names it: COPY X, COPY 'x.cpy' and the file X.cpy are
// one copybook.
std::string copybookKey(const std::string& member) { return nameKey(copybookName(member)); }

}  // namespace

bool reachesProgram(cobol::TransferKind kind) {
  switch (kind) {
    case cobol::TransferKind::kCall:
    case cobol::TransferKind::kDynamic:
    case cobol::TransferKind::kLink:
    case cobol::TransferKind::kXctl:
    case cobol::TransferKind::kSystem:
    case cobol::TransferKind::kFunction:  // the editor keeps functions among the programs
      return true;
    default:
      return false;
  }
}

bool shown(const cobol::Transfer& transfer) {
  return reachesProgram(transfer.kind) ||
         (cobol::namesTransaction(transfer.kind) && transfer.resolved);
}

std::string normalPath(const std::string& path) {
  if (path.empty()) return path;
  // UTF-8 both ways, and one spelling of each file where the file system allows several.
  std::string out = textOf(pathOf(absolutePath(path)).lexically_normal());
  const auto isDriveRoot = [&] { return out.size() == 3 && out[1] == ':'; };
  while (out.size() > 1 && (out.back() == '/' || out.back() == '\\') && !isDriveRoot()) {
    out.pop_back();
  }
  return storedSpelling(out);
}

Span spanOf(const cobol::Location& where) {
  if (where.column == 0) return {where.line, 1, where.line + 1, 1};  // the whole line
  return {where.line, where.column, where.line,
          where.column + std::max<std::uint32_t>(where.length, 1)};
}

const char* callKindText(CallKind kind) {
  switch (kind) {
    case CallKind::kCall:
      return "call";
    case CallKind::kDynamic:
      return "dynamic call";
    case CallKind::kLink:
      return "CICS LINK";
    case CallKind::kXctl:
      return "CICS XCTL";
    case CallKind::kSystem:
      return "call of a runtime routine";
    case CallKind::kStep:
    case CallKind::kProcedure:
      return "JCL step";
    case CallKind::kTransaction:
      return "CICS transaction";
    case CallKind::kReturn:
      return "CICS RETURN TRANSID";
    case CallKind::kStart:
      return "CICS START TRANSID";
    default:
      return kindName(kind);
  }
}

bool Diagnostic::operator<(const Diagnostic& other) const {
  return std::tie(span, code, message, severity) <
         std::tie(other.span, other.code, other.message, other.severity);
}

bool Diagnostic::operator==(const Diagnostic& other) const {
  return span == other.span && code == other.code && message == other.message &&
         severity == other.severity;
}

// COPY members found in the folders, read from the editor's text where it has the file open.
class Workspace::Copybooks : public cobol::CopybookSource {
 public:
  Copybooks(std::vector<std::string> folders,
            const std::map<std::string, std::shared_ptr<const TextLines>>& documents)
      : folders_(folderCopybooks(std::move(folders))), documents_(documents) {}

  std::optional<std::string> locate(std::string_view member, std::string_view library,
                                    const std::string& includingFile) const override {
    return find(member, library, {includingFile}).path;
  }

  Lookup find(std::string_view member, std::string_view library,
              const std::vector<std::string>& expanding) const override {
    Lookup found = folders_->find(member, library, expanding);
    if (found.path) found.path = normalPath(*found.path);
    return found;
  }

  std::optional<std::string> read(const std::string& path) const override {
    const auto open = documents_.find(path);
    if (open != documents_.end()) return open->second->text();
    return folders_->read(path);
  }

 private:
  std::unique_ptr<cobol::CopybookSource> folders_;
  const std::map<std::string, std::shared_ptr<const TextLines>>& documents_;
};

Workspace::Workspace(SourceOptions options, CertaintyFilter certainty)
    : options_(std::move(options)), certainty_(certainty) {
  for (std::string& folder : options_.includeDirs) folder = normalPath(folder);
  for (std::string& folder : options_.cobcpy) folder = normalPath(folder);
  for (std::string& ext : options_.extensions) ext = lowerCase(ext);
  newCopybookReader();
}

Workspace::~Workspace() {
  cache_.reset();  // it holds the reader
}

void Workspace::setRoots(std::vector<std::string> roots, bool search) {
  roots_.clear();
  for (const std::string& root : roots) {
    const std::string normal = normalPath(root);
    if (!normal.empty() && std::find(roots_.begin(), roots_.end(), normal) == roots_.end()) {
      roots_.push_back(normal);
    }
  }
  search_ = search;
  scanned_ = false;
}

bool Workspace::inWorkspace(const std::string& path) const {
  for (const std::string& root : roots_) {
    if (pathWithin(path, root)) return true;
  }
  return false;
}

bool Workspace::isSourcePath(const std::string& path) const {
  const std::string key = lowerExtension(path);
  if (key.empty()) return false;
  return std::find(options_.extensions.begin(), options_.extensions.end(), key) !=
         options_.extensions.end();
}

void Workspace::newCopybookReader() {
  cache_.reset();
  std::vector<std::string> folders = options_.includeDirs;
  folders.insert(folders.end(), options_.cobcpy.begin(), options_.cobcpy.end());
  folders.insert(folders.end(), copybookFolders_.begin(), copybookFolders_.end());
  copybooks_ = std::make_unique<Copybooks>(std::move(folders), documents_);
  cache_ = std::make_unique<cobol::CopybookCache>(*copybooks_);
  std::lock_guard<std::mutex> lock(textsMutex_);
  texts_.clear();
}

std::shared_ptr<const TextLines> Workspace::text(const std::string& path) const {
  const auto open = documents_.find(path);
  if (open != documents_.end()) return open->second;
  {
    std::lock_guard<std::mutex> lock(textsMutex_);
    const auto kept = texts_.find(path);
    if (kept != texts_.end()) return kept->second;
  }
  std::optional<std::string> bytes = copybooks_->read(path);
  if (!bytes) return nullptr;
  auto lines = std::make_shared<const TextLines>(std::move(*bytes));
  std::lock_guard<std::mutex> lock(textsMutex_);
  return texts_.emplace(path, std::move(lines)).first->second;
}

const TextLines* Workspace::document(const std::string& path) const {
  const auto open = documents_.find(path);
  return open == documents_.end() ? nullptr : open->second.get();
}

FileModel Workspace::scanFile(const std::string& path, std::string bytes) const {
  FileModel model;
  model.path = path;
  model.read = true;
  model.hash = hashOf(bytes);
  const TextLines own(bytes);
  model.wide = WideLines(own.text());
  ScannedSource scanned = scanSourceText(path, std::move(bytes), options_.scan, *cache_, true);
  model.result = std::move(scanned.result);
  model.facts = std::move(scanned.facts);
  // The graph's rule: a transfer it would leave out is not there for the editor either.
  for (cobol::ProgramUnit& unit : model.result.programs) {
    std::vector<cobol::Transfer>& transfers = unit.transfers;
    transfers.erase(std::remove_if(transfers.begin(), transfers.end(),
                                   [&](const cobol::Transfer& transfer) {
                                     return !keeps(certainty_, certaintyOf(transfer.certainty));
                                   }),
                    transfers.end());
  }
  // The editor finds a transfer's statement in the file's result, so the graph's calls need
  // no places of their own: without them most edits (all but those of a CALL, a COPY or a
  // PROGRAM-ID) leave the file's facts as they were and the graph needs no building again. A
  // COPY keeps its sites: they are the places of the copybook's references. A call keeps its
  // certainty, which the graph's filter reads.
  for (CallFact& call : model.facts.calls) {
    if (call.kind == CallKind::kCopy) continue;
    call.sites = std::vector<Site>();
    call.line.reset();
  }
  model.facts.filesRead = std::vector<std::string>();  // no output is written from here

  std::set<std::string> touched;
  model.places.resize(model.result.programs.size());
  for (std::size_t u = 0; u < model.result.programs.size(); ++u) {
    const cobol::ProgramUnit& unit = model.result.programs[u];
    std::vector<TransferPlace>& places = model.places[u];
    places.reserve(unit.transfers.size());
    for (const cobol::Transfer& transfer : unit.transfers) {
      const cobol::Location& site = transfer.site;
      std::shared_ptr<const TextLines> other;
      const TextLines* lines = &own;
      if (site.file != path) {
        touched.insert(site.file);
        model.transfersElsewhere.emplace_back(u, places.size());
        other = text(site.file);
        lines = other.get();
      }
      const Span verb = spanOf(site);
      Found found;
      if (lines != nullptr) {
        found = transfer.via.empty()
                    ? findTarget(*lines, site.line, site.column, transfer.target, {})
                    : findTarget(*lines, site.line, site.column, {}, transfer.via);
      }
      TransferPlace place{verb, verb};
      if (found.found) {
        place.target = found.span;
        place.statement = {verb.line, verb.column, found.span.endLine, found.span.endColumn};
      }
      places.push_back(place);
    }
  }
  for (std::size_t d = 0; d < model.result.diagnostics.size(); ++d) {
    const cobol::Location& where = model.result.diagnostics[d].where;
    if (!where.file.empty() && where.file != path) {
      touched.insert(where.file);
      model.diagnosticsElsewhere.push_back(d);
    }
  }
  for (const cobol::CopyUse& copy : model.result.copies) {
    if (copy.where.file != path) touched.insert(copy.where.file);
  }
  model.touched.assign(touched.begin(), touched.end());
  return model;
}

std::vector<FileModel> Workspace::scanSources(
    const std::vector<std::string>& paths,
    const std::function<void(std::size_t, std::size_t)>& progress) const {
  std::vector<FileModel> scanned(paths.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::mutex mutex;
  std::condition_variable finished;
  const auto work = [&] {
    for (std::size_t i = next++; i < paths.size(); i = next++) {
      const std::string& path = paths[i];
      try {
        const auto open = documents_.find(path);
        std::string bytes =
            open != documents_.end() ? open->second->text() : readSourceFile(path, kLargestSource);
        scanned[i] = scanFile(path, std::move(bytes));
      } catch (const ViewError& e) {
        scanned[i] = FileModel{};
        scanned[i].path = path;
        scanned[i].error = e.what();
      } catch (const std::bad_alloc&) {
        scanned[i] = FileModel{};
        scanned[i].path = path;
        scanned[i].error = "not enough memory to read it";
      }
      if (++done == paths.size()) {
        std::lock_guard<std::mutex> lock(mutex);
        finished.notify_all();
      }
    }
  };
  const std::size_t threads =
      std::max<std::size_t>(1, std::min<std::size_t>(options_.threads, paths.size()));
  if (threads == 1) {
    work();
    return scanned;
  }
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the system makes no more threads: those made read every file all the same
    }
  }
  if (pool.empty()) {
    work();
    return scanned;
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (done < paths.size()) {
      finished.wait_for(lock, kProgressEvery);
      if (progress && done < paths.size()) {
        lock.unlock();
        progress(done, paths.size());
        lock.lock();
      }
    }
  }
  for (std::thread& thread : pool) thread.join();
  return scanned;
}

void Workspace::install(std::vector<FileModel> models) {
  for (FileModel& model : models) {
    const std::string path = model.path;
    FileModel& slot = files_[path];
    if (!slot.path.empty()) drop(slot);
    slot = std::move(model);
    for (const std::string& other : slot.touched) touchers_[other].push_back(&slot);
    for (const cobol::CopyUse& copy : slot.result.copies) {
      if (copy.path) copiers_[*copy.path].insert(path);
    }
  }
}

void Workspace::drop(const FileModel& model) {
  for (const cobol::CopyUse& copy : model.result.copies) {
    if (!copy.path) continue;
    const auto found = copiers_.find(*copy.path);
    if (found == copiers_.end()) continue;
    found->second.erase(model.path);
    if (found->second.empty()) copiers_.erase(found);
  }
  for (const std::string& other : model.touched) {
    const auto found = touchers_.find(other);
    if (found == touchers_.end()) continue;
    std::vector<const FileModel*>& models = found->second;
    models.erase(std::remove(models.begin(), models.end(), &model), models.end());
    if (models.empty()) touchers_.erase(found);
  }
}

void Workspace::rebuild() {
  // The command line's order: the sources by path, then the JCL and CSD input.
  Facts facts;
  for (const auto& [path, model] : files_) {
    if (model.read) appendFacts(Facts(model.facts), facts);
  }
  appendFacts(Facts(jclFacts_), facts);
  std::vector<std::string> warnings;  // the editor says these as diagnostics of its own
  graph_ = Graph::build(std::move(facts), warnings, certainty_);
}

void Workspace::scanAll(const std::function<void(std::size_t, std::size_t)>& progress) {
  touchers_.clear();
  copiers_.clear();
  files_.clear();
  std::set<std::string> sources;
  std::set<std::string> folders;
  jcl_.clear();
  procedures_.clear();
  csd_.clear();
  if (search_) {
    for (const std::string& root : roots_) {
      const InputSet found = findInputs(root, options_);
      for (const std::string& file : found.sources.files) sources.insert(normalPath(file));
      for (const std::string& folder : found.sources.copybookFolders) {
        folders.insert(normalPath(folder));
      }
      for (const std::string& file : found.jcl) jcl_.insert(normalPath(file));
      for (const std::string& file : found.procedures) procedures_.insert(normalPath(file));
      for (const std::string& file : found.csd) csd_.insert(normalPath(file));
    }
  }
  readJcl();
  for (const auto& [path, lines] : documents_) {
    if (isSourcePath(path) && inWorkspace(path)) sources.insert(path);
  }
  copybookFolders_.assign(folders.begin(), folders.end());
  newCopybookReader();
  install(scanSources(std::vector<std::string>(sources.begin(), sources.end()), progress));
  rebuild();
  rescan_.clear();
  changedCopybooks_.clear();
  listingsStale_ = false;
  scanned_ = true;
}

void Workspace::readJcl() {
  jclStale_ = false;
  Facts facts;
  std::vector<std::string> warnings;  // the JCL's own notes are for the other commands
  JclFront front(options_, std::vector<std::string>(procedures_.begin(), procedures_.end()));
  const auto each = [&](const std::set<std::string>& paths, const auto& add) {
    for (const std::string& path : paths) {
      try {
        add(path);
      } catch (const ViewError&) {
        // A member that cannot be read starts nothing.
      }
    }
  };
  each(jcl_, [&](const std::string& path) { front.addJcl(path, false, false, facts, warnings); });
  each(procedures_,
       [&](const std::string& path) { front.addJcl(path, true, false, facts, warnings); });
  each(csd_, [&](const std::string& path) { front.addCsd(path, false, facts, warnings); });
  jclFacts_ = std::move(facts);
}

bool Workspace::isJclPath(const std::string& path) const {
  const std::string ext = lowerExtension(path);
  for (const auto* list :
       {&options_.jclExtensions, &options_.procExtensions, &options_.csdExtensions}) {
    for (const std::string& each : *list) {
      if (lowerCase(each) == ext) return true;
    }
  }
  return false;
}

const FileModel* Workspace::file(const std::string& path) const {
  const auto found = files_.find(path);
  return found == files_.end() ? nullptr : &found->second;
}

std::vector<const FileModel*> Workspace::modelsTouching(const std::string& path) const {
  std::vector<const FileModel*> models;
  if (const FileModel* own = file(path)) models.push_back(own);
  const auto others = touchers_.find(path);
  if (others != touchers_.end()) {
    models.insert(models.end(), others->second.begin(), others->second.end());
  }
  return models;
}

std::optional<UnitRef> Workspace::unitOf(std::size_t node) const {
  const Node& of = graph_.nodes()[node];
  if (!of.program) return std::nullopt;
  const Program& program = graph_.programs()[*of.program];
  if (!program.source || !program.line) return std::nullopt;
  const FileModel* model = file(*program.source);
  if (model == nullptr) return std::nullopt;
  const std::string key = nameKey(of.name);
  for (std::size_t u = 0; u < model->result.programs.size(); ++u) {
    const cobol::ProgramUnit& unit = model->result.programs[u];
    if (unit.definition.line == *program.line && nameKey(unit.name) == key) {
      return UnitRef{model, u};
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> Workspace::nodeOf(const UnitRef& unit) const {
  const cobol::ProgramUnit& program = unit.get();
  const std::optional<std::size_t> node =
      graph_.find(program.name, program.function ? NodeKind::kFunction : NodeKind::kProgram);
  if (!node || unitOf(*node) != unit) return std::nullopt;
  return node;
}

std::optional<std::size_t> Workspace::target(const cobol::Transfer& transfer) const {
  return graph_.callee(callFact(0, transfer));
}

std::vector<TransferRef> Workspace::transfers(const UnitRef& unit, std::size_t node) const {
  std::vector<TransferRef> out;
  const std::vector<cobol::Transfer>& transfers = unit.get().transfers;
  for (std::size_t t = 0; t < transfers.size(); ++t) {
    if (shown(transfers[t]) && target(transfers[t]) == node)
      out.push_back({unit.file, unit.unit, t});
  }
  return out;
}

std::optional<std::size_t> Workspace::copybook(const std::string& member) const {
  return graph_.find(copybookName(member), NodeKind::kCopybook);
}

std::optional<std::size_t> Workspace::find(const std::string& name) const {
  if (const std::optional<std::size_t> node = graph_.findCalled(name)) return node;
  return graph_.find(name, NodeKind::kDataName);
}

Hit Workspace::at(const std::string& path, std::uint32_t line, std::uint32_t column) const {
  Hit hit;
  const FileModel* own = file(path);
  if (own != nullptr) {
    for (const cobol::ProgramUnit& unit : own->result.programs) {
      const Span name = spanOf(unit.definition);
      // PROGRAM-ID itself names the program as well as the name after it.
      if (unit.definition.file != path || line != name.line || column > name.endColumn) continue;
      const std::optional<std::size_t> node =
          graph_.find(unit.name, unit.function ? NodeKind::kFunction : NodeKind::kProgram);
      if (!node) continue;
      hit.kind = Hit::Kind::kProgram;
      hit.node = node;
      hit.span = name;
      return hit;
    }
  }
  const std::vector<const FileModel*> models = modelsTouching(path);
  for (const FileModel* model : models) {
    for (std::size_t u = 0; u < model->result.programs.size(); ++u) {
      const std::vector<cobol::Transfer>& transfers = model->result.programs[u].transfers;
      for (std::size_t t = 0; t < transfers.size(); ++t) {
        if (transfers[t].site.file != path || !shown(transfers[t])) continue;
        const TransferPlace& place = model->places[u][t];
        // The verb counts as well as the target: the statement names one thing.
        if (!place.statement.contains(line, column)) continue;
        if (!hit.transfers.empty() && !(hit.span == place.target)) continue;
        hit.kind = Hit::Kind::kSite;
        hit.span = place.target;
        hit.transfers.push_back({model, u, t});
      }
    }
  }
  if (hit.kind == Hit::Kind::kSite) return hit;
  for (const FileModel* model : models) {
    for (const cobol::CopyUse& copy : model->result.copies) {
      if (copy.where.file != path || !spanOf(copy.where).contains(line, column)) continue;
      hit.kind = Hit::Kind::kCopy;
      hit.copy = copy.path;
      hit.member = copy.member;
      hit.span = spanOf(copy.where);
      return hit;
    }
  }
  const std::string text = lineText(path, line);
  const Word word = wordAt(text, column);
  if (word.text.empty()) return hit;
  hit.span = {line, word.column, line, word.endColumn};
  // A data name anywhere in a program stands for the targets it gives its transfers.
  if (own != nullptr && own->read) {
    std::optional<std::size_t> unit;
    for (std::size_t u = 0; u < own->result.programs.size(); ++u) {
      const cobol::Location& definition = own->result.programs[u].definition;
      if (definition.file == path && definition.line <= line) unit = u;
    }
    if (unit) {
      const std::string key = nameKey(word.text);
      const std::vector<cobol::Transfer>& transfers = own->result.programs[*unit].transfers;
      for (std::size_t t = 0; t < transfers.size(); ++t) {
        if (shown(transfers[t]) && !transfers[t].via.empty() && nameKey(transfers[t].via) == key) {
          hit.transfers.push_back({own, *unit, t});
        }
      }
      if (!hit.transfers.empty()) {
        hit.kind = Hit::Kind::kSite;
        return hit;
      }
    }
  }
  const std::optional<std::size_t> node = find(std::string(word.text));
  if (node && graph_.nodes()[*node].kind != NodeKind::kDataName) {
    hit.kind = Hit::Kind::kName;
    hit.node = node;
    return hit;
  }
  return Hit{};
}

void Workspace::addDiagnostics(const FileModel& model, const std::string& path,
                               std::vector<Diagnostic>& out) const {
  if (!model.read) {
    if (model.path == path) out.push_back({path, {1, 1, 2, 1}, 2, "unreadable", model.error});
    return;
  }
  const bool own = model.path == path;
  const auto library = [&](const cobol::Diagnostic& diagnostic) {
    const std::string& file = diagnostic.where.file.empty() ? model.path : diagnostic.where.file;
    if (file != path) return;
    Diagnostic each;
    each.file = path;
    each.span = diagnostic.where.line == 0 ? Span{1, 1, 2, 1} : spanOf(diagnostic.where);
    each.severity = diagnostic.severity == cobol::Diagnostic::Severity::kWarning ? 2 : 3;
    each.code = diagnostic.code;
    each.message = diagnostic.message;
    out.push_back(std::move(each));
  };
  const auto ofTransfer = [&](std::size_t u, std::size_t t) {
    const cobol::ProgramUnit& unit = model.result.programs[u];
    const cobol::Transfer& transfer = unit.transfers[t];
    if (transfer.site.file != path || !reachesProgram(transfer.kind)) return;
    Diagnostic each;
    each.file = path;
    each.span = model.places[u][t].target;
    each.severity = 3;
    if (!transfer.resolved) {
      each.code = "unresolved-dynamic-call";
      each.message = "the program that " + std::string(verbOf(transfer.kind)) + " " + transfer.via +
                     " reaches is not known: " + transfer.why;
      out.push_back(std::move(each));
      return;
    }
    // A name no input has: a module, or a function no FUNCTION-ID of the inputs defines.
    const std::optional<std::size_t> node = target(transfer);
    if (!node || graph_.isResolved(*node)) return;
    const NodeKind kind = graph_.nodes()[*node].kind;
    if (kind != NodeKind::kModule && kind != NodeKind::kFunction) return;
    each.code = "unknown-program";
    each.message = transfer.target;
    if (!transfer.via.empty()) each.message += " (the value of " + transfer.via + ")";
    each.message += " is in no input: no source of the workspace has it as PROGRAM-ID or ENTRY";
    out.push_back(std::move(each));
  };
  // Of a model whose own file this is not, only what it holds elsewhere is looked at: a
  // copybook every program copies is asked about each of them.
  if (!own) {
    for (const std::size_t d : model.diagnosticsElsewhere) library(model.result.diagnostics[d]);
    for (const auto& [u, t] : model.transfersElsewhere) ofTransfer(u, t);
    return;
  }
  for (const cobol::Diagnostic& diagnostic : model.result.diagnostics) library(diagnostic);
  for (std::size_t u = 0; u < model.result.programs.size(); ++u) {
    const cobol::ProgramUnit& unit = model.result.programs[u];
    for (std::size_t t = 0; t < unit.transfers.size(); ++t) ofTransfer(u, t);
    if (unit.definition.file != path) continue;
    const std::optional<std::size_t> kept =
        graph_.find(unit.name, unit.function ? NodeKind::kFunction : NodeKind::kProgram);
    if (!kept || nodeOf({&model, u}) == kept) continue;
    const Program& first = graph_.programs()[*graph_.nodes()[*kept].program];
    out.push_back({path, spanOf(unit.definition), 2, "duplicate-program",
                   "program " + unit.name + " is left out: " + first.where + " has it first"});
  }
}

std::vector<Diagnostic> Workspace::diagnostics(const std::string& path) const {
  std::vector<Diagnostic> out;
  for (const FileModel* model : modelsTouching(path)) addDiagnostics(*model, path, out);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::set<std::string> Workspace::diagnosedFiles() const {
  std::set<std::string> out;
  for (const auto& [path, model] : files_) out.insert(path);
  for (const auto& [path, models] : touchers_) out.insert(path);
  return out;
}

std::string Workspace::lineText(const std::string& path, std::uint32_t line) const {
  const std::shared_ptr<const TextLines> lines = text(path);
  if (!lines) return {};
  return std::string(lines->line(line));
}

std::uint32_t Workspace::editorColumn(const std::string& path, std::uint32_t line,
                                      std::uint32_t column, bool utf16) const {
  if (!utf16 || column == 0) return column > 0 ? column - 1 : 0;
  // A line of a closed source that holds nothing beyond ASCII needs no reading.
  if (documents_.count(path) == 0) {
    if (const FileModel* model = file(path)) {
      const std::string* wide = model->wide.find(line);
      return wide == nullptr ? column - 1 : lsp::editorColumn(*wide, column, true);
    }
  }
  return lsp::editorColumn(lineText(path, line), column, true);
}

std::uint32_t Workspace::byteColumn(const std::string& path, std::uint32_t line,
                                    std::uint32_t column, bool utf16) const {
  if (!utf16) return column + 1;
  if (documents_.count(path) == 0) {
    if (const FileModel* model = file(path)) {
      const std::string* wide = model->wide.find(line);
      return wide == nullptr ? column + 1 : lsp::byteColumn(*wide, column, true);
    }
  }
  return lsp::byteColumn(lineText(path, line), column, true);
}

bool Workspace::usedAsCopybook(const std::string& path) const { return copiers_.count(path) != 0; }

void Workspace::forget(const std::string& path) {
  std::lock_guard<std::mutex> lock(textsMutex_);
  texts_.erase(path);
}

void Workspace::open(const std::string& path, std::string text) {
  if (!inWorkspace(path)) return;
  const std::size_t hash = hashOf(text);
  if (usedAsCopybook(path)) {
    // A copybook's users change only where the editor's text differs from what they read.
    const std::shared_ptr<const TextLines> before = this->text(path);
    if (before == nullptr || before->text() != text) changedCopybooks_.insert(path);
  }
  documents_[path] = std::make_shared<const TextLines>(std::move(text));
  forget(path);
  if (isSourcePath(path)) {
    const FileModel* model = file(path);
    if (model == nullptr || !model->read || model->hash != hash) rescan_.insert(path);
  }
}

void Workspace::change(const std::string& path, std::string text) { open(path, std::move(text)); }

void Workspace::close(const std::string& path) {
  const auto open = documents_.find(path);
  if (open == documents_.end()) return;
  const std::shared_ptr<const TextLines> editor = open->second;
  documents_.erase(open);
  forget(path);
  // The file's text stands for it again: what the editor had unsaved is gone.
  if (usedAsCopybook(path)) {
    const std::shared_ptr<const TextLines> disk = text(path);
    if (disk == nullptr || disk->text() != editor->text()) changedCopybooks_.insert(path);
  }
  if (!isSourcePath(path)) return;
  const FileModel* model = file(path);
  try {
    if (model != nullptr && model->hash == hashOf(readSourceFile(path, kLargestSource))) return;
  } catch (const ViewError&) {
    // Gone, or unreadable now: the rescan says so.
  }
  rescan_.insert(path);
}

void Workspace::fileChanged(const std::string& path, FileEvent event) {
  if (!inWorkspace(path)) return;
  if (isJclPath(path) && !isSourcePath(path)) {
    const std::string ext = lowerExtension(path);
    const auto listed = [&](const std::vector<std::string>& extensions) {
      return std::any_of(extensions.begin(), extensions.end(),
                         [&](const std::string& each) { return lowerCase(each) == ext; });
    };
    std::set<std::string>& list = listed(options_.jclExtensions)    ? jcl_
                                  : listed(options_.procExtensions) ? procedures_
                                                                    : csd_;
    if (event == FileEvent::kDeleted) {
      list.erase(path);
    } else {
      list.insert(path);
    }
    jclStale_ = true;
    return;
  }
  // The editor's text of an open document stands for the file until it is closed.
  const bool open = documents_.count(path) != 0;
  if (!open) forget(path);
  if (isSourcePath(path) && !open) rescan_.insert(path);
  if (!open && (usedAsCopybook(path) || event != FileEvent::kChanged)) {
    changedCopybooks_.insert(path);
  }
  if (event == FileEvent::kChanged) return;
  listingsStale_ = true;
  const std::string folder = textOf(pathOf(path).parent_path());
  if (event == FileEvent::kCreated && !isSourcePath(path) &&
      std::find(copybookFolders_.begin(), copybookFolders_.end(), folder) ==
          copybookFolders_.end()) {
    copybookFolders_.push_back(folder);
  }
}

bool Workspace::dirty() const {
  return !rescan_.empty() || !changedCopybooks_.empty() || listingsStale_ || jclStale_;
}

std::set<std::string> Workspace::flush() {
  std::set<std::string> affected;
  if (!dirty()) return affected;
  const bool jclRead = jclStale_;
  if (jclStale_) readJcl();
  if (listingsStale_ || !changedCopybooks_.empty()) {
    std::set<std::string> names;
    for (const std::string& path : changedCopybooks_) names.insert(copybookKey(path));
    newCopybookReader();
    for (const std::string& path : changedCopybooks_) {
      const auto users = copiers_.find(path);
      if (users != copiers_.end()) rescan_.insert(users->second.begin(), users->second.end());
    }
    // A member that was missing may be the file that came.
    if (listingsStale_) {
      for (const auto& [path, model] : files_) {
        for (const cobol::CopyUse& copy : model.result.copies) {
          if (!copy.path && names.count(copybookKey(copy.member)) != 0) {
            rescan_.insert(path);
            break;
          }
        }
      }
    }
    affected.insert(changedCopybooks_.begin(), changedCopybooks_.end());
  }

  // The names the rescanned files define, before and after, with what each stands for in the
  // graph: where that changes, so do the callers' diagnostics of an unknown program and the
  // duplicates'.
  std::map<std::string, std::string> names;
  const auto standing = [&](const std::string& key) {
    const std::optional<std::size_t> node = graph_.findCalled(key);
    if (!node) return std::string();
    const Node& of = graph_.nodes()[*node];
    std::string text = nameKey(of.name) + " " + kindName(of.kind);
    if (of.program) text += " @" + graph_.programs()[*of.program].where;
    return text;
  };
  // What the rescanned files say in other files (copybooks), before and after: a copybook
  // that every program copies is published again only when that changed.
  std::map<std::string, std::pair<std::vector<Diagnostic>, std::vector<Diagnostic>>> elsewhere;
  const auto noteElsewhere = [&](const FileModel& model, bool after) {
    for (const std::string& other : model.touched) {
      auto& [before, now] = elsewhere[other];
      addDiagnostics(model, other, after ? now : before);
    }
  };
  const auto note = [&](const FileModel& model) {
    affected.insert(model.path);
    for (const cobol::ProgramUnit& unit : model.result.programs) {
      names.emplace(nameKey(unit.name), std::string());
      for (const cobol::EntryPoint& entry : unit.entries) {
        names.emplace(nameKey(entry.name), std::string());
      }
    }
  };
  std::vector<std::string> scan;
  std::vector<std::string> gone;
  for (const std::string& path : rescan_) {
    affected.insert(path);
    if (const FileModel* model = file(path)) {
      note(*model);
      noteElsewhere(*model, false);
    }
    (documents_.count(path) != 0 || isRegularFile(path) ? scan : gone).push_back(path);
  }
  std::vector<FileModel> scanned = scanSources(scan, {});
  for (const FileModel& model : scanned) note(model);
  for (auto& [key, before] : names) before = standing(key);
  for (const std::string& path : gone) {
    const auto found = files_.find(path);
    if (found == files_.end()) continue;
    drop(found->second);
    files_.erase(found);
  }
  // The graph is built again only when some file's facts changed.
  bool factsChanged = jclRead || !gone.empty();
  for (const FileModel& model : scanned) {
    const FileModel* was = file(model.path);
    if (was == nullptr || was->read != model.read || was->facts != model.facts) factsChanged = true;
  }
  install(std::move(scanned));
  Graph before;
  if (factsChanged) {
    before = std::move(graph_);
    rebuild();
  }
  for (const std::string& path : scan) noteElsewhere(files_.at(path), true);
  for (auto& [other, diagnostics] : elsewhere) {
    auto& [was, now] = diagnostics;
    std::sort(was.begin(), was.end());
    std::sort(now.begin(), now.end());
    if (was != now) affected.insert(other);
  }
  // The files where calls of a name that changed stand: the sources of the programs that the
  // graph had or has calling it, and the copybooks of theirs.
  for (const auto& [key, was] : names) {
    if (!factsChanged || standing(key) == was) continue;
    for (const Graph* graph : std::initializer_list<const Graph*>{&before, &graph_}) {
      const std::optional<std::size_t> node = graph->findCalled(key);
      if (!node) continue;
      for (const std::size_t call : graph->callsInto(*node)) {
        const Node& caller = graph->nodes()[graph->calls()[call].caller];
        if (!caller.program) continue;
        const std::optional<std::string>& source = graph->programs()[*caller.program].source;
        const FileModel* model = source ? file(*source) : nullptr;
        if (model == nullptr) continue;
        affected.insert(model->path);
        affected.insert(model->touched.begin(), model->touched.end());
      }
    }
    for (const auto& [path, model] : files_) {
      for (const cobol::ProgramUnit& unit : model.result.programs) {
        if (nameKey(unit.name) == key) affected.insert(path);
      }
    }
  }
  rescan_.clear();
  changedCopybooks_.clear();
  listingsStale_ = false;
  return affected;
}

}  // namespace quorvel::view::lsp
