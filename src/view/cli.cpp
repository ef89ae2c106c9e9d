#include "view/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "view/files.h"
#include "view/front/inputs.h"
#include "view/front/report_front.h"
#include "view/lsp/server.h"
#include "view/model/graph.h"
#include "view/model/names.h"
#include "view/model/queries.h"
#include "view/output/dot_output.h"
#include "view/output/editor_output.h"
#include "view/output/html_output.h"
#include "view/output/json_output.h"
#include "view/output/link_template.h"
#include "view/output/sqlite_output.h"
#include "view/output/svg_render.h"
#include "view/output/text_output.h"
#include "view/output/warnings.h"
#include "view/output_file.h"
#include "view/view_error.h"

namespace quorvel::view {

namespace {

// "a,b,c" as its parts, empty ones left out.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    std::string part = text.substr(start, end - start);
    if (!part.empty() && part[0] == '.') part.erase(0, 1);
    if (!part.empty()) parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// The list of --ext-jcl, --ext-proc or --ext-csd: "none" is no extension at all.
std::vector<std::string> extensionList(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == "none" ? std::vector<std::string>() : splitList(text);
}

// The kind --kind names; the option's check lets no other word through.
NodeKind nodeKindNamed(const std::string& word) {
  for (const NodeKind kind :
       {NodeKind::kProgram, NodeKind::kModule, NodeKind::kSystem, NodeKind::kDataName,
        NodeKind::kJob, NodeKind::kProcedure, NodeKind::kTransaction, NodeKind::kCopybook,
        NodeKind::kFunction, NodeKind::kService, NodeKind::kBuild}) {
    if (word == kindName(kind)) return kind;
  }
  return NodeKind::kProgram;
}

// The folders of a search path such as COBCPY, split as the system splits PATH.
std::vector<std::string> searchPath(const char* value) {
  std::vector<std::string> folders;
  if (value == nullptr) return folders;
#ifdef _WIN32
  const char separator = ';';
#else
  const char separator = ':';
#endif
  const std::string text(value);
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) folders.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

// What the command line asked for; each command reads the fields it has options for.
struct Request {
  std::vector<std::string> reports;  // the inputs: reports, sources and folders
  std::vector<std::string> includeDirs;
  std::string sourceFormat = "auto";
  std::vector<std::string> defines;
  std::vector<std::string> system;
  std::string threads;  // -j N, checked after parsing
  std::string extensions;
  // --ext-jcl, --ext-proc and --ext-csd, each set only when given.
  std::optional<std::string> jclExtensions;
  std::optional<std::string> procExtensions;
  std::optional<std::string> csdExtensions;
  std::vector<std::string> proclib;
  std::string cacheFile;  // --cache FILE; empty for the default
  bool noCache = false;
  std::string kind;  // --kind of callers and callees; empty for every kind of NAME
  bool quiet = false;
  bool verbose = false;
  bool exact = false;  // --exact: possible edges left out
  unsigned threadsValue = 1;
  std::string output;  // -o; empty for standard output
  std::string name;    // NAME of callers and callees
  std::string depth;   // --depth N, checked after parsing
  std::size_t depthValue = 1;
  bool all = false;
  bool flat = false;
  std::string svg;       // --svg FILE
  std::string maxEdges;  // --max-edges N, checked after parsing
  std::size_t maxEdgesValue = kDefaultMaxEdges;
  std::string linkTemplate{kDefaultLinkTemplate};
  std::vector<std::string> allowSchemes;  // --allow-scheme
};

// What a tree answer gathers before it goes to standard output.
constexpr std::size_t kStreamChunk = std::size_t{1} << 16;

class Session {
 public:
  Session(const Request& request, std::ostream& out, std::ostream& err)
      : request_(request), out_(out), err_(err) {}

  // The inputs read as one graph; warnings go out at once, each once.
  const Graph& graph() {
    if (!graph_) {
      std::vector<std::string> warnings;
      std::unique_ptr<SourceCache> cache = openCache();
      if (cache) cacheFile_ = cache->path();
      Facts facts = loadInputs(request_.reports, sourceOptions(), warnings, cache.get());
      graph_ = Graph::build(std::move(facts), warnings, CertaintyFilter{request_.exact});
      readWarnings_ = warnings;
      runWarnings_ = groupWarnings(warnings);
      warn(warnings);
    }
    return *graph_;
  }

  // What an output must never replace: the files the run read, and the cache it keeps.
  std::vector<std::string> inputFiles(const Graph& g) const {
    std::vector<std::string> files = inputFilesOf(request_.reports, g);
    if (!cacheFile_.empty()) files.push_back(cacheFile_);
    return files;
  }

