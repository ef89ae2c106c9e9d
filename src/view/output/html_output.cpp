#include "view/output/html_output.h"

#include <filesystem>

#include "view/files.h"
#include "view/model/names.h"
#include "view/model/queries.h"
#include "view/output/json_output.h"
#include "view/output/page_text.h"

namespace quorvel::view {

namespace {

// As many as summary lists under "top fan-in".
constexpr std::size_t kPageTopFan = 10;

}  // namespace

std::string scriptSafeJson(std::string_view json) {
  std::string safe;
  safe.reserve(json.size());
  for (const char c : json) {
    if (c == '<') {
      safe += "\\u003c";
    } else {
      safe += c;
    }
  }
  return safe;
}

std::map<std::string, std::string> absoluteSources(const Graph& graph) {
  std::map<std::string, std::string> paths;
  for (const Program& program : graph.programs()) {
    // A link is a URL: "/" separates its parts on every system.
    if (program.source) {
      paths[graph.nodes()[program.node].name] =
          genericTextOf(pathOf(absolutePath(*program.source)));
    }
  }
  return paths;
}

std::string htmlPage(const Graph& graph, const PageOptions& options) {
  using Json = nlohmann::ordered_json;
  Json paths = Json::object();
  for (const Program& program : graph.programs()) {
    const std::string& name = graph.nodes()[program.node].name;
    const auto found = options.paths.find(name);
    paths[pathToUtf8(name)] =
        found == options.paths.end() ? Json(nullptr) : Json(pathToUtf8(found->second));
  }
  Json document = graphJson(graph);
  // The graph's node i (DOT id "n" i) is the name at i here.
  Json graphNodes = Json::array();
  // A name may be several nodes (a job and a program): the kinds tell them apart.
  Json graphNodeKinds = Json::array();
  // Each node's file as an absolute path for links: a program's source, or the JCL or CSD that
  // defines a job, procedure or transaction.
  Json graphNodePaths = Json::array();
  for (const Node& node : graph.nodes()) {
    graphNodes.push_back(pathToUtf8(node.name));
    graphNodeKinds.push_back(kindName(node.kind));
    Json path(nullptr);
    if (node.program) {
      const auto found = options.paths.find(node.name);
      if (found != options.paths.end()) path = pathToUtf8(found->second);
    } else if (node.defined && !node.file.empty()) {
      path = pathToUtf8(genericTextOf(pathOf(absolutePath(node.file))));
    }
    graphNodePaths.push_back(std::move(path));
  }
  // The files of the statements that a copybook brought in, and of the COPY that did, as
  // absolute paths by the path the data names them by: the panel links both.
  Json filePaths = Json::object();
  const auto addFile = [&](const std::string& file) {
    const std::string key = pathToUtf8(file);
    if (!filePaths.contains(key))
      filePaths[key] = pathToUtf8(genericTextOf(pathOf(absolutePath(file))));
  };
  for (const auto* list : {&graph.calls(), &graph.copies()}) {
    for (const Call& call : *list) {
      for (const Site& site : call.sites) {
        if (!site.copiedAtLine) continue;
        addFile(site.file);
        addFile(site.copiedAtFile.value_or(site.file));
      }
    }
  }
  // The busiest callees, as summary names them: the panel shows them before any selection.
  Json topFanIn = Json::array();
  for (const Fan& fan : topFan(graph, Direction::kCallers, kPageTopFan)) {
    topFanIn.push_back({{"node", fan.node}, {"count", fan.count}});
  }
  // The lists the page shows, as indices into graphNodes, so that it need not compute them.
  // Unreached programs only where the inputs say where the system starts.
  document["page"] = {
      {"linkTemplate", options.linkTemplate},
      {"paths", std::move(paths)},
      {"graphNodes", std::move(graphNodes)},
      {"graphNodeKinds", std::move(graphNodeKinds)},
      {"graphNodePaths", std::move(graphNodePaths)},
      {"entry", entryPoints(graph)},
      {"cycles", cycles(graph)},
      {"unreached", graph.knowsStarts() ? Json(unreachedPrograms(graph)) : Json(nullptr)},
      {"topFanIn", std::move(topFanIn)},
      {"filePaths", std::move(filePaths)},
      {"svg", options.svg ? Json(*options.svg) : Json(nullptr)},
      {"graphNote", options.svg ? std::string() : options.graphNote}};
  Json warnings = Json::array();
  for (const WarningGroup& group : options.warnings) {
    Json places = Json::array();
    for (const std::string& place : group.places) places.push_back(pathToUtf8(place));
    warnings.push_back({{"message", pathToUtf8(group.message)},
                        {"count", group.lines.size()},
                        {"places", std::move(places)}});
  }
  document["page"]["warnings"] = std::move(warnings);
  // Invalid UTF-8 from outside (a template, Graphviz's output) is replaced, never thrown on.
  const std::string data =
      scriptSafeJson(document.dump(-1, ' ', false, Json::error_handler_t::replace));
  std::string page;
  page.reserve(pageBeforeData().size() + data.size() + pageAfterData().size());
  page.append(pageBeforeData()).append(data).append(pageAfterData());
  return page;
}

}  // namespace quorvel::view
