#include "view/output/editor_output.h"

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "view/files.h"
#include "view/model/names.h"
#include "view/output/text_output.h"
#include "view/view_error.h"

namespace quorvel::view {

namespace {

void warnUnknownSource(const Graph& graph, const Program& program,
                       std::vector<std::string>& warnings, const char* leftOut) {
  warnings.push_back("quorvel-view: warning: " + program.where + ": the source of " +
                     graph.nodes()[program.node].name + " is not found; " + leftOut);
}

// Tab and line ends separate the fields and lines of a tags file, and an editor would show any
// other control character raw: none goes into one.
bool fitsTagLine(const std::string& text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// A name that begins with "!_" would read as one of the header's pseudo-tags.
bool canBeTag(const std::string& name) { return fitsTagLine(name) && name.rfind("!_", 0) != 0; }

// Whether the pattern PATH:LINE:COLUMN: of vim, Emacs and VS Code finds `path` whole: a ':'
// followed by a digit inside it would end the path there ("x:1:1: y.CBL" reads as file x,
// line 1).
bool quickfixReadable(const std::string& path) {
  for (std::size_t colon = path.find(':'); colon != std::string::npos;
       colon = path.find(':', colon + 1)) {
    if (colon + 1 < path.size() && path[colon + 1] >= '0' && path[colon + 1] <= '9') return false;
  }
  return true;
}

}  // namespace

std::string quickfixText(const Graph& graph, std::vector<std::string>& warnings) {
  for (const ReportInfo& report : graph.reports()) {
    if (!report.tagJump) {
      throw ViewError(report.path, "has no tag-jump rows, so no line numbers; write it with /T");
    }
  }
  struct Entry {
    std::string path;
    unsigned line;
    unsigned column;
    std::string text;
  };
  std::vector<Entry> entries;
  for (const Program& program : graph.programs()) {
    if (!program.source && !graph.callsFrom(program.node).empty()) {
      warnUnknownSource(graph, program, warnings, "its calls are left out");
    }
  }
  // A report knows one line per call, its first; a source every statement. The COPY
  // statements follow the transfers.
  const auto add = [&](const Call& call) {
    // The caller may be a job, a procedure or a transaction: none of them is from a report.
    const std::optional<std::size_t> program = graph.nodes()[call.caller].program;
    const bool fromReport = program && graph.programs()[*program].report;
    const std::string calls = visible(nameToUtf8(graph.nodes()[call.caller].name)) + " calls " +
                              visible(nameToUtf8(call.calleeName));
    for (const Site& site : call.sites) {
      if (!quickfixReadable(site.file)) {
        warnings.push_back("quorvel-view: warning: " + site.file +
                           ": a ':' before a digit in this path would be read as its end; its "
                           "calls are left out of the quickfix lines");
        continue;
      }
      std::string text =
          fromReport ? calls + " (" + countText(call) + ")" : transferText(graph, call, site);
      if (site.copiedAtLine) {
        text += " (copied at " + visible(site.copiedAtFile.value_or(site.file)) + ":" +
                std::to_string(*site.copiedAtLine) + ")";
      }
      entries.push_back({visible(site.file), site.line, std::max(site.column, 1u), text});
    }
  };
  for (const Call& call : graph.calls()) add(call);
  for (const Call& copy : graph.copies()) add(copy);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.path, a.line, a.column, a.text) < std::tie(b.path, b.line, b.column, b.text);
  });
  std::string text;
  for (const Entry& entry : entries) {
    text += entry.path + ":" + std::to_string(entry.line) + ":" + std::to_string(entry.column) +
            ": " + entry.text + "\n";
  }
  return text;
}

std::string tagsText(const Graph& graph, const std::string& tagsDirectory,
                     std::vector<std::string>& warnings) {
  std::vector<std::string> tags;
  for (const Program& program : graph.programs()) {
    if (!program.source) {
      warnUnknownSource(graph, program, warnings, "it has no tag");
      continue;
    }
    const std::string name = nameToUtf8(graph.nodes()[program.node].name);
    const std::string file = relativePath(*program.source, tagsDirectory);
    if (!fitsTagLine(file)) {
      warnings.push_back("quorvel-view: warning: " + file +
                         ": a control character in the path of a source; " + name + " has no tag");
      continue;
    }
    // The address is the PROGRAM-ID line; a report does not say where the program begins, so
    // its programs point at the first line.
    const std::string rest = "\t" + file + "\t" + std::to_string(program.line.value_or(1)) + "\n";
    // A report may have cut the name to 8 characters: the file's stem names it too.
    const std::string stem =
        program.report ? textOf(pathOf(*program.source).stem()) : std::string();
    for (const std::string& tag : {name, stem}) {
      if (tag.empty()) continue;
      if (!canBeTag(tag)) {
        warnings.push_back("quorvel-view: warning: " + program.where + ": " + tag +
                           " cannot be a tag (it begins with !_ or holds a control character); "
                           "it is left out");
        continue;
      }
      const std::string upper = nameKey(tag);
      tags.push_back(upper + rest);
      if (upper != tag) tags.push_back(tag + rest);
    }
  }
  // Jobs, procedures and transactions point at their JOB, PROC or DEFINE line.
  for (const Node& node : graph.nodes()) {
    if (!node.defined || node.file.empty()) continue;
    const std::string name = nameToUtf8(node.name);
    const std::string file = relativePath(node.file, tagsDirectory);
    if (!fitsTagLine(file) || !canBeTag(name)) continue;
    tags.push_back(name + "\t" + file + "\t" + std::to_string(std::max(node.line, 1u)) + "\n");
  }
  std::sort(tags.begin(), tags.end());
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  // The header comes first whatever the names. A tag that sorts before it (a name beginning
  // with a space, or "!" and a character below "_") makes the file unsorted, so that an editor
  // searches it line by line instead of halving it.
  const bool sorted = tags.empty() || tags.front() > "!_TAG_PROGRAM_VERSION";
  std::string text =
      "!_TAG_FILE_FORMAT\t1\t/original ctags format/\n"
      "!_TAG_FILE_SORTED\t" +
      std::string(sorted ? "1" : "0") +
      "\t/0=unsorted, 1=sorted, 2=foldcase/\n"
      "!_TAG_PROGRAM_NAME\tquorvel-view\t//\n"
      "!_TAG_PROGRAM_VERSION\t" QUORVEL_VERSION "\t//\n";
  for (const std::string& tag : tags) text += tag;
  return text;
}

}  // namespace quorvel::view