  // The count of the warnings, once the command has given all of its own too.
  void countWarnings() {
    if (request_.quiet || warned_ == 0) return;
    err_ << "quorvel-view: " << warned_ << (warned_ == 1 ? " warning" : " warnings")
         << " (--quiet leaves them out)\n";
    warned_ = 0;
  }

  // Each warning once; a message of many places once with its count and its first places,
  // unless --verbose asks for every one.
  void warn(const std::vector<std::string>& warnings) {
    if (request_.quiet) return;
    std::vector<std::string> fresh;
    for (const std::string& warning : warnings) {
      if (said_.insert(warning).second) fresh.push_back(warning);
    }
    warned_ += fresh.size();
    // A name or path of an input must not reach the terminal as a command.
    if (request_.verbose) {
      for (const std::string& warning : fresh) err_ << visible(warning) << "\n";
      return;
    }
    for (const WarningGroup& group : groupWarnings(fresh)) {
      for (const std::string& line : warningLines(group)) err_ << visible(line) << "\n";
    }
  }

  // Standard output; a full disk or a closed pipe must not pass for success.
  void writeOut(const std::string& text) {
    if (!out_.write(text.data(), static_cast<std::streamsize>(text.size())).flush()) {
      throw ViewError("cannot write standard output");
    }
  }

  // The answer goes to the -o file, written whole, or to standard output.
  int deliver(const std::string& text) {
    if (request_.output.empty()) {
      writeOut(text);
    } else {
      writeOutputFile(request_.output, text, inputFiles(graph()));
    }
    return kSuccess;
  }

  // A NAME that is several kinds (a job and a program) is each of them, unless --kind picks one.
  int reach(Direction direction) {
    const Graph& g = graph();
    std::vector<std::size_t> nodes;
    if (request_.kind.empty()) {
      nodes = g.findAll(request_.name);
    } else if (const std::optional<std::size_t> node =
                   g.find(request_.name, nodeKindNamed(request_.kind))) {
      nodes.push_back(*node);
    }
    if (nodes.empty()) {
      err_ << "quorvel-view: " << (request_.kind.empty() ? "" : request_.kind + " ")
           << visible(request_.name) << " is in no input\n";
      return kNameNotFound;
    }
    const std::size_t depth = request_.all ? kAllDepths : request_.depthValue;
    if (request_.flat) {
      std::set<std::size_t> all;
      for (const std::size_t node : nodes) {
        for (const std::size_t found : reachable(g, node, direction, depth)) {
          // The whole set of callers is what to rebuild and retest: the copybooks between a
          // copybook and its programs are the way there.
          if (request_.all && direction == Direction::kCallers &&
              g.nodes()[found].kind == NodeKind::kCopybook) {
            continue;
          }
          all.insert(found);
        }
      }
      return deliver(namesText(g, std::vector<std::size_t>(all.begin(), all.end())));
    }
    // The lines go out as they are found: a tree of a long chain is never held whole.
    std::string text;
    const auto flush = [&] {
      if (request_.output.empty()) {
        writeOut(text);
        text.clear();
      }
    };
    for (const std::size_t node : nodes) {
      bool any = false;
      walkTree(g, node, direction, depth, [&](const TreeLine& line) {
        if (line.depth == 0) return;
        if (!any) text += treeLineText(g, TreeLine{0, node, std::nullopt, TreeLine::Mark::kNone});
        any = true;
        text += treeLineText(g, line);
        if (text.size() >= kStreamChunk) flush();
      });
      // A tree of the name alone would look like an answer cut short.
      if (!any) {
        text += labelText(g, node) +
                (direction == Direction::kCallers ? ": no callers" : ": no callees") +
                " in these inputs\n";
      }
    }
    if (!request_.output.empty()) return deliver(text);
    writeOut(text);
    return kSuccess;
  }

  // The programs that no job or transaction reaches; without jobs or transactions in the
  // inputs there is no answer.
  int unreached() {
    const Graph& g = graph();
    if (!g.knowsStarts()) {
      throw ViewError(
          "unreached needs the jobs (JCL) or the CICS transactions (a CSD) among the inputs, to "
          "know where the system starts; see quorvel-view unreached --help");
    }
    return deliver(unreachedText(g));
  }

