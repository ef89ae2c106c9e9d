#include "view/output_file.h"

#include <set>

#include "view/files.h"
#include "view/view_error.h"

namespace quorvel::view {

std::vector<std::string> inputFilesOf(const std::vector<std::string>& given, const Graph& graph) {
  std::set<std::string> files(given.begin(), given.end());
  for (const ReportInfo& report : graph.reports()) files.insert(report.path);
  for (const Program& program : graph.programs()) {
    if (program.source) files.insert(*program.source);
  }
  for (const Node& node : graph.nodes()) {
    if (!node.file.empty()) files.insert(node.file);
  }
  for (const DefinitionFact& definition : graph.definitions()) files.insert(definition.file);
  files.insert(graph.filesRead().begin(), graph.filesRead().end());
  for (const Call& call : graph.calls()) {
    for (const Site& site : call.sites) {
      files.insert(site.file);
      if (site.assignmentFile) files.insert(*site.assignmentFile);
    }
  }
  files.erase(std::string());
  return std::vector<std::string>(files.begin(), files.end());
}

void writeOutputFile(const std::string& path, const std::string& contents,
                     const std::vector<std::string>& inputs) {
  const auto written = [&](const std::string& failure) {
    if (!failure.empty()) throw ViewError(path, "cannot be written: " + failure);
  };
  if (isStandardStreamName(path)) return written(writeInto(path, contents));
  const OutputTarget target = outputTargetOf(path);
  switch (target.kind) {
    case OutputTarget::Kind::kStream:
      return written(writeInto(path, contents));
    case OutputTarget::Kind::kDirectory:
      throw ViewError(path, "is a directory; name a file to write");
    case OutputTarget::Kind::kOther:
      throw ViewError(path, "is neither a file nor a FIFO or character device; it is not written");
    case OutputTarget::Kind::kDanglingLink:
      throw ViewError(path, "is a link to a file that does not exist; it is not written through");
    case OutputTarget::Kind::kRegular: {
      const std::optional<FileIdentity> output = fileIdentity(target.path);
      for (const std::string& input : inputs) {
        if (output && fileIdentity(input) == output) {
          throw ViewError(path, "is one of the inputs (" + input + "); it is not replaced");
        }
      }
      return writeFileAtomically(target.path, contents, true);
    }
    case OutputTarget::Kind::kMissing:
      break;
  }
  writeFileAtomically(target.path, contents);
}

}  // namespace quorvel::view
