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

// Tab and line ends separate the fields and lines of a tags file.
bool fitsTagLine(const std::string& text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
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
  // A report knows one line per call, its first; a source every statement.
  for (const Call& call : graph.calls()) {
    const Program& program = graph.programs()[*graph.nodes()[call.caller].program];
    const std::string calls =
        visible(graph.nodes()[call.caller].name) + " calls " + visible(call.calleeName);
    for (const Site& site : call.sites) {
      entries.push_back({visible(site.file), site.line, std::max(site.column, 1u),
                         program.report ? calls + " (" + countText(call) + ")"
                                        : calls + siteText(call.kind, site)});
    }
  }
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
    const std::string& name = graph.nodes()[program.node].name;
    const std::string file = relativePath(*program.source, tagsDirectory);
    if (!fitsTagLine(name) || !fitsTagLine(file)) continue;
    // The address is the PROGRAM-ID line; a report does not say where the program begins, so
    // its programs point at the first line.
    const std::string rest = "\t" + file + "\t" + std::to_string(program.line.value_or(1)) + "\n";
    // A report may have cut the name to 8 characters: the file's stem names it too.
    const std::string stem =
        program.report ? std::filesystem::path(*program.source).stem().string() : std::string();
    for (const std::string& tag : {name, stem}) {
      if (tag.empty() || !fitsTagLine(tag)) continue;
      const std::string upper = nameKey(tag);
      tags.push_back(upper + rest);
      if (upper != tag) tags.push_back(tag + rest);
    }
  }
  std::sort(tags.begin(), tags.end());
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  std::string text =
      "!_TAG_FILE_FORMAT\t1\t/original ctags format/\n"
      "!_TAG_FILE_SORTED\t1\t/0=unsorted, 1=sorted, 2=foldcase/\n"
      "!_TAG_PROGRAM_NAME\tquorvel-view\t//\n"
      "!_TAG_PROGRAM_VERSION\t" QUORVEL_VERSION "\t//\n";
  for (const std::string& tag : tags) text += tag;
  return text;
}

}  // namespace quorvel::view
