#include "view/cli.h"

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>

#include "view/files.h"
#include "view/graph.h"
#include "view/json_output.h"
#include "view/load.h"
#include "view/text_output.h"
#include "view/view_error.h"

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "unknown"
#endif

namespace quorvel::view {

namespace {

// What a command was given; the fields a command has no option for stay as they are.
struct Request {
  std::vector<std::string> reports;
  std::string output;  // -o; empty for standard output
};

// The answer goes to the -o file, written whole, or to standard output.
void deliver(const Request& request, const std::string& text, std::ostream& out) {
  if (request.output.empty()) {
    out << text;
  } else {
    writeFileAtomically(request.output, text);
  }
}

Graph loadGraph(const Request& request, std::ostream& err) {
  std::vector<std::string> warnings;
  Graph graph = Graph::build(loadReports(request.reports), warnings);
  for (const std::string& warning : warnings) err << warning << "\n";
  return graph;
}

CLI::Option* addReports(CLI::App& command, Request& request) {
  return command.add_option("REPORT", request.reports, ".XRF reports, read as one system")
      ->required();
}

void addOutput(CLI::App& command, Request& request) {
  command.add_option("-o,--output", request.output,
                     "write to FILE (whole or not at all) instead of standard output");
}

}  // namespace

int runView(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "quorvel-view: answers who calls a module, and what a program depends on, from the .XRF "
      "reports of quorvel.\nWith no command, shows the summary.",
      "quorvel-view"};
  app.set_version_flag("--version", "quorvel-view " QUORVEL_VERSION);
  app.require_subcommand(0, 1);

  Request request;
  std::function<int()> action;
  const auto command = [&](const char* name, const char* description, std::function<int()> run) {
    CLI::App* sub = app.add_subcommand(name, description);
    sub->callback([&action, run] { action = run; });
    return sub;
  };

  const auto summary = [&] {
    deliver(request, summaryText(loadGraph(request, err)), out);
    return kSuccess;
  };
  addReports(
      *command("summary", "counts, entry and leaf programs, cycles, top 10 by fan-in and fan-out",
               summary),
      request);
  // The default command: reports without a command name.
  app.add_option("REPORT", request.reports, ".XRF reports (shows the summary)");

  CLI::App* json = command("json", "the whole graph as one JSON document", [&] {
    deliver(request, jsonText(loadGraph(request, err)), out);
    return kSuccess;
  });
  addReports(*json, request);
  addOutput(*json, request);

  std::vector<const char*> argv{"quorvel-view"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    err << "quorvel-view: " << e.what() << "\n";
    return kBadInput;
  }
  try {
    if (!action) {
      if (request.reports.empty()) {
        err << "quorvel-view: no report given; see quorvel-view --help\n";
        return kBadInput;
      }
      action = summary;
    }
    return action();
  } catch (const ViewError& e) {
    err << describe(e) << "\n";
    return kBadInput;
  }
}

}  // namespace quorvel::view
