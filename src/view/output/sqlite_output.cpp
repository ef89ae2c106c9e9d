#include "view/output/sqlite_output.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "view/model/names.h"
#include "view/model/queries.h"
#include "view/output/warnings.h"
#include "view/view_error.h"

namespace quorvel::view {

namespace {

// The schema, as doc/view-sqlite.md documents it. Ids are 1-based: a node's id is its place
// in the graph's node order plus one, an edge's its place in the json's "calls".
constexpr const char* kSchema = R"sql(
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE reports (
  id INTEGER PRIMARY KEY, path TEXT NOT NULL, date TEXT NOT NULL, programs INTEGER NOT NULL,
  columns INTEGER NOT NULL, tag_jump INTEGER NOT NULL);
CREATE TABLE nodes (
  id INTEGER PRIMARY KEY, name TEXT NOT NULL COLLATE NOCASE, kind TEXT NOT NULL,
  called_name TEXT COLLATE NOCASE, defined INTEGER NOT NULL, file TEXT, line INTEGER,
  csd_group TEXT, entry INTEGER NOT NULL, unreached INTEGER, unresolved TEXT);
CREATE TABLE programs (
  node INTEGER PRIMARY KEY REFERENCES nodes (id), source TEXT, line INTEGER,
  report INTEGER REFERENCES reports (id), row INTEGER);
CREATE TABLE entries (
  program INTEGER NOT NULL REFERENCES programs (node), name TEXT NOT NULL COLLATE NOCASE);
CREATE TABLE edges (
  id INTEGER PRIMARY KEY, caller INTEGER NOT NULL REFERENCES nodes (id),
  callee INTEGER NOT NULL REFERENCES nodes (id), callee_name TEXT NOT NULL COLLATE NOCASE,
  kind TEXT NOT NULL, certainty TEXT NOT NULL, count INTEGER NOT NULL,
  at_least INTEGER NOT NULL, line INTEGER);
CREATE TABLE sites (
  id INTEGER PRIMARY KEY, edge INTEGER NOT NULL REFERENCES edges (id), file TEXT NOT NULL,
  line INTEGER NOT NULL, column INTEGER, length INTEGER, via TEXT, step TEXT,
  assignment_file TEXT, assignment_line INTEGER, copied_at_file TEXT, copied_at_line INTEGER,
  certainty TEXT NOT NULL);
CREATE TABLE definitions (
  id INTEGER PRIMARY KEY, name TEXT NOT NULL COLLATE NOCASE, csd_group TEXT NOT NULL,
  file TEXT NOT NULL, line INTEGER NOT NULL, node INTEGER REFERENCES nodes (id));
CREATE TABLE files (path TEXT PRIMARY KEY);
CREATE TABLE warnings (id INTEGER PRIMARY KEY, place TEXT, message TEXT NOT NULL, text TEXT NOT NULL);
)sql";

// The indexes and views, made once the rows are in. `impact` walks from each target that a
// query asks for, alone: one walk of the whole graph for every target would take minutes on a
// system of thousands of programs, and SQLite moves no condition into a recursive query.
constexpr const char* kViews = R"sql(
CREATE INDEX nodes_name ON nodes (name);
CREATE INDEX edges_caller ON edges (caller);
CREATE INDEX edges_callee ON edges (callee);
CREATE INDEX sites_edge ON sites (edge);
CREATE INDEX entries_program ON entries (program);
CREATE VIEW callers AS
  SELECT e.id AS edge, c.name AS callee, c.kind AS callee_kind, r.name AS caller,
         r.kind AS caller_kind, e.kind, e.certainty, e.count, e.at_least, e.line,
         e.callee AS callee_id, e.caller AS caller_id
  FROM edges e JOIN nodes r ON r.id = e.caller JOIN nodes c ON c.id = e.callee;
CREATE VIEW copies AS
  SELECT e.id AS edge, r.name AS copier, r.kind AS copier_kind, c.name AS copybook,
         c.defined, e.count, e.line
  FROM edges e JOIN nodes r ON r.id = e.caller JOIN nodes c ON c.id = e.callee
  WHERE e.kind = 'copy';
CREATE VIEW impact AS
  SELECT t.id AS target, t.name AS target_name, t.kind AS target_kind, n.id AS node, n.name,
         n.kind
  FROM nodes t
       JOIN json_each((
         WITH RECURSIVE reach (node) AS (
           SELECT caller FROM edges WHERE callee = t.id
           UNION
           SELECT e.caller FROM reach JOIN edges e ON e.callee = reach.node)
         SELECT json_group_array(node) FROM reach)) r
       JOIN nodes n ON n.id = r.value
  WHERE n.id <> t.id;
CREATE VIEW unreached AS
  SELECT id AS node, name, kind, file, line FROM nodes WHERE unreached = 1;
CREATE VIEW jobs AS
  SELECT id, name, kind, defined, file, line FROM nodes WHERE kind IN ('job', 'build');
CREATE VIEW steps AS
  SELECT s.id AS site, e.id AS edge, j.name AS job, j.kind AS job_kind, s.step,
         c.name AS runs, c.kind AS runs_kind, e.kind, s.file, s.line
  FROM sites s JOIN edges e ON e.id = s.edge JOIN nodes j ON j.id = e.caller
       JOIN nodes c ON c.id = e.callee
  WHERE j.kind IN ('job', 'build', 'procedure');
CREATE VIEW transactions AS
  SELECT t.id, t.name, t.defined, t.csd_group, t.file, t.line, p.name AS program
  FROM nodes t LEFT JOIN edges e ON e.caller = t.id AND e.kind = 'transaction'
       LEFT JOIN nodes p ON p.id = e.callee
  WHERE t.kind = 'transaction';
)sql";

