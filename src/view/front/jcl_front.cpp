#include "view/front/jcl_front.h"

#include <algorithm>

#include "view/files.h"
#include "view/front/jcl_reader.h"
#include "view/model/names.h"
#include "view/view_error.h"

namespace quorvel::view {

namespace {

// No member of JCL or CSD is larger; a device or a runaway file is refused.
constexpr std::size_t kLargestMember = std::size_t{1} << 28;

// A member's name: its file's stem, in upper case as JCL names are, whatever the file system
// made of it.
std::string stemOf(const std::string& path) {
  std::string stem = textOf(pathOf(path).stem());
  for (char& c : stem) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return stem;
}

std::string placeText(const std::string& file, unsigned line) {
  return line > 0 ? file + ":" + std::to_string(line) : file;
}

std::string warningAt(const std::string& file, unsigned line, const std::string& message) {
  return "quorvel-view: warning: " + visible(placeText(file, line)) + ": " + visible(message);
}

}  // namespace

JclFront::JclFront(const SourceOptions& options, const std::vector<std::string>& procedures)
    : options_(options) {
  for (const std::string& path : procedures) byStem_.emplace(nameKey(stemOf(path)), path);
}

const std::string* JclFront::text(const std::string& path) {
  const auto found = texts_.find(path);
  if (found != texts_.end()) return &found->second;
  try {
    const std::string* bytes =
        &texts_.emplace(path, readSourceFile(path, kLargestMember)).first->second;
    unreported_.push_back(path);
    return bytes;
  } catch (const ViewError&) {
    return nullptr;
  }
}

// A procedure or INCLUDE member `name`: among the procedure inputs, then beside its caller,
// then in each --proclib folder.
std::optional<std::string> JclFront::locate(const std::string& name,
                                            const std::string& callerFolder) {
  const auto input = byStem_.find(nameKey(name));
  if (input != byStem_.end()) return input->second;
  std::vector<std::string> folders{callerFolder};
  folders.insert(folders.end(), options_.proclib.begin(), options_.proclib.end());
  std::vector<std::string> tried{lowerCase(name)};
  for (const auto* list : {&options_.procExtensions, &options_.jclExtensions}) {
    for (const std::string& ext : *list) tried.push_back(lowerCase(name) + "." + lowerCase(ext));
  }
  for (const std::string& folder : folders) {
    auto cached = listings_.find(folder);
    if (cached == listings_.end()) {
      std::map<std::string, std::string> names;
      std::vector<std::string> all = listDirectory(folder);
      std::sort(all.begin(), all.end());
      for (const std::string& file : all) {
        const std::string path = joinPath(folder, file);
        if (isRegularFile(path)) names.emplace(lowerCase(file), path);
      }
      cached = listings_.emplace(folder, std::move(names)).first;
    }
    for (const std::string& candidate : tried) {
      const auto found = cached->second.find(candidate);
      if (found != cached->second.end()) return found->second;
    }
  }
  return std::nullopt;
}

void JclFront::reportFilesRead(Facts& facts) {
  for (std::string& path : unreported_) facts.filesRead.push_back(std::move(path));
  unreported_.clear();
}

std::size_t JclFront::nodeIndex(Facts& facts, NodeKind kind, const std::string& name,
                                const std::string& file, unsigned line, const std::string& group) {
  const std::string key = std::string(kindName(kind)) + '\n' + nameKey(name) + '\n' + file + '\n' +
                          std::to_string(line);
  const auto found = nodes_.find(key);
  if (found != nodes_.end()) return found->second;
  NodeFact fact;
  fact.kind = kind;
  fact.name = name;
  fact.file = file;
  fact.line = line;
  fact.group = group;
  fact.where = placeText(file, line);
  facts.nodes.push_back(std::move(fact));
  nodes_.emplace(key, facts.nodes.size() - 1);
  return facts.nodes.size() - 1;
}

void JclFront::addCall(Facts& facts, CallFact call) {
  const NodeFact& from = facts.nodes[*call.callerNode];
  const Site& site = call.sites.front();
  const std::string key = std::string(kindName(from.kind)) + '\n' + nameKey(from.name) + '\n' +
                          nameKey(call.callee) + '\n' + kindName(call.kind) + '\n' + site.file +
                          '\n' + std::to_string(site.line) + '\n' + std::to_string(site.column) +
                          '\n' + site.via + '\n' + site.step;
  if (calls_.insert(key).second) facts.calls.push_back(std::move(call));
}

Site JclFront::siteOf(const jcl::Step& step) {
  Site site;
  site.file = step.at.file;
  site.line = step.at.line;
  site.column = step.at.column;
  site.length = step.at.length;
  site.via = step.via;
  site.step = step.name;
  if (step.assignment) {
    site.assignmentFile = step.assignment->file;
    site.assignmentLine = step.assignment->line;
  }
  return site;
}

// A web service stands where its PGMNAME= line does: its job (or procedure) sets it up, and it
// runs its program.
void JclFront::addService(Facts& facts, std::size_t unit, const jcl::Step& step) {
  const std::size_t service =
      nodeIndex(facts, NodeKind::kService, step.target, step.at.file, step.at.line, "");
  CallFact setUp;
  setUp.callerNode = unit;
  setUp.callee = step.target;
  setUp.calleeKind = NodeKind::kService;
  setUp.kind = CallKind::kService;
  setUp.line = step.at.line;
  setUp.sites.push_back(siteOf(step));
  addCall(facts, std::move(setUp));
  CallFact runs;
  runs.callerNode = service;
  runs.callee = step.target;
  runs.kind = CallKind::kService;
  runs.line = step.at.line;
  runs.sites.push_back(siteOf(step));
  runs.sites.back().via.clear();
  addCall(facts, std::move(runs));
}

std::size_t JclFront::addJcl(const std::string& path, bool procedure, bool named, Facts& facts,
                             std::vector<std::string>& warnings) {
  const std::string* bytes = text(path);
  if (bytes == nullptr) readSourceFile(path, kLargestMember);  // throws the reason
  ++facts.jclMembers;
  const std::string folder = directoryOf(path);
  jcl::MemberLookup lookup = [&](std::string_view name) -> std::optional<jcl::Member> {
    const std::optional<std::string> found = locate(std::string(name), folder);
    if (!found) return std::nullopt;
    const std::string* member = text(*found);
    if (member == nullptr) return std::nullopt;
    return jcl::Member{stemOf(*found), *found, *member};
  };
  const jcl::Result result = jcl::readJcl({stemOf(path), path, *bytes}, procedure, lookup);
  reportFilesRead(facts);
  if (named && result.units.empty()) {
    if (!result.notes.empty()) {
      const jcl::Note& note = result.notes.front();
      throw ViewError(note.at.file, note.at.line, note.message);
    }
    throw ViewError(path, "holds no JOB, EXEC or PROC statement");
  }
  for (const jcl::Note& note : result.notes) {
    warnings.push_back(warningAt(note.at.file, note.at.line, note.message));
  }
  for (const jcl::Unit& unit : result.units) {
    const NodeKind kind = unit.kind == jcl::UnitKind::kProcedure ? NodeKind::kProcedure
                          : unit.build                           ? NodeKind::kBuild
                                                                 : NodeKind::kJob;
    const std::size_t caller = nodeIndex(facts, kind, unit.name, unit.at.file, unit.at.line, "");
    for (const jcl::Step& step : unit.steps) {
      CallFact call;
      call.callerNode = caller;
      call.callee = step.target;
      call.kind = step.procedure ? CallKind::kProcedure : CallKind::kStep;
      if (step.role == jcl::Role::kService) {
        addService(facts, caller, step);
        continue;
      }
      if (step.role == jcl::Role::kBuild) {
        call.kind = CallKind::kBuild;
      } else if (step.procedure) {
        call.calleeKind = NodeKind::kProcedure;
      } else if (jcl::isUtility(step.target) || jcl::isBuildProgram(step.target) ||
                 options_.scan.system.contains(step.target)) {
        call.calleeKind = NodeKind::kSystem;
      }
      call.line = step.at.line;
      call.sites.push_back(siteOf(step));
      addCall(facts, std::move(call));
    }
  }
  for (const jcl::CsdText& csd : result.csd) {
    addCsdResult(csd.file, csd::readCsd(csd.text, csd.firstLine), facts, warnings);
  }
  return result.units.size();
}

std::size_t JclFront::addCsd(const std::string& path, bool named, Facts& facts,
                             std::vector<std::string>& warnings) {
  const std::string* bytes = text(path);
  if (bytes == nullptr) readSourceFile(path, kLargestMember);  // throws the reason
  ++facts.csdFiles;
  reportFilesRead(facts);
  const csd::Result result = csd::readCsd(*bytes);
  if (named && result.transactions.empty() && result.programs.empty()) {
    if (!result.notes.empty()) {
      throw ViewError(path, result.notes.front().line, result.notes.front().message);
    }
    throw ViewError(path,
                    "defines no transaction and no program (DEFINE TRANSACTION, "
                    "DEFINE PROGRAM)");
  }
  return addCsdResult(path, result, facts, warnings);
}

std::size_t JclFront::addCsdResult(const std::string& file, const csd::Result& result, Facts& facts,
                                   std::vector<std::string>& warnings) {
  for (const csd::Note& note : result.notes) {
    warnings.push_back(warningAt(file, note.line, note.message));
  }
  for (const csd::Transaction& transaction : result.transactions) {
    const std::size_t caller = nodeIndex(facts, NodeKind::kTransaction, transaction.name, file,
                                         transaction.line, transaction.group);
    if (transaction.program.empty()) continue;
    CallFact call;
    call.callerNode = caller;
    call.callee = transaction.program;
    call.kind = CallKind::kTransaction;
    call.line = transaction.programLine;
    Site site;
    site.file = file;
    site.line = transaction.programLine;
    site.column = transaction.programColumn;
    site.length = static_cast<unsigned>(transaction.program.size());
    call.sites.push_back(std::move(site));
    addCall(facts, std::move(call));
  }
  for (const csd::Program& program : result.programs) {
    facts.definitions.push_back({program.name, program.group, file, program.line});
  }
  return result.transactions.size() + result.programs.size();
}

}  // namespace quorvel::view
