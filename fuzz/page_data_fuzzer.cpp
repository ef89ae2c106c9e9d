// The page's data builder on names of any bytes, as sources, JCL and CSDs may give them:
// programs (a 0x00 byte starts one), the names each calls (a 0x01 byte starts one) and jobs
// (a 0x02 byte starts one, the names after it the programs its steps run), with the link
// template as the text before the first mark. A call's certainty is its name's length modulo
// 3, and an input of odd length is read as --exact reads it. The page never breaks out of its
// data element: the data holds no '<' and reads back as JSON.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "view/model/graph.h"
#include "view/output/html_output.h"
#include "view/output/page_text.h"

using namespace quorvel::view;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  PageOptions options;
  Facts facts;
  std::size_t start = data.find_first_of(std::string_view("\0\1\2", 3));
  options.linkTemplate = std::string(data.substr(0, start));
  options.graphNote = "no svg";
  bool job = false;
  while (start != std::string_view::npos) {
    const char mark = data[start];
    const std::size_t end = data.find_first_of(std::string_view("\0\1\2", 3), start + 1);
    const std::string name(
        data.substr(start + 1, end == std::string_view::npos ? end : end - start - 1));
    start = end;
    if (mark == '\2') {
      NodeFact node;
      node.name = name;
      node.file = "JOBS.jcl";
      node.line = static_cast<unsigned>(facts.nodes.size() + 1);
      facts.nodes.push_back(std::move(node));
      job = true;
    } else if (mark == '\0') {
      ProgramFact program;
      program.name = name;
      program.source = name + ".cbl";
      program.line = 1;
      facts.programs.push_back(std::move(program));
      options.paths[name] = "/src/" + name + ".cbl";
      job = false;
    } else if (job || !facts.programs.empty()) {
      CallFact call;
      if (job) {
        call.callerNode = facts.nodes.size() - 1;
        call.kind = CallKind::kStep;
      } else {
        call.caller = facts.programs.size() - 1;
      }
      call.callee = name;
      call.line = 2;
      Site site;
      site.file = "SITE.cbl";
      site.line = 2;
      site.certainty = static_cast<Certainty>(name.size() % 3);
      call.certainty = site.certainty;
      call.sites.push_back(std::move(site));
      facts.calls.push_back(std::move(call));
    }
  }
  std::vector<std::string> warnings;
  const Graph graph = Graph::build(std::move(facts), warnings, CertaintyFilter{size % 2 == 1});
  const std::string page = htmlPage(graph, options);
  const std::string_view before = pageBeforeData();
  const std::string_view after = pageAfterData();
  if (page.size() < before.size() + after.size() || page.compare(0, before.size(), before) != 0 ||
      page.compare(page.size() - after.size(), after.size(), after) != 0) {
    std::abort();
  }
  const std::string_view json(page.data() + before.size(),
                              page.size() - before.size() - after.size());
  if (json.find('<') != std::string_view::npos) std::abort();
  if (nlohmann::json::parse(json.begin(), json.end(), nullptr, false).is_discarded()) std::abort();
  return 0;
}