  int dot() {
    const Graph& g = graph();
    const std::string text = dotText(g);
    if (request_.svg.empty() || !request_.output.empty()) deliver(text);
    if (request_.svg.empty()) return kSuccess;
    if (const std::optional<std::string> over = overEdgeLimit(g)) {
      throw ViewError("the " + *over +
                      "; draw one subsystem at a time, or the callers or callees of one "
                      "program, or raise --max-edges");
    }
    SvgResult result = renderSvg(text, kDotTimeLimit);
    if (!result.svg) throw ViewError(result.error);
    writeOutputFile(request_.svg, *result.svg, inputFiles(g));
    return kSuccess;
  }

  // The page always gets written; without a drawing it says why, and so does a warning here.
  int html() {
    checkLinkTemplate(request_.linkTemplate, request_.allowSchemes);
    const Graph& g = graph();
    PageOptions options;
    options.warnings = runWarnings_;
    options.linkTemplate = request_.linkTemplate;
    options.paths = absoluteSources(g);
    if (const std::optional<std::string> over = overEdgeLimit(g)) {
      options.graphNote = "The " + *over + ", so it is not drawn here.";
    } else {
      SvgResult result = renderSvg(dotText(g, DotNodes::kConnected), kDotTimeLimit);
      options.svg = std::move(result.svg);
      if (!options.svg) options.graphNote = result.error + ".";
    }
    if (!options.svg) warn({"quorvel-view: warning: the page has no graph: " + options.graphNote});
    return deliver(htmlPage(g, options));
  }

  // A database is never half written: it is built whole in memory, then written as any -o file.
  int sqlite() {
    const Graph& g = graph();
    writeOutputFile(request_.output, sqliteDatabase(g, readWarnings_), inputFiles(g));
    return kSuccess;
  }

  int quickfix() {
    std::vector<std::string> warnings;
    const std::string text = quickfixText(graph(), warnings);
    warn(warnings);
    return deliver(text);
  }

  int tags() {
    std::vector<std::string> warnings;
    const std::string text = tagsText(graph(), directoryOf(request_.output), warnings);
    warn(warnings);
    return deliver(text);
  }

  // The language server reads standard input itself; `out_` carries the protocol alone.
  int languageServer() {
    lsp::ServerOptions options;
    options.sources = sourceOptions();
    options.version = QUORVEL_VERSION;
    options.quiet = request_.quiet;
    options.certainty = CertaintyFilter{request_.exact};
    lsp::prepareStandardStreams();
    lsp::Server server(std::move(options), out_, err_);
    return server.run(std::cin);
  }

 private:
  // "graph has N edges, more than --max-edges M allows" when `g` is too large to draw.
  std::optional<std::string> overEdgeLimit(const Graph& g) const {
    if (g.edgeCount() <= request_.maxEdgesValue) return std::nullopt;
    return "graph has " + std::to_string(g.edgeCount()) + " edges, more than --max-edges " +
           std::to_string(request_.maxEdgesValue) + " allows";
  }

  // The cache of scans the command line asks for: --cache FILE, none with --no-cache, else
  // the user's cache folder's database for these inputs.
  std::unique_ptr<SourceCache> openCache() const {
    if (request_.noCache) return nullptr;
    if (!request_.cacheFile.empty()) return std::make_unique<SourceCache>(request_.cacheFile);
    const std::optional<std::string> path = defaultCachePath(request_.reports);
    return path ? std::make_unique<SourceCache>(*path) : nullptr;
  }

  SourceOptions sourceOptions() const {
    SourceOptions options;
    options.includeDirs = request_.includeDirs;
    const std::optional<std::string> cobcpy = environmentText("COBCPY");
    options.cobcpy = searchPath(cobcpy ? cobcpy->c_str() : nullptr);
    if (!request_.extensions.empty()) options.extensions = splitList(request_.extensions);
    if (request_.jclExtensions) options.jclExtensions = extensionList(*request_.jclExtensions);
    if (request_.procExtensions) options.procExtensions = extensionList(*request_.procExtensions);
    if (request_.csdExtensions) options.csdExtensions = extensionList(*request_.csdExtensions);
    options.proclib = request_.proclib;
    options.scan.format = request_.sourceFormat == "fixed"  ? cobol::FormatOption::kFixed
                          : request_.sourceFormat == "free" ? cobol::FormatOption::kFree
                                                            : cobol::FormatOption::kAuto;
    for (const std::string& define : request_.defines) {
      const std::size_t equals = define.find('=');
      if (equals == std::string::npos) {
        options.scan.expand.defines.emplace_back(define, std::nullopt);
      } else {
        options.scan.expand.defines.emplace_back(define.substr(0, equals),
                                                 define.substr(equals + 1));
      }
    }
    for (const std::string& pattern : request_.system) options.scan.system.add(pattern);
    options.threads = request_.threadsValue;
    return options;
  }