struct DatabaseClose {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

[[noreturn]] void fail(sqlite3* db) {
  throw ViewError(std::string("cannot build the database: ") + sqlite3_errmsg(db));
}

void execute(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db);
}

// One INSERT, prepared once and run once per row: `row` binds the values in order, each
// optional one as NULL when it has none.
class Insert {
 public:
  Insert(sqlite3* db, const char* sql) : db_(db) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) fail(db);
    statement_.reset(statement);
  }

  template <typename... Values>
  void row(const Values&... values) {
    int column = 0;
    (bind(++column, values), ...);
    if (sqlite3_step(statement_.get()) != SQLITE_DONE) fail(db_);
    sqlite3_reset(statement_.get());
    sqlite3_clear_bindings(statement_.get());
  }

 private:
  void check(int status) const {
    if (status != SQLITE_OK) fail(db_);
  }
  void bind(int column, const std::string& text) {
    check(sqlite3_bind_text(statement_.get(), column, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
  }
  void bind(int column, const char* text) { bind(column, std::string(text)); }
  void bind(int column, std::int64_t value) {
    check(sqlite3_bind_int64(statement_.get(), column, value));
  }
  template <typename T>
  void bind(int column, const std::optional<T>& value) {
    if (value) return bind(column, *value);
    check(sqlite3_bind_null(statement_.get(), column));
  }

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, StatementFinalize> statement_;
};

using Text = std::optional<std::string>;
using Number = std::optional<std::int64_t>;

std::int64_t number(std::size_t value) { return static_cast<std::int64_t>(value); }
std::int64_t id(std::size_t index) { return static_cast<std::int64_t>(index) + 1; }
Text text(const std::string& bytes) { return pathToUtf8(bytes); }
// Empty text and a 0 that means "not known" are NULL.
Text textOrNull(const std::string& bytes) { return bytes.empty() ? std::nullopt : text(bytes); }
Number numberOrNull(std::size_t value) { return value == 0 ? std::nullopt : Number(number(value)); }
template <typename T>
Number optionalNumber(const std::optional<T>& value) {
  return value ? Number(number(*value)) : std::nullopt;
}

void insertNodes(sqlite3* db, const Graph& graph) {
  std::vector<Number> unreached(graph.nodes().size());
  if (graph.knowsStarts()) {
    for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
      if (graph.isProgram(n)) unreached[n] = 0;
    }
    for (std::size_t n : unreachedPrograms(graph)) unreached[n] = 1;
  }
  std::vector<bool> entry(graph.nodes().size(), false);
  for (std::size_t n : entryPoints(graph)) entry[n] = true;
  std::vector<Text> unresolved(graph.nodes().size());
  for (const UnresolvedGroup& group : unresolvedGroups(graph)) {
    for (std::size_t n : group.nodes) unresolved[n] = group.key;
  }
  Insert insert(db,
                "INSERT INTO nodes (id, name, kind, called_name, defined, file, line, csd_group, "
                "entry, unreached, unresolved) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (std::size_t n = 0; n < graph.nodes().size(); ++n) {
    const Node& node = graph.nodes()[n];
    Text file = node.defined ? textOrNull(node.file) : std::nullopt;
    Number line = node.defined ? numberOrNull(node.line) : std::nullopt;
    if (node.program) {
      const Program& program = graph.programs()[*node.program];
      file = program.source ? text(*program.source) : std::nullopt;
      line = optionalNumber(program.line);
    }
    insert.row(id(n), text(node.name), kindName(node.kind),
               node.module ? textOrNull(node.columnName) : std::nullopt,
               number(graph.isResolved(n)), file, line,
               node.defined ? textOrNull(node.group) : std::nullopt, number(entry[n]), unreached[n],
               unresolved[n]);
  }
}

void insertPrograms(sqlite3* db, const Graph& graph) {
  Insert insert(db,
                "INSERT INTO programs (node, source, line, report, row) VALUES (?, ?, ?, ?, ?)");
  Insert entry(db, "INSERT INTO entries (program, name) VALUES (?, ?)");
  for (const Program& program : graph.programs()) {
    insert.row(id(program.node), program.source ? text(*program.source) : std::nullopt,
               optionalNumber(program.line),
               program.report ? Number(id(*program.report)) : std::nullopt,
               program.report ? Number(number(program.row)) : std::nullopt);
    for (const std::string& name : program.entries) entry.row(id(program.node), text(name));
  }
}

