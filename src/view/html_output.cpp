#include "view/html_output.h"

#include "view/files.h"
#include "view/json_output.h"
#include "view/names.h"
#include "view/page_text.h"

namespace quorvel::view {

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
    if (program.source) paths[graph.nodes()[program.node].name] = absolutePath(*program.source);
  }
  return paths;
}

std::string htmlPage(const Graph& graph, const PageOptions& options) {
  using Json = nlohmann::ordered_json;
  Json paths = Json::object();
  for (const Program& program : graph.programs()) {
    const std::string& name = graph.nodes()[program.node].name;
    const auto found = options.paths.find(name);
    paths[latin1ToUtf8(name)] =
        found == options.paths.end() ? Json(nullptr) : Json(latin1ToUtf8(found->second));
  }
  Json document = graphJson(graph);
  document["page"] = {{"linkTemplate", options.linkTemplate},
                      {"paths", std::move(paths)},
                      {"svg", options.svg ? Json(*options.svg) : Json(nullptr)},
                      {"graphNote", options.svg ? std::string() : options.graphNote}};
  // Invalid UTF-8 from outside (a template, Graphviz's output) is replaced, never thrown on.
  const std::string data =
      scriptSafeJson(document.dump(-1, ' ', false, Json::error_handler_t::replace));
  std::string page;
  page.reserve(pageBeforeData().size() + data.size() + pageAfterData().size());
  page.append(pageBeforeData()).append(data).append(pageAfterData());
  return page;
}

}  // namespace quorvel::view