  const Request& request_;
  std::ostream& out_;
  std::ostream& err_;
  std::optional<Graph> graph_;
  std::string cacheFile_;  // the cache the run used, if any
  std::set<std::string> said_;
  std::size_t warned_ = 0;
  std::vector<std::string> readWarnings_;  // of reading the inputs, for the database
  std::vector<WarningGroup> runWarnings_;  // the same, grouped for the page
};

// The options that say how sources are read, on every command that reads inputs.
void addSourceOptions(CLI::App& command, Request& request) {
  // Each of these takes one value per use (-I a -I b), as a compiler's do, so that the inputs
  // after one are never taken for more of its values.
  command
      .add_option("-I", request.includeDirs,
                  "a folder to search for COPY members, after the source's own (one a use: "
                  "-I a -I b)")
      ->allow_extra_args(false);
  command
      .add_option("--source-format", request.sourceFormat,
                  "the layout of sources without a format directive: fixed, free, or auto "
                  "(the default: free when the first line of text starts in columns 1-6)")
      ->check(CLI::IsMember({"fixed", "free", "auto"}));
  command
      .add_option("-D", request.defines,
                  "NAME[=VALUE]: define NAME for >>IF, as the compiler's -D (one a use)")
      ->allow_extra_args(false);
  command
      .add_option("--system", request.system,
                  "NAME or PREFIX*: a runtime routine beside the known ones (one a use)")
      ->allow_extra_args(false);
  command.add_option("-j", request.threads,
                     "threads that read sources (default: the number of cores)");
  command.add_option("--ext", request.extensions,
                     "extensions of the sources in a folder, comma-separated, any letter case "
                     "(default cbl,cob,cobol)");
  const auto extensionOption = [&command](const char* name, std::optional<std::string>& into,
                                          const char* help) {
    command.add_option_function<std::string>(
        name, [&into](const std::string& value) { into = value; }, help);
  };
  extensionOption("--ext-jcl", request.jclExtensions,
                  "extensions of JCL jobs in a folder, as --ext (default jcl; none for none)");
  extensionOption("--ext-proc", request.procExtensions,
                  "extensions of cataloged JCL procedures in a folder (default prc,proc; none)");
  extensionOption("--ext-csd", request.csdExtensions,
                  "extensions of CICS resource definitions, DFHCSDUP input, in a folder "
                  "(default csd; none)");
  command
      .add_option("--proclib", request.proclib,
                  "a folder to search for the JCL procedures that jobs call, after the "
                  "inputs' own (one a use)")
      ->allow_extra_args(false);
  CLI::Option* cache = command.add_option(
      "--cache", request.cacheFile,
      "FILE: keep the scans of sources in this SQLite database between runs (default: one in "
      "the user's cache folder for each set of inputs)");
  cache->type_name("FILE");
  command.add_flag("--no-cache", request.noCache, "read every source anew, and keep no scans")
      ->excludes(cache);
  command.add_flag("--exact", request.exact,
                   "only the edges that the inputs state (exact) or that a program's own data "
                   "gives (resolved): the possible ones, from a pattern or another program's "
                   "value, are left out of every answer");
  command.add_flag("--quiet", request.quiet, "leave the warnings out");
  command.add_flag("--verbose", request.verbose,
                   "every warning at every place: without it, a message met at more than "
                   "three places is one line with its count and the first three");
}

void addReports(CLI::App& command, Request& request) {
  command
      .add_option("INPUT", request.reports,
                  ".XRF reports, COBOL sources, JCL, CSD files, and folders searched for them, "
                  "read together as one system")
      ->required();
  addSourceOptions(command, request);
}

void addOutput(CLI::App& command, Request& request) {
  command.add_option("-o,--output", request.output,
                     "write to FILE, whole or not at all, instead of standard output");
}

void addReach(CLI::App& command, Request& request) {
  command
      .add_option("NAME", request.name,
                  "program, module, job, procedure, transaction, copybook, function or service "
                  "name (letter case is ignored); a name of several kinds is each of them")
      ->required();
  command
      .add_option("--kind", request.kind,
                  "only the NAME of this kind: program, module, system, data, job, procedure, "
                  "transaction, copybook, function, service or build (a job that only compiles "
                  "and binds)")
      ->check(CLI::IsMember({"program", "module", "system", "data", "job", "procedure",
                             "transaction", "copybook", "function", "service", "build"}));
  addReports(command, request);
  CLI::Option* depth =
      command.add_option("--depth", request.depth, "steps to follow, 1 or more (default 1)");
  command.add_flag("--all", request.all, "follow every step: the whole set")->excludes(depth);
  command.add_flag("--flat", request.flat, "only the names, one a line, sorted");
}

// The whole number `text` given to `option`, at least `least`; a usage error otherwise.
std::size_t countOption(const std::string& option, const std::string& text, std::size_t least) {
  const std::string wanted =
      option + " must be a whole number of " + std::to_string(least) + " or more, not " + text;
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    throw ViewError(wanted);
  }
  // Eighteen digits always fit; a longer number is refused rather than wrapped.
  const std::size_t digits = text.size() - std::min(text.find_first_not_of('0'), text.size());
  if (digits > 18) throw ViewError(option + " is too large: " + text);
  const std::size_t value = std::stoull(text);
  if (value < least) throw ViewError(wanted);
  return value;
}

bool isCommand(const CLI::App& app, const std::string& word) {
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name() == word) return true;
  }
  return false;
}