// Calls first, then the COPY edges, as the json lists them.
void insertEdges(sqlite3* db, const Graph& graph) {
  Insert edge(db,
              "INSERT INTO edges (id, caller, callee, callee_name, kind, certainty, count, "
              "at_least, line) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  Insert site(db,
              "INSERT INTO sites (edge, file, line, column, length, via, step, assignment_file, "
              "assignment_line, copied_at_file, copied_at_line, certainty) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  std::size_t next = 0;
  for (const std::vector<Call>* calls : {&graph.calls(), &graph.copies()}) {
    for (const Call& call : *calls) {
      const std::int64_t edgeId = id(next++);
      edge.row(edgeId, id(call.caller), id(call.callee), text(call.calleeName), kindName(call.kind),
               certaintyName(call.certainty), number(call.count), number(call.atLeast),
               optionalNumber(call.line));
      for (const Site& s : call.sites) {
        // A place without a file of its own is in the site's file, as the json says it.
        const bool assigned = !s.via.empty() && s.assignmentLine;
        site.row(edgeId, text(s.file), number(s.line), numberOrNull(s.column),
                 numberOrNull(s.length), textOrNull(s.via), textOrNull(s.step),
                 assigned ? text(s.assignmentFile.value_or(s.file)) : std::nullopt,
                 assigned ? optionalNumber(s.assignmentLine) : std::nullopt,
                 s.copiedAtLine ? text(s.copiedAtFile.value_or(s.file)) : std::nullopt,
                 optionalNumber(s.copiedAtLine), certaintyName(s.certainty));
      }
    }
  }
}

void insertTheRest(sqlite3* db, const Graph& graph, const std::vector<std::string>& warnings) {
  Insert meta(db, "INSERT INTO meta (key, value) VALUES (?, ?)");
  meta.row("format", kDatabaseFormat);
  meta.row("version", QUORVEL_VERSION);
  meta.row("sources", std::to_string(graph.sources()));
  meta.row("jcl_members", std::to_string(graph.jclMembers()));
  meta.row("csd_files", std::to_string(graph.csdFiles()));
  meta.row("knows_starts", graph.knowsStarts() ? "1" : "0");

  Insert report(db,
                "INSERT INTO reports (id, path, date, programs, columns, tag_jump) "
                "VALUES (?, ?, ?, ?, ?, ?)");
  for (std::size_t r = 0; r < graph.reports().size(); ++r) {
    const ReportInfo& info = graph.reports()[r];
    report.row(id(r), text(info.path), info.date, number(info.programs), number(info.columns),
               number(info.tagJump));
  }

  Insert definition(db,
                    "INSERT INTO definitions (name, csd_group, file, line, node) "
                    "VALUES (?, ?, ?, ?, ?)");
  for (const DefinitionFact& fact : graph.definitions()) {
    // The program, module or routine of that name; never a data name.
    std::optional<std::size_t> node = graph.find(fact.name);
    if (node && graph.nodes()[*node].kind == NodeKind::kDataName) node.reset();
    definition.row(text(fact.name), text(fact.group), text(fact.file), number(fact.line),
                   node ? Number(id(*node)) : std::nullopt);
  }

  Insert file(db, "INSERT OR IGNORE INTO files (path) VALUES (?)");
  for (const std::string& path : graph.filesRead()) file.row(text(path));

  Insert warning(db, "INSERT INTO warnings (place, message, text) VALUES (?, ?, ?)");
  for (const std::string& line : warnings) {
    const WarningGroup group = groupWarnings({line}).front();
    warning.row(group.places.empty() ? std::nullopt : text(group.places.front()),
                text(group.message), text(line));
  }
}

}  // namespace

std::string sqliteDatabase(const Graph& graph, const std::vector<std::string>& warnings) {
  sqlite3* opened = nullptr;
  const int status = sqlite3_open(":memory:", &opened);
  const std::unique_ptr<sqlite3, DatabaseClose> db(opened);
  if (status != SQLITE_OK) {
    if (!opened) throw ViewError("cannot build the database: out of memory");
    fail(opened);
  }
  execute(db.get(), "PRAGMA user_version = 1");
  execute(db.get(), "BEGIN");
  execute(db.get(), kSchema);
  insertNodes(db.get(), graph);
  insertPrograms(db.get(), graph);
  insertEdges(db.get(), graph);
  insertTheRest(db.get(), graph, warnings);
  execute(db.get(), kViews);
  execute(db.get(), "COMMIT");
  sqlite3_int64 size = 0;
  unsigned char* bytes = sqlite3_serialize(db.get(), "main", &size, 0);
  if (!bytes) throw ViewError("cannot build the database: out of memory");
  std::string image(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  sqlite3_free(bytes);
  return image;
}

}  // namespace quorvel::view
