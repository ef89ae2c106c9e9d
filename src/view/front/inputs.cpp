#include "view/front/inputs.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "view/files.h"
#include "view/front/jcl_front.h"
#include "view/front/report_front.h"
#include "view/view_error.h"

namespace quorvel::view {

namespace fs = std::filesystem;

namespace {

struct Input {
  enum class Kind { kReport, kSource, kFolder, kJcl, kProcedure, kCsd } kind;
  std::string path;
  std::vector<std::size_t> files;  // indices into the list of sources to scan
  std::vector<std::string> jcl;
  std::vector<std::string> procedures;
  std::vector<std::string> csd;
};

std::string extensionList(const SourceOptions& options) {
  std::string list;
  for (const auto* extensions : {&options.extensions, &options.jclExtensions,
                                 &options.procExtensions, &options.csdExtensions}) {
    for (const std::string& ext : *extensions) list += (list.empty() ? "." : ", .") + ext;
  }
  return list;
}

// Whether `ext` (lower case, without its dot) is one of `extensions`, in any letter case.
bool listed(const std::vector<std::string>& extensions, const std::string& ext) {
  for (std::string each : extensions) {
    if (!each.empty() && each[0] == '.') each.erase(0, 1);
    for (char& c : each) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (each == ext) return true;
  }
  return false;
}

}  // namespace

Facts loadInputs(const std::vector<std::string>& inputs, const SourceOptions& options,
                 std::vector<std::string>& warnings, SourceCache* cache) {
  std::vector<Input> plan;
  std::vector<std::string> reportPaths;
  std::vector<std::string> files;
  std::vector<std::string> procedureFiles;
  std::set<std::string> copybookFolders;
  // A file or folder is known by what the file system says it is, so that a second way to it
  // (another letter case on Windows, a link) reads nothing more.
  std::set<FileIdentity> seen;
  std::set<std::string> seenPaths;  // those that cannot be looked at
  const auto firstTime = [&](const std::string& path) {
    if (const std::optional<FileIdentity> identity = fileIdentity(path)) {
      return seen.insert(*identity).second;
    }
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(pathOf(path), error);
    return seenPaths.insert(error ? path : textOf(canonical)).second;
  };
  for (const std::string& path : inputs) {
    const bool folder = isDirectory(path);
    if (!folder && !fileIdentity(path)) throw ViewError(path, "no such file or folder");
    const std::string ext = lowerExtension(path);
    if (folder) {
      if (!firstTime(path)) {
        warnings.push_back("quorvel-view: warning: " + path + " is given twice; it is read once");
        continue;
      }
      Input input{Input::Kind::kFolder, path, {}, {}, {}, {}};
      const InputSet found = findInputs(path, options);
      for (const std::string& note : found.notes) {
        warnings.push_back("quorvel-view: warning: " + note);
      }
      if (found.sources.files.empty() && found.jcl.empty() && found.procedures.empty() &&
          found.csd.empty()) {
        throw ViewError(path, "holds no COBOL source, JCL or CSD (" + extensionList(options) +
                                  "; see --ext, --ext-jcl, --ext-proc and --ext-csd)");
      }
      for (const std::string& file : found.sources.files) {
        if (!firstTime(file)) continue;
        input.files.push_back(files.size());
        files.push_back(file);
      }
      for (const auto& [from, to] :
           {std::pair{&found.jcl, &input.jcl}, std::pair{&found.procedures, &input.procedures},
            std::pair{&found.csd, &input.csd}}) {
        for (const std::string& file : *from) {
          if (firstTime(file)) to->push_back(file);
        }
      }
      procedureFiles.insert(procedureFiles.end(), input.procedures.begin(), input.procedures.end());
      copybookFolders.insert(found.sources.copybookFolders.begin(),
                             found.sources.copybookFolders.end());
      plan.push_back(std::move(input));
    } else if (isReportPath(path)) {
      reportPaths.push_back(path);
      plan.push_back({Input::Kind::kReport, path, {}, {}, {}, {}});
    } else if (listed(options.jclExtensions, ext) || listed(options.procExtensions, ext) ||
               listed(options.csdExtensions, ext)) {
      const Input::Kind kind = listed(options.jclExtensions, ext)    ? Input::Kind::kJcl
                               : listed(options.procExtensions, ext) ? Input::Kind::kProcedure
                                                                     : Input::Kind::kCsd;
      if (!firstTime(path)) {
        warnings.push_back("quorvel-view: warning: " + path + " is given twice; it is read once");
        continue;
      }
      if (kind == Input::Kind::kProcedure) procedureFiles.push_back(path);
      plan.push_back({kind, path, {}, {}, {}, {}});
    } else {
      Input input{Input::Kind::kSource, path, {}, {}, {}, {}};
      if (firstTime(path)) {
        input.files.push_back(files.size());
        files.push_back(path);
      } else {
        warnings.push_back("quorvel-view: warning: " + path + " is given twice; it is read once");
      }
      plan.push_back(std::move(input));
    }
  }

  // Reports as before: one read of each, in the order given.
  const std::vector<std::string> distinct = distinctReports(reportPaths, warnings);
  const std::set<std::string> readOnce(distinct.begin(), distinct.end());
  std::vector<ScannedSource> scanned = readSourcesCached(
      files, std::vector<std::string>(copybookFolders.begin(), copybookFolders.end()), options,
      cache, warnings);

  Facts facts;
  // The sources' facts are joined one after another: room for all of them at once.
  std::size_t programCount = 0, nodeCount = 0, callCount = 0;
  for (const ScannedSource& source : scanned) {
    programCount += source.facts.programs.size();
    nodeCount += source.facts.nodes.size();
    callCount += source.facts.calls.size();
  }
  facts.programs.reserve(programCount);
  facts.nodes.reserve(nodeCount);
  facts.calls.reserve(callCount);
  JclFront jcl(options, procedureFiles);
  std::set<std::string> reportsDone;
  for (const Input& input : plan) {
    if (input.kind == Input::Kind::kReport) {
      if (readOnce.count(input.path) == 0 || !reportsDone.insert(input.path).second) continue;
      addReportFacts(loadReports({input.path}).front(), options.scan.system, facts, warnings);
      continue;
    }
    if (input.kind == Input::Kind::kJcl || input.kind == Input::Kind::kProcedure) {
      jcl.addJcl(input.path, input.kind == Input::Kind::kProcedure, true, facts, warnings);
      continue;
    }
    if (input.kind == Input::Kind::kCsd) {
      jcl.addCsd(input.path, true, facts, warnings);
      continue;
    }
    // A source named on the command line must be read; one of a folder may be passed over.
    if (input.kind == Input::Kind::kSource && !input.files.empty() &&
        !scanned[input.files.front()].read) {
      throw ViewError(input.path, scanned[input.files.front()].error);
    }
    std::size_t programs = 0;
    for (std::size_t file : input.files) {
      programs += appendSourceFacts(std::move(scanned[file]), facts, warnings);
    }
    // A folder's JCL and CSD input: one that cannot be read is passed over, as a source is.
    std::size_t others = 0;
    const auto each = [&](const std::vector<std::string>& paths, const auto& add) {
      for (const std::string& path : paths) {
        try {
          others += add(path);
        } catch (const ViewError& e) {
          // describe() gives "quorvel-view: FILE: why"; a warning says the same.
          const std::string line = describe(e);
          const std::string prefix = "quorvel-view: ";
          warnings.push_back("quorvel-view: warning: " +
                             (line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line) +
                             "; it is passed over");
        }
      }
    };
    each(input.jcl,
         [&](const std::string& path) { return jcl.addJcl(path, false, false, facts, warnings); });
    each(input.procedures,
         [&](const std::string& path) { return jcl.addJcl(path, true, false, facts, warnings); });
    each(input.csd,
         [&](const std::string& path) { return jcl.addCsd(path, false, facts, warnings); });
    if (programs == 0 && others == 0 && !input.files.empty()) {
      throw ViewError(input.path, input.kind == Input::Kind::kFolder
                                      ? "holds no program: no source in it has a PROGRAM-ID"
                                      : "holds no program: it has no PROGRAM-ID");
    }
    if (programs == 0 && others == 0 && input.kind == Input::Kind::kFolder) {
      throw ViewError(input.path, "holds no program, job, procedure or transaction");
    }
  }
  return facts;
}

}  // namespace quorvel::view