// "quorvel-view PAY.XRF json" reads as a summary of two reports, the second missing; say
// what was meant instead.
void checkCommandFirst(const CLI::App& app, const std::vector<std::string>& args) {
  if (args.empty() || args[0].empty() || args[0][0] == '-' || isCommand(app, args[0]) ||
      !isRegularFile(args[0])) {
    return;
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (isCommand(app, args[i])) {
      throw ViewError("the command must come first: quorvel-view " + args[i] + " ... " + args[0]);
    }
  }
}

}  // namespace

int runView(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "quorvel-view answers who calls a module, and what a program depends on, from COBOL "
      "sources and from the .XRF reports that quorvel writes. Several inputs are read as one "
      "system. Without a command it shows the summary.",
      "quorvel-view"};
  app.set_version_flag("--version", "quorvel-view " QUORVEL_VERSION);
  app.require_subcommand(0, 1);
  app.footer("Run 'quorvel-view COMMAND --help' for the options of a command.");

  Request request;
  Session session(request, out, err);
  std::function<int()> action;
  const auto command = [&](const char* name, const char* description, std::function<int()> run) {
    CLI::App* sub = app.add_subcommand(name, description);
    sub->callback([&action, run] { action = run; });
    return sub;
  };

  const auto summary = [&] { return session.deliver(summaryText(session.graph())); };
  addReports(*command("summary",
                      "counts, entry and leaf programs, cycles, and the top 10 by fan-in and "
                      "fan-out (the default)",
                      summary),
             request);
  app.add_option("INPUT", request.reports, "reports, sources and folders for the summary");
  addSourceOptions(app, request);

  addReach(*command("callers",
                    "who calls NAME, as a tree with counts and first-call lines; --all gives "
                    "everything that may break when NAME changes",
                    [&] { return session.reach(Direction::kCallers); }),
           request);
  addReach(*command("callees", "what NAME calls, as a tree with counts and first-call lines",
                    [&] { return session.reach(Direction::kCallees); }),
           request);
  addReports(
      *command("unresolved",
               "what the inputs call, start or copy but do not hold, by group, with its callers",
               [&] { return session.deliver(unresolvedText(session.graph())); }),
      request);
  addReports(*command("entry",
                      "the programs that no other program calls; with JCL or a CSD among the "
                      "inputs, the jobs, the transactions and the programs nothing else reaches",
                      [&] {
                        const Graph& g = session.graph();
                        return session.deliver(entryText(g));
                      }),
             request);
  addReports(*command("unreached",
                      "the programs that no job or transaction reaches, directly or through "
                      "others: dead code (needs JCL or a CSD among the inputs)",
                      [&] { return session.unreached(); }),
             request);
  addReports(*command("cycles", "every set of programs that call one another in a ring",
                      [&] {
                        const Graph& g = session.graph();
                        return session.deliver(cyclesText(g, cycles(g)));
                      }),
             request);

  CLI::App* json = command("json", "the whole graph as one JSON document for scripts",
                           [&] { return session.deliver(jsonText(session.graph())); });
  addReports(*json, request);
  addOutput(*json, request);

  CLI::App* dot =
      command("dot", "the graph in Graphviz's DOT language; --svg draws it with Graphviz",
              [&] { return session.dot(); });
  addReports(*dot, request);
  addOutput(*dot, request);
  dot->add_option("--svg", request.svg, "draw the graph with Graphviz 'dot' into FILE");
  dot->add_option("--max-edges", request.maxEdges,
                  "refuse to draw a graph of more edges (default 1000): layout time grows fast");

  CLI::App* html = command("html",
                           "one self-contained HTML page: the matrix, the selection panel, the "
                           "lists and the graph, for any browser, offline",
                           [&] { return session.html(); });
  addReports(*html, request);
  html->add_option("-o,--output", request.output, "the page to write, whole or not at all")
      ->required();
  html->add_option(
      "--link-template", request.linkTemplate,
      "link of a matrix cell; {path} is the caller's absolute source path, "
      "percent-encoded, {line} the first-call line; a \"/\" right before {path} is not "
      "doubled, except after a bare \"scheme://\" (default file://{path}; for VS "
      "Code vscode://file/{path}:{line}); the scheme is file, vscode, vscode-insiders, idea, "
      "subl, txmt, emacs, http or https, or one --allow-scheme names");
  html->add_option("--allow-scheme", request.allowSchemes,
                   "NAME: allow links of the scheme NAME too, for an editor of your own "
                   "(one a use; javascript, vbscript and data are never allowed)")
      ->allow_extra_args(false);
  html->add_option("--max-edges", request.maxEdges,
                   "leave the graph out above this many edges (default 1000)");

  CLI::App* sqlite = command("sqlite",
                             "the whole graph as an SQLite database (schema quorvel-db/1) for "
                             "SQL, the sqlite3 shell and BI tools",
                             [&] { return session.sqlite(); });
  addReports(*sqlite, request);
  sqlite->add_option("-o,--output", request.output, "the database to write, whole or not at all")
      ->required();

  addReports(*command("quickfix",
                      "PATH:LINE:COLUMN: lines, one per statement, for vim -q, Emacs and VS "
                      "Code: from sources, JCL and CSD as they are, from a report only with its "
                      "tag-jump rows (/T)",
                      [&] { return session.quickfix(); }),
             request);

  CLI::App* tags = command("tags", "a tags file (Exuberant/Universal Ctags) of the programs",
                           [&] { return session.tags(); });
  addReports(*tags, request);
  addOutput(*tags, request);

  CLI::App* lsp = command("lsp",
                          "a language server on standard input and output: callers, callees, "
                          "impact and diagnostics in the editor (Language Server Protocol)",
                          [&] { return session.languageServer(); });
  addSourceOptions(*lsp, request);
  // The server keeps its own index of the sources yet, and no cache of scans.
  lsp->remove_option(lsp->get_option("--cache"));
  lsp->remove_option(lsp->get_option("--no-cache"));
  // Clients that start a server for a stdio transport say so on its command line.
  lsp->add_flag("--stdio", "talk over standard input and output, the only way it talks");

  std::vector<const char*> argv{"quorvel-view"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  try {
    checkCommandFirst(app, args);
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const ViewError& e) {
    err << describe(e) << "\n";
    return kBadInput;
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, out, err);
  } catch (const CLI::RequiredError& e) {
    // "callers X.XRF" takes the report for NAME and then misses an input.
    for (const char* reach : {"callers", "callees"}) {
      if (!app.got_subcommand(reach)) continue;
      err << "quorvel-view: " << reach << " needs a NAME and at least one input: quorvel-view "
          << reach << " NAME INPUT...\n";
      return kBadInput;
    }
    err << "quorvel-view: " << e.what() << "\n";
    return kBadInput;
  } catch (const CLI::ParseError& e) {
    err << "quorvel-view: " << e.what() << "\n";
    return kBadInput;
  }
  try {
    if (!request.depth.empty()) request.depthValue = countOption("--depth", request.depth, 1);
    request.threadsValue = request.threads.empty()
                               ? std::max(1u, std::thread::hardware_concurrency())
                               : static_cast<unsigned>(std::min<std::size_t>(
                                     countOption("-j", request.threads, 1), 1024));
    if (!request.maxEdges.empty()) {
      request.maxEdgesValue = countOption("--max-edges", request.maxEdges, 0);
    }
    if (!action) {
      if (request.reports.empty()) {
        err << "quorvel-view: no input given; see quorvel-view --help\n";
        return kBadInput;
      }
      action = summary;
    }
    const int status = action();
    session.countWarnings();
    return status;
  } catch (const ViewError& e) {
    session.countWarnings();
    err << describe(e) << "\n";
    return kBadInput;
  }
}

}  // namespace quorvel::view
